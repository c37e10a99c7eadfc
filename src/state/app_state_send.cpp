// Send on a request tab: the run state around one execution, and what only an interactive send
// does afterwards (environment write-back, response panel, history, notification).
#include <cstdio>
#include <exception>

#include "core/clock.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "core/spawn.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Adds 100 ms to the tab's elapsed counter every 100 ms until stopped or the tab is disposed.
class SendTicker {
public:
    explicit SendTicker(std::weak_ptr<RequestTab> tab) : tab_(std::move(tab)) { arm(); }
    void stop() { timer_.reset(); }

private:
    void arm() {
        timer_ = Clock::instance().singleShot(AppState::kSendTickMs, [this] {
            auto tab = tab_.lock();
            if (!tab || tab->disposed()) return;  // not re-armed: the ticker ends itself
            tab->setElapsed(tab->elapsedTick() + AppState::kSendTickMs);
            arm();
        });
    }
    std::weak_ptr<RequestTab> tab_;
    std::unique_ptr<TimerHandle> timer_;
};


}  // namespace

std::optional<std::pair<std::string, std::string>> AppState::sendNotice(const std::string& itemName,
                                                                        const PreparedRequest& prepared,
                                                                        const HttpResult& result) {
    if (result.elapsedMs < kNotifyAfterMs) return std::nullopt;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1fs", static_cast<double>(result.elapsedMs) / 1000.0);
    std::string body = prepared.method + " " + prepared.url + "\n";
    if (result.error) {
        body += "✗ " + firstLine(*result.error);
    } else {
        body += std::to_string(result.statusCode) + " " + result.reasonPhrase;
    }
    return std::make_pair(itemName + " · " + seconds, std::move(body));
}

void AppState::notifyIfAway(const std::string& title, const std::string& body) {
    if (!windowFocused_ && notifyHook_) notifyHook_(title, body);
}

