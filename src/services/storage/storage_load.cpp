// Reading a workspace folder into a Workspace record. Runs on a background worker too, so it
// touches none of the saving state.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/log.h"
#include "core/input_limits.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "models/model_json.h"
#include "services/storage/storage.h"
#include "services/storage/storage_fs.h"
#include "services/storage/user_stores.h"

namespace tolvex {

namespace {

using storage_fs::EntryKind;

constexpr double kNoSeq = 1048576;

bool isFileKind(EntryKind k) { return k == EntryKind::File || k == EntryKind::LinkToFile; }

// "seq" as an order key: a number cut to its integer part; absent, null or another kind (a
// text from a hand edit) sorts after the numbered items, so the request is still read.
double orderKey(const Json& object) {
    const Json& seq = jsonMember(object, "seq");
    if (seq.is_number()) return std::trunc(seq.get<double>());
    return kNoSeq;
}

struct Loaded {
    Item item;
    double key;
    std::string lowerName;
};

std::vector<Item> loadItemsDir(const std::string& dir, const std::string& rel, const char* skip,
                               std::vector<std::string>& files, int depth = 1) {
    std::vector<Loaded> level;
    for (const auto& e : storage_fs::listDir(dir)) {
        if (e.name == skip || e.name.empty() || e.name.front() == '.') continue;
        const std::string path = dir + "/" + e.name;
        const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
        try {
            if (isFileKind(e.kind) && e.name.ends_with(".json")) {
                Json obj = storage_fs::readObjectFile(path);
                const double key = orderKey(obj);
                std::string lower = toLowerAscii(textAt(obj, "name"));
                obj.erase("seq");  // the layout's own key, not part of the item
                Item item = Item::fromJson(obj);
                if (item.isFolder()) continue;  // a request file never holds "item"
                level.push_back({std::move(item), key, std::move(lower)});
                files.push_back(r);
            } else if (e.kind == EntryKind::Dir) {
                // Links to folders are not followed: a loop or a link out of the workspace.
                const std::string folderFile = path + "/folder.json";
                if (!fileExists(folderFile)) continue;
                if (depth > kMaxFolderDepth) throw std::runtime_error(nestedTooDeepText(path, kMaxFolderDepth));
                Json obj = storage_fs::readObjectFile(folderFile);
                const double key = orderKey(obj);
                obj.erase("seq");
                obj["item"] = Json::array();
                Item folder = Item::fromJson(obj);
                std::vector<std::string> below;
                folder.items = loadItemsDir(path, r, "folder.json", below, depth + 1);
                files.push_back(r + "/folder.json");
                files.insert(files.end(), below.begin(), below.end());
                std::string lower = toLowerAscii(folder.name);
                level.push_back({std::move(folder), key, std::move(lower)});
            }
        } catch (const std::exception& ex) {
            qCDebug(lcStorage, "skipped %s: %s", path.c_str(), ex.what());
        }
    }
    std::stable_sort(level.begin(), level.end(), [](const Loaded& a, const Loaded& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.lowerName < b.lowerName;
    });
    std::vector<Item> out;
    out.reserve(level.size());
    for (auto& l : level) out.push_back(std::move(l.item));
    return out;
}

std::optional<Collection> loadCollectionDir(const std::string& dir) {
    const std::string head = dir + "/collection.json";
    if (!fileExists(head)) return std::nullopt;
    Json obj = storage_fs::readObjectFile(head);
    obj.erase("item");
    obj.erase("layout");  // the layout's own key, not part of the collection
    Collection c = Collection::fromJson(obj);
    c.loadedFiles.push_back("collection.json");
    c.items = loadItemsDir(dir, std::string(), "collection.json", c.loadedFiles);
    c.path = dir;
    SecretStore::overlayCollection(c);
    return c;
}

template <typename T, typename Read>
std::vector<T> loadFlatDir(const std::string& dir, Read read) {
    std::vector<T> out;
    for (const auto& e : storage_fs::listDir(dir)) {
        if (!isFileKind(e.kind) || !e.name.ends_with(".json")) continue;
        const std::string path = dir + "/" + e.name;
        try {
            T value = read(storage_fs::readObjectFile(path));
            value.path = path;
            out.push_back(std::move(value));
        } catch (const std::exception& ex) {
            qCDebug(lcStorage, "skipped %s: %s", path.c_str(), ex.what());
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const T& a, const T& b) { return toLowerAscii(a.name) < toLowerAscii(b.name); });
    return out;
}

}  // namespace

Workspace Storage::load(const std::string& w) {
    Workspace ws;
    ws.path = w;
    const std::string cols = collectionsDir(w);
    for (const auto& e : storage_fs::listDir(cols)) {
        const std::string path = cols + "/" + e.name;
        try {
            if (isFileKind(e.kind) && e.name.ends_with(".json")) {
                Collection c = Collection::fromJson(storage_fs::readObjectFile(path));
                c.path = path;
                SecretStore::overlayCollection(c);
                ws.collections.push_back(std::move(c));
            } else if (e.kind == EntryKind::Dir || e.kind == EntryKind::LinkToDir) {
                if (auto c = loadCollectionDir(path)) ws.collections.push_back(std::move(*c));
            }
        } catch (const std::exception& ex) {
            qCDebug(lcStorage, "skipped %s: %s", path.c_str(), ex.what());
        }
    }
    applyCollectionOrder(w, ws.collections);
    ws.environments = loadFlatDir<Environment>(environmentsDir(w), [](const Json& obj) {
        Environment env = Environment::fromJson(obj);
        SecretStore::overlay(env);
        return env;
    });
    ws.flows = loadFlatDir<Flow>(flowsDir(w), [](const Json& obj) { return Flow::fromJson(obj); });
    return ws;
}

std::vector<std::string> Storage::loadCollectionOrder(const std::string& w) {
    std::vector<std::string> out;
    const auto text = readFileText(collectionsOrderFile(w));
    if (!text) return out;
    const auto json = tryDecode(*text);
    if (!json || !json->is_array()) return out;
    for (const Json& e : *json) out.push_back(jsonText(e));
    return out;
}

void Storage::applyCollectionOrder(const std::string& w, std::vector<Collection>& collections) {
    const auto order = loadCollectionOrder(w);
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < order.size(); ++i) position.emplace(order[i], i);
    std::stable_sort(collections.begin(), collections.end(), [&](const Collection& a, const Collection& b) {
        const auto pa = position.find(a.id);
        const auto pb = position.find(b.id);
        const bool la = pa != position.end();
        const bool lb = pb != position.end();
        if (la && lb) return pa->second < pb->second;
        if (la != lb) return la;
        return toLowerAscii(a.name) < toLowerAscii(b.name);
    });
}

std::vector<EnvVar> Storage::loadGlobals(const std::string& w) {
    std::vector<EnvVar> out;
    const auto text = readFileText(globalsFile(w));
    if (!text) return out;
    const Json obj = asMap(tryDecode(*text).value_or(Json::object()));
    for (const Json& row : asList(jsonMember(obj, "values"))) out.push_back(EnvVar::fromJson(asMap(row)));
    SecretStore::overlayGlobals(w, out);
    return out;
}

}  // namespace tolvex
