/*
 * Turns collections, environments, flows and globals into JSON files in a workspace folder, and
 * deletes files that are no longer needed. A whole collection save picks the folder, hands secret
 * values to SecretStore, builds every file's text in memory, renames files whose node got a new
 * path, writes the texts that differ, then deletes stale files it owns. Saving one request repeats
 * the same naming walk but writes a single file. Both rely on two unlocked records keyed by
 * collection id: the last known file texts and the files this run wrote. Secret values must be
 * stored before texts are built, because the texts leave them blank.
 */
#include "services/storage/storage.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include "core/clock.h"
#include "core/ids.h"
#include "core/input_limits.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/platform_probes.h"
#include "l10n/limit_texts.h"
#include "models/model_json.h"
#include "services/storage/storage_fs.h"
#include "services/storage/user_stores.h"

namespace tolvex {

namespace {

using TextByPath = std::unordered_map<std::string, std::string>;

// Produced files of one collection, keyed by path relative to its folder, in produced order.
struct Produced {
    // `files` and `ids` run in parallel: `ids[i]` is the node held by `files[i]`. A folder's
    // "folder.json" comes before the files below it, which the renaming in a save depends on.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> ids;  // the node id of each file; empty for "collection.json"
    std::unordered_map<std::string, size_t> index;
    void add(std::string path, std::string text, std::string id = {}) {
        // Taken before the push, so the current size is the position the new file is about to get.
        index.emplace(path, files.size());
        files.emplace_back(std::move(path), std::move(text));
        ids.push_back(std::move(id));
    }
    bool has(const std::string& path) const { return index.count(path) != 0; }
};

// Saving state; it belongs to the UI thread.
std::unordered_map<std::string, TextByPath>& diskCache() {
    // The text of each file by relative path, as the last save left it or `rememberSavedFiles`
    // supplied it. An entry lets a save skip unchanged files without reading the folder, and lets
    // `saveItem` take its short way.
    static std::unordered_map<std::string, TextByPath> cache;
    return cache;
}
// Files (relative to the collection folder) this run wrote, per collection id: with the files the
// loader read, the only ones a save may delete.
std::unordered_map<std::string, std::unordered_set<std::string>>& writtenFiles() {
    static std::unordered_map<std::string, std::unordered_set<std::string>> files;
    return files;
}
// Clock milliseconds of the latest stamp by `markWorkspaceWrite`; 0 until the first one.
std::int64_t g_lastWrite = 0;

std::string cleanPath(const std::string& p) { return QDir::cleanPath(QString::fromStdString(p)).toStdString(); }

// Compares cleaned text and follows no links, unlike `isInsideFolder`. The '/' check keeps
// siblings apart: for the folder "/w/collections", "/w/collections/a" passes, while
// "/w/collections-old/a" fails because the character after the prefix is '-'. The folder itself
// does not count as inside, and "/w/collections/../a" is cleaned to "/w/a" first.
bool lexicallyInside(const std::string& path, const std::string& folder) {
    const std::string p = cleanPath(path);
    const std::string f = cleanPath(folder);
    return p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

Error outsideError(const std::string& target, const std::string& folder) {
    return Error{"refused to touch " + target + ": not inside " + folder};
}

bool mkpath(const std::string& dir) { return QDir().mkpath(QString::fromStdString(dir)); }

// "a/b/folder.json" gives "a/b"; a name without a slash gives an empty string, which callers read
// as the collection folder itself.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Writes one file of the workspace after checking that it lies inside `root` (links resolved).
Status writeInside(const std::string& root, const std::string& target, const std::string& text) {
    if (!isInsideFolder(target, root)) return outsideError(target, root);
    const std::string parent = parentOf(target);
    if (!mkpath(parent)) return Error{"cannot create folder " + parent};
    // Checked again because the parent folders may not have existed at the first check; now the
    // real ones can be resolved before anything is written.
    if (!isInsideFolder(target, root)) return outsideError(target, root);
    Storage::markWorkspaceWrite();
    return writeFileAtomic(target, text);
}

// An unreadable file counts as not parsing. The callers then leave it on disk, since its content
// may be something the user still wants to repair.
bool parsesAsJson(const std::string& path) {
    const auto text = readFileText(path);
    return text && tryDecode(*text).has_value();
}

// The JSON of one node as its own file holds it, with stored secrets blanked. The item in memory
// keeps its values, because only the JSON copy is changed.
Json nodeJson(const Item& item, size_t seq) {
    Json j = item.toJson();
    if (item.isFolder()) {
        // Children have files of their own, so keeping them here would store the subtree twice.
        j.erase("item");
        if (j.contains("auth")) SecretStore::blankStoredInAuthJson(j["auth"]);
    } else if (j.contains("request") && j["request"].is_object()) {
        Json& request = j["request"];
        if (request.contains("auth")) SecretStore::blankStoredInAuthJson(request["auth"]);
        SecretStore::blankSecretRowsInRequestJson(request);
    }
    // File names carry no order, so the position among the siblings is recorded. Moving one node
    // in the list therefore changes the text of each sibling whose index shifts.
    j["seq"] = seq;
    return j;
}

// Gives every node its relative file path, depth first, in list order.
template <typename Visit>
void walkTree(const std::vector<Item>& items, const std::string& relDir, std::unordered_set<std::string>& taken,
              Visit& visit) {
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const std::string base = Storage::fileBase(item.name, item.id);
        std::string chosen;
        std::string path;
        // Two siblings with the same base get distinct paths: "get-ab7.json", then
        // "get-ab7~2.json". The earlier one in the list keeps the plain name, so a node's path can
        // depend on the siblings before it.
        for (int n = 1;; ++n) {
            chosen = n == 1 ? base : base + "~" + std::to_string(n);
            const std::string prefix = relDir.empty() ? chosen : relDir + "/" + chosen;
            // A folder is represented by the "folder.json" inside its directory, so a request and
            // a folder with the same base do not collide: "x-1.json" and "x-1/folder.json".
            path = item.isFolder() ? prefix + "/folder.json" : prefix + ".json";
            if (!taken.count(path)) break;
        }
        taken.insert(path);
        visit(item, path, i);
        // Children go under the chosen name, including any "~2", so that they land beside their
        // own "folder.json".
        if (item.isFolder()) walkTree(item.items, relDir.empty() ? chosen : relDir + "/" + chosen, taken, visit);
    }
}

// Builds all file texts in memory without touching the disk or the collection. The values it
// blanks are lost from the output, so a caller that writes the result has to keep them elsewhere
// first.
Produced produce(const Collection& collection) {
    Produced out;
    Json head = collection.toJson();
    head.erase("item");
    head["layout"] = 2;
    if (head.contains("variable") && head["variable"].is_array()) {
        for (Json& v : head["variable"])
            if (v.is_object() && textAt(v, "type") == "secret") v["value"] = "";
    }
    if (head.contains("auth")) SecretStore::blankStoredInAuthJson(head["auth"]);
    out.add("collection.json", prettyJson(head));
    // Reserved up front so that no node can be given the path of the collection's own file.
    std::unordered_set<std::string> taken{"collection.json"};
    auto visit = [&](const Item& item, const std::string& path, size_t seq) {
        out.add(path, prettyJson(nodeJson(item, seq)), item.id);
    };
    walkTree(collection.items, std::string(), taken, visit);
    return out;
}

// The id recorded in a collection folder's "collection.json", or none.
std::optional<std::string> collectionIdIn(const std::string& dir) {
    const auto text = readFileText(dir + "/collection.json");
    if (!text) return std::nullopt;
    const auto json = tryDecode(*text);
    if (!json) return std::nullopt;
    return textAt(jsonMember(*json, "info"), "_postman_id");
}

std::optional<std::string> idInFile(const std::string& file) {
    const auto text = readFileText(file);
    if (!text) return std::nullopt;
    const auto json = tryDecode(*text);
    if (!json) return std::nullopt;
    return textAt(*json, "id");
}

// A new folder or file name under `dir` that no other object owns: base, base~2, base~3...
// `ownedBy` gives the id found at a candidate, or none when it belongs to nobody we can tell.
template <typename OwnerOf>
std::string freeName(const std::string& dir, const std::string& base, const std::string& suffix,
                     const std::string& id, OwnerOf ownerOf) {
    // A candidate that exists is still accepted when its recorded id is the one asked for, so
    // saving the same object again without a path finds its old place. A file that cannot be read
    // or parsed yields no id, never matches, and the search goes on to the next number rather than
    // overwriting it.
    for (int n = 1;; ++n) {
        const std::string candidate = dir + "/" + (n == 1 ? base : base + "~" + std::to_string(n)) + suffix;
        if (!fileExists(candidate) && !dirExists(candidate)) return candidate;
        if (ownerOf(candidate) == std::optional<std::string>(id)) return candidate;
    }
}

// Whether this run loaded or wrote the file. Anything else in the folder, such as a file the user
// put there, is neither moved by its own id nor deleted as stale.
bool owned(const Collection& c, const std::string& rel) {
    const auto& written = writtenFiles()[c.id];
    if (written.count(rel)) return true;
    return std::find(c.loadedFiles.begin(), c.loadedFiles.end(), rel) != c.loadedFiles.end();
}

// Request files cannot be mistaken for it: `fileBase` puts a "-" in every name, so a request
// called "folder" becomes something like "folder-ab7.json".
bool isFolderFile(const std::string& rel) { return rel == "folder.json" || rel.ends_with("/folder.json"); }

// Renames and moves within one collection folder. A node whose file name changed is moved there
// with one rename(2) before its new text is written, so a crash at any moment leaves it on disk
// exactly once; writing the new file and deleting the old one would leave two copies of one id
// between the two steps. A folder moves as a whole directory for the same reason.
class Relocator {
public:
    Relocator(const std::string& root, Collection& collection, TextByPath& remembered,
              std::unordered_set<std::string>& written, const Produced& produced)
        : root_(root), collection_(collection), remembered_(remembered), written_(written) {
        // Remembered files the save no longer produces, by the id they hold.
        for (const auto& [rel, text] : remembered_) {
            // A path that is still produced is in its right place already, so only paths that
            // dropped out can be the source of a move.
            if (produced.has(rel) || rel == "collection.json") continue;
            const auto json = tryDecode(text);
            if (!json || !json->is_object()) continue;
            const std::string id = textAt(*json, "id");
            // If two stale files hold the same id, the first one met is kept as the source; the
            // other is left to the deletion pass.
            if (!id.empty()) staleById_.emplace(id, rel);
        }
    }