namespace {

// Writes the changed names of the map into a copy of the environment: a new name becomes an
// enabled, non-secret row, a known one keeps its row (and its secret flag) with the new value.
// A name whose value in the baseline (the map before the scripts ran) is still its value is
// skipped, so another execution's write of that name is not undone. Names a script
// removed stay: nothing is deleted here. None when nothing changed.
std::optional<Environment> envWithChanges(const Environment& env, const VarMap& environment, const VarMap& baseline) {
    Environment changed = env;
    bool any = false;
    for (const auto& [key, value] : environment) {
        if (auto was = baseline.find(key); was != baseline.end() && was->second == value) continue;
        auto it = std::find_if(changed.values.begin(), changed.values.end(),
                               [&key = key](const EnvVar& v) { return v.key == key; });
        if (it == changed.values.end()) {
            changed.values.push_back(EnvVar{key, value, true, false});
            any = true;
        } else if (it->value != value) {
            it->value = value;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return changed;
}

}  // namespace

Status AppState::_persistEnvChanges(const VarMap& environment, const VarMap* baseline) {
    Environment* env = envState().selected();
    if (!env) return {};
    return _persistEnvChangesTo(env->id, environment, baseline ? *baseline : VarMap{});
}

AppState::RunVarMaps AppState::_runVarMaps(const Collection& collection) {
    RunVarMaps maps;
    if (const Environment* env = selectedEnv()) {
        maps.environmentId = env->id;
        maps.environment = env->asVarMap();
    }
    maps.baseline = maps.environment;
    maps.collectionVars = _collectionVars(collection);
    maps.globals = _globalsMap();
    return maps;
}

Status AppState::_persistEnvChangesTo(const std::string& environmentId, const VarMap& environment,
                                      const VarMap& baseline) {
    auto& list = envState().environments;
    const auto env = std::find_if(list.begin(), list.end(), [&](const Environment& e) { return e.id == environmentId; });
    const auto folder = activeWorkspacePath();
    if (env == list.end() || !folder) return {};
    // The changes go into a copy first: the environment in memory takes them once written.
    std::optional<Environment> changed = envWithChanges(*env, environment, baseline);
    if (!changed) return {};
    if (Status st = Storage::saveEnvironment(*folder, *changed); !st) return st;
    *env = std::move(*changed);
    refreshGitStatusSoon();
    envState().notifyListeners();
    return {};
}

Status AppState::storeSendResult(RequestTab& tab, ExecResult&& exec, const VarMap& environment,
                                 const VarMap& baseline, const Auth& ownAuthBefore) {
    if (Status st = _persistEnvChanges(environment, &baseline); !st) return st;

    // A token renewal lands on the stored record of the tree. When that record is the
    // request's own, the tab's edited copy takes the same parameters, so that saving the tab
    // (which copies its request over the item) keeps the fresh token rather than the old
    // one. Either way the token reaches disk only through the storage layer, which keeps
    // token values in the owner-only secret store and never in the shared workspace files.
    if (const Item* now = findItem(tab.collectionId, tab.itemId); now && now->request) {
        const Auth& stored = now->request->auth;
        if (stored != ownAuthBefore && stored.type == "oauth2" && tab.request.auth.type == "oauth2") {
            for (const char* name : kRenewalParams) {
                if (stored.param(name) != ownAuthBefore.param(name))
                    tab.request.auth.setParam(name, stored.param(name));
            }
        }
    }

    tab.prepared = exec.prepared;
    tab.result = std::make_shared<const HttpResult>(std::move(exec.result));
    const HttpResult& result = *tab.result;
    layout().mostrarRespuesta();
    tab.tests = exec.tests;
    tab.logs.clear();
    if (result.warning) tab.logs.push_back("⚠︎ " + *result.warning);
    tab.logs.insert(tab.logs.end(), exec.logs.begin(), exec.logs.end());
    tab.scriptError = exec.scriptError;
    tab.responseSection = 0;

    HistoryEntry entry;
    entry.id = uuidV4();
    entry.at = currentDateTime();
    entry.method = exec.prepared.method;
    entry.url = exec.prepared.url;
    entry.statusCode = result.statusCode;
    entry.elapsedMs = result.elapsedMs;
    entry.sizeBytes = static_cast<std::int64_t>(result.bodyBytes().size());
    if (const Environment* env = envState().selected()) entry.environmentName = env->name;
    entry.collectionId = tab.collectionId;
    entry.itemId = tab.itemId;
    const Item* after = findItem(tab.collectionId, tab.itemId);
    entry.itemName = after ? after->name : tab.title();
    const RequestData& sent = tab.request;
    if (!(sent.body.mode == "raw" && utf16Length(sent.body.raw) > kSnapshotBodyLimit)) {
        entry.snapshot = Json{{"request", sent.toJson()}, {"pre", sent.preRequest}, {"test", sent.test}};
    }
    historyState().registrar(std::move(entry));

    if (auto notice = sendNotice(after ? after->name : tab.title(), exec.prepared, result))
        notifyIfAway(notice->first, notice->second);
    return {};
}

QCoro::Task<void> AppState::send(std::shared_ptr<RequestTab> tab) {
    if (tab->preview) promoteTab(tab);

    tab->sending = true;
    tab->tests.clear();
    tab->logs.clear();
    tab->scriptError.reset();
    auto cancel = std::make_shared<CancelSignal>();
    tab->sendSignal = cancel;
    tab->setElapsed(0);
    tab->setProgress(0.0);
    tab->resetLive();
    tab->refresh();
    SendTicker ticker(tab);

    // What ends the send as an unexpected error: a text, or an exception from below.
    std::optional<std::string> failure;
    try {
        const Collection* collection = findCollection(tab->collectionId);
        const Item* item = findItem(tab->collectionId, tab->itemId);
        if (!collection || !item) {
            failure = str()->pick("the request is no longer in its collection", "la request ya no está en su colección");
        } else {
            VarMap environment = _environmentMap();
            const VarMap baseline = environment;
            VarMap collectionVars = _collectionVars(*collection);
            VarMap globals = _globalsMap();
            const Auth ownAuthBefore = item->request ? item->request->auth : Auth{};

            std::weak_ptr<RequestTab> weak = tab;
            ExecOptions options;
            options.cancel = cancel;
            options.onProgress = [weak](std::int64_t received, std::optional<std::int64_t>) {
                if (auto t = weak.lock(); t && !t->disposed()) t->setProgress(static_cast<double>(received));
            };
            options.onTextChunk = [weak](const std::string& text) {
                if (auto t = weak.lock()) t->addLiveChunk(text);
            };
            ExecResult exec = co_await _execute(*collection, *item, tab->request, environment, collectionVars,
                                                globals, std::move(options));
            if (Status st = storeSendResult(*tab, std::move(exec), environment, baseline, ownAuthBefore); !st)
                failure = st.error();
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }

    auto finish = [&] {
        ticker.stop();
        tab->sendSignal.reset();
        tab->sending = false;
        tab->resetLive();
        tab->refresh();
    };
    if (failure) {
        try {
            tab->result = std::make_shared<const HttpResult>(HttpResult::failure(
                std::string(str()->pick("Unexpected error: ", "Error inesperado: ")) + *failure, 0));
            layout().mostrarRespuesta();
            tab->scriptError.reset();
        } catch (...) {
            finish();
            throw;
        }
    }
    finish();
    notifyListeners();
}

}  // namespace tolvex
