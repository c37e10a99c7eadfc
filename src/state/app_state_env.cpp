// Environments and globals.

#include <algorithm>
#include <map>
#include <utility>

#include "core/log.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Selects, saves and deletes environments, saves globals and changes single variables. envState()
// holds what is in memory, Storage writes the workspace's files and AppConfig remembers the
// selected id, both overall and per collection. Saves write the file first and then update memory,
// refresh the git status and notify, so a failed write is returned with the lists unchanged.
// setVariableValue builds on those saves: it edits the row a name resolves to, or creates one.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The first enabled variable of the key, else the first of the key.
template <typename Row, typename Enabled>
Row* pickRow(std::vector<Row>& rows, const std::string& key, Enabled enabled) {
    Row* any = nullptr;
    for (Row& row : rows) {
        if (row.key != key) continue;
        // With a key held twice, first disabled and then enabled, the second row is returned, so
        // an edit lands on the enabled one.
        if (enabled(row)) return &row;
        if (!any) any = &row;
    }
    return any;
}

}  // namespace

std::vector<Environment>& AppState::environments() { return envState().environments; }
Environment* AppState::selectedEnv() { return envState().selected(); }
const std::vector<EnvVar>& AppState::globals() { return envState().globals; }
// This setter and the two after it change memory only: they write no file or setting and notify
// nobody.
void AppState::setEnvironments(std::vector<Environment> list) { envState().environments = std::move(list); }
void AppState::setGlobals(std::vector<EnvVar> list) { envState().globals = std::move(list); }
void AppState::setSelectedEnv(const Environment* environment) {
    envState().selectedId = environment ? std::optional<std::string>(environment->id) : std::nullopt;
}

// Null deselects, and that choice is stored as well, both overall and for the active request's
// collection.
void AppState::selectEnvironment(const Environment* environment) {
    const std::optional<std::string> id = environment ? std::optional<std::string>(environment->id) : std::nullopt;
    envState().selectedId = id;
    AppConfig::setSelectedEnvironmentId(id);
    // A request tab's collection remembers the choice for the next time one of its requests opens.
    if (const auto request = activeRequest()) AppConfig::setEnvForCollection(request->collectionId, id);
    envState().notifyListeners();
}

// Applies the environment remembered for a collection. Nothing happens when none is remembered,
// when it no longer exists or when it is already selected, which spares the listeners a needless
// notification.
void AppState::_applyCollectionEnv(const Collection& collection) {
    const auto id = AppConfig::envForCollection(collection.id);
    if (!id) return;
    const Environment* env = findEnvironment(*id);
    if (!env || envState().selectedId == env->id) return;
    envState().selectedId = env->id;
    AppConfig::setSelectedEnvironmentId(env->id);
    envState().notifyListeners();
}

void AppState::_restoreSelectedEnv() {
    const auto stored = AppConfig::selectedEnvironmentId();
    const Environment* env = stored ? findEnvironment(*stored) : nullptr;
    envState().selectedId = env ? std::optional<std::string>(env->id) : std::nullopt;
    // A stored id that matches no environment is cleared, so it is not looked up again at the next
    // restore.
    if (stored && !env) AppConfig::setSelectedEnvironmentId(std::nullopt);
}

// Without an open workspace this returns success and changes nothing.
Status AppState::saveEnvironment(const Environment& environment) {
    auto& ws = workspaceState().mutableWorkspace();
    if (!ws) return {};
    auto& list = envState().environments;
    // Compared by address, not by id: a caller may pass the list's own element, already edited in
    // place, which then only needs writing. Any other object is handled as a copy below.
    const auto held = std::find_if(list.begin(), list.end(), [&](const Environment& e) { return &e == &environment; });
    if (held != list.end()) {
        if (Status st = Storage::saveEnvironment(ws->path, *held); !st) return st;
    } else {
        // An editor's copy: it takes the place of the environment of its id, whose file it keeps.
        Environment copy = environment;
        const auto same = std::find_if(list.begin(), list.end(), [&](const Environment& e) { return e.id == copy.id; });
        if (!copy.path && same != list.end()) copy.path = same->path;
        // Written before the list changes, so a failure leaves the old environment in memory.
        if (Status st = Storage::saveEnvironment(ws->path, copy); !st) return st;
        if (same != list.end()) *same = std::move(copy);
        else list.push_back(std::move(copy));
    }
    // The workspace record is what imports compare ids against: keep it in step.
    const Environment& saved = *std::find_if(list.begin(), list.end(), [&](const Environment& e) { return e.id == environment.id; });
    auto mirror = std::find_if(ws->environments.begin(), ws->environments.end(),
                               [&](const Environment& e) { return e.id == saved.id; });
    if (mirror != ws->environments.end()) *mirror = saved;
    else ws->environments.push_back(saved);
    refreshGitStatusSoon();
    envState().notifyListeners();
    return {};
}