    // Moves the old file (or folder) of node `id` to `rel` when it has one; true when it did.
    bool moveTo(const std::string& rel, const std::string& id) {
        // A known file at `rel` means there is nothing to move. This is also the usual case for
        // the children of a moved folder, whose records were rekeyed along with it.
        if (id.empty() || remembered_.count(rel)) return false;
        const auto it = staleById_.find(id);
        if (it == staleById_.end()) return false;
        // A copy, not a reference: `rekey` rewrites the paths in `staleById_` while the move is
        // still comparing against the old one.
        const std::string from = it->second;
        // A request cannot be renamed into a folder or the other way round. On any false result
        // here the caller writes the new file, and the old one is left to the deletion pass.
        if (isFolderFile(from) != isFolderFile(rel) || !owned(collection_, from)) return false;
        const std::string source = root_ + "/" + from;
        struct stat st {};
        // lstat does not follow links, so a link in place of the file is not treated as the node's
        // own file.
        if (::lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !parsesAsJson(source)) return false;
        const bool moved = isFolderFile(rel) ? moveFolder(parentOf(from), parentOf(rel)) : moveFile(from, rel);
        if (moved) staleById_.erase(id);
        return moved;
    }

private:
    // rename(2) refuses to replace a folder that holds anything, and never replaces a file here.
    bool renameInside(const std::string& fromRel, const std::string& toRel) {
        const std::string from = root_ + "/" + fromRel;
        const std::string to = root_ + "/" + toRel;
        if (!isInsideFolder(from, root_) || !isInsideFolder(to, root_)) return false;
        struct stat st {};
        // rename(2) would silently replace an existing file, so anything at the target stops the
        // move. lstat also notices a link whose target is gone.
        if (::lstat(to.c_str(), &st) == 0) return false;
        if (!mkpath(parentOf(to))) return false;
        Storage::markWorkspaceWrite();
        return std::rename(from.c_str(), to.c_str()) == 0;
    }

