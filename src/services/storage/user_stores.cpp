/*
 * Keeps per-user data in JSON files under the app data folder, apart from the workspace: drafts,
 * history, secret values, the git connection, script variables and flow scenarios. Most saves read
 * a whole file, replace the entry of one root, environment or collection, and write the file back;
 * history and the connection are rewritten whole. Secrets are gathered from models into flat
 * entries with composed keys, and the overlay methods later put them back into fields that are
 * still empty, so gathering and overlaying must build identical keys. The connection also lives in
 * one in-memory record shared by its accessors: it has to be loaded first, and a secret held in
 * the keychain is fetched into it by a separate asynchronous step.
 */
#include "services/storage/user_stores.h"

#include <algorithm>
#include <iterator>

#include "core/log.h"
#include "core/paths.h"
#include "core/text_util.h"
#include "models/model_json.h"
#include "platform/keychain.h"
#include "services/storage/data_files.h"
#include "services/storage/portable_path.h"
#include "services/variables.h"

namespace tolvex {

namespace {

// File names inside the app data folder. Drafts, script variables and scenarios hold one entry per
// root, secrets hold entries under prefixed keys, the connection is a single record, and the
// history is a list, so it does not go through the whole-map helpers.
constexpr const char* kDrafts = "drafts.json";
constexpr const char* kHistory = "history.json";
constexpr const char* kSecrets = "secrets.json";
constexpr const char* kConnection = "connection.json";
constexpr const char* kScriptVars = "script_vars.json";
constexpr const char* kScenarios = "flow_scenarios.json";

// The authorisation parameters kept out of the workspace and out of exports, by auth type. OAuth
// 2.0 tokens and credentials always; the others only when typed in (a value that is nothing but
// {{variable}} references names a secret kept elsewhere, and teammates need the reference).
struct StoredAuthParam {
    const char* type;
    const char* name;
    bool literalOnly;
};
constexpr StoredAuthParam kStoredAuthParams[] = {
    {"oauth2", "accessToken", false},  {"oauth2", "refreshToken", false}, {"oauth2", "clientSecret", false},
    {"oauth2", "password", false},     {"bearer", "token", true},         {"basic", "password", true},
    {"digest", "password", true},      {"apikey", "value", true},         {"oauth1", "consumerSecret", true},
    {"oauth1", "tokenSecret", true},
};
// Lists of request rows whose rows typed "secret" stay out of the workspace, by their JSON key.
constexpr const char* kRowLists[] = {"header", "pathVars", "formdata", "urlencoded"};

// Sets or removes one top-level entry of a whole-map file and writes it back.
Status putEntry(const char* fileName, const std::string& key, std::optional<Json> value, bool ownerOnly) {
    // Entries under other keys are carried over unchanged, because the file is rewritten as a
    // whole from this map.
    Json map = readDataMap(fileName);
    if (value) {
        map[key] = std::move(*value);
    } else {
        // Erasing a key that is absent changes nothing, but the file is still written.
        map.erase(key);
    }
    return writeDataFile(fileName, map, ownerOnly);
}

// Name to value of the secret rows with a value; a later row of the same name wins.
template <typename Rows, typename IsSecret, typename KeyOf, typename ValueOf>
Json secretValues(const Rows& rows, IsSecret isSecret, KeyOf keyOf, ValueOf valueOf) {
    Json out = Json::object();
    for (const auto& row : rows) {
        // Rows without a value are passed over before the assignment, so they cannot clear an
        // earlier one: rows k="a" then k="" give {"k": "a"}, while k="a" then k="b" give {"k":
        // "b"}.
        if (!isSecret(row) || valueOf(row).empty()) continue;
        out[keyOf(row)] = valueOf(row);
    }
    return out;
}

// An empty set of values removes the entry instead of storing {}, so clearing the last secret of
// an environment or of the globals also clears what was stored for it.
Status storeUnder(const std::string& key, Json values) {
    return putEntry(kSecrets, key, values.empty() ? std::nullopt : std::optional<Json>(std::move(values)), true);
}

Json entryOf(const std::string& key) {
    const Json map = readDataMap(kSecrets);
    return asMap(jsonMember(map, key));
}

// The authorisation values of a collection's tree (the name is older than the non-OAuth ones).
std::string tokensKey(const std::string& collectionId) { return "oauth:" + collectionId; }
// Environments use their bare id as key in the same file; the prefixes "col:", "oauth:", "rows:"
// and "glob:" keep the other kinds of entry apart from them and from each other.
std::string rowsKey(const std::string& collectionId) { return "rows:" + collectionId; }

// Whether the value of parameter `name` of an auth record of `type` is kept in the secret store.
bool storedAuthValue(const std::string& type, const std::string& name, const std::string& value) {
    if (value.empty()) return false;
    for (const StoredAuthParam& p : kStoredAuthParams) {
        if (type != p.type || name != p.name) continue;
        // With a bearer token, "abc" is stored, but "{{tok}}" is not and stays in the workspace.
        // An oauth2 accessToken of "{{tok}}" is stored all the same, since its literalOnly is
        // false.
        return !p.literalOnly || !isReferenceOnly(value);
    }
    // A type and name pair absent from the table is ordinary data and stays where it is.
    return false;
}

// The names of the parameters of an auth type that the secret store may hold.
template <typename F>
void forEachStoredParam(const std::string& type, F visit) {
    // Visits names by type alone, whatever the values are. Gathering then filters by value with
    // storedAuthValue, while overlaying needs the names of parameters that are still empty.
    for (const StoredAuthParam& p : kStoredAuthParams)
        if (type == p.type) visit(p.name);
}

// The rows of each list of a request, by the list's JSON key.
template <typename R, typename F>
void forEachRowList(R& request, F visit) {
    // The name passed here becomes part of the stored key, so pairing a list with another name, or
    // renaming one, would leave values already stored under the old key unmatched. R may be const
    // for gathering or mutable for overlaying.
    visit(kRowLists[0], request.headers);
    visit(kRowLists[1], request.pathVars);
    visit(kRowLists[2], request.body.formdata);
    visit(kRowLists[3], request.body.urlencoded);
}

// Calls `visit(storeKey, row)` for every secret row of a list: "<node>/<list>/<row key>", with
// "#2", "#3"... for later secret rows of the same key, so two such rows never trade values.
template <typename Rows, typename F>
void forEachSecretRow(const std::string& nodeId, const char* list, Rows& rows, F visit) {
    std::map<std::string, int> seen;
    for (auto& row : rows) {
        if (!row.secret()) continue;
        // Counts secret rows with or without a value, so a row's number depends on its position
        // among secret rows of its key. With two X-Key header rows of node n1, the first one
        // empty, the second is still stored as "n1/header/X-Key#2" and returns to the second row.
        const int n = ++seen[row.key];
        std::string key = nodeId + "/" + list + "/" + row.key;
        if (n > 1) key += "#" + std::to_string(n);
        visit(key, row);
    }
}

// Empties the value of each parameter of an auth record's JSON (the list form of the format, or
// the object form other tools write) for which `blanked(type, name, value)` holds; gives how many
// held text.
template <typename Blanked>
int blankAuthParams(Json& authJson, Blanked blanked) {
    if (!authJson.is_object()) return 0;
    const std::string type = textAt(authJson, "type");
    // Parameters sit in a member named after the type, for example {"type": "bearer", "bearer":
    // [...]}. The contains check comes first because indexing a missing key of a mutable JSON
    // object would insert a null member.
    if (type.empty() || !authJson.contains(type)) return 0;
    Json& params = authJson[type];
    int count = 0;
    if (params.is_array()) {
        for (Json& p : params) {
            if (!p.is_object() || !blanked(type, textAt(p, "key"), textAt(p, "value"))) continue;
            // Counted before the value is overwritten; a parameter that was already empty can
            // match the predicate without adding to the count.
            if (!textAt(p, "value").empty()) ++count;
            p["value"] = "";
        }
    } else if (params.is_object()) {
        for (auto it = params.begin(); it != params.end(); ++it) {
            // In the object form the parameter's name is the member key itself, and the value goes
            // through jsonText because it may be something other than a string.
            if (!blanked(type, it.key(), jsonText(it.value()))) continue;
            if (!jsonText(it.value()).empty()) ++count;
            it.value() = "";
        }
    }
    return count;
}

// Empties the value of every row typed "secret" of a JSON list; gives how many held text.
int blankSecretRows(Json& rows) {
    int count = 0;
    if (!rows.is_array()) return 0;
    for (Json& row : rows) {
        if (!row.is_object() || textAt(row, "type") != "secret") continue;
        if (!jsonText(jsonMember(row, "value")).empty()) ++count;
        // Assigned even when the row had no "value" member, so each secret row ends up with an
        // empty one and only those that held text are counted.
        row["value"] = "";
    }
    return count;
}

void collectRows(const Item& item, Json& out) {
    if (!item.request) return;
    forEachRowList(*item.request, [&](const char* list, const std::vector<KeyValue>& rows) {
        forEachSecretRow(item.id, list, rows, [&](const std::string& key, const KeyValue& row) {
            // Empty values are left out here, after the key was built, so the numbering of
            // repeated keys does not depend on which rows have values.
            if (!row.value.empty()) out[key] = row.value;
        });
    });
}

// Replaces, in one collection's entry of `map`, the values of one node by what `collect` gives;
// removes the entry when it ends up empty. True when the entry changed.
template <typename Collect>
bool replaceNodeEntry(Json& map, const std::string& key, const std::string& nodeId, Collect collect) {
    Json entry = asMap(jsonMember(map, key));
    const Json before = entry;
    // The slash ends the id, so replacing node "a1" removes "a1/token" but leaves "a10/token"
    // alone.
    const std::string prefix = nodeId + "/";
    for (auto it = entry.begin(); it != entry.end();) {
        if (it.key().compare(0, prefix.size(), prefix) == 0) it = entry.erase(it);
        else ++it;
    }
    // The node's old values are all gone by now, so a parameter or row that was renamed, emptied
    // or no longer secret leaves no stale entry behind.
    collect(entry);
    // Compared after the values are collected again: removing and re-adding the same values counts
    // as no change, which lets the caller skip the file write.
    if (entry == before) return false;
    if (entry.empty()) {
        map.erase(key);
    } else {
        map[key] = std::move(entry);
    }
    return true;
}

// The collection's own auth, then every folder's and request's, as `visit(nodeId, auth)`.
template <typename C, typename F>
void forEachAuth(C& collection, F visit) {
    // The collection's own id serves as the node id of its auth. The template accepts a const
    // collection for gathering and a mutable one for overlaying, so both walk the same nodes with
    // the same ids.
    visit(collection.id, collection.auth);
    collection.forEachItem([&](auto& item) {
        if (item.isFolder()) visit(item.id, item.auth);
        else if (item.request) visit(item.id, item.request->auth);
    });
}

// Adds entries such as "n1/accessToken". Only parameters of the current auth type are looked at,
// so values left over from another type are not gathered.
void collectTokens(const std::string& nodeId, const Auth& auth, Json& out) {
    forEachStoredParam(auth.type, [&](const char* name) {
        const std::string value = auth.param(name);
        if (storedAuthValue(auth.type, name, value)) out[nodeId + "/" + name] = value;
    });
}

// Null for an item that is neither a folder nor a request. The pointer refers into the item and is
// valid no longer than the item is.
const Auth* authOf(const Item& item) {
    if (item.isFolder()) return &item.auth;
    return item.request ? &item.request->auth : nullptr;
}

TextMap readTextMap(const Json& value) {
    TextMap out;
    const Json map = asMap(value);
    for (auto it = map.begin(); it != map.end(); ++it) out[it.key()] = jsonText(it.value());
    return out;
}

Json textMapJson(const TextMap& map) {
    Json out = Json::object();
    for (const auto& [k, v] : map) out[k] = v;
    return out;
}

// The one in-memory connection record, created empty on first use. The accessors read it without
// touching the disk, so until a load or a successful save they see an empty object.
Json& connectionData() {
    static Json data = Json::object();
    return data;
}

}  // namespace

// --- whole-map files ---------------------------------------------------------------------------

Json readDataMap(const std::string& fileName) {
    const std::string dir = ensureAppDataDir();
    // A read that yields nothing becomes an empty object, so callers can look up or add keys
    // without a separate check.
    return DataFiles::read(joinPath(dir, fileName), DataFiles::Kind::Object).value_or(Json::object());
}

Status writeDataFile(const std::string& fileName, const Json& value, bool ownerOnly) {
    const std::string dir = ensureAppDataDir();
    return DataFiles::write(joinPath(dir, fileName), prettyJson(value),
                            ownerOnly ? FileAccess::OwnerOnly : FileAccess::Shared);
}

// --- DraftStore --------------------------------------------------------------------------------

Status DraftStore::save(const std::string& root, const std::vector<Json>& drafts) {
    // No drafts means the root's entry is removed rather than kept as an empty list; load gives an
    // empty vector in both cases.
    if (drafts.empty()) return putEntry(kDrafts, root, std::nullopt, true);
    Json list = Json::array();
    for (const Json& d : drafts) list.push_back(d);
    return putEntry(kDrafts, root, std::move(list), true);
}

std::vector<Json> DraftStore::load(const std::string& root) {
    const Json map = readDataMap(kDrafts);
    const Json& entry = jsonMember(map, root);
    std::vector<Json> out;
    if (!entry.is_array()) return out;
    for (const Json& e : entry) out.push_back(asMap(e));
    return out;
}

// --- HistoryStore ------------------------------------------------------------------------------

Status HistoryStore::save(const std::vector<HistoryEntry>& entries) {
    Json list = Json::array();
    // Keeps the first kMaxEntries in the order given and drops the rest, so the caller has to put
    // the entries worth keeping at the front.
    for (size_t i = 0; i < entries.size() && i < kMaxEntries; ++i) list.push_back(entries[i].toJson());
    // Entries hold resolved requests (tokens, passwords), so the file is owner-only.
    return writeDataFile(kHistory, list, true);
}

std::vector<HistoryEntry> HistoryStore::load() {
    std::vector<HistoryEntry> out;
    const auto parsed = DataFiles::read(joinPath(ensureAppDataDir(), kHistory), DataFiles::Kind::List);
    if (!parsed) return out;
    for (const Json& e : *parsed) {
        // The try block surrounds a single entry, so one that the model refuses is logged and
        // dropped while those before and after it still load.
        try {
            out.push_back(HistoryEntry::fromJson(asMap(e)));
        } catch (const std::exception& ex) {
            qCWarning(lcStorage, "skipped a malformed history entry: %s", ex.what());
        }
    }
    return out;
}

// --- SecretStore -------------------------------------------------------------------------------

int SecretStore::blankStoredInAuthJson(Json& authJson) {
    return blankAuthParams(authJson, storedAuthValue);
}

int SecretStore::blankSecretRowsInRequestJson(Json& requestJson) {
    if (!requestJson.is_object()) return 0;
    int count = 0;
    // Each member is tested before it is indexed, since indexing a missing key would add a null
    // member to the request being written.
    if (requestJson.contains("header")) count += blankSecretRows(requestJson["header"]);
    if (requestJson.contains("pathVars")) count += blankSecretRows(requestJson["pathVars"]);
    // The path variables of a URL written as a Postman URL object (an exported file).
    if (requestJson.contains("url") && requestJson["url"].is_object() && requestJson["url"].contains("variable"))
        count += blankSecretRows(requestJson["url"]["variable"]);
    if (requestJson.contains("body") && requestJson["body"].is_object()) {
        Json& body = requestJson["body"];
        if (body.contains("formdata")) count += blankSecretRows(body["formdata"]);
        if (body.contains("urlencoded")) count += blankSecretRows(body["urlencoded"]);
    }
    return count;
}

// Stores the environment's secret values under its bare id, replacing the previous set; secrets
// that were removed or emptied since the last call disappear from the store.
Status SecretStore::extractAndStore(const Environment& env) {
    return storeUnder(env.id, secretValues(
                                  env.values, [](const EnvVar& v) { return v.secret; },
                                  [](const EnvVar& v) { return v.key; }, [](const EnvVar& v) { return v.value; }));
}

Status SecretStore::extractAndStoreCollection(const Collection& collection) {
    return storeCollectionSecrets(collectionSecrets(collection));
}

// Builds a snapshot from the model alone, with no file access, so gathering the values can be
// separated from writing them with storeCollectionSecrets.
SecretStore::CollectionSecrets SecretStore::collectionSecrets(const Collection& collection) {
    CollectionSecrets out;
    out.collectionId = collection.id;
    out.variables = secretValues(
        collection.variables, [](const KeyValue& v) { return v.secret(); }, [](const KeyValue& v) { return v.key; },
        [](const KeyValue& v) { return v.value; });
    Json tokens = Json::object();
    forEachAuth(collection, [&](const std::string& nodeId, const Auth& auth) { collectTokens(nodeId, auth, tokens); });
    out.authValues = std::move(tokens);
    Json rows = Json::object();
    collection.forEachItem([&](const Item& item) { collectRows(item, rows); });
    out.rows = std::move(rows);
    return out;
}

Status SecretStore::storeCollectionSecrets(const CollectionSecrets& secrets) {
    Json map = readDataMap(kSecrets);
    // All three entries change in one map that is written once, so the file does not pass through
    // a state with new variables and old tokens. An empty set erases its key instead of leaving {}
    // behind.
    const auto put = [&map](const std::string& key, const Json& values) {
        if (values.empty()) {
            map.erase(key);
        } else {
            map[key] = values;
        }
    };
    put("col:" + secrets.collectionId, secrets.variables);
    put(tokensKey(secrets.collectionId), secrets.authValues);
    put(rowsKey(secrets.collectionId), secrets.rows);
    return writeDataFile(kSecrets, map, true);
}

// Updates one node's auth and row values without gathering the whole collection. For a folder this
// covers its own auth but not its children, whose entries carry their own ids. The collection's
// variables are not touched.
Status SecretStore::extractAndStoreItemSecrets(const Collection& collection, const Item& item) {
    const Auth* auth = authOf(item);
    Json map = readDataMap(kSecrets);
    bool changed = replaceNodeEntry(map, tokensKey(collection.id), item.id, [&](Json& entry) {
        // With no auth nothing is added, so values stored earlier for this node are removed.
        if (auth) collectTokens(item.id, *auth, entry);
    });
    // The call stands before the || so that it runs even when the tokens have already changed; the
    // other way round, short-circuiting would skip the row update.
    changed = replaceNodeEntry(map, rowsKey(collection.id), item.id, [&](Json& entry) { collectRows(item, entry); }) ||
              changed;
    if (!changed) return {};
    return writeDataFile(kSecrets, map, true);
}

Status SecretStore::extractAndStoreGlobals(const std::string& workspacePath, const std::vector<EnvVar>& globals) {
    return storeUnder("glob:" + workspacePath,
                      secretValues(
                          globals, [](const EnvVar& v) { return v.secret; }, [](const EnvVar& v) { return v.key; },
                          [](const EnvVar& v) { return v.value; }));
}

// Fills a variable only if it is still marked secret and has no value, so text present in the
// environment file wins over the stored one and a variable that is no longer secret receives
// nothing.
void SecretStore::overlay(Environment& env) {
    const Json entry = entryOf(env.id);
    if (entry.empty()) return;
    for (EnvVar& v : env.values)
        if (v.secret && v.value.empty() && entry.contains(v.key)) v.value = jsonText(entry[v.key]);
}

// The reverse of collectionSecrets, working from a single read of the secrets file. The collection
// must already have its id, items and auth types, since the lookup keys are built from them.
void SecretStore::overlayCollection(Collection& collection) {
    const Json map = readDataMap(kSecrets);
    const Json vars = asMap(jsonMember(map, "col:" + collection.id));
    for (KeyValue& v : collection.variables)
        if (v.secret() && v.value.empty() && vars.contains(v.key)) v.value = jsonText(vars[v.key]);
    const Json tokens = asMap(jsonMember(map, tokensKey(collection.id)));
    if (!tokens.empty()) {
        forEachAuth(collection, [&](const std::string& nodeId, Auth& auth) {
            forEachStoredParam(auth.type, [&](const char* t) {
                const std::string key = nodeId + "/" + t;
                // Only an empty parameter is filled, so a reference such as "{{tok}}" that stayed
                // in the workspace is not replaced by an older stored value.
                if (auth.param(t).empty() && tokens.contains(key)) auth.setParam(t, jsonText(tokens[key]));
            });
        });
    }
    const Json rows = asMap(jsonMember(map, rowsKey(collection.id)));
    if (rows.empty()) return;
    collection.forEachItem([&](Item& item) {
        if (!item.request) return;
        forEachRowList(*item.request, [&](const char* list, std::vector<KeyValue>& listRows) {
            // Repeats the walk used for gathering, including the "#2" numbering, so the match
            // depends on repeated secret keys keeping their relative order between saving and
            // loading.
            forEachSecretRow(item.id, list, listRows, [&](const std::string& key, KeyValue& row) {
                if (row.value.empty() && rows.contains(key)) row.value = jsonText(rows[key]);
            });
        });
    });
}

// Globals are keyed by workspace path, which must therefore be spelled exactly as it was when they
// were stored.
void SecretStore::overlayGlobals(const std::string& workspacePath, std::vector<EnvVar>& globals) {
    const Json entry = entryOf("glob:" + workspacePath);
    if (entry.empty()) return;
    for (EnvVar& v : globals)
        if (v.secret && v.value.empty() && entry.contains(v.key)) v.value = jsonText(entry[v.key]);
}

// --- ConnectionStore ---------------------------------------------------------------------------

namespace {

constexpr const char* kSecretInKeychain = "secretInKeychain";

Json connectionRecord(bool autoFetch, bool bearer, const std::string& localPath, const std::string& remoteUrl,
                      const std::string& secret, const std::string& username) {
    Json data = Json::object();
    data["remoteUrl"] = trimmed(remoteUrl);
    data["username"] = trimmed(username);
    // Kept exactly as given, unlike the trimmed fields around it, because spaces may belong to a
    // secret.
    data["secret"] = secret;
    data["bearer"] = bearer;
    // Stored in portable form, in memory as well as on disk; localPath() resolves it on each call.
    data["localPath"] = portablePath(trimmed(localPath));
    data["autoFetch"] = autoFetch;
    return data;
}

}  // namespace

void ConnectionStore::load() { connectionData() = readDataMap(kConnection); }

// Run after load, whose record carries the flag tested here. Without the flag the secret, if there
// is one, came from the file and the keychain is not asked. If the keychain read fails, the record
// stays as loaded.
QCoro::Task<void> ConnectionStore::loadSecret() {
    if (!isJsonTrue(jsonMember(connectionData(), kSecretInKeychain))) co_return;
    auto stored = co_await Keychain::instance().read(kKeychainItem);
    if (!stored.ok()) {
        qCWarning(lcStorage, "the git connection's secret could not be read from the keychain");
        co_return;
    }
    // A keychain that answers but holds no such item gives an empty secret rather than an error.
    connectionData()["secret"] = stored.value().value_or("");
}

// Writes the secret into the owner-only file and sets no keychain flag, so a later loadSecret
// leaves the record alone.
Status ConnectionStore::save(bool autoFetch, bool bearer, const std::string& localPath, const std::string& remoteUrl,
                             const std::string& secret, const std::string& username) {
    Json data = connectionRecord(autoFetch, bearer, localPath, remoteUrl, secret, username);
    // The in-memory record is replaced only after the write succeeds, so after a failure the
    // accessors still give the previous connection.
    if (Status st = writeDataFile(kConnection, data, true); !st) return st;
    connectionData() = std::move(data);
    return {};
}

// The texts are taken by value because the coroutine may suspend at the keychain calls and still
// needs the secret afterwards; a reference could outlive the caller's string.
QCoro::Task<Status> ConnectionStore::saveSecured(bool autoFetch, bool bearer, std::string localPath,
                                                 std::string remoteUrl, std::string secret, std::string username) {
    Json data = connectionRecord(autoFetch, bearer, localPath, remoteUrl, secret, username);
    // Two records from here on: data keeps the secret for use in memory, while onDisk loses it
    // once the keychain has accepted it.
    Json onDisk = data;
    if (secret.empty()) {
        (void)co_await Keychain::instance().remove(kKeychainItem);
    } else {
        const Status kept = co_await Keychain::instance().write(kKeychainItem, secret);
        // If the keychain refuses, onDisk still carries the secret and no flag, so the connection
        // keeps working from the owner-only file and secretInFile() reports true.
        if (kept.ok()) {
            onDisk.erase("secret");
            onDisk[kSecretInKeychain] = true;
        }
    }
    if (Status st = writeDataFile(kConnection, onDisk, true); !st) co_return st;
    // Mirrors the outcome into memory. After a successful keychain write the record has both the
    // secret and a true flag, so secret() works at once and secretInFile() is false.
    data[kSecretInKeychain] = onDisk.contains(kSecretInKeychain);
    connectionData() = std::move(data);
    co_return Status{};
}

bool ConnectionStore::secretInFile() {
    return !secret().empty() && !isJsonTrue(jsonMember(connectionData(), kSecretInKeychain));
}

// Refers to the shared record itself, so its contents change with the next load or save, and it
// may include the secret in plain text.
const Json& ConnectionStore::data() { return connectionData(); }
std::string ConnectionStore::remoteUrl() { return textAt(connectionData(), "remoteUrl"); }
std::string ConnectionStore::username() { return textAt(connectionData(), "username"); }
std::string ConnectionStore::secret() { return textAt(connectionData(), "secret"); }
std::string ConnectionStore::localPath() { return resolvePortablePath(textAt(connectionData(), "localPath")); }
bool ConnectionStore::isConfigured() { return !remoteUrl().empty() && !localPath().empty(); }
// Anything but an explicit false counts as on, so a record without the field fetches
// automatically; bearer works the other way and needs an explicit true.
bool ConnectionStore::autoFetch() { return !isJsonFalse(jsonMember(connectionData(), "autoFetch")); }
bool ConnectionStore::bearer() { return isJsonTrue(jsonMember(connectionData(), "bearer")); }

GitCredentials ConnectionStore::credentials() { return GitCredentials{username(), secret(), bearer()}; }

// --- ScriptVarsStore ---------------------------------------------------------------------------

Status ScriptVarsStore::save(const std::string& root, const std::map<std::string, TextMap>& collectionVars,
                             const TextMap& globalVars) {
    // With nothing to keep, the root's entry is removed. Otherwise "col" and "glob" are each
    // written only when they have content, and load reads a missing one as empty.
    if (collectionVars.empty() && globalVars.empty()) return putEntry(kScriptVars, root, std::nullopt, true);
    Json entry = Json::object();
    if (!collectionVars.empty()) {
        Json col = Json::object();
        for (const auto& [id, vars] : collectionVars) col[id] = textMapJson(vars);
        entry["col"] = std::move(col);
    }
    if (!globalVars.empty()) entry["glob"] = textMapJson(globalVars);
    return putEntry(kScriptVars, root, std::move(entry), true);
}

std::pair<std::map<std::string, TextMap>, TextMap> ScriptVarsStore::load(const std::string& root) {
    const Json map = readDataMap(kScriptVars);
    const Json entry = asMap(jsonMember(map, root));
    std::map<std::string, TextMap> cols;
    const Json col = asMap(jsonMember(entry, "col"));
    for (auto it = col.begin(); it != col.end(); ++it) cols[it.key()] = readTextMap(it.value());
    return {std::move(cols), readTextMap(jsonMember(entry, "glob"))};
}

// --- FlowScenariosStore ------------------------------------------------------------------------

Status FlowScenariosStore::save(const std::string& root, const FlowScenarios& scenarios) {
    Json kept = Json::object();
    for (const auto& [flowId, byName] : scenarios) {
        // A flow without scenarios is dropped, but a scenario without variables is kept by name:
        // {f1: {}, f2: {"a": {}}} is saved as {"f2": {"a": {}}}. If no flow remains, the root's
        // entry is removed.
        if (byName.empty()) continue;
        Json flow = Json::object();
        for (const auto& [name, vars] : byName) flow[name] = textMapJson(vars);
        kept[flowId] = std::move(flow);
    }
    return putEntry(kScenarios, root, kept.empty() ? std::nullopt : std::optional<Json>(std::move(kept)), true);
}

FlowScenarios FlowScenariosStore::load(const std::string& root) {
    FlowScenarios out;
    const Json map = readDataMap(kScenarios);
    const Json entry = asMap(jsonMember(map, root));
    for (auto f = entry.begin(); f != entry.end(); ++f) {
        // Creates the flow's entry before its scenarios are read, so a flow stored as an empty
        // object still appears in the result.
        auto& byName = out[f.key()];
        const Json scenarios = asMap(f.value());
        for (auto s = scenarios.begin(); s != scenarios.end(); ++s) byName[s.key()] = readTextMap(s.value());
    }
    return out;
}

}  // namespace tolvex
