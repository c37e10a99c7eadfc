// The MCP editing tools for variables, saved response examples, flows and environments.
#include "services/mcp_server/mcp_tools_edit_data.h"

#include <QPointer>

#include <algorithm>
#include <optional>

#include "core/ids.h"
#include "core/secrets_detect.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_flow_steps.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "state/app_state.h"

namespace tolvex::mcp {

namespace {

const char* const kEditDataNoEnv = "No se encontró el environment";

std::string editDataSaveFailed(const std::string& error) { return "No se pudo guardar: " + error; }

// The pointer goes straight into app.environments(), so it holds only until that list changes or
// the coroutine suspends. Callers keep the id across a co_await and call this again afterwards;
// nullptr then means the environment has gone.
Environment* editDataEnvById(AppState& app, const std::string& id) {
    for (Environment& env : app.environments())
        if (env.id == id) return &env;
    return nullptr;
}

// Same contract as the environment lookup: a pointer into app.flows(), to be fetched again by id
// after every wait, with nullptr for an id no longer there.
Flow* editDataFlowById(AppState& app, const std::string& id) {
    for (Flow& flow : app.flows())
        if (flow.id == id) return &flow;
    return nullptr;
}

// Writes or deletes `key` in a list of environment-style variables. A secret stays secret.
void editEnvVars(std::vector<EnvVar>& vars, const std::string& key, const std::string& value, bool secret,
                 bool deleting) {
    if (deleting) {
        // Deleting takes out all rows with this key, while setting changes just the first match.
        // With rows a=1 and a=2, setting a to 3 leaves a=3 and a=2, whereas deleting a leaves
        // neither. An absent key removes nothing and is not reported as an error.
        std::erase_if(vars, [&](const EnvVar& v) { return v.key == key; });
        return;
    }
    const auto found = std::find_if(vars.begin(), vars.end(), [&](const EnvVar& v) { return v.key == key; });
    if (found == vars.end()) {
        vars.push_back(EnvVar{key, value, true, secret});
        return;
    }
    found->value = value;
    // The flag can be raised here but not lowered: true || false stays true, so a later call
    // without "secret" gives the variable a new value and keeps it hidden.
    found->secret = found->secret || secret;
}

// Does for the KeyValue rows of a collection what editEnvVars does for environments, with the same
// matching by exact key. These rows carry secrecy as the text "secret" in their type, not as a
// bool.
void editCollectionVars(std::vector<KeyValue>& vars, const std::string& key, const std::string& value, bool secret,
                        bool deleting) {
    if (deleting) {
        std::erase_if(vars, [&](const KeyValue& v) { return v.key == key; });
        return;
    }
    const auto found = std::find_if(vars.begin(), vars.end(), [&](const KeyValue& v) { return v.key == key; });
    if (found == vars.end()) {
        KeyValue row;
        row.key = key;
        row.value = value;
        row.type = secret ? "secret" : "text";
        vars.push_back(std::move(row));
        return;
    }
    found->value = value;
    // There is no else branch on purpose of the rule that a secret stays secret: writing "text"
    // here would uncover a row already marked "secret" whenever the argument is left out.
    if (secret) found->type = "secret";
}

// Serves both set_variable and delete_variable, told apart by `deleting`. Each scope branch
// follows the same order: find the target, ask, find it again, edit, save. `args` and `note` are
// taken by value so the coroutine frame owns them while it is suspended; `app` and `service` are
// references and must outlive the task.
QCoro::Task<ToolAnswer> variableTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note,
                                     bool deleting) {
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    const std::string key = argText(args, "key").value_or("");
    if (key.empty()) co_return ToolAnswer::fail("Falta la clave (key)");
    const std::string scope = argText(args, "scope").value_or("environment");
    const std::string value = argText(args, "value").value_or("");
    // A value becomes secret when the caller asks for it or when valueNeedsMask judges the key and
    // value to need it, so the caller's silence is not enough to store it in the open. When
    // deleting, the flag goes unused.
    const bool secret = argFlag(args, "secret") || valueNeedsMask(key, value);
    const std::string tool = deleting ? "delete_variable" : "set_variable";
    const std::string verb = deleting ? "BORRAR" : "Guardar";
    const std::string refusal = "El usuario no autorizó tocar la variable.";

    Json answer = Json::object();
    answer["ok"] = true;
    answer["scope"] = scope;
    if (scope == "environment") {
        Environment* env = findEnv(app, args);
        // Falls back to the active environment when findEnv comes back with nothing. The question
        // below uses the name of the environment really picked, so the user sees where the change
        // will land.
        if (!env) env = app.selectedEnv();
        if (!env)
            co_return ToolAnswer::fail(
                "No se encontró el environment (y no hay uno activo): pasa environmentId o environmentName.");
        // The id pins the target before the wait. Repeating the fallback afterwards could pick
        // another environment if the user switched the active one meanwhile, and the write would
        // then miss the one named in the question.
        const std::string envId = env->id;
        const std::string description = verb + " la variable " + inQuotes(key) + " en el environment " + inQuotes(env->name);
        // The sense is inverted from a plain yes/no: askWrite gives back a text when the change
        // must not happen and nothing when it was granted. `env` must not be used after this line
        // until it is looked up again.
        if (auto refused = co_await askWrite(app, service, tool, description, refusal, note))
            co_return ToolAnswer::fail(*refused);
        env = editDataEnvById(app, envId);
        if (!env) co_return ToolAnswer::fail(kEditDataNoEnv);
        // An edited copy: the environment in memory changes only once its file is written.
        Environment copy = *env;
        editEnvVars(copy.values, key, value, secret, deleting);
        if (Status st = app.saveEnvironment(copy); !st) co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
        answer["environment"] = copy.name;
    } else if (scope == "collection") {
        Collection* collection = collectionArg(app, args);
        if (!collection) co_return ToolAnswer::fail("scope \"collection\" necesita collectionId");
        const std::string description =
            verb + " la variable " + inQuotes(key) + " en la colección " + inQuotes(collection->name);
        if (auto refused = co_await askWrite(app, service, tool, description, refusal, note))
            co_return ToolAnswer::fail(*refused);
        // The old pointer may no longer be valid after the wait, so the same arguments are
        // resolved a second time. `args` has not changed, so it names the same collection or none.
        collection = collectionArg(app, args);
        if (!collection) co_return ToolAnswer::fail(kNoCollection);
        // Unlike the environment branch, this one edits the live collection, because
        // saveCollection is given that object. The snapshot is what lets a failed save put the
        // variables back, so that memory does not show a change the caller was told had failed.
        std::vector<KeyValue> before = collection->variables;
        editCollectionVars(collection->variables, key, value, secret, deleting);
        if (Status st = app.saveCollection(*collection); !st) {
            collection->variables = std::move(before);
            co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
        }
        answer["collection"] = collection->name;
    } else if (scope == "globals") {
        const std::string description = verb + " la variable GLOBAL " + inQuotes(key);
        if (auto refused = co_await askWrite(app, service, tool, description, refusal, note))
            co_return ToolAnswer::fail(*refused);
        // Checked again since the first check was made before the coroutine was suspended.
        if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
        // The edit is made on a copy handed over to saveGlobals, so this function has nothing to
        // undo if the save fails.
        std::vector<EnvVar> copy = app.globals();
        editEnvVars(copy, key, value, secret, deleting);
        if (Status st = app.saveGlobals(std::move(copy)); !st) co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
    } else {
        // An unknown scope ends here without the user having been asked anything. A new scope
        // needs its own branch above, with its own question and save, and a place in this list of
        // valid names.
        co_return ToolAnswer::fail("scope " + inQuotes(scope) +
                                   " no existe. Válidos: environment, collection, globals. (El vault no se escribe por "
                                   "el MCP: sus valores son secretos.)");
    }
    answer["key"] = key;
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Gives an empty string for an entry that is not an object, has no name or has one that is not
// text. The entries are raw JSON, so none of this can be taken for granted.
std::string exampleNameOf(const Json& example) {
    const auto it = example.is_object() ? example.find("name") : example.end();
    return example.is_object() && it != example.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Adds, replaces or deletes a saved example of a request. An example is identified by its name
// without regard to case, and the whole collection is saved, since the examples live inside its
// request item.
QCoro::Task<ToolAnswer> exampleTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note,
                                    bool deleting) {
    const Item* item = requestArg(app, args);
    if (!item) co_return ToolAnswer::fail(kNoRequest);
    const std::string collectionId = argText(args, "collectionId").value_or("");
    // `item` is good only until the wait below. The ids are copied here for the second lookup, and
    // the item's name is used up in the description before the question is asked.
    const std::string requestId = item->id;
    const std::string name = trimmed(argText(args, "name").value_or(""));
    if (deleting && name.empty()) co_return ToolAnswer::fail("Falta el nombre del ejemplo (name)");

    // Read before the question, so that an argument of the wrong kind asks nothing.
    Json example = Json::object();
    if (!deleting) {
        example["name"] = name.empty() ? std::string("Ejemplo") : name;
        example["code"] = argInt(args, "code", 200);
        example["body"] = argText(args, "body").value_or("");
        const Json headers = args.value("headers", Json());
        // A missing "headers" and an explicit null both read as null and pass. Anything else that
        // is not a list is thrown, not returned, so it travels up through the co_await in
        // runEditDataTool to whoever awaits it.
        if (!headers.is_null() && !headers.is_array()) throw ArgTypeError::expected("headers", "una lista", headers);
        Json rows = Json::array();
        for (const Json& element : asList(headers)) {
            const Json row = asMap(element);
            rows.push_back(Json{{"key", argText(row, "key").value_or("")}, {"value", argText(row, "value").value_or("")}});
        }
        example["header"] = std::move(rows);
    }
    // For a write the name is read back from the example, so the default "Ejemplo" appears in the
    // question and is also the name matched later. It has to be copied before the example is moved
    // into the list.
    const std::string shownName = deleting ? name : example["name"].get<std::string>();
    const std::string description = std::string(deleting ? "BORRAR" : "Guardar") + " el ejemplo " + inQuotes(shownName) +
                                    " de " + inQuotes(item->name);
    if (auto refused = co_await askWrite(app, service, deleting ? "delete_response_example" : "set_response_example",
                                                   description, "El usuario no autorizó tocar los ejemplos.", note))
        co_return ToolAnswer::fail(*refused);

    const auto found = app.findRequest(collectionId, requestId);
    if (!found) co_return ToolAnswer::fail(kNoRequest);
    // A reference into the live item, so the changes below show in memory at once. `before` is
    // kept to restore the list if the save fails.
    std::vector<Json>& examples = found->item->responsesRaw;
    std::vector<Json> before = examples;
    const std::string lower = toLowerUnicode(shownName);
    // Compares in lower case, so "Not Found" matches a stored "not found". Entries without a
    // usable name give an empty string and never match, because shownName cannot be empty: a
    // delete rejects an empty name and a write replaces it with the default.
    const auto sameName = [&](const Json& e) { return toLowerUnicode(exampleNameOf(e)) == lower; };
    if (deleting) {
        std::erase_if(examples, sameName);
    } else {
        const auto at = std::find_if(examples.begin(), examples.end(), sameName);
        // Replacing in place keeps the example's position in the list and swaps the whole entry:
        // code, body and headers left out of the call take their defaults instead of the old
        // values. Only the first match is replaced, while a delete removes them all.
        if (at != examples.end()) *at = std::move(example);
        else examples.push_back(std::move(example));
    }
    if (Status st = app.saveCollection(*found->collection); !st) {
        found->item->responsesRaw = std::move(before);
        co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
    }
    Json answer = Json::object();
    answer["ok"] = true;
    answer["requestId"] = requestId;
    answer["examples"] = found->item->responsesRaw.size();
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

const char* const kFlowNeedsSteps =
    "Un flujo necesita al menos un paso en \"steps\". Cada paso: {name, collectionId, requestId, captures?, asserts?, "
    "onOk?, onFail?, retry?}. Los ids salen de list_requests. Para ramificar sin mandar nada, un paso con kind "
    "\"condicion\" (if/else) o \"seleccion\" (switch).";

// Creates or updates a flow. It works on a local Flow and hands it to saveFlow only at the end, so
// any failure before that leaves the stored flow as it was. The steps are read twice, once before
// the question and once after it.
QCoro::Task<ToolAnswer> writeFlowTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note,
                                      bool creating) {
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    Flow flow;
    if (!creating) {
        auto looked = buscarFlujo(app, args);
        // buscarFlujo answers a variant: a text is the failure to pass on, otherwise it holds the
        // Flow pointer, which is copied from at once and not kept.
        if (auto* text = std::get_if<std::string>(&looked)) co_return ToolAnswer::fail(*text);
        flow = *std::get<Flow*>(looked);
    }
    const std::string currentName = flow.name;
    // On an update a missing name means the current one. On creation the current name is empty, so
    // leaving it out ends in the failure below.
    const std::string name = trimmed(argText(args, "name").value_or(currentName));
    if (name.empty()) co_return ToolAnswer::fail("Falta \"name\" del flujo.");
    // Null stands for "steps not given" and is kept apart from a list throughout: an update
    // without steps leaves the existing ones alone, while a creation refuses both null and an
    // empty list.
    const Json steps = args.value("steps", Json());
    if (!steps.is_null() && !steps.is_array()) throw ArgTypeError::expected("steps", "una lista", steps);
    if (creating && (steps.is_null() || steps.empty())) co_return ToolAnswer::fail(kFlowNeedsSteps);
    if (!steps.is_null()) {
        // The result is thrown away; this pass is only to reject bad steps before the user is
        // bothered with a question. The steps that get stored come from the second reading.
        auto read = pasosDesdeArgs(app, steps);
        if (!read) co_return ToolAnswer::fail(read.error());
    }
    const std::string description =
        creating ? "Crear el flujo " + inQuotes(name) + " con " + std::to_string(steps.size()) + " paso(s)"
                 : "Editar el flujo " + inQuotes(currentName);
    if (auto refused = co_await askWrite(app, service, creating ? "create_flow" : "update_flow", description,
                                                   "El usuario no autorizó el cambio.", note))
        co_return ToolAnswer::fail(*refused);
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);

    if (!creating) {
        // The flow as it is now: the user may have edited or deleted it while the question was open.
        const Flow* now = editDataFlowById(app, flow.id);
        if (!now) co_return ToolAnswer::fail("No hay flujo " + inQuotes(currentName) + ". Los que hay: " + listaFlujos(app));
        flow = *now;
    }
    flow.name = name;
    // Tests for presence, not content: without the argument the old description stays, while an
    // empty text clears it.
    if (args.contains("description")) flow.description = argText(args, "description").value_or("");
    if (!steps.is_null()) {
        // Read again: a request or flow a step names may have gone meanwhile.
        auto read = pasosDesdeArgs(app, steps);
        if (!read) co_return ToolAnswer::fail(read.error());
        flow.steps = std::move(*read);
    }
    if (Status st = app.saveFlow(flow); !st) co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
    Json answer = Json::object();
    answer["ok"] = true;
    answer["flowId"] = flow.id;
    answer["pasos"] = flow.steps.size();
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Id and name are copied out before the question, as the pointer cannot be relied on after it. The
// name also has to outlast the flow itself, because the answer quotes it once the flow has been
// deleted.
QCoro::Task<ToolAnswer> deleteFlowTool(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    auto looked = buscarFlujo(app, args);
    if (auto* text = std::get_if<std::string>(&looked)) co_return ToolAnswer::fail(*text);
    const Flow* flow = std::get<Flow*>(looked);
    const std::string id = flow->id, name = flow->name;
    const std::string description =
        "BORRAR el flujo " + inQuotes(name) + " (" + std::to_string(flow->steps.size()) + " pasos)";
    if (auto refused = co_await askWrite(app, service, "delete_flow", description,
                                                   "El usuario no autorizó borrar el flujo.", note))
        co_return ToolAnswer::fail(*refused);
    flow = editDataFlowById(app, id);
    if (!flow) co_return ToolAnswer::fail("No hay flujo " + inQuotes(name) + ". Los que hay: " + listaFlujos(app));
    if (Status st = app.deleteFlow(*flow); !st) co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
    Json answer = Json::object();
    answer["ok"] = true;
    answer["borrado"] = name;
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Exact comparison, unlike the one for examples: "Dev" and "dev" count as two environments. The
// caller trims the new name first, so surrounding spaces do not make it a different one.
bool editDataEnvNameTaken(AppState& app, const std::string& name) {
    return std::any_of(app.environments().begin(), app.environments().end(),
                       [&](const Environment& e) { return e.name == name; });
}

QCoro::Task<ToolAnswer> createEnvironmentTool(AppState& app, McpService& service, Json args,
                                              std::shared_ptr<McpCallNote> note) {
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    const std::string name = trimmed(argText(args, "name").value_or(""));
    if (name.empty()) co_return ToolAnswer::fail("Falta el nombre (name)");
    const std::string taken = "Ya existe un environment llamado " + inQuotes(name);
    if (editDataEnvNameTaken(app, name)) co_return ToolAnswer::fail(taken);
    if (auto refused = co_await askWrite(app, service, "create_environment",
                                                   "Crear el environment " + inQuotes(name),
                                                   "El usuario no autorizó crear el environment.", note))
        co_return ToolAnswer::fail(*refused);
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    // Another call or the user may have taken the name while the question was open.
    if (editDataEnvNameTaken(app, name)) co_return ToolAnswer::fail(taken);
    Environment env;
    env.name = name;
    if (Status st = app.saveEnvironment(env); !st) co_return ToolAnswer::fail(editDataSaveFailed(st.error()));
    // Read after the save, so the pointer reflects the list as it is now, and before any
    // activation, so it tells whether something was active already.
    const Environment* active = app.selectedEnv();
    const bool activate = active == nullptr;
    // Activates the new environment only if none was active; otherwise the user's choice stands
    // and the answer carries a warning instead. The pointer passed is the stored element found by
    // id, not the local `env`, which is gone when the coroutine ends.
    if (activate) app.selectEnvironment(editDataEnvById(app, env.id));
    Json answer = Json::object();
    answer["id"] = env.id;
    answer["name"] = name;
    answer["activo"] = activate;
    if (!activate)
        answer["aviso"] = "NO es el ambiente activo (lo es " + inQuotes(active->name) +
                          "). Sus variables no se resolverán hasta que llames set_environment.";
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// Follows deleteFlowTool: id and name are copied, the question is asked, the environment is found
// again by id, and the copied name goes into the answer because `env` may not be read after the
// deletion.
QCoro::Task<ToolAnswer> deleteEnvironmentTool(AppState& app, McpService& service, Json args,
                                              std::shared_ptr<McpCallNote> note) {
    const Environment* env = findEnv(app, args);
    if (!env) co_return ToolAnswer::fail(kEditDataNoEnv);
    const std::string id = env->id, name = env->name;
    if (auto refused = co_await askWrite(app, service, "delete_environment",
                                                   "BORRAR el environment " + inQuotes(name) + " y todas sus variables",
                                                   "El usuario no autorizó borrar el environment.", note))
        co_return ToolAnswer::fail(*refused);
    env = editDataEnvById(app, id);
    if (!env) co_return ToolAnswer::fail(kEditDataNoEnv);
    if (auto deleted = app.deleteEnvironment(*env); !deleted) co_return ToolAnswer::fail(editDataSaveFailed(deleted.error()));
    Json answer = Json::object();
    answer["ok"] = true;
    answer["deleted"] = name;
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

}  // namespace

// Decides which names belong to runEditDataTool. The list and the branches there have to be
// changed together.
bool isEditDataTool(const std::string& name) {
    static const char* const kNames[] = {"set_variable",    "delete_variable", "set_response_example",
                                         "delete_response_example", "create_flow", "update_flow",
                                         "delete_flow",     "create_environment", "delete_environment"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

QCoro::Task<ToolAnswer> runEditDataTool(AppState& app, McpService& service, std::string name, Json args,
                                        std::shared_ptr<McpCallNote> note) {
    if (name == "set_variable" || name == "delete_variable")
        co_return co_await variableTool(app, service, std::move(args), note, name == "delete_variable");
    if (name == "set_response_example" || name == "delete_response_example")
        co_return co_await exampleTool(app, service, std::move(args), note, name == "delete_response_example");
    if (name == "create_flow" || name == "update_flow")
        co_return co_await writeFlowTool(app, service, std::move(args), note, name == "create_flow");
    if (name == "delete_flow") co_return co_await deleteFlowTool(app, service, std::move(args), note);
    if (name == "create_environment") co_return co_await createEnvironmentTool(app, service, std::move(args), note);
    // Takes whatever name is left, with no comparison, so callers must have passed the name
    // through isEditDataTool first. A new tool added to that list needs its branch above this
    // line, or its calls would end up deleting an environment.
    co_return co_await deleteEnvironmentTool(app, service, std::move(args), note);
}

}  // namespace tolvex::mcp