    bool moveFile(const std::string& from, const std::string& to) {
        if (!renameInside(from, to)) return false;
        rekey([&](const std::string& rel) { return rel == from ? std::optional<std::string>(to) : std::nullopt; });
        return true;
    }

    bool moveFolder(const std::string& from, const std::string& to) {
        // A directory cannot be moved below itself: "a-1" to "a-1/b-2" is refused. An empty path
        // would mean the collection folder itself.
        if (from.empty() || to.empty() || to.compare(0, from.size() + 1, from + "/") == 0) return false;
        if (!renameInside(from, to)) return false;
        const std::string prefix = from + "/";
        // Swaps only the leading part: moving "a-1" to "b-1" turns "a-1/x-2.json" into
        // "b-1/x-2.json". The slash in the prefix leaves "a-10/x-2.json" alone.
        rekey([&](const std::string& rel) {
            return rel.compare(0, prefix.size(), prefix) == 0 ? std::optional<std::string>(to + rel.substr(from.size()))
                                                              : std::nullopt;
        });
        return true;
    }

    // Everything known about the files that moved (`moved` gives a file's new path, or none when
    // it stayed) now belongs to their new paths; one pass over each record.
    template <typename Moved>
    void rekey(Moved moved) {
        // Built anew because the keys of the map cannot be changed in place. All four records must
        // follow the rename together: otherwise the save would rewrite moved files, lose the right
        // to delete them later, or look for a stale node at its old path.
        TextByPath remembered;
        remembered.reserve(remembered_.size());
        for (auto& [rel, text] : remembered_) remembered.emplace(moved(rel).value_or(rel), std::move(text));
        remembered_ = std::move(remembered);
        std::unordered_set<std::string> written;
        for (const auto& rel : written_) written.insert(moved(rel).value_or(rel));
        written_ = std::move(written);
        for (auto& loaded : collection_.loadedFiles)
            if (auto to = moved(loaded)) loaded = *to;
        for (auto& [id, rel] : staleById_)
            if (auto to = moved(rel)) rel = *to;
    }

