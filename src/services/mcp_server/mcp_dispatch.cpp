// The MCP tool dispatcher: routing by name, the two result shapes, argument reading and the
// common lookups of every tool.
#include "services/mcp_server/mcp_dispatch.h"

#include <QPointer>

#include <cmath>
#include <stdexcept>

#include "core/secrets_detect.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_batch.h"
#include "services/mcp_server/mcp_catalogue.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "services/mcp_server/mcp_tools_edit_data.h"
#include "services/mcp_server/mcp_tools_run.h"
#include "services/mcp_server/mcp_tools_sync.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// A tool's failure is still a JSON-RPC result, marked with isError so that the agent can read the
// text; the `err` lambda in dispatchTool builds the protocol error for calls that reach no tool.
Json mcpToolResult(const Json& id, const std::string& text, bool isError) {
    Json result = Json::object();
    result["content"] = Json::array({Json{{"type", "text"}, {"text", text}}});
    if (isError) result["isError"] = true;
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = std::move(result);
    return out;
}

}  // namespace

namespace mcp {

// nullopt covers a missing key, null, and args that are not an object. Other kinds become text
// instead of failing, so an id sent as 42 is read as "42".
std::optional<std::string> argText(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::nullopt;
    return it->is_string() ? it->get<std::string>() : compactJson(*it);
}

// Integers are returned as they are and fractions are cut toward zero: 2.9 gives 2 and -2.9 gives
// -2. Text is not converted, so "5" throws ArgTypeError, while a missing or null value gives the
// fallback.
long long argInt(const Json& args, const char* key, long long fallback) {
    if (!args.is_object()) return fallback;
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return fallback;
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_number_float()) {
        const double value = std::trunc(it->get<double>());
        // Far past any list or port: the bound keeps the conversion defined.
        if (!std::isfinite(value) || std::fabs(value) > 9.0e15)
            throw ArgTypeError("El argumento " + inQuotes(key) + " está fuera de rango.");
        return static_cast<long long>(value);
    }
    throw ArgTypeError::expected(key, "un número", *it);
}

// Callers can use the result as a start index without testing its sign.
long long argOffset(const Json& args) {
    const long long offset = argInt(args, "offset", 0);
    if (offset < 0)
        throw ArgTypeError("El argumento \"offset\" no puede ser negativo (llegó " + std::to_string(offset) + ").");
    return offset;
}

// Only JSON true counts; "true", 1 and null are all false, so a loosely typed value cannot switch
// on an option such as deleteContents.
bool argFlag(const Json& args, const char* key) {
    return args.is_object() && args.contains(key) && args[key] == Json(true);
}

// Null covers both a missing and an unknown id. The pointer refers into app.collections(), so it
// has to be fetched again after a co_await, as applyBatch does.
Collection* collectionArg(AppState& app, const Json& args) {
    const auto id = argText(args, "collectionId");
    if (!id) return nullptr;
    for (Collection& collection : app.collections())
        if (collection.id == *id) return &collection;
    return nullptr;
}

const Item* requestArg(AppState& app, const Json& args) {
    return app.findItem(argText(args, "collectionId").value_or(""), argText(args, "requestId").value_or(""));
}

// Id and name are alternatives: the first environment in list order that matches either one is
// returned. Empty texts are left out of the comparison, or a missing argument would match an
// environment with an empty name.
Environment* findEnv(AppState& app, const Json& args) {
    const std::string id = argText(args, "environmentId").value_or("");
    const std::string name = argText(args, "environmentName").value_or("");
    for (Environment& env : app.environments())
        if ((!id.empty() && env.id == id) || (!name.empty() && env.name == name)) return &env;
    return nullptr;
}

std::string listaFlujos(AppState& app) {
    if (app.flows().empty()) return "(ninguno todavía — créalo con create_flow)";
    std::string out;
    // The separator carries the opening quote, so flows A and B give "A", "B".
    for (const Flow& flow : app.flows()) out += (out.empty() ? "\"" : ", \"") + flow.name + "\"";
    return out;
}

// Tries the text as an exact id, then as a name without regard to case. A name shared by several
// flows is refused with their ids listed instead of picking one. The result is either a pointer
// into app.flows() or the error text for the agent.
std::variant<Flow*, std::string> buscarFlujo(AppState& app, const Json& args) {
    const std::string t = trimmed(argText(args, "flowId").value_or(""));
    if (t.empty()) return "Falta \"flowId\". Los que hay: " + listaFlujos(app);
    std::vector<Flow*> byId;
    for (Flow& flow : app.flows())
        if (flow.id == t) byId.push_back(&flow);
    if (byId.size() == 1) return byId.front();
    const std::string lower = toLowerUnicode(t);
    std::vector<Flow*> byName;
    for (Flow& flow : app.flows())
        if (toLowerUnicode(flow.name) == lower) byName.push_back(&flow);
    if (byName.size() == 1) return byName.front();
    if (byName.empty()) return "No hay flujo \"" + t + "\". Los que hay: " + listaFlujos(app);
    std::string ids;
    for (const Flow* flow : byName) ids += (ids.empty() ? "" : ", ") + flow->id;
    return "Hay " + std::to_string(byName.size()) + " flujos llamados \"" + t + "\". Usa su flowId: " + ids;
}

