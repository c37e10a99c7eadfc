/*
 * Turns a collection tree into a collection document and back, and searches and copies that tree.
 * Reading goes top down: Collection::fromJson unwraps the document, reads its info and hands each
 * top-level entry to Item::fromJson, which recurses with a depth count; the toJson methods follow
 * the same shape. Members without a field of their own are gathered into `extra` and `infoExtra`
 * at reading and appended again at writing, both steered by the key lists, so lists and fields
 * must change together. The tree lookups share one depth-first search and differ only in the
 * filter on the node.
 */
#include "models/collection.h"

#include "core/ids.h"
#include "core/text_util.h"
#include "core/input_limits.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

// The id of a read node: the first key that is present and not null, else a new UUID.
std::string readId(const Json& object, std::string_view first, std::string_view second) {
    // A value under the first key wins even when the second is present too. With neither, two
    // reads of the same file give the node two different ids.
    if (auto v = optTextAt(object, first)) return std::move(*v);
    if (auto v = optTextAt(object, second)) return std::move(*v);
    return uuidV4();
}

// The first node, depth first, with the id that the filter accepts.
template <typename Items, typename Accept>
auto findIn(Items& items, const std::string& id, Accept accept) -> decltype(&items[0]) {
    // A node is tested before its children. One with the right id that the filter rejects does not
    // end the search, which goes on below it and then to its later siblings. The result points
    // into the vector that holds the node, so adding or removing nodes there can invalidate it.
    for (auto& item : items) {
        if (item.id == id && accept(item)) return &item;
        if (auto* found = findIn(item.items, id, accept)) return found;
    }
    return nullptr;
}

// Each list filters the kept members of its level at reading and is used again at writing. A key
// that gets a field of its own must be added here, or it would be kept as unknown as well.
// "_postman_id" is not an item key, so an item that has one holds it in `extra` even when its id
// came from there.
constexpr std::string_view kItemKeys[] = {"id", "name", "item", "request", "response", "tags", "event", "description", "auth"};
constexpr std::string_view kInfoKeys[] = {"_postman_id", "name", "description", "schema"};
constexpr std::string_view kCollectionKeys[] = {"info", "item", "auth", "event", "variable", "authProvider"};

// The members kept of an outside object, with the kind of its description.
Json keptMembers(const Json& object, KnownKeys known) {
    // The key lists name "description", so the unknown members do not include it. Its original
    // value is passed to keepKind separately, because the text field alone would lose that it was
    // not a plain text.
    Json extra = unknownMembers(object, known);
    if (const Json& d = jsonMember(object, "description"); !d.is_null()) keepKind(extra, "description", d);
    return extra;
}

// An empty description writes no key here, whatever form of it `extra` still holds.
void putDescription(Json& out, const std::string& description, const Json& extra) {
    if (!description.empty()) putKept(out, "description", description, extra, &descriptionText);
}

// Filters for findIn. The request filter is the exact opposite of the folder filter, so a node
// passes one of the two and not both.
constexpr auto anyNode = [](const Item&) { return true; };
constexpr auto requestNode = [](const Item& item) { return !item.isFolder(); };
constexpr auto folderNode = [](const Item& item) { return item.isFolder(); };

}  // namespace

// --- Item ---------------------------------------------------------------------------------------

Item::Item(bool isFolder, std::string name) : Item(isFolder, std::move(name), uuidV4()) {}

// Reading uses this form to keep the id found in the document; the shorter constructor delegates
// here with a new one.
Item::Item(bool isFolder, std::string name, std::string id)
    : id(std::move(id)), name(std::move(name)), isFolder_(isFolder) {}

// Sets the request at once, since the constructor alone leaves `request` empty even for a request
// node.
Item Item::newRequest(std::string name, RequestData request) {
    Item item(false, std::move(name));
    item.request = std::move(request);
    return item;
}