    // References to the caller's locals and records, so a Relocator must not outlive the save that
    // made it, and its moves show up in them at once.
    const std::string& root_;
    Collection& collection_;
    TextByPath& remembered_;
    std::unordered_set<std::string>& written_;
    std::unordered_map<std::string, std::string> staleById_;
};

Status saveCollectionNow(const std::string& w, Collection& collection) {
    std::optional<std::string> legacyFile;
    // A path ending in ".json" is a collection kept in a single file. It gets a new folder, and
    // the old file is deleted at the very end, so a save that fails on the way still leaves it on
    // disk.
    if (collection.path && collection.path->ends_with(".json")) {
        legacyFile = collection.path;
        diskCache().erase(collection.id);
        collection.path.reset();
    }
    // Chosen only when there is no path yet, so renaming a collection later does not move its
    // folder.
    if (!collection.path) {
        const std::string dir = Storage::collectionsDir(w);
        collection.path = freeName(dir, Storage::fileBase(collection.name, collection.id), "", collection.id,
                                   collectionIdIn);
    }
    const std::string root = *collection.path;
    if (!lexicallyInside(root, Storage::collectionsDir(w))) return outsideError(root, Storage::collectionsDir(w));
    if (!mkpath(root)) return Error{"cannot create folder " + root};

    // Comes before `produce`, whose texts leave the secret values blank. If storing them fails,
    // the save stops before any collection file is written.
    if (Status st = SecretStore::extractAndStoreCollection(collection); !st) return st;
    const Produced produced = PerfLog::span("produce", [&] { return produce(collection); });

    TextByPath remembered;
    if (auto it = diskCache().find(collection.id); it != diskCache().end()) {
        remembered = it->second;
    } else {
        // Without a cache entry the folder itself is the reference, so unchanged files are still
        // skipped and renamed nodes can still be found by id.
        for (auto& [rel, text] : storage_fs::scanJsonFiles(root, Storage::kMaxFileBytes)) remembered.emplace(rel, std::move(text));
    }

    auto& written = writtenFiles()[collection.id];
    Relocator relocator(root, collection, remembered, written, produced);
    for (size_t i = 0; i < produced.files.size(); ++i) {
        const auto& [rel, text] = produced.files[i];
        // Must come before the lookup below: a move replaces the contents of `remembered`, and the
        // file is then found under its new path with its old text. A plain move with equal text
        // needs no write at all.
        relocator.moveTo(rel, produced.ids[i]);
        auto it = remembered.find(rel);
        if (it != remembered.end() && it->second == text) continue;
        if (Status st = writeInside(root, root + "/" + rel, text); !st) return st;
        written.insert(rel);
    }

    // Folders whose own "folder.json" no longer parses keep everything below them.
    std::vector<std::string> protectedDirs;
    for (const auto& [rel, text] : remembered) {
        if (produced.has(rel)) continue;
        // The broken "folder.json" stays on disk, so deleting the files around it would tear the
        // folder apart. A broken "a-1/folder.json" protects everything under "a-1/"; one directly
        // in the collection folder has an empty parent and protects everything.
        if (isFolderFile(rel) && fileExists(root + "/" + rel) && !parsesAsJson(root + "/" + rel))
            protectedDirs.push_back(parentOf(rel));
    }
    // Runs after all new files are written, so a node that had to be written anew exists at its
    // new path before its old file goes.
    for (const auto& [rel, text] : remembered) {
        if (produced.has(rel)) continue;
        const std::string target = root + "/" + rel;
        if (!fileExists(target)) continue;
        const bool inProtected = std::any_of(protectedDirs.begin(), protectedDirs.end(), [&rel = rel](const std::string& d) {
            return d.empty() || rel.compare(0, d.size() + 1, d + "/") == 0;
        });
        if (inProtected || !owned(collection, rel)) continue;
        // A stale file edited into something unparsable, or one that a link leads out of the
        // folder, is left where it is.
        if (!parsesAsJson(target) || !isInsideFolder(target, root)) continue;
        storage_fs::removeFile(target);
        written.erase(rel);
    }
    storage_fs::pruneEmptyDirs(root);

    // Holds exactly the produced files. Stale files that were kept on disk drop out, so later
    // saves that work from this entry pass over them.
    TextByPath cache;
    cache.reserve(produced.files.size());
    for (const auto& [rel, text] : produced.files) cache.emplace(rel, text);
    diskCache()[collection.id] = std::move(cache);

    if (legacyFile && lexicallyInside(*legacyFile, Storage::collectionsDir(w))) storage_fs::removeFile(*legacyFile);
    return {};
}

}  // namespace

std::string Storage::safeShortId(const std::string& id) {
    std::string out;
    // A short id of "a_b-7" becomes "ab7", so slashes and dots cannot get into a file name. The
    // hash below covers the full id, which keeps ids apart that have no usable character.
    for (const char c : shortId(id))
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
    if (!out.empty()) return out;
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(id), QCryptographicHash::Sha1);
    return digest.toHex().left(8).toStdString();
}