// Appends one row per request, depth first in tree order. Folders add no row and show up just as a
// path: a request in Shop inside API gets folder "API / Shop", and one at the root has no folder
// key. An item without request data is listed as GET with an empty url.
void walkRequests(const Collection& collection, const std::vector<Item>& items, const std::string& prefix, Json& rows) {
    for (const Item& item : items) {
        if (item.isFolder()) {
            walkRequests(collection, item.items, prefix.empty() ? item.name : prefix + " / " + item.name, rows);
            continue;
        }
        Json row = Json::object();
        row["collectionId"] = collection.id;
        row["requestId"] = item.id;
        row["name"] = item.name;
        row["method"] = item.request ? item.request->method : std::string("GET");
        row["url"] = item.request ? item.request->url : std::string();
        if (!prefix.empty()) row["folder"] = prefix;
        rows.push_back(std::move(row));
    }
}

// Counts at every depth; a folder adds just what it holds, so nested empty folders give 0.
int countRequests(const std::vector<Item>& items) {
    int count = 0;
    for (const Item& item : items) count += item.isFolder() ? countRequests(item.items) : 1;
    return count;
}

// Either reason is enough to mask: the caller's secret flag, or valueNeedsMask judging by name and
// value.
std::string val(const std::string& name, const std::string& value, bool secret) {
    return secret || valueNeedsMask(name, value) ? std::string(kMask) : value;
}

std::string unknownCollectionId(const std::string& id) {
    return "No hay colección con id \"" + id + "\". Usa list_collections para ver las válidas.";
}

}  // namespace mcp

// A missing app state and an unknown tool give a JSON-RPC error. Parameters are taken by value
// because the coroutine outlives the expression that starts it; `err` captures the id by
// reference, which is the copy in this frame.
QCoro::Task<Json> McpService::dispatchTool(Json params, Json id, std::shared_ptr<McpCallNote> note) {
    const auto err = [&id](int code, const std::string& message) {
        Json out = Json::object();
        out["jsonrpc"] = "2.0";
        out["id"] = id;
        out["error"] = Json{{"code", code}, {"message", message}};
        return out;
    };
    if (!appState_) co_return err(-32000, "App no inicializada");
    const Json nameValue = params.value("name", Json());
    const std::string name = nameValue.is_null() ? "null" : nameValue.is_string() ? nameValue.get<std::string>() : compactJson(nameValue);
    if (nameValue.is_null() || !mcp::toolExists(name)) co_return err(-32601, "Herramienta desconocida: " + name);
    Json arguments = asMap(params.value("arguments", Json()));
    // Becomes null if the service is destroyed while a tool is suspended; the test after the try
    // block depends on it.
    QPointer<McpService> self(this);
    // Every tool asks its own question (when it needs one) after checking its arguments, with
    // a description of what it is about to do.
    mcp::ToolAnswer answer;
    // An argument of the wrong JSON kind is the agent's to fix: a tool failure for this call
    // alone (the tools read their arguments before asking anything), never a failure of the
    // whole HTTP request and the other messages of its batch.
    try {
        // Each catalogued name has to be claimed by one of these branches, so a new tool needs a
        // handler here besides its catalogue entry. One without a handler ends in logic_error,
        // which the catch below does not take and which reaches the caller of this coroutine.
        if (mcp::isReadingTool(name))
            answer = co_await mcp::runReadingTool(*appState_, name, std::move(arguments), maskSecretText);
        else if (name == "apply_batch")
            answer = co_await mcp::applyBatch(*appState_, *this, std::move(arguments), note);
        else if (mcp::isTreeEditingTool(name))
            answer = co_await mcp::runTreeEditingTool(*appState_, *this, name, std::move(arguments), note);
        else if (mcp::isEditDataTool(name))
            answer = co_await mcp::runEditDataTool(*appState_, *this, name, std::move(arguments), note);
        else if (mcp::isSyncTool(name))
            answer = co_await mcp::runSyncTool(*appState_, *this, name, std::move(arguments), note);
        else if (mcp::isRunTool(name))
            answer = co_await mcp::runRunTool(*appState_, *this, name, std::move(arguments), note);
        else
            throw std::logic_error("catalogued tool without a handler: " + name);
    } catch (const mcp::ArgTypeError& e) {
        answer = mcp::ToolAnswer::fail(e.what());
    }
    // Tested on both paths, after an answer and after an argument error; the throw ends the call
    // without a result.
    if (!self) throw OwnerGone{};
    co_return answer.error ? mcpToolResult(id, *answer.error, true) : mcpToolResult(id, prettyJson(answer.value), false);
}

}  // namespace tolvex
