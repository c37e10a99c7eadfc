// The batch editor of the MCP server and the engine of one structural operation.
#include "services/mcp_server/mcp_batch.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/spawn.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_folders.h"
#include "services/mcp_server/mcp_local_reach.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mcp_server/mcp_tools_edit.h"
#include "state/app_state.h"

namespace tolvex::mcp {
namespace {

// applyBatch tests this limit before it copies the collection, so an oversized list costs no
// validation pass. The refusal text spells out 1000 by hand, so a change here has to be made there
// too.
constexpr std::size_t kBatchMaxOps = 1000;

// "la raíz" for the root, else the folder's path in double quotes.
std::string batchDestination(Collection& collection, const Item* folder) {
    // The path is computed from the tree at call time, so callers that go on to change the tree
    // either take this text first or look the folder up again.
    return folder ? inQuotes(folderPathOf(collection, folder)) : std::string("la raíz");
}

// The elements of a list argument as texts; anything but a list gives none.
std::vector<std::string> batchTextList(const Json& op, const char* key) {
    std::vector<std::string> out;
    const Json value = op.is_object() ? op.value(key, Json()) : Json();
    if (!value.is_array()) return out;
    // Elements that are not strings are kept as compact JSON instead of being dropped: ["a", 7]
    // gives "a" and "7", and the counts in the summaries match what was sent.
    for (const Json& element : value) out.push_back(element.is_string() ? element.get<std::string>() : compactJson(element));
    return out;
}

// An explicit null counts as absent, so "parent": null leaves a folder where it is while "parent":
// "/" moves it to the root.
bool batchHas(const Json& op, const char* key) {
    // contains has to come before op[key], because reading a missing key of a const Json is
    // undefined behaviour.
    return op.is_object() && op.contains(key) && !op[key].is_null();
}

// Stores the ref as written apart from outer blanks. batchFolderRef consults the map just for
// texts that start with '#', so the '#' has to be part of the ref. Declaring the same ref twice
// makes the later item win.
void batchDeclare(BatchRefs& refs, const Json& op, const Item& item) {
    const std::string ref = trimmed(argText(op, "ref").value_or(""));
    if (!ref.empty()) refs[ref] = BatchRef{item.id, item.isFolder()};
}

// The request of that id, or the operation's "no existe" error.
Item* batchRequest(Collection& collection, const std::string& id, const char* opName) {
    Item* item = findItemById(collection, id);
    // The id lookup can also return a folder, so the kind is tested too; a folder's id is reported
    // as a missing request.
    if (!item || item->isFolder()) throw OpError(std::string(opName) + ": no existe la request " + inQuotes(id));
    return item;
}

// The folder of that id again after the tree changed; none stays none (the root).
Item* batchRefind(Collection& collection, const std::optional<std::string>& folderId) {
    return folderId ? collection.findFolder(*folderId) : nullptr;
}

// Taken while the pointer is still valid, so that batchRefind can find the folder again once nodes
// have moved. nullopt stands for the root.
std::optional<std::string> batchIdOf(const Item* folder) {
    return folder ? std::optional<std::string>(folder->id) : std::nullopt;
}

// A path that is already there is no error: `created` comes back empty, and description and ref
// then apply to the existing folder, so later operations can use the ref either way.
BatchOpResult batchCreateFolder(Collection& collection, const Json& op, BatchRefs& refs) {
    const std::string path = normPath(argText(op, "path").value_or(""));
    if (path.empty()) throw OpError("create_folder sin path");
    const EnsuredFolder ensured = ensureFolderPath(collection, path);
    if (const auto description = argText(op, "description")) ensured.folder->description = *description;
    batchDeclare(refs, op, *ensured.folder);
    const std::string summary = ensured.created.empty() ? "carpeta " + inQuotes(path) + " (ya existía)"
                                                        : "crear carpeta " + inQuotes(path);
    return {summary, ensured.folder};
}

// Name and description are written before the move, because moveItem returns the folder at its new
// address and the old pointer must not be used afterwards. A blank folder argument means the root,
// which has no Item to update, and is refused.
BatchOpResult batchUpdateFolder(Collection& collection, const Json& op, const BatchRefs& refs) {
    Item* folder = batchFolderRef(collection, argText(op, "folder"), refs);
    if (!folder) throw OpError("update_folder: falta folder");
    std::vector<std::string> changes;
    if (const auto name = argText(op, "name")) {
        folder->name = *name;
        changes.push_back("renombrar a " + inQuotes(*name));
    }
    if (const auto description = argText(op, "description")) {
        folder->description = *description;
        changes.push_back("descripción");
    }
    if (batchHas(op, "parent")) {
        // The parent is held as an id because the move can shift the vector it lives in; it is
        // looked up once for the move and again for the summary.
        const auto parentId = batchIdOf(batchFolderRef(collection, argText(op, "parent"), refs));
        folder = moveItem(collection, folder, batchRefind(collection, parentId), std::nullopt);
        changes.push_back("mover a " + batchDestination(collection, batchRefind(collection, parentId)));
    }
    // An operation that names just the folder is refused here instead of being reported as a
    // change.
    if (changes.empty()) throw OpError("update_folder sin nada que cambiar (manda name, description o parent)");
    std::string joined;
    // With name "Auth" and parent "/", joined becomes: renombrar a "Auth", mover a la raíz.
    for (const std::string& change : changes) joined += (joined.empty() ? "" : ", ") + change;
    return {"carpeta " + inQuotes(folder->name) + ": " + joined, folder};
}

// A folder with content needs a decision: moveContentsTo wins when deleteContents is given as
// well, and with neither the operation is refused. Name and id are copied first, since moving the
// children can leave the folder pointer stale.
BatchOpResult batchDeleteFolder(Collection& collection, const Json& op, const BatchRefs& refs) {
    Item* folder = batchFolderRef(collection, argText(op, "folder"), refs);
    if (!folder) throw OpError("delete_folder: falta folder");
    const std::string name = folder->name;
    const std::string folderId = folder->id;
    std::string detail;
    // Subfolders count as content, so a folder that holds just empty subfolders still needs the
    // decision, although its message then says 0 requests.
    if (folder->items.empty()) {
        detail = "vacía";
    } else if (batchHas(op, "moveContentsTo")) {
        // Null is a valid destination here: blank or "/" sends the children to the root and skips
        // the containment test. That test keeps the contents out of the subtree that is detached
        // at the end.
        Item* destination = batchFolderRef(collection, argText(op, "moveContentsTo"), refs);
        if (destination && (destination == folder || folder->holds(destination->id)))
            throw OpError("moveContentsTo no puede ser la misma carpeta ni una de sus subcarpetas.");
        detail = "moviendo su contenido a " + batchDestination(collection, destination);
        const auto destinationId = batchIdOf(destination);
        // Collected up front, because a move takes the child out of folder->items, which therefore
        // cannot be walked at the same time.
        std::vector<std::string> children;
        for (const Item& child : folder->items) children.push_back(child.id);
        // Each move shifts the nodes around it: children and destination are found again by id.
        for (const std::string& childId : children)
            moveItem(collection, findItemById(collection, childId), batchRefind(collection, destinationId), std::nullopt);
    } else if (argFlag(op, "deleteContents")) {
        detail = "BORRANDO sus " + std::to_string(countRequests(folder->items)) + " requests";
    } else {
        throw OpError("La carpeta " + inQuotes(name) + " tiene contenido (" + std::to_string(countRequests(folder->items)) +
                      " requests): decide con moveContentsTo o deleteContents:true.");
    }
    // Found again by id, since the moves above may have shifted the folder itself. By now it is
    // empty, or deleteContents lets its subtree go with it.
    detach(collection.items, collection.findFolder(folderId));
    return {"borrar carpeta " + inQuotes(name) + " (" + detail + ")", nullptr};
}

// Name, folder, fields and tags are all read before push_back, so a refused request never reaches
// the tree.
BatchOpResult batchCreateRequest(Collection& collection, const Json& op, BatchRefs& refs, const TextMasker& masker) {
    const std::string name = trimmed(argText(op, "name").value_or(""));
    if (name.empty()) throw OpError("create_request sin name");
    Item* folder = batchFolderRef(collection, argText(op, "folder"), refs);
    RequestData request;
    // GET and an empty url stand in when the operation gives none.
    request.method = toUpperAscii(argText(op, "method").value_or("GET"));
    request.url = argText(op, "url").value_or("");
    Item item = Item::newRequest(name, std::move(request));
    if (const auto error = applyRequestFields(*item.request, op, masker))
        throw OpError("create_request " + inQuotes(name) + ": " + *error);
    if (batchHas(op, "tags")) item.tags = tagsDeArgs(op["tags"]);
    const std::string destination = batchDestination(collection, folder);
    std::vector<Item>& list = folder ? folder->items : collection.items;
    list.push_back(std::move(item));
    // Taken after push_back, which may reallocate the vector and move the earlier elements too.
    Item* added = &list.back();
    batchDeclare(refs, op, *added);
    return {"crear request " + inQuotes(name) + " en " + destination, added};
}

// Edits in place, then positions the request: with folder it goes through moveItem, which also
// receives seq; with seq alone it moves among its present siblings. A refused field can leave the
// new name already set; applyBatch then discards its copy or restores the snapshot.
BatchOpResult batchUpdateRequest(Collection& collection, const Json& op, const BatchRefs& refs, const TextMasker& masker) {
    Item* item = batchRequest(collection, argText(op, "requestId").value_or(""), "update_request");
    if (const auto name = argText(op, "name")) item->name = *name;
    // An item without request data gets an empty one, so that applyRequestFields has an object to
    // write to.
    if (!item->request) item->request = RequestData{};
    if (const auto error = applyRequestFields(*item->request, op, masker))
        throw OpError("update_request " + inQuotes(item->name) + ": " + *error);
    if (batchHas(op, "tags")) item->tags = tagsDeArgs(op["tags"]);
    // Optional, so that a missing seq (keep the position) differs from 0 (go first).
    std::optional<long long> seq;
    if (batchHas(op, "seq")) seq = argInt(op, "seq", 0);
    if (batchHas(op, "folder")) {
        Item* folder = batchFolderRef(collection, argText(op, "folder"), refs);
        item = moveItem(collection, item, folder, seq);
    } else if (seq) {
        // The item is moved out before erase, which shifts the later siblings over its slot. seq
        // is thus an index into the list without the request: in [A, B, C], moving A with seq 1
        // gives [B, A, C]; seq 9 is clamped to 2 and gives [B, C, A]; a negative one becomes 0.
        std::vector<Item>* list = containerOf(collection, item);
        Item moving = std::move(*item);
        list->erase(list->begin() + (item - list->data()));
        const long long at = std::clamp<long long>(*seq, 0, static_cast<long long>(list->size()));
        item = &*list->insert(list->begin() + at, std::move(moving));
    }
    return {"editar request " + inQuotes(item->name), item};
}

// requestIds takes precedence over requestId. The destination is kept as text and id because each
// move can shift the folder. Requests go one by one, so an unknown id in the middle throws with
// the earlier ones already moved.
BatchOpResult batchMoveRequests(Collection& collection, const Json& op, const BatchRefs& refs) {
    const std::vector<std::string> ids = batchHas(op, "requestIds")
                                             ? batchTextList(op, "requestIds")
                                             : std::vector<std::string>{argText(op, "requestId").value_or("")};
    Item* folder = batchFolderRef(collection, argText(op, "folder"), refs);
    const std::string destination = batchDestination(collection, folder);
    const auto folderId = batchIdOf(folder);
    for (const std::string& id : ids)
        moveItem(collection, batchRequest(collection, id, "move_request"), batchRefind(collection, folderId), std::nullopt);
    return {"mover " + std::to_string(ids.size()) + " request(s) a " + destination, nullptr};
}

BatchOpResult batchDeleteRequest(Collection& collection, const Json& op) {
    Item* item = batchRequest(collection, argText(op, "requestId").value_or(""), "delete_request");
    // Copied before detach, after which the pointer can no longer be read for the summary.
    const std::string name = item->name;
    detach(collection.items, item);
    return {"BORRAR request " + inQuotes(name), nullptr};
}

// Named children come first in the given order and the others follow in their old order:
// orderedIds [C, A] on [A, B, C] gives [C, A, B]. All ids are checked before anything moves, so a
// refused reorder leaves the list as it was.
BatchOpResult batchReorder(Collection& collection, const Json& op, const BatchRefs& refs) {
    Item* folder = batchFolderRef(collection, argText(op, "folder"), refs);
    std::vector<Item>& list = folder ? folder->items : collection.items;
    const std::string destination = batchDestination(collection, folder);
    const std::vector<std::string> ids = batchTextList(op, "orderedIds");
    // A repeated id would move the same element out twice, and the second one would arrive
    // emptied.
    if (std::set<std::string>(ids.begin(), ids.end()).size() != ids.size()) throw OpError("reorder: hay ids repetidos");
    std::vector<std::size_t> named;
    for (const std::string& id : ids) {
        const auto at = std::find_if(list.begin(), list.end(), [&](const Item& item) { return item.id == id; });
        if (at == list.end()) throw OpError("reorder: " + inQuotes(id) + " no es hijo directo de " + destination);
        named.push_back(static_cast<std::size_t>(at - list.begin()));
    }
    // list keeps its size while elements are moved out, so the positions in `named` stay valid;
    // `taken` marks the slots already emptied, which the second loop must skip.
    std::vector<bool> taken(list.size(), false);
    std::vector<Item> ordered;
    ordered.reserve(list.size());
    for (const std::size_t at : named) {
        taken[at] = true;
        ordered.push_back(std::move(list[at]));
    }
    for (std::size_t at = 0; at < list.size(); ++at)
        if (!taken[at]) ordered.push_back(std::move(list[at]));
    list = std::move(ordered);
    return {"reordenar " + std::to_string(ids.size()) + " elemento(s) en " + destination, nullptr};
}

}  // namespace

// The set keeps the ids sorted, which std::set_difference in applyBatch requires of both its
// inputs.
std::set<std::string> treeIds(const Collection& collection) {
    std::set<std::string> ids;
    collection.forEachItem([&](const Item& item) { ids.insert(item.id); });
    return ids;
}

// A text that starts with '#' is settled in refs alone and never falls through to ids or names, so
// a folder whose own name starts with '#' cannot be reached by that bare name. Since null means
// the root, operations that need a real folder test for it themselves.
Item* batchFolderRef(Collection& collection, const std::optional<std::string>& text, const BatchRefs& refs) {
    const std::string t = trimmed(text.value_or(""));
    if (t.empty() || t == "/") return nullptr;
    if (t.starts_with('#')) {
        const auto found = refs.find(t);
        if (found == refs.end())
            throw OpError("La referencia " + inQuotes(t) + " no está declarada por un create anterior del mismo batch.");
        // Nothing is ever placed inside a request.
        if (!found->second.folder)
            throw OpError("La referencia " + inQuotes(t) + " es una request, no una carpeta: no puede contener nada.");
        // The ref outlives its folder: an earlier operation may have deleted that folder or one
        // above it, and then the id finds nothing.
        Item* folder = collection.findFolder(found->second.id);
        if (!folder) throw OpError("La carpeta de la referencia " + inQuotes(t) + " ya no existe en este batch.");
        return folder;
    }
    if (Item* byId = collection.findFolder(t)) return byId;
    const FolderLookup lookup = resolveFolder(collection, text);
    if (lookup.error) throw OpError(*lookup.error);
    return lookup.folder;
}

// The kind is compared exactly, case included; a missing op arrives as an empty text and ends in
// the throw. masker goes just to the two operations that write request fields.
BatchOpResult applyBatchOp(Collection& collection, const Json& op, BatchRefs& refs, const TextMasker& masker) {
    const std::string kind = argText(op, "op").value_or("");
    if (kind == "create_folder") return batchCreateFolder(collection, op, refs);
    if (kind == "update_folder") return batchUpdateFolder(collection, op, refs);
    if (kind == "delete_folder") return batchDeleteFolder(collection, op, refs);
    if (kind == "create_request") return batchCreateRequest(collection, op, refs, masker);
    if (kind == "update_request") return batchUpdateRequest(collection, op, refs, masker);
    if (kind == "move_request") return batchMoveRequests(collection, op, refs);
    if (kind == "delete_request") return batchDeleteRequest(collection, op);
    if (kind == "reorder") return batchReorder(collection, op, refs);
    throw OpError("op desconocida " + inQuotes(kind));
}

// Assigns field by field into the existing object, so pointers to the collection itself stay valid
// while pointers to its items do not. A field that batch operations can change has to be listed
// here, or a rollback would leave its new value in place.
void restoreCollection(Collection& collection, const Json& snapshot) {
    // Parsed in full before the first assignment, so an exception from fromJson leaves the
    // collection as it was.
    Collection back = Collection::fromJson(snapshot);
    collection.name = std::move(back.name);
    collection.description = std::move(back.description);
    collection.items = std::move(back.items);
    collection.variables = std::move(back.variables);
    collection.auth = std::move(back.auth);
    collection.preRequest = std::move(back.preRequest);
    collection.test = std::move(back.test);
    collection.events = std::move(back.events);
    collection.authProvider = std::move(back.authProvider);
}

// Runs the operations twice: on a copy, where the first refusal ends the call with its 1-based
// number, and on the live collection once the user has agreed. The question may stay open for
// long, so `found` is not used after it. args and note are taken by value and live in the
// coroutine frame across the wait.
QCoro::Task<ToolAnswer> applyBatch(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note) {
    Collection* found = collectionArg(app, args);
    if (!found) co_return ToolAnswer::fail(kNoCollection);
    const std::string collectionId = found->id;
    std::vector<Json> ops;
    const Json given = args.value("ops", Json());
    for (const Json& element : asList(given)) ops.push_back(asMap(element));
    if (ops.empty()) co_return ToolAnswer::fail("ops vacío");
    if (ops.size() > kBatchMaxOps)
        co_return ToolAnswer::fail("Máximo 1000 ops por batch (llegaron " + std::to_string(ops.size()) + ").");
    const TextMasker masker = service.maskSecretText;

    // Validation on a copy read back from the workspace form: the same ids, nothing shared.
    Collection copy = Collection::fromJson(found->toJson());
    Json plan = Json::array();
    // A vector, so that kinds keep the order of their first appearance: create_request,
    // create_folder, create_request is announced as "2 create_request, 1 create_folder".
    std::vector<std::pair<std::string, int>> counts;
    std::vector<std::string> written;  // requests the batch creates or edits, in order
    BatchRefs refs;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        std::string summary;
        std::optional<std::string> refused;
        try {
            // result.item points into `copy` and holds until the next operation, so it is read
            // within this iteration and just its id is kept in `written`.
            const BatchOpResult result = applyBatchOp(copy, ops[k], refs, masker);
            summary = result.summary;
            if (result.item && !result.item->isFolder() && result.item->request) {
                // Files the request read before the batch stay; any other is the agent's choice.
                const Item* before = found->findRequest(result.item->id);
                // `before` comes from `found` and not from `copy`, so a file brought in by an
                // earlier operation of this batch does not count as one the request already read.
                // For a request created here it is null.
                if (auto file = agentFileRefusal(before && before->request ? &*before->request : nullptr,
                                                 *result.item->request))
                    refused = argText(ops[k], "op").value_or("") + " " + inQuotes(result.item->name) + ": " + *file;
                if (std::find(written.begin(), written.end(), result.item->id) == written.end())
                    written.push_back(result.item->id);
            }
        } catch (const OpError& e) {
            // Thrown errors and the file refusal share one exit below; exceptions of other types
            // pass on to the caller.
            refused = e.what();
        } catch (const ArgTypeError& e) {
            refused = e.what();
        }
        if (refused)
            co_return ToolAnswer::fail("Batch inválido en la op " + std::to_string(k + 1) + ": " + *refused +
                                       " (no se aplicó nada).");
        plan.push_back(std::to_string(k + 1) + ". " + summary);
        const std::string kind = argText(ops[k], "op").value_or("?");
        auto count = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == kind; });
        if (count == counts.end()) counts.emplace_back(kind, 1);
        else ++count->second;
    }

    // A dry run ends before the question and leaves the real collection alone; `tree` shows the
    // copy with all operations applied.
    if (argFlag(args, "dryRun")) {
        Json answer = Json::object();
        answer["dryRun"] = true;
        answer["ops"] = ops.size();
        answer["plan"] = std::move(plan);
        answer["tree"] = treeJson(copy);
        co_return ToolAnswer{std::move(answer), std::nullopt};
    }

    std::string countText;
    for (const auto& [kind, count] : counts) countText += (countText.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    // The programs the created and edited requests will start, as they stand after the batch.
    LocalReach reach;
    // Looked up in `copy`, so the final state counts: a request edited twice is described once,
    // and one deleted later in the batch is not found and is left out.
    for (const std::string& id : written)
        if (const Item* item = copy.findRequest(id); item && item->request)
            reach.addForCollection(app, inQuotes(item->name), *item->request, *found);
    const std::string description = "Aplicar " + std::to_string(ops.size()) + " operaciones en " + inQuotes(found->name) +
                                    ": " + countText + "." + reach.questionLines(false);
    // A returned text is the refusal; nothing means go ahead. The live collection has not been
    // changed up to here.
    if (auto refused = co_await askWrite(app, service, "apply_batch", description, "El usuario no autorizó el batch.", note))
        co_return ToolAnswer::fail(*refused);

    // The collection as it is now: the user or another call may have changed it (or removed
    // it) while the question was open.
    Collection* collection = collectionArg(app, args);
    if (!collection) co_return ToolAnswer::fail(kNoCollection);
    // Taken after the question, so a rollback returns to the state just before applying and keeps
    // what the user edited meanwhile.
    const Json snapshot = collection->toJson();
    const std::set<std::string> idsBefore = treeIds(*collection);
    std::vector<std::string> edited;
    // These refs hold ids of items created in the copy; the pass below creates the items again in
    // the real collection and declares them anew.
    refs.clear();
    std::exception_ptr failure;
    // The collection may have changed since validation, so an operation accepted on the copy can
    // still fail here. Catching everything keeps an exception from leaving half a batch in memory,
    // and no co_await stands between snapshot and restore.
    try {
        for (const Json& op : ops) {
            const BatchOpResult result = applyBatchOp(*collection, op, refs, masker);
            // Kept as ids, because later operations can move or delete the request.
            if (argText(op, "op").value_or("") == "update_request" && result.item) edited.push_back(result.item->id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // One write; memory goes back when it fails, so the answer never claims a change that
        // is not on disk.
        if (Status st = app.saveCollection(*collection); !st) failure = std::make_exception_ptr(std::runtime_error(st.error()));
    }
    // A failed operation and a failed save are undone the same way. Tabs are touched only after
    // this point, so a reverted batch leaves them alone.
    if (failure) {
        restoreCollection(*collection, snapshot);
        co_return ToolAnswer::fail("Batch revertido (falló al aplicar): " + errorText(failure));
    }

    // Tabs of requests and folders the batch removed close, so none saves a deleted request
    // back; edited requests are copied into their tabs.
    const std::set<std::string> idsAfter = treeIds(*collection);
    std::vector<std::string> gone;
    // Before minus after: {a, b, c} and {a, c, d} give [b]. Items the batch created, like d, do
    // not appear.
    std::set_difference(idsBefore.begin(), idsBefore.end(), idsAfter.begin(), idsAfter.end(), std::back_inserter(gone));
    app.closeTabsOfItems(collectionId, gone);
    // An edited request that a later operation deleted is no longer found and is skipped.
    for (const std::string& id : edited)
        if (const Item* item = collection->findRequest(id)) app.mcpResyncTab(*item);

    Json answer = Json::object();
    answer["applied"] = ops.size();
    answer["tree"] = treeJson(*collection);
    co_return ToolAnswer{std::move(answer), std::nullopt};
}

}  // namespace tolvex::mcp