std::string Storage::fileBase(const std::string& name, const std::string& id) {
    std::string s = slug(name);
    // A slug of ".env" with the id part "ab7" gives "_env-ab7".
    if (!s.empty() && s.front() == '.') s.front() = '_';
    return s + "-" + safeShortId(id);
}

Storage::FileTexts Storage::collectionFiles(const Collection& collection) {
    Produced produced = produce(collection);
    FileTexts out;
    out.reserve(produced.files.size());
    for (auto& [rel, text] : produced.files) out.emplace(std::move(rel), std::move(text));
    return out;
}

std::string Storage::freeCollectionFolder(const std::string& w, const Collection& collection) {
    // The owner callback names nobody, so a folder that already holds this very id is passed over
    // as well; a whole save would reuse it.
    return freeName(collectionsDir(w), fileBase(collection.name, collection.id), "", collection.id,
                    [](const std::string&) { return std::optional<std::string>(); });
}

void Storage::rememberSavedFiles(const Collection& collection, FileTexts files) {
    // Replaces the whole entry but leaves `writtenFiles()` alone, so the right to delete these
    // files must come from `loadedFiles` until a save writes them.
    diskCache()[collection.id] = std::move(files);
}

Status Storage::saveCollection(const std::string& w, Collection& collection) {
    return PerfLog::span("saveCollection", [&] { return saveCollectionNow(w, collection); });
}

