#pragma once
// Per-user stores in the data folder: drafts, history, secret values of variables (and OAuth
// tokens), the git connection, script variables and flow scenarios. Every store reads its file
// again on each call (the connection store alone keeps a copy) and writes the whole file
// atomically; files holding secrets or resolved requests are owner-only.
#include <map>

#include <qcoro/qcorotask.h>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/runtime.h"

namespace tolvex {

struct GitCredentials {
    std::string userName;
    std::string secret;
    bool isToken = false;
};

using TextMap = std::map<std::string, std::string>;

// Whole-map files of the data folder: the parsed object, or an empty one when the file is
// missing, unreadable or not an object. Writing is atomic, owner-only when asked.
Json readDataMap(const std::string& fileName);
Status writeDataFile(const std::string& fileName, const Json& value, bool ownerOnly);

class DraftStore {
public:
    static Status save(const std::string& root, const std::vector<Json>& drafts);
    static std::vector<Json> load(const std::string& root);
};

class HistoryStore {
public:
    static constexpr size_t kMaxEntries = 200;
    static Status save(const std::vector<HistoryEntry>& entries);
    // A malformed entry is skipped; the rest load.
    static std::vector<HistoryEntry> load();
};

class SecretStore {
public:
    static Status extractAndStore(const Environment& env);
    // The collection's secret variables, the values of every auth record in its tree that
    // `blankStoredInAuthJson` empties, and the request rows typed "secret".
    static Status extractAndStoreCollection(const Collection& collection);
    // The same in two halves: the values gathered from the tree (any thread; the walk of a large
    // import stays off the UI thread), then stored (UI thread).
    struct CollectionSecrets {
        std::string collectionId;
        Json variables, authValues, rows;
    };
    static CollectionSecrets collectionSecrets(const Collection& collection);
    static Status storeCollectionSecrets(const CollectionSecrets& secrets);
    // The same for one node (a request saved on its own): its auth and its secret rows.
    static Status extractAndStoreItemSecrets(const Collection& collection, const Item& item);
    static Status extractAndStoreGlobals(const std::string& workspacePath, const std::vector<EnvVar>& globals);

    static void overlay(Environment& env);
    static void overlayCollection(Collection& collection);
    static void overlayGlobals(const std::string& workspacePath, std::vector<EnvVar>& globals);

    // Empties, in an auth record's JSON (the "auth" object of a node), the values this store
    // keeps instead of the workspace: OAuth 2.0 tokens, client secret and password; and, when
    // typed in rather than given as {{variable}} references, a bearer token, an API key's value,
    // a basic or digest password and the OAuth 1.0 secrets. Saving and exporting both use it.
    // Gives how many values held text.
    static int blankStoredInAuthJson(Json& authJson);
    // Empties the value of every row typed "secret" in a "request" object's headers, path
    // variables (ours, or those of a Postman URL object) and form bodies; gives how many held
    // text. Query rows are left alone: the URL itself carries their values.
    static int blankSecretRowsInRequestJson(Json& requestJson);
};

// The connection to the team repository. Its secret lives in the system keychain where one
// answers; the owner-only record file holds it only as the fallback.
class ConnectionStore {
public:
    static constexpr const char* kKeychainItem = "tolvex_git_connection";
    // Reads the record file; a secret kept in the keychain arrives with loadSecret().
    static void load();
    static QCoro::Task<void> loadSecret();
    // The whole record in the file, the secret included (the fallback form).
    static Status save(bool autoFetch, bool bearer, const std::string& localPath, const std::string& remoteUrl,
                       const std::string& secret, const std::string& username);
    // The record with its secret in the keychain, or in the file when the keychain refuses it.
    static QCoro::Task<Status> saveSecured(bool autoFetch, bool bearer, std::string localPath, std::string remoteUrl,
                                           std::string secret, std::string username);
    // True when a non-empty secret is kept in the record file rather than the keychain.
    static bool secretInFile();
    static std::string remoteUrl();
    static std::string username();
    static std::string secret();
    static std::string localPath();
    static bool isConfigured();
    static GitCredentials credentials();
    // True unless stored false.
    static bool autoFetch();
    // True only when stored true.
    static bool bearer();
    static const Json& data();
};

class ScriptVarsStore {
public:
    static Status save(const std::string& root, const std::map<std::string, TextMap>& collectionVars,
                       const TextMap& globalVars);
    static std::pair<std::map<std::string, TextMap>, TextMap> load(const std::string& root);
};

// Flow id to (scenario name to (variable name to value)).
using FlowScenarios = std::map<std::string, std::map<std::string, TextMap>>;

class FlowScenariosStore {
public:
    static Status save(const std::string& root, const FlowScenarios& scenarios);
    static FlowScenarios load(const std::string& root);
};

}  // namespace tolvex
