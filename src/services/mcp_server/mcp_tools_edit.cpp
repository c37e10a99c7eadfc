// The MCP tools that edit collections, folders and requests, and the one that picks the active
// environment. Targets are read before the permission question and found again by id after it:
// the user or another call may have changed the workspace while the question was open.
#include "services/mcp_server/mcp_tools_edit.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

#include "core/spawn.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_batch.h"
#include "services/mcp_server/mcp_folders.h"
#include "services/mcp_server/mcp_local_reach.h"
#include "services/mcp_server/mcp_service.h"
#include "state/app_state.h"

namespace tolvex::mcp {
namespace {

const char* const kNoEnvironment = "No se encontró el environment";

// A member whose value is null counts as present. Callers rely on this to tell "folder": null from
// no folder at all.
bool editHas(const Json& args, const char* key) {
    return args.is_object() && args.contains(key);
}

// The request a tool names by `collectionId` and `requestId`, found again by the same ids after
// the question.
struct EditRequestRef {
    // Ids are copied instead of keeping pointers, because items can move or disappear while the
    // question is open. A missing id becomes an empty text and goes through the same lookup.
    std::string collectionId;
    std::string requestId;
    explicit EditRequestRef(const Json& args)
        : collectionId(argText(args, "collectionId").value_or("")), requestId(argText(args, "requestId").value_or("")) {}
    std::optional<AppState::FoundItem> find(AppState& app) const { return app.findRequest(collectionId, requestId); }
};

// Saves the collection; when the write fails, memory goes back to the snapshot so no later save
// writes a change the agent was told failed.
std::optional<std::string> editSaveOrRestore(AppState& app, Collection& collection, const Json& snapshot) {
    // The snapshot must predate the first change of the operation, since everything after it is
    // undone. Returns none on success, so callers can use the result directly as a failure test.
    if (Status st = app.saveCollection(collection); !st) {
        restoreCollection(collection, snapshot);
        return st.error();
    }
    return std::nullopt;
}

// Goes through QString because the first letter may take several bytes in UTF-8: upper-casing the
// first byte of "ámbito" would break the text.
std::string editUpperFirst(const std::string& text) {
    if (text.empty()) return text;
    const QString q = QString::fromStdString(text);
    return QString(q.left(1).toUpper() + q.mid(1)).toStdString();
}

QCoro::Task<ToolAnswer> setEnvironment(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    // `id` is accepted as another name for `environmentId`, but a present `environmentId` wins
    // even when it is null.
    if (!editHas(args, "environmentId") && editHas(args, "id")) args["environmentId"] = args["id"];
    // Tells a real choice from a request to clear. Absent, blank and "none" in any letter case do
    // not select, so " None " is trimmed and lowered to "none" and leads to the clearing branch
    // when the other key selects nothing either.
    const auto selects = [&](const char* key) {
        const std::string t = toLowerUnicode(trimmed(argText(args, key).value_or("")));
        return !t.empty() && t != "none";
    };
    const std::string refusal = "El usuario no autorizó cambiar el environment.";
    if (selects("environmentId") || selects("environmentName")) {
        const Environment* env = findEnv(app, args);
        if (!env) co_return ToolAnswer::fail(kNoEnvironment);
        // Copied before the question because `env` may dangle after it.
        const std::string envId = env->id;
        if (auto failure = co_await askWrite(app, service, "set_environment",
                                             "Cambiar el environment activo a " + inQuotes(env->name), refusal, note))
            co_return ToolAnswer::fail(*failure);
        // Looked up by the id the user approved, not by the arguments again: after a rename, the
        // same name could lead to a different environment.
        env = app.findEnvironment(envId);
        if (!env) co_return ToolAnswer::fail(kNoEnvironment);
        app.selectEnvironment(env);
        co_return ToolAnswer{Json{{"active", env->name}, {"id", env->id}}, std::nullopt};
    }
    // Clearing the active environment is a change too and needs the same permission.
    if (auto failure = co_await askWrite(app, service, "set_environment", "Quitar el environment activo (Sin ambiente)",
                                         refusal, note))
        co_return ToolAnswer::fail(*failure);
    app.selectEnvironment(nullptr);
    co_return ToolAnswer{Json{{"active", nullptr}}, std::nullopt};
}

QCoro::Task<ToolAnswer> createRequest(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // All missing keys are gathered before failing, so the agent can correct them in one go: with
    // just a name given, the text lists "method" and "url" together. A null value counts as
    // missing.
    std::string missing;
    for (const char* key : {"name", "method", "url"})
        if (!argText(args, key)) missing += (missing.empty() ? "" : ", ") + inQuotes(key);
    if (!missing.empty())
        co_return ToolAnswer::fail("Faltan argumentos obligatorios: " + missing +
                                   " (create_request necesita collectionId, name, method y url).");
    const std::string name = *argText(args, "name");

    // The whole request is read before the question: a refused or mistyped field asks nothing,
    // and the question names what the request will do.
    Item item = Item::newRequest(name, RequestData{});
    if (const auto error = applyRequestFields(*item.request, args, service.maskSecretText))
        co_return ToolAnswer::fail(*error);
    // There is no stored request to compare with, hence nullptr; `updateRequest` passes the
    // existing one.
    if (const auto refused = agentFileRefusal(nullptr, *item.request)) co_return ToolAnswer::fail(*refused);
    if (editHas(args, "tags")) item.tags = tagsDeArgs(args["tags"]);
    // Collects what the request would reach, so that the question below can show it to the user
    // before anything is created.
    LocalReach reach;
    reach.addForCollection(app, inQuotes(name), *item.request, *collection);
    if (auto failure = co_await askWrite(app, service, "create_request",
                                         "Crear " + inQuotes(name) + " (" + item.request->method + ") en " +
                                             inQuotes(collection->name) + reach.questionLines(false),
                                         "El usuario no autorizó crear la request.", note))
        co_return ToolAnswer::fail(*failure);
    // The earlier pointer may be stale by now. The item itself is not rebuilt: what gets saved is
    // exactly what the question described.
    collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);