Status Storage::saveItem(const std::string& w, Collection& collection, const Item& item) {
    return PerfLog::span("saveItem", [&]() -> Status {
        auto cached = diskCache().find(collection.id);
        // The short way needs a collection folder and a cache entry to compare with. Folders take
        // the whole save, since a new folder name changes the path of everything below it.
        const bool fast = collection.path && !collection.path->ends_with(".json") && cached != diskCache().end() &&
                          !item.isFolder();
        if (!fast) return saveCollectionNow(w, collection);
        std::optional<std::pair<std::string, size_t>> found;
        std::unordered_set<std::string> taken{"collection.json"};
        auto visit = [&](const Item& node, const std::string& path, size_t seq) {
            // Matched by address, not by id: a copy of the item is not found and leads to a whole
            // save. The entire tree is walked because names like "~2" depend on the nodes that
            // come earlier.
            if (&node == &item) found.emplace(path, seq);
        };
        walkTree(collection.items, std::string(), taken, visit);
        if (!found) return saveCollectionNow(w, collection);

        if (Status st = SecretStore::extractAndStoreItemSecrets(collection, item); !st) return st;
        const std::string text = prettyJson(nodeJson(item, found->second));
        auto& entry = cached->second;
        // Nothing changed in the file, so no write and no new stamp. The secrets were stored above
        // in any case, as a changed secret value does not show in the text.
        if (auto it = entry.find(found->first); it != entry.end() && it->second == text) return {};
        const std::string root = *collection.path;
        if (Status st = writeInside(root, root + "/" + found->first, text); !st) return st;
        writtenFiles()[collection.id].insert(found->first);
        entry[found->first] = text;
        return {};
    });
}

Status Storage::saveEnvironment(const std::string& w, Environment& env) {
    markWorkspaceWrite();
    // The file name is fixed at the first save; renaming the environment later keeps the file.
    if (!env.path) {
        env.path = freeName(environmentsDir(w), fileBase(env.name, env.id), ".json", env.id, idInFile);
    }
    // Has to succeed before the row values are blanked and written, or the secret values would be
    // on disk nowhere.
    if (Status st = SecretStore::extractAndStore(env); !st) return st;
    Json j = env.toJson();
    if (j.contains("values") && j["values"].is_array()) {
        for (Json& row : j["values"])
            if (row.is_object() && textAt(row, "type") == "secret") row["value"] = "";
    }
    return writeInside(w, *env.path, prettyJson(j));
}

Status Storage::saveFlow(const std::string& w, Flow& flow) {
    // The loader would leave such a file out: it is not written.
    if (flow.steps.size() > kMaxFlowSteps) return Error{flowTooManyStepsText(flow.steps.size())};
    markWorkspaceWrite();
    if (!flow.path) flow.path = freeName(flowsDir(w), fileBase(flow.name, flow.id), ".json", flow.id, idInFile);
    return writeInside(w, *flow.path, prettyJson(flow.toJson()));
}