// Deletes the file, then the copies in memory, and returns an action that brings the environment
// back.
Result<UndoAction> AppState::deleteEnvironment(const Environment& environment) {
    // Copied first because the argument may be an element of the list erased below; the undo
    // action needs the copy as well.
    Environment kept = environment;
    auto& list = envState().environments;
    const auto same = std::find_if(list.begin(), list.end(), [&](const Environment& e) { return e.id == kept.id; });
    if (!kept.path && same != list.end()) kept.path = same->path;
    auto& ws = workspaceState().mutableWorkspace();
    if (ws) {
        // A failed delete returns here, before the lists, the selection or the tab are touched.
        if (Status st = Storage::deleteEnvironment(ws->path, kept); !st) return Error{st.error()};
        std::erase_if(ws->environments, [&](const Environment& e) { return e.id == kept.id; });
    }
    std::erase_if(list, [&](const Environment& e) { return e.id == kept.id; });
    if (envState().selectedId == kept.id) envState().selectedId = std::nullopt;
    TabPtr envTab;
    for (const TabPtr& tab : tabsState().tabs()) {
        const auto* env = dynamic_cast<const EnvTab*>(tab.get());
        if (env && env->environmentId == kept.id) {
            envTab = tab;
            break;
        }
    }
    // Closed after the loop, so the tab list is not changed while it is being walked.
    if (envTab) closeTab(envTab);
    spawn(refreshGitStatus(), "git status after deleting an environment");
    envState().notifyListeners();
    // Undo saves the kept copy, which goes to the end of the list because its id is gone, and
    // reopens its tab. It does not select the environment again. The action holds a plain pointer
    // to the state and must not outlive it.
    return UndoAction([this, kept]() -> Status {
        if (Status st = saveEnvironment(kept); !st) return st;
        if (const Environment* back = findEnvironment(kept.id)) openEnvTab(*back);
        return {};
    });
}

Status AppState::saveGlobals(std::vector<EnvVar> list) {
    // Without an open workspace only memory changes.
    if (const auto folder = activeWorkspacePath()) {
        if (Status st = Storage::saveGlobals(*folder, list); !st) return st;
    }
    // Reached only once any write has succeeded, so callers can pass an edited copy and need no
    // rollback of their own.
    envState().globals = std::move(list);
    spawn(refreshGitStatus(), "git status after saving the globals");
    envState().notifyListeners();
    return {};
}

// Guesses the kind from parts of the lowercased name, and the order decides when several match:
// "Preprod" gives "prod", and "qa-local" gives "qa" because that test comes before "local".
std::optional<std::string> AppState::envKind(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    const std::string n = toLowerUnicode(*name);
    if (contains(n, "prod")) return "prod";
    if (contains(n, "qa") || contains(n, "stag") || contains(n, "uat") || contains(n, "test")) return "qa";
    if (contains(n, "dev") || contains(n, "local")) return "dev";
    return std::nullopt;
}

std::optional<std::string> AppState::effectiveEnvKind(const Environment& environment) {
    if (!environment.kind) return envKind(environment.name);
    // An explicit "none" turns the guess off: an environment named "Production" with this kind has
    // no kind at all.
    if (*environment.kind == "none") return std::nullopt;
    return environment.kind;
}

// Sets a variable where its name currently resolves; createIn matters only when no row is found
// there. For a vault name, success means the write was started, not that it finished.
Status AppState::setVariableValue(Collection& collection, const std::string& name, const std::string& value,
                                  const std::string& createIn) {
    if (name.rfind("vault:", 0) == 0) {
        auto copy = vault();
        // The 6 is the length of "vault:", so "vault:token" is stored under "token".
        copy[name.substr(6)] = value;
        // Started, not awaited: the popup closes at once and the keychain write follows.
        spawn([](AppState* self, std::map<std::string, std::string> map) -> QCoro::Task<void> {
            if (Status st = co_await self->saveVault(std::move(map)); !st)
                qCWarning(lcStorage, "vault not stored: %s", st.error().c_str());
        }(this, std::move(copy)), "save the vault");
        notifyListeners();
        return {};
    }
    // Each write below changes memory only when it succeeds: a row whose file was not written
    // takes its old value back.
    const auto writeRow = [](auto& row, const std::string& text, auto save) -> Status {
        std::string before = std::exchange(row.value, text);
        Status st = save();
        if (!st) row.value = std::move(before);
        return st;
    };
    const auto source = scopeForCollection(collection).sourceOf(name);
    // Stays empty only while no row has been found. A failed save also fills it, so the failure is
    // returned below instead of leading to a second row with the same name.
    std::optional<Status> written;
    if (source == "environment") {
        if (Environment* env = envState().selected()) {
            if (EnvVar* row = pickRow(env->values, name, [](const EnvVar& v) { return v.enabled; }))
                written = writeRow(*row, value, [&] { return saveEnvironment(*env); });
        }
    } else if (source == "collection") {
        if (KeyValue* row = pickRow(collection.variables, name, [](const KeyValue& r) { return !r.disabled; }))
            written = writeRow(*row, value, [&] { return saveCollection(collection); });
    } else if (source == "globals") {
        // Edited on a copy: saveGlobals puts it in memory only after the write, so there is no old
        // value to restore.
        auto copy = envState().globals;
        if (EnvVar* row = pickRow(copy, name, [](const EnvVar& v) { return v.enabled; })) {
            row->value = value;
            written = saveGlobals(std::move(copy));
        }
    }
    if (!written) {
        const auto toGlobals = [&] {
            auto copy = envState().globals;
            copy.push_back(EnvVar{name, value, true, false});
            return saveGlobals(std::move(copy));
        };
        // The row must be in place before save runs, because save writes the owner of these rows;
        // a failure takes it off again.
        const auto appendTo = [](auto& rows, auto row, auto save) -> Status {
            rows.push_back(std::move(row));
            Status st = save();
            if (!st) rows.pop_back();
            return st;
        };
        // Any createIn other than "collection" or "globals" means the selected environment, or the
        // globals when none is selected.
        if (createIn == "collection") {
            KeyValue row;
            row.key = name;
            row.value = value;
            written = appendTo(collection.variables, std::move(row), [&] { return saveCollection(collection); });
        } else if (createIn == "globals") {
            written = toGlobals();
        } else if (Environment* env = envState().selected()) {
            written = appendTo(env->values, EnvVar{name, value, true, false}, [&] { return saveEnvironment(*env); });
        } else {
            written = toGlobals();
        }
    }
    // Holds a status by now, since every creation branch above sets it.
    if (!*written) return *written;
    notifyListeners();
    return {};
}

}  // namespace tolvex