    // Read before `item` is moved away in the next call; the answer needs it.
    const std::string requestId = item.id;
    if (auto failure = addToFolderAndSave(app, *collection, args, std::move(item))) co_return ToolAnswer::fail(*failure);
    co_return ToolAnswer{Json{{"collectionId", collection->id}, {"requestId", requestId}, {"name", name}}, std::nullopt};
}

// The name, request fields and tags of update_request applied to `item`; none, or the failure.
std::optional<std::string> editRequestFields(Item& item, const Json& args, const TextMasker& masker) {
    // null leaves the name as it is, like an absent member.
    if (const auto name = argText(args, "name")) item.name = *name;
    // Gives an item without a request an empty one, so callers may dereference `request` once this
    // function has succeeded.
    if (!item.request) item.request = RequestData{};
    // A failing key leaves the earlier keys applied, and the name is already changed by then.
    // Callers therefore pass a copy and throw it away on error.
    if (const auto error = applyRequestFields(*item.request, args, masker)) return error;
    // The list replaces the old tags as a whole. Unlike the name, a null here is not "unchanged":
    // it gives an empty list and clears them.
    if (editHas(args, "tags")) item.tags = tagsDeArgs(args["tags"]);
    return std::nullopt;
}

// The edit runs twice: on `trial` to validate it and word the question, then on `edited`, a fresh
// copy of the item as it stands after the answer. Changes the user made meanwhile to fields the
// agent did not name are thus kept.
QCoro::Task<ToolAnswer> updateRequest(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    const EditRequestRef ref(args);
    auto found = ref.find(app);
    if (!found) co_return ToolAnswer::fail(kNoRequest);
    // Tried on a copy before the question: a refused or mistyped field asks nothing, and the
    // question names what the edited request will do.
    Item trial = *found->item;
    if (const auto error = editRequestFields(trial, args, service.maskSecretText))
        co_return ToolAnswer::fail(*error);
    // The stored request is passed along with the edited one, so the check can compare what was
    // there with what the agent wants.
    if (const auto refused = agentFileRefusal(found->item->request ? &*found->item->request : nullptr, *trial.request))
        co_return ToolAnswer::fail(*refused);
    // Stays empty when `seq` is absent or null, which leaves the position alone unless a folder is
    // given.
    std::optional<long long> seq;
    if (editHas(args, "seq") && !args["seq"].is_null()) seq = argInt(args, "seq", 0);
    LocalReach reach;
    reach.addForCollection(app, inQuotes(trial.name), *trial.request, *found->collection);
    // Names the item as the user currently knows it, while the reach lines above use the name it
    // will have.
    if (auto failure = co_await askWrite(app, service, "update_request",
                                         "Editar " + inQuotes(found->item->name) + " en " +
                                             inQuotes(found->collection->name) + reach.questionLines(false),
                                         "El usuario no autorizó editar la request.", note))
        co_return ToolAnswer::fail(*failure);
    // Everything `found` pointed at before the question may be gone, so both item and collection
    // are taken anew.
    found = ref.find(app);
    if (!found) co_return ToolAnswer::fail(kNoRequest);
    Collection& collection = *found->collection;

    // Every field lands on a copy; the item takes it only when all were accepted, so a refused
    // field leaves nothing half-changed for a later save to write.
    Item edited = *found->item;
    if (const auto error = editRequestFields(edited, args, service.maskSecretText))
        co_return ToolAnswer::fail(*error);
    // Repeated because the stored request may have changed during the question, and the first
    // verdict was given against the old one.
    if (const auto refused = agentFileRefusal(found->item->request ? &*found->item->request : nullptr, *edited.request))
        co_return ToolAnswer::fail(*refused);
    // Three states: outer empty keeps the item where it is, outer set with an empty inner moves it
    // to the top level, and an inner id moves it into that folder.
    std::optional<std::optional<std::string>> target;  // set: move; inner none: the top level
    // Resolved before the first change to the collection, so an unknown folder needs no rollback.
    if (editHas(args, "folder")) {
        const FolderLookup folder = resolveFolder(collection, argText(args, "folder"));
        if (folder.error) co_return ToolAnswer::fail(*folder.error);
        // The conditional yields an optional<string>, so even an empty one sets the outer
        // optional. Assigning a bare std::nullopt instead would clear the outer and lose the move
        // to the top level.
        target = folder.folder ? std::optional<std::string>(folder.folder->id) : std::nullopt;
    }

    // Taken after the last check that can refuse and before the item is overwritten, so a rollback
    // also undoes the field edits.
    const Json snapshot = collection.toJson();
    *found->item = std::move(edited);
    Item* item = found->item;
    if (target) {
        Item* folder = *target ? collection.findFolder(**target) : nullptr;
        try {
            // A move changes where the item lives, so the old pointer is replaced by the returned
            // one.
            item = moveItem(collection, item, folder, seq);
        } catch (const OpError&) {
            // The new field values are already in the item at this point; restoring removes them
            // together with any partial move.
            restoreCollection(collection, snapshot);
            co_return ToolAnswer::fail("No se pudo mover: la request no está en la colección " + inQuotes(collection.name) + ".");
        }
    } else if (seq) {
        // With a position but no folder, the item is reordered among its present siblings.
        if (std::vector<Item>* list = containerOf(collection, item)) {
            // Moved out before the erase, which would otherwise destroy the item.
            Item moving = std::move(*item);
            list->erase(list->begin() + (item - list->data()));
            // Clamped against the list without the item, so `seq` is its final index. Moving A in
            // A, B, C, D to 2 leaves B, C, D and gives B, C, A, D; 99 becomes 3, the end, and -1
            // becomes 0.
            const long long at = std::clamp<long long>(*seq, 0, static_cast<long long>(list->size()));
            item = &*list->insert(list->begin() + at, std::move(moving));
        }
    }
    if (auto error = editSaveOrRestore(app, collection, snapshot)) co_return ToolAnswer::fail(*error);
    // Runs after the save succeeded, so a rolled-back edit does not reach an open tab. The item is
    // found by id again because the steps above may have relocated it.
    if (const Item* saved = collection.findRequest(ref.requestId)) app.mcpResyncTab(*saved);
    co_return ToolAnswer{Json{{"ok", true}, {"requestId", ref.requestId}}, std::nullopt};
}

QCoro::Task<ToolAnswer> createFolder(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // Normalised before the question, so the path the user approves is the one created. A missing
    // path becomes an empty text and is refused below.
    const std::string path = normPath(argText(args, "path").value_or(""));
    if (path.empty()) co_return ToolAnswer::fail("Falta la ruta (path)");
    if (auto failure = co_await askWrite(app, service, "create_folder",
                                         "Crear la carpeta " + inQuotes(path) + " en " + inQuotes(collection->name),
                                         "El usuario no autorizó crear la carpeta.", note))
        co_return ToolAnswer::fail(*failure);
    collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // `ensureFolderPath` may add several folders, and a failed save has to take all of them back.
    const Json snapshot = collection->toJson();
    const EnsuredFolder ensured = ensureFolderPath(*collection, path);
    const std::string folderId = ensured.folder->id;
    // When the whole path existed already, nothing changed and nothing is written; the answer
    // still gives the folder's id, with an empty `created` list.
    if (!ensured.created.empty())
        if (auto error = editSaveOrRestore(app, *collection, snapshot)) co_return ToolAnswer::fail(*error);
    Json answer = Json::object();
    answer["collectionId"] = collection->id;
    answer["folderId"] = folderId;
    answer["path"] = path;
    answer["created"] = ensured.created;
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

QCoro::Task<ToolAnswer> deleteRequest(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    const EditRequestRef ref(args);
    auto found = ref.find(app);
    if (!found) co_return ToolAnswer::fail(kNoRequest);
    if (auto failure = co_await askWrite(app, service, "delete_request",
                                         "BORRAR la request " + inQuotes(found->item->name) + " de " +
                                             inQuotes(found->collection->name),
                                         "El usuario no autorizó borrar la request.", note))
        co_return ToolAnswer::fail(*failure);
    // The request may have been moved, renamed or deleted during the question. The ids still
    // decide which one is meant.
    found = ref.find(app);
    if (!found) co_return ToolAnswer::fail(kNoRequest);
    // Copied first, because the deletion takes the item away and the answer still needs its name.
    const std::string name = found->item->name;
    const auto deleted = app.deleteItem(*found->collection, *found->item);
    if (!deleted) co_return ToolAnswer::fail(deleted.error());
    co_return ToolAnswer{Json{{"ok", true}, {"deleted", name}}, std::nullopt};
}

QCoro::Task<ToolAnswer> createCollection(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    // An absent or null name falls back to the default, which the question then shows.
    const std::string name = argText(args, "name").value_or("Nueva colección");
    if (auto failure = co_await askWrite(app, service, "create_collection", "Crear la colección " + inQuotes(name),
                                         "El usuario no autorizó crear la colección.", note))
        co_return ToolAnswer::fail(*failure);
    // Checked again because the workspace may have been closed while the question was open.
    if (const auto closed = noWorkspaceFailure(app)) co_return ToolAnswer::fail(*closed);
    const auto created = app.addCollection(name);
    if (!created) co_return ToolAnswer::fail(created.error());
    co_return ToolAnswer{Json{{"id", created.value()->id}, {"name", created.value()->name}}, std::nullopt};
}

QCoro::Task<ToolAnswer> deleteCollection(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    const Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    if (auto failure = co_await askWrite(app, service, "delete_collection",
                                         "BORRAR la colección completa " + inQuotes(collection->name),
                                         "El usuario no autorizó borrar la colección.", note))
        co_return ToolAnswer::fail(*failure);
    // Refetched from the same arguments, since the pointer used for the question may no longer be
    // valid.
    collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // Copied before the collection goes away, for the answer.
    const std::string name = collection->name;
    const auto deleted = app.deleteCollection(*collection);
    if (!deleted) co_return ToolAnswer::fail(deleted.error());
    co_return ToolAnswer{Json{{"ok", true}, {"deleted", name}}, std::nullopt};
}

// update_collection, and update_folder when `folderTool` is set.
QCoro::Task<ToolAnswer> updateScope(AppState& app, McpService& service, std::string tool, Json args,
                                    std::shared_ptr<McpCallNote> note) {
    // Decides the target throughout: with it the edits go to a folder, without it to the
    // collection itself.
    const bool folderTool = tool == "update_folder";
    Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    std::string folderId;
    std::string description = "Editar la colección " + inQuotes(collection->name);
    if (folderTool) {
        // Three outcomes: a lookup error is passed on, no folder at all means the argument is
        // missing, and a found folder is remembered by id for use after the question.
        const FolderLookup folder = resolveFolder(*collection, argText(args, "folder"));
        if (folder.error) co_return ToolAnswer::fail(*folder.error);
        if (!folder.folder) co_return ToolAnswer::fail("Falta la carpeta (folder)");
        folderId = folder.folder->id;
        description = "Editar la carpeta " + inQuotes(folder.folder->name);
    }
    if (auto failure = co_await askWrite(app, service, tool, description + " (docs, auth y scripts del ámbito)",
                                         "El usuario no autorizó la edición.", note))
        co_return ToolAnswer::fail(*failure);
    collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // Null for update_collection, and the lines below use that to choose the target. For
    // update_folder the id is used, so a folder renamed during the question is still found.
    Item* folder = folderTool ? collection->findFolder(folderId) : nullptr;
    if (folderTool && !folder) co_return ToolAnswer::fail("No se encontró la carpeta " + inQuotes(argText(args, "folder").value_or("")));
    // Parsed ahead of every assignment, so a refused auth leaves the name, description and scripts
    // untouched.
    std::optional<Auth> auth;
    if (editHas(args, "auth")) {
        Result<Auth> parsed = authFromArgs(args["auth"]);
        if (!parsed) co_return ToolAnswer::fail(parsed.error());
        auth = std::move(parsed.value());
    }
    const Json snapshot = collection->toJson();
    // A member that is present sets its field; null leaves it as it is.
    const auto set = [&](const char* key, std::string& field) {
        if (const auto text = argText(args, key)) field = *text;
    };
    set("name", folder ? folder->name : collection->name);
    set("description", folder ? folder->description : collection->description);
    set("preRequest", folder ? folder->preRequest : collection->preRequest);
    set("test", folder ? folder->test : collection->test);
    // The parsed auth replaces the old one whole; it is not merged. Without an `auth` member the
    // present one stays.
    if (auth) (folder ? folder->auth : collection->auth) = std::move(*auth);
    if (auto error = editSaveOrRestore(app, *collection, snapshot)) co_return ToolAnswer::fail(*error);
    Json answer = Json::object();
    answer["ok"] = true;
    answer["collectionId"] = collection->id;
    if (folderTool) answer["folderId"] = folderId;
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

// delete_folder and reorder: one operation of the batch engine, tried on a copy before the
// question and applied to the collection after it.
QCoro::Task<ToolAnswer> structuralOp(AppState& app, McpService& service, std::string tool, Json args,
                                     std::shared_ptr<McpCallNote> note) {
    // The trial run supplies the summary for the question and filters out operations that cannot
    // work, so the user is not asked about those.
    Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    Json op = args;
    // The batch engine reads the operation's kind from `op`, so the tool name is written there,
    // replacing any value the agent sent under that key.
    op["op"] = tool;
    std::string summary;
    try {
        // A round trip through JSON gives an independent copy; whatever the operation does to it,
        // the real collection stays as it is.
        Collection trial = Collection::fromJson(collection->toJson());
        BatchRefs refs;
        summary = applyBatchOp(trial, op, refs, service.maskSecretText).summary;
    } catch (const OpError& e) {
        // Nothing needs restoring, because just the trial copy was touched.
        co_return ToolAnswer::fail(e.what());
    }
    // Deleting a folder along with its contents gets a visible warning at the front of the
    // question; other structural operations carry no mark.
    const std::string mark = tool == "delete_folder" && argFlag(args, "deleteContents") ? "⚠️ DESTRUCTIVO: " : "";
    if (auto failure = co_await askWrite(app, service, tool,
                                         mark + editUpperFirst(summary) + " en " + inQuotes(collection->name),
                                         "El usuario no autorizó la operación.", note))
        co_return ToolAnswer::fail(*failure);
    collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    const Json snapshot = collection->toJson();
    // Recorded before the operation, to work out afterwards which items left the tree.
    const std::set<std::string> idsBefore = treeIds(*collection);
    try {
        // Fresh references, so nothing recorded during the trial run carries over into this one.
        BatchRefs refs;
        applyBatchOp(*collection, op, refs, service.maskSecretText);
    } catch (const OpError& e) {
        restoreCollection(*collection, snapshot);
        co_return ToolAnswer::fail(e.what());
    } catch (...) {
        // Unforeseen exceptions must not leave a half-applied operation in memory either. The
        // exception then continues to the caller.
        restoreCollection(*collection, snapshot);
        throw;
    }
    if (auto error = editSaveOrRestore(app, *collection, snapshot)) co_return ToolAnswer::fail(*error);
    // Requests and folders that left the tree take their tabs along: none saves them back.
    const std::set<std::string> idsAfter = treeIds(*collection);
    std::vector<std::string> gone;
    // Needs both ranges sorted, which std::set provides. With a, b, c before and a, c after,
    // `gone` holds b.
    std::set_difference(idsBefore.begin(), idsBefore.end(), idsAfter.begin(), idsAfter.end(), std::back_inserter(gone));
    // Placed after the save, so a failed write leaves the tabs open along with the restored items.
    app.closeTabsOfItems(collection->id, gone);
    co_return ToolAnswer{Json{{"ok", true}}, std::nullopt};
}

}  // namespace

// Appends the item to the named folder, or to the top level when the lookup gives none, and saves.
// The append is the one change made, so undoing it needs no snapshot of the collection.
std::optional<std::string> addToFolderAndSave(AppState& app, Collection& collection, const Json& args, Item item) {
    const FolderLookup folder = resolveFolder(collection, argText(args, "folder"));
    if (folder.error) return folder.error;
    // Kept from before the move, because the rollback finds the item by it.
    const std::string id = item.id;
    std::vector<Item>& list = folder.folder ? folder.folder->items : collection.items;
    list.push_back(std::move(item));
    if (Status st = app.saveCollection(collection); !st) {
        // Removes by id, so the item's id must not already occur in this list, or its namesake
        // would go too.
        std::erase_if(list, [&](const Item& it) { return it.id == id; });
        return st.error();
    }
    return std::nullopt;
}

// None means a workspace is open. `createCollection` calls this on both sides of its question.
std::optional<std::string> noWorkspaceFailure(AppState& app) {
    if (app.activeWorkspacePath()) return std::nullopt;
    return std::string(kNoWorkspace);
}

// Gives none when the change may go ahead, otherwise the text to answer with. Callers must still
// look their targets up again afterwards: a single item can vanish without a reload.
QCoro::Task<std::optional<std::string>> askWrite(AppState& app, McpService& service, std::string tool,
                                                 std::string description, std::string refusal,
                                                 std::shared_ptr<McpCallNote> note) {
    // Remembered before the question, to notice a reload that happens while it is open.
    const int loaded = app.loadSeq();
    QPointer<McpService> self(&service);
    const bool allowed = co_await service.authorize(std::move(tool), std::move(description), "write", note);
    // Comes before the answer is used: with the service gone, the call is abandoned by exception
    // and not answered with a text.
    if (!self) throw OwnerGone{};
    if (!allowed) co_return refusal;
    // Even an approved change is dropped after a reload, since the user agreed to it while looking
    // at the earlier contents.
    if (app.loadSeq() != loaded) co_return std::string(kReloadedMeanwhile);
    co_return std::nullopt;
}

bool isTreeEditingTool(const std::string& name) {
    // Must list the same tools that `runTreeEditingTool` handles; a new tool needs an entry here
    // and a branch there.
    static const std::set<std::string> names = {
        "set_environment", "create_request",    "update_request",    "create_folder", "delete_request", "create_collection",
        "delete_collection", "update_collection", "update_folder", "delete_folder", "reorder"};
    return names.contains(name);
}

// Expects a name accepted by `isTreeEditingTool`, as unknown names are not refused here.
QCoro::Task<ToolAnswer> runTreeEditingTool(AppState& app, McpService& service, std::string name, Json args,
                                           std::shared_ptr<McpCallNote> note) {
    if (name == "set_environment") co_return co_await setEnvironment(app, service, std::move(args), note);
    if (name == "create_request") co_return co_await createRequest(app, service, std::move(args), note);
    if (name == "update_request") co_return co_await updateRequest(app, service, std::move(args), note);
    if (name == "create_folder") co_return co_await createFolder(app, service, std::move(args), note);
    if (name == "delete_request") co_return co_await deleteRequest(app, service, std::move(args), note);
    if (name == "create_collection") co_return co_await createCollection(app, service, std::move(args), note);
    if (name == "delete_collection") co_return co_await deleteCollection(app, service, std::move(args), note);
    if (name == "update_collection" || name == "update_folder")
        co_return co_await updateScope(app, service, std::move(name), std::move(args), note);
    // What remains is delete_folder and reorder. Any other name would reach the batch engine as an
    // operation, so new tools need their branch above this line.
    co_return co_await structuralOp(app, service, std::move(name), std::move(args), note);
}

}  // namespace tolvex::mcp
