#pragma once
// The collection tree: a collection of folders and requests, as a v2.1 collection document.
#include <optional>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/json.h"
#include "models/request.h"

namespace tolvex {

// One node of a collection tree: a folder (children, its own auth and scripts) or a request.
class Item {
public:
    // A new node with a fresh random id.
    Item(bool isFolder, std::string name);
    Item(bool isFolder, std::string name, std::string id);

    static Item newFolder(std::string name) { return Item(true, std::move(name)); }
    static Item newRequest(std::string name, RequestData request);

    // Fixed at construction.
    bool isFolder() const { return isFolder_; }

    std::string id;
    std::string name;
    std::vector<Item> items;             // a folder's children; always empty on a request
    std::optional<RequestData> request;  // present on every request, absent on every folder
    Auth auth;                           // a folder's authorisation
    std::string preRequest;              // a folder's scripts (a request keeps its own)
    std::string test;
    std::string description;
    std::vector<Json> responsesRaw;  // saved example responses, kept exactly as read
    std::vector<std::string> tags;
    // A folder's script events as read when they hold more than its two scripts (see
    // script_events.h); a request keeps its own in its RequestData. Null otherwise.
    Json events;
    // Keys of an outside item the fields above do not hold (such as "variable" or
    // "protocolProfileBehavior"), and a description that was not a text; written back as read.
    Json extra;

    // Keys: "id", "name", then "item", "auth", "event" for a folder or "request", "event",
    // "response", "tags" for a request, then "description", then the kept keys; defaults are
    // omitted.
    Json toJson(JsonStyle style = JsonStyle::Workspace) const;
    // A node with the key "item" (any value) is a folder. Throws ModelFormatError from a
    // request's event-stream bounds, and past kMaxFolderDepth folders (input_limits.h).
    static Item fromJson(const Json& object);
    // A deep copy whose whole subtree has new ids.
    Item clone() const;

    // Whether this node or any node below it has the id.
    bool holds(const std::string& nodeId) const;
    // Calls `visit` with every node below this one, depth first in stored order, each folder
    // before its children. The visit must not add or remove nodes.
    template <typename F>
    void forEachItem(F&& visit);
    template <typename F>
    void forEachItem(F&& visit) const;

private:
    bool isFolder_;
};

struct Collection {
    std::string id = uuidV4();  // never changes after construction
    std::string name;
    std::string description;
    std::vector<Item> items;
    Auth auth;
    std::string preRequest;
    std::string test;
    std::vector<KeyValue> variables;  // rows of type "secret" hold secret values
    // Where the collection lives on disk (its folder or a legacy single file); never in JSON.
    std::optional<std::string> path;
    // Files (relative to `path`) the loader read into this collection: the only files besides
    // the application's own writes that a save may delete. Never in JSON.
    std::vector<std::string> loadedFiles;
    // Id of the request item whose response authenticates the collection.
    std::optional<std::string> authProvider;
    // The collection's script events as read when they hold more than its two scripts; null
    // otherwise.
    Json events;
    // Keys of an outside document and of its "info" that the fields above do not hold (such as
    // "protocolProfileBehavior" or "_exporter_id"), written back as read; null when none.
    Json extra;
    Json infoExtra;

    // Keys: "info", "item", "auth", "event", "variable", "authProvider", then the kept keys;
    // defaults omitted. `style` as for RequestData::toJson.
    Json toJson(JsonStyle style = JsonStyle::Workspace) const;
    // Accepts the wrapped export form ({"collection": {...}}). Throws ModelFormatError like
    // Item::fromJson.
    static Collection fromJson(const Json& object);

    // Lookups in the tree, depth first in stored order (ids are unique per tree).
    // The node of that id, folder or request, or none.
    Item* findItem(const std::string& itemId);
    const Item* findItem(const std::string& itemId) const;
    // The request of that id, or none (folders are searched through, never returned).
    Item* findRequest(const std::string& itemId);
    const Item* findRequest(const std::string& itemId) const;
    // The folder of that id, or none.
    Item* findFolder(const std::string& folderId);
    const Item* findFolder(const std::string& folderId) const;
    // Calls `visit` with every node of the tree, each folder before its children. The visit
    // must not add or remove nodes.
    template <typename F>
    void forEachItem(F&& visit);
    template <typename F>
    void forEachItem(F&& visit) const;
};

// The collection of that id in the list, or none.
Collection* findCollectionIn(std::vector<Collection>& collections, const std::string& id);
const Collection* findCollectionIn(const std::vector<Collection>& collections, const std::string& id);

namespace tree_detail {
template <typename Items, typename F>
void visitAll(Items& items, F& visit) {
    for (auto& item : items) {
        visit(item);
        visitAll(item.items, visit);
    }
}
}  // namespace tree_detail

template <typename F>
void Item::forEachItem(F&& visit) {
    tree_detail::visitAll(items, visit);
}
template <typename F>
void Item::forEachItem(F&& visit) const {
    tree_detail::visitAll(items, visit);
}
template <typename F>
void Collection::forEachItem(F&& visit) {
    tree_detail::visitAll(items, visit);
}
template <typename F>
void Collection::forEachItem(F&& visit) const {
    tree_detail::visitAll(items, visit);
}

// The schema URL every written collection names.
inline constexpr const char* kCollectionSchemaUrl =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

}  // namespace tolvex