Json Item::toJson(JsonStyle style) const {
    // id, name, item or request, auth, event, response, tags, description, and what else it held.
    Json out = objectWithRoom(8 + extra.size());
    out["id"] = id;
    out["name"] = name;
    if (isFolder_) {
        Json children = Json::array();
        for (const auto& child : items) children.push_back(child.toJson(style));
        out["item"] = std::move(children);
        if (auto a = auth.toJson()) out["auth"] = std::move(*a);
        Json ev = eventsToJson(preRequest, test, events);
        if (!ev.empty()) out["event"] = std::move(ev);
    } else {
        // A request item always holds its request; an empty one stands in rather than
        // writing a file that would read back as a folder.
        static const RequestData kEmpty;
        const RequestData& r = request ? *request : kEmpty;
        out["request"] = r.toJson(style);
        // A request's scripts live in its RequestData. The script fields of the item itself belong
        // to folders and are not written in this branch.
        Json ev = eventsToJson(r.preRequest, r.test, r.events);
        if (!ev.empty()) out["event"] = std::move(ev);
        if (!responsesRaw.empty()) {
            Json list = Json::array();
            for (const auto& e : responsesRaw) list.push_back(e);
            out["response"] = std::move(list);
        }
        if (!tags.empty()) out["tags"] = tags;
    }
    putDescription(out, description, extra);
    appendUnknown(out, extra, kItemKeys);
    return out;
}

namespace {

// The depth is 1 for the node first passed in and is checked for folders only. With a limit of n,
// a folder at depth n is read together with the requests in it, at depth n + 1, while a folder at
// depth n + 1 throws.
Item itemFromJson(const Json& object, int depth) {
    const Json& events = jsonMember(object, "event");
    std::string id = readId(object, "id", "_postman_id");
    // The presence of the key decides, not its content. toJson writes "item" for a folder even
    // without children, so an empty folder reads back as a folder.
    const bool folder = object.is_object() && object.contains("item");
    Item item(folder, textAt(object, "name"), std::move(id));
    if (folder) {
        // Every walk of the tree recurses: a hostile file must not nest folders without end.
        if (depth > kMaxFolderDepth)
            throw ModelFormatError(nestedTooDeepText(str()->pick("The folder tree", "El árbol de carpetas"), kMaxFolderDepth));
        const Json& children = asList(jsonMember(object, "item"));
        item.items.reserve(children.size());
        for (const auto& child : children) item.items.push_back(itemFromJson(child, depth + 1));
        item.auth = Auth::fromJson(jsonMember(object, "auth"));
        auto scripts = parseEvents(events);
        item.preRequest = std::move(scripts.preRequest);
        item.test = std::move(scripts.test);
        item.events = std::move(scripts.kept);
    } else {
        // The events stand beside "request" in the item, not inside it, so they are handed over
        // for the request to read its own scripts.
        item.request = RequestData::fromJson(jsonMember(object, "request"), events);
        // An example that is not an object becomes an empty object rather than being skipped,
        // which keeps the number and positions of the examples.
        for (const auto& e : asList(jsonMember(object, "response")))
            item.responsesRaw.push_back(e.is_object() ? e : Json::object());
        // Tags are trimmed and blank ones dropped: ["  smoke ", " "] is read as ["smoke"].
        for (const auto& e : asList(jsonMember(object, "tags"))) {
            std::string tag = trimmed(jsonText(e));
            if (!tag.empty()) item.tags.push_back(std::move(tag));
        }
    }
    item.description = descriptionText(jsonMember(object, "description"));
    item.extra = keptMembers(object, kItemKeys);
    return item;
}

}  // namespace

Item Item::fromJson(const Json& object) { return itemFromJson(object, 1); }

Item Item::clone() const {
    // Copies field by field because a plain copy would keep the ids; the constructor gives this
    // node a new one and the recursion does so for its children. A field added to Item must be
    // added here too, or clones lose it. Ids stored elsewhere, such as a collection's
    // authProvider, go on naming the source node.
    Item copy(isFolder_, name);
    copy.items.reserve(items.size());
    for (const auto& child : items) copy.items.push_back(child.clone());
    copy.request = request;
    copy.auth = auth;
    copy.preRequest = preRequest;
    copy.test = test;
    copy.description = description;
    copy.responsesRaw = responsesRaw;
    copy.tags = tags;
    copy.events = events;
    copy.extra = extra;
    // The copy is a node of its own: it does not carry the source's id under the older name.
    if (copy.extra.is_object()) copy.extra.erase("_postman_id");
    return copy;
}

// The node's own id is compared first because findIn looks only at the children it is given.
bool Item::holds(const std::string& nodeId) const { return id == nodeId || findIn(items, nodeId, anyNode); }

