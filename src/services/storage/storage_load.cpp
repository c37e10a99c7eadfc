// Reading a workspace folder into a Workspace record. Runs on a background worker too, so it
// touches none of the saving state.
#include <QtConcurrent/QtConcurrentMap>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <type_traits>
#include <unordered_map>

#include "core/input_limits.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "models/model_json.h"
#include "services/storage/storage.h"
#include "services/storage/storage_fs.h"
#include "services/storage/user_stores.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

using storage_fs::EntryKind;

constexpr double kNoSeq = 1048576;

bool isFileKind(EntryKind k) { return k == EntryKind::File || k == EntryKind::LinkToFile; }
bool isLink(EntryKind k) { return k == EntryKind::LinkToFile || k == EntryKind::LinkToDir; }

std::int64_t mtimeNs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Counts the entries of the top-level object's "steps" list without building the document: a
// flow file under the size limit may still hold a million steps, which as values would take a
// gigabyte before the step limit could refuse them.
class FlowStepCounter {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::size_t steps() const { return steps_; }

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool start_object(std::size_t) {
        value();
        ++depth_;
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool key(string_t& name) {
        nextIsSteps_ = depth_ == 1 && name == "steps";
        return true;
    }
    bool start_array(std::size_t) {
        const bool steps = nextIsSteps_;
        value();
        ++depth_;
        if (steps) inSteps_ = true;
        return true;
    }
    bool end_array() {
        if (depth_ == 2) inSteps_ = false;
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool value() {
        if (inSteps_ && depth_ == 2) ++steps_;
        nextIsSteps_ = false;
        return true;
    }

    int depth_ = 0;
    bool nextIsSteps_ = false;
    bool inSteps_ = false;
    std::size_t steps_ = 0;
};

// The number of steps a flow file's text lists when that may pass the step limit; none for a
// text too short to hold that many (each step takes at least "{}" and a comma).
std::optional<std::size_t> flowStepsPastLimit(const std::string& text) {
    if (text.size() < 2 * (kMaxFlowSteps + 1)) return std::nullopt;
    FlowStepCounter counter;
    nlohmann::json::sax_parse(text, &counter, nlohmann::json::input_format_t::json, false);
    if (counter.steps() <= kMaxFlowSteps) return std::nullopt;
    return counter.steps();
}

// One load of a workspace folder: reads its files and lists those it leaves out.
class LoadRun {
public:
    LoadRun(const std::string& w, std::vector<SkippedFile>& skipped) : w_(w), skipped_(skipped) {}

    std::string relative(const std::string& path) const {
        if (path.size() > w_.size() + 1 && path.compare(0, w_.size(), w_) == 0 && path[w_.size()] == '/')
            return path.substr(w_.size() + 1);
        return path;
    }

    void skip(const std::string& path, SkippedFile::Reason reason, std::string detail = {}) {
        qCInfo(lcStorage, "skipped %s: %s", path.c_str(), detail.c_str());
        skipped_.push_back({relative(path), reason, std::move(detail)});
    }

    // False (and the entry listed) for a symbolic link whose target lies outside the workspace:
    // a shared folder must not read, and then save into itself, files from elsewhere.
    bool linkStaysInside(const std::string& path) {
        if (isInsideFolder(path, w_)) return true;
        skip(path, SkippedFile::Reason::LinkOutside);
        return false;
    }

    // The parsed object of a JSON file (a value that is not an object reads as an empty one), or
    // none when the file is left out. `flow`: the text is a flow's, refused past the step limit.
    std::optional<Json> readObject(const std::string& path, bool flow = false) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !linkStaysInside(path)) return std::nullopt;
        BoundedRead read = readFileTextBounded(path, Storage::kMaxFileBytes);
        if (read.tooLarge) {
            skip(path, SkippedFile::Reason::TooLarge, std::to_string(read.size));
            return std::nullopt;
        }
        if (!read.text) {
            skip(path, SkippedFile::Reason::Unreadable);
            return std::nullopt;
        }
        if (flow) {
            if (const std::optional<std::size_t> steps = flowStepsPastLimit(*read.text)) {
                skip(path, SkippedFile::Reason::TooManySteps, std::to_string(*steps));
                return std::nullopt;
            }
        }
        auto json = tryDecode(*read.text);
        if (!json) {
            // Nesting past the parser's limit is named; any other parse error is plain "not JSON".
            std::string detail;
            if (jsonNestsDeeperThan(*read.text)) detail = nestedTooDeepText(relative(path), kMaxJsonDepth);
            skip(path, SkippedFile::Reason::Invalid, std::move(detail));
            return std::nullopt;
        }
        return json->is_object() ? std::move(*json) : Json::object();
    }