Status Storage::saveGlobals(const std::string& w, const std::vector<EnvVar>& vars) {
    markWorkspaceWrite();
    if (Status st = SecretStore::extractAndStoreGlobals(w, vars); !st) return st;
    // Blanks a copy, so the caller's variables keep their secret values in memory.
    std::vector<EnvVar> blanked = vars;
    for (EnvVar& v : blanked)
        if (v.secret) v.value.clear();
    if (!mkpath(w)) return Error{"cannot create folder " + w};
    return writeFileAtomic(globalsFile(w), prettyJson(globalsToJson(blanked)));
}

Status Storage::saveCollectionOrder(const std::string& w, const std::vector<std::string>& ids) {
    // The order of the array is the order of the collections; each entry is a bare id.
    Json list = Json::array();
    for (const auto& id : ids) list.push_back(id);
    if (!mkpath(w)) return Error{"cannot create folder " + w};
    return writeFileAtomic(collectionsOrderFile(w), prettyJson(list));
}

Status Storage::deleteCollection(const std::string& w, Collection& collection) {
    markWorkspaceWrite();
    if (!collection.path) return {};
    // Dropped before any file goes, so a later save of the same collection does not skip files it
    // believes are still there.
    diskCache().erase(collection.id);
    const std::string root = *collection.path;
    if (!lexicallyInside(root, collectionsDir(w))) return outsideError(root, collectionsDir(w));
    if (root.ends_with(".json")) {
        if (fileExists(root) && !storage_fs::removeFile(root)) return Error{"cannot delete " + root};
        return {};
    }
    if (!dirExists(root)) return {};
    // Only files this run loaded or wrote go; anything else (hidden files, files in folders the
    // loader passed over) keeps the folder on disk for the user to look at.
    std::set<std::string> mine(collection.loadedFiles.begin(), collection.loadedFiles.end());
    for (const auto& rel : writtenFiles()[collection.id]) mine.insert(rel);
    // Files that are already gone or that resolve outside the folder are skipped; the first failed
    // delete ends the call with an error.
    for (const auto& rel : mine) {
        const std::string target = root + "/" + rel;
        if (!fileExists(target) || !isInsideFolder(target, root)) continue;
        if (!storage_fs::removeFile(target)) return Error{"cannot delete " + target};
    }
    // Reached only after every delete went through, so after an error the record is still there
    // for another attempt.
    writtenFiles().erase(collection.id);
    // The rmdir that follows succeeds only on an empty folder, so one that still holds foreign
    // files stays, and that is not an error.
    storage_fs::pruneEmptyDirs(root);
    ::rmdir(root.c_str());
    return {};
}

Status Storage::deleteEnvironment(const std::string& w, const Environment& env) {
    markWorkspaceWrite();
    // An environment that was never saved, or whose file has already gone, counts as deleted.
    if (!env.path || !fileExists(*env.path)) return {};
    if (!isInsideFolder(*env.path, w)) return outsideError(*env.path, w);
    if (!storage_fs::removeFile(*env.path)) return Error{"cannot delete " + *env.path};
    return {};
}

Status Storage::deleteFlow(const std::string& w, const Flow& flow) {
    markWorkspaceWrite();
    if (!flow.path || !fileExists(*flow.path)) return {};
    if (!isInsideFolder(*flow.path, w)) return outsideError(*flow.path, w);
    if (!storage_fs::removeFile(*flow.path)) return Error{"cannot delete " + *flow.path};
    return {};
}

// The next save of each collection reads its folder again, and `saveItem` falls back to a whole
// save. `writtenFiles()` stays, so files written earlier in this run can still be deleted.
void Storage::resetDiskCache() { diskCache().clear(); }

void Storage::resetForTests() {
    diskCache().clear();
    g_lastWrite = 0;
}

// Callers stamp before they touch the disk, and some before they know there is anything to do, so
// the time marks an attempt rather than a finished write.
void Storage::markWorkspaceWrite() { g_lastWrite = Clock::instance().nowMs(); }

std::int64_t Storage::lastWorkspaceWrite() { return g_lastWrite; }

}  // namespace tolvex
