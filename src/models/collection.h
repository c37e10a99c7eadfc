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

    // Keys: "id", "name", then "item", "auth", "event" for a folder or "request", "event",
    // "response", "tags" for a request, then "description"; defaults are omitted.
    Json toJson() const;
    // A node with the key "item" (any value) is a folder. Throws ModelFormatError only
    // from a request's event-stream bounds.
    static Item fromJson(const Json& object);
    // A deep copy whose whole subtree has new ids.
    Item clone() const;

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

    // Keys: "info", "item", "auth", "event", "variable", "authProvider"; defaults omitted.
    Json toJson() const;
    // Accepts the wrapped export form ({"collection": {...}}). Throws ModelFormatError only
    // from a request's event-stream bounds.
    static Collection fromJson(const Json& object);
};

// The schema URL every written collection names.
inline constexpr const char* kCollectionSchemaUrl =
    "https://schema.getpostman.com/json/collection/v2.1.0/collection.json";

}  // namespace tolvex