    // Builds a record from a file's object; a refusal of the model reader leaves the file out.
    template <typename Build>
    auto build(const std::string& path, Build buildFrom) -> std::optional<decltype(buildFrom())> {
        try {
            return buildFrom();
        } catch (const std::exception& ex) {
            skip(path, SkippedFile::Reason::Invalid, ex.what());
            return std::nullopt;
        }
    }

private:
    const std::string& w_;
    std::vector<SkippedFile>& skipped_;
};

// "seq" as an order key: a number cut to its integer part; absent, null or another kind (a
// text from a hand edit) sorts after the numbered items, so the request is still read.
double orderKey(const Json& object) {
    const Json& seq = jsonMember(object, "seq");
    if (seq.is_number()) return std::trunc(seq.get<double>());
    return kNoSeq;
}

// A node read from disk, with the file it came from, before duplicates are settled.
struct LoadedNode {
    Item item;
    double key;
    std::string lowerName;
    std::string file;  // relative to the collection folder
    std::int64_t mtime;
    std::vector<LoadedNode> children;
    bool dropped = false;
};

std::vector<LoadedNode> loadLevel(LoadRun& run, const std::string& dir, const std::string& rel, const char* skip,
                                  int depth = 1) {
    std::vector<LoadedNode> level;
    for (const auto& e : storage_fs::listDir(dir)) {
        if (e.name == skip || e.name.empty() || e.name.front() == '.') continue;
        const std::string path = dir + "/" + e.name;
        const std::string r = rel.empty() ? e.name : rel + "/" + e.name;
        if (isFileKind(e.kind) && e.name.ends_with(".json")) {
            std::optional<Json> obj = run.readObject(path);
            if (!obj) continue;
            const double key = orderKey(*obj);
            std::string lower = toLowerAscii(textAt(*obj, "name"));
            obj->erase("seq");  // the layout's own key, not part of the item
            std::optional<Item> item = run.build(path, [&] { return Item::fromJson(*obj); });
            if (!item || item->isFolder()) continue;  // a request file never holds "item"
            level.push_back({std::move(*item), key, std::move(lower), r, mtimeNs(path), {}});
        } else if (e.kind == EntryKind::Dir) {
            // Links to folders are not followed: a loop or a link out of the workspace.
            const std::string folderFile = path + "/folder.json";
            if (!fileExists(folderFile)) continue;
            if (depth > kMaxFolderDepth) {
                run.skip(folderFile, SkippedFile::Reason::Invalid, nestedTooDeepText(run.relative(path), kMaxFolderDepth));
                continue;
            }
            std::optional<Json> obj = run.readObject(folderFile);
            if (!obj) continue;
            const double key = orderKey(*obj);
            obj->erase("seq");
            (*obj)["item"] = Json::array();
            std::optional<Item> folder = run.build(folderFile, [&] { return Item::fromJson(*obj); });
            if (!folder) continue;
            std::string lower = toLowerAscii(folder->name);
            std::vector<LoadedNode> children = loadLevel(run, path, r, "folder.json", depth + 1);
            level.push_back(
                {std::move(*folder), key, std::move(lower), r + "/folder.json", mtimeNs(folderFile), std::move(children)});
        }
    }
    return level;
}

void forgetSubtree(LoadedNode& node, std::unordered_map<std::string, LoadedNode*>& kept) {
    for (LoadedNode& child : node.children) {
        if (auto it = kept.find(child.item.id); it != kept.end() && it->second == &child) kept.erase(it);
        forgetSubtree(child, kept);
    }
}

// Two nodes of one id (a rename or move cut short by a crash, a merge, a copied file): the one
// written last stays, the other is left on disk, out of the tree, and listed.
void dropDuplicates(std::vector<LoadedNode>& level, std::unordered_map<std::string, LoadedNode*>& kept,
                    LoadRun& run, const std::string& collectionDir) {
    for (LoadedNode& node : level) {
        auto [it, fresh] = kept.emplace(node.item.id, &node);
        if (!fresh) {
            LoadedNode& other = *it->second;
            LoadedNode& loser = node.mtime > other.mtime ? other : node;
            LoadedNode& winner = &loser == &node ? other : node;
            loser.dropped = true;
            run.skip(collectionDir + "/" + loser.file, SkippedFile::Reason::Duplicate,
                     run.relative(collectionDir + "/" + winner.file));
            if (&loser == &node) continue;
            forgetSubtree(other, kept);
            it->second = &node;
        }
        dropDuplicates(node.children, kept, run, collectionDir);
    }
}

std::vector<Item> settleLevel(std::vector<LoadedNode>& level, std::vector<std::string>& files) {
    std::stable_sort(level.begin(), level.end(), [](const LoadedNode& a, const LoadedNode& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.lowerName < b.lowerName;
    });
    std::vector<Item> out;
    out.reserve(level.size());
    for (LoadedNode& node : level) {
        if (node.dropped) continue;
        files.push_back(node.file);
        if (node.item.isFolder()) node.item.items = settleLevel(node.children, files);
        out.push_back(std::move(node.item));
    }
    return out;
}