// --- Collection ---------------------------------------------------------------------------------

Collection* findCollectionIn(std::vector<Collection>& collections, const std::string& id) {
    // The first match wins. The pointer refers to an element of the vector, so it must not be used
    // after the vector grows or is reordered.
    for (Collection& c : collections)
        if (c.id == id) return &c;
    return nullptr;
}

const Collection* findCollectionIn(const std::vector<Collection>& collections, const std::string& id) {
    for (const Collection& c : collections)
        if (c.id == id) return &c;
    return nullptr;
}

// The const versions return const pointers without a search of their own, since findIn deduces its
// result type from the vector it receives.
Item* Collection::findItem(const std::string& itemId) { return findIn(items, itemId, anyNode); }
const Item* Collection::findItem(const std::string& itemId) const { return findIn(items, itemId, anyNode); }
Item* Collection::findRequest(const std::string& itemId) { return findIn(items, itemId, requestNode); }
const Item* Collection::findRequest(const std::string& itemId) const { return findIn(items, itemId, requestNode); }
Item* Collection::findFolder(const std::string& folderId) { return findIn(items, folderId, folderNode); }
const Item* Collection::findFolder(const std::string& folderId) const { return findIn(items, folderId, folderNode); }

// Id, name and description go into "info", while auth, scripts and variables stay at the top
// level. Hence the two sets of kept members, each appended to the object it was read from.
Json Collection::toJson(JsonStyle style) const {
    Json info = objectWithRoom(4 + infoExtra.size());
    info["_postman_id"] = id;
    info["name"] = name;
    putDescription(info, description, infoExtra);
    info["schema"] = kCollectionSchemaUrl;
    appendUnknown(info, infoExtra, kInfoKeys);

    // info, item, auth, event, variable, authProvider, and what else it held.
    Json out = objectWithRoom(6 + extra.size());
    out["info"] = std::move(info);
    // The item list is written even when empty, unlike the optional members after it.
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.toJson(style));
    out["item"] = std::move(list);
    if (auto a = auth.toJson()) out["auth"] = std::move(*a);
    Json ev = eventsToJson(preRequest, test, events);
    if (!ev.empty()) out["event"] = std::move(ev);
    if (!variables.empty()) {
        Json vars = Json::array();
        for (const auto& v : variables) vars.push_back(v.toJson());
        out["variable"] = std::move(vars);
    }
    if (authProvider) out["authProvider"] = *authProvider;
    appendUnknown(out, extra, kCollectionKeys);
    return out;
}

Collection Collection::fromJson(const Json& object) {
    const Json& wrapped = jsonMember(object, "collection");
    // From here on only `doc` is read, so members that stand beside "collection" in the wrapped
    // form are neither used nor kept.
    const Json& doc = object.is_object() && object.contains("collection") ? wrapped : object;
    const Json& info = jsonMember(doc, "info");

    Collection c;
    // Here "_postman_id" is tried first, the reverse of the order for items, as it is the key
    // under which toJson writes the id in "info".
    c.id = readId(info, "_postman_id", "id");
    // A missing name becomes this fixed text whatever the interface language, and the next write
    // stores it as the real name.
    c.name = textAt(info, "name", "Sin nombre");
    c.description = descriptionText(jsonMember(info, "description"));
    const Json& list = asList(jsonMember(doc, "item"));
    c.items.reserve(list.size());
    for (const auto& e : list) c.items.push_back(Item::fromJson(e));
    c.auth = Auth::fromJson(jsonMember(doc, "auth"));
    auto scripts = parseEvents(jsonMember(doc, "event"));
    c.preRequest = std::move(scripts.preRequest);
    c.test = std::move(scripts.test);
    c.events = std::move(scripts.kept);
    for (const auto& e : asList(jsonMember(doc, "variable"))) c.variables.push_back(KeyValue::fromJson(e));
    // An empty provider id counts as none, so the key is absent from the next write.
    if (auto provider = optTextAt(doc, "authProvider"); provider && !provider->empty())
        c.authProvider = std::move(*provider);
    // The description field belongs to "info", so only that object goes through keptMembers; a
    // "description" at the top level is one more unknown member.
    c.extra = unknownMembers(doc, kCollectionKeys);
    c.infoExtra = keptMembers(info, kInfoKeys);
    return c;
}

}  // namespace tolvex