std::optional<Collection> loadCollectionDir(LoadRun& run, const std::string& dir) {
    const std::string head = dir + "/collection.json";
    if (!fileExists(head)) return std::nullopt;
    std::optional<Json> obj = run.readObject(head);
    if (!obj) return std::nullopt;
    obj->erase("item");
    obj->erase("layout");  // the layout's own key, not part of the collection
    std::optional<Collection> c = run.build(head, [&] { return Collection::fromJson(*obj); });
    if (!c) return std::nullopt;
    c->loadedFiles.push_back("collection.json");
    std::vector<LoadedNode> nodes = loadLevel(run, dir, std::string(), "collection.json");
    std::unordered_map<std::string, LoadedNode*> kept;
    dropDuplicates(nodes, kept, run, dir);
    c->items = settleLevel(nodes, c->loadedFiles);
    c->path = dir;
    SecretStore::overlayCollection(*c);
    return c;
}

template <typename T, typename Read>
std::vector<T> loadFlatDir(LoadRun& run, const std::string& dir, Read read) {
    std::vector<T> out;
    for (const auto& e : storage_fs::listDir(dir)) {
        if (!isFileKind(e.kind) || !e.name.ends_with(".json")) continue;
        const std::string path = dir + "/" + e.name;
        std::optional<Json> obj = run.readObject(path, std::is_same_v<T, Flow>);
        if (!obj) continue;
        std::optional<T> value = run.build(path, [&] { return read(*obj); });
        if (!value) continue;
        value->path = path;
        out.push_back(std::move(*value));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const T& a, const T& b) { return toLowerAscii(a.name) < toLowerAscii(b.name); });
    return out;
}

// One entry of the collections folder: a legacy single-file collection or a collection folder;
// none for anything else or when it is left out (and then listed by the run).
std::optional<Collection> loadCollectionEntry(LoadRun& run, const std::string& cols, const storage_fs::DirEntry& e) {
    const std::string path = cols + "/" + e.name;
    try {
        if (isFileKind(e.kind) && e.name.ends_with(".json")) {
            std::optional<Json> obj = run.readObject(path);
            if (!obj) return std::nullopt;
            std::optional<Collection> c = run.build(path, [&] { return Collection::fromJson(*obj); });
            if (!c) return std::nullopt;
            c->path = path;
            SecretStore::overlayCollection(*c);
            return c;
        }
        if (e.kind == EntryKind::Dir || e.kind == EntryKind::LinkToDir) {
            if (isLink(e.kind) && !run.linkStaysInside(path)) return std::nullopt;
            return loadCollectionDir(run, path);
        }
    } catch (const std::exception& ex) {
        // Runs on a pool thread: nothing may escape it.
        run.skip(path, SkippedFile::Reason::Unreadable, ex.what());
    }
    return std::nullopt;
}

}  // namespace

Workspace Storage::load(const std::string& w) {
    Workspace ws;
    ws.path = w;
    LoadRun run(w, ws.skipped);
    const std::string cols = collectionsDir(w);
    const auto entries = storage_fs::listDir(cols);
    // Collections are read and parsed in parallel on the worker pool (the calling thread takes
    // part), then kept in the order the folder listed them, as a one-by-one read would; each
    // entry lists what it leaves out apart, and the lists join in the same order.
    ensureAppDataDir();  // a one-time move of the data folder happens here, not in every worker
    std::vector<std::optional<Collection>> loaded(entries.size());
    std::vector<std::vector<SkippedFile>> skippedOf(entries.size());
    std::vector<size_t> indexes(entries.size());
    std::iota(indexes.begin(), indexes.end(), size_t{0});
    QtConcurrent::blockingMap(workerPool(), indexes, [&](size_t i) {
        LoadRun entryRun(w, skippedOf[i]);
        loaded[i] = loadCollectionEntry(entryRun, cols, entries[i]);
    });
    for (size_t i = 0; i < entries.size(); ++i) {
        for (SkippedFile& file : skippedOf[i]) ws.skipped.push_back(std::move(file));
        if (loaded[i]) ws.collections.push_back(std::move(*loaded[i]));
    }
    applyCollectionOrder(w, ws.collections);
    ws.environments = loadFlatDir<Environment>(run, environmentsDir(w), [](const Json& obj) {
        Environment env = Environment::fromJson(obj);
        SecretStore::overlay(env);
        return env;
    });
    // Strictly: a flow read with defaults in place of damaged fields would lose those values at its
    // next save, so a damaged file is skipped untouched and named in the skipped list instead.
    ws.flows = loadFlatDir<Flow>(run, flowsDir(w), [](const Json& obj) { return Flow::fromJson(obj); });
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
