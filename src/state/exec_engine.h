#pragma once
// The execution engine behind AppState: the one execution routine every sender shares, the
// variable scopes it resolves against, the external secrets it fetches first and the masking of
// secret values in what views and answers show. AppState owns one engine and forwards its named
// operations to it; nothing else creates one.
//
// Entry point: AppState::_execute(collection, item, request, environment, collectionVars,
// globals, options) -> ExecResult, which calls ExecEngine::execute. Request tabs reach it through
// AppState::send; the collection runner, the flow engine and the MCP server call _execute
// directly with options.source "runner", "flow" or "mcp". The caller builds the three maps
// (AppState::_environmentMap or the selected environment's asVarMap, _collectionVars,
// _globalsMap), keeps them alive until the task completes, and afterwards writes environment
// changes back with AppState::_persistEnvChanges when it wants them kept. Expected failures
// (unresolvable secrets, network errors, script errors, a missing .proto) come back inside the
// ExecResult with status 0 and an error text; the protocol layers' exceptions are turned into
// such results here and never reach the caller.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/collection.h"
#include "models/request.h"
#include "services/http/prepared_request.h"
#include "services/variables.h"
#include "state/exec_result.h"
#include "state/var_suggestion.h"

class QRegularExpression;

namespace tolvex {

class AppState;
class RequestTab;
struct CancelSignal;
struct ScriptRun;

class ExecEngine {
public:
    explicit ExecEngine(AppState& app);
    ~ExecEngine();
    ExecEngine(const ExecEngine&) = delete;
    ExecEngine& operator=(const ExecEngine&) = delete;

    // ---- the execution routine (exec_engine.cpp) ----
    // External secrets, then the gRPC/MCP branches or, for HTTP: pre-request scripts (collection,
    // folders outermost first, request), effective authorisation with OAuth 2.0 renewal, the send,
    // the 401 re-authentication rule, assertions and test scripts, one console entry. The three
    // maps are changed in place by scripts. The collection and item are read at the call; the
    // execution follows them by id afterwards (a reload may replace them).
    QCoro::Task<ExecResult> execute(const Collection& collection, const Item& item, RequestData request,
                                    VarMap& environment, VarMap& collectionVars, VarMap& globals, ExecOptions options);
    // Renews an OAuth 2.0 token in place when it expires within 60 seconds (or, without a
    // lifetime, when there is no token). `scope` must outlive the task.
    QCoro::Task<void> maybeRefreshOAuth2(Auth& auth, const VariableScope& scope, std::vector<std::string>& logs);
    // The collection's auth-provider request item, or none.
    const Item* authProviderOf(const Collection& collection);

    // ---- gRPC and MCP requests (exec_engine_branches.cpp) ----
    QCoro::Task<ExecResult> executeGrpc(RequestData request, VarMap environment, VarMap collectionVars, VarMap globals);
    // With a grant, a stdio program line it does not hold is refused before anything starts.
    QCoro::Task<ExecResult> executeMcp(RequestData request, VarMap environment, VarMap collectionVars, VarMap globals,
                                       std::shared_ptr<const LocalGrant> grant = {});

    // ---- variable scopes and effective authorisation (exec_engine_scopes.cpp) ----
    VarMap globalsMap();
    VarMap collectionVars(const Collection& collection);
    VarMap environmentMap();
    // Cached until the state's version changes.
    const VariableScope& scopeForCollection(const Collection& collection);
    Auth effectiveAuth(const Collection& collection, const Item& item);
    Auth* effectiveAuthRecord(Collection& collection, const Item& item);
    PreparedRequest prepareForTab(const RequestTab& tab, bool maskSecrets);
    std::string resolveText(const std::string& text);
    std::optional<std::string> varRawValue(const Collection& collection, const std::string& name);
    std::string varState(const Collection& collection, const std::string& name);
    std::vector<VarSuggestion> varSuggestions(const Collection* collection, const std::string& query);
    TextMap colVarsSesionDe(const Collection& collection) const;

    // ---- external secrets and masking (exec_engine_secrets.cpp) ----
    // The text that blocks the send when a referenced external secret cannot be resolved, or
    // none; a cancel aborts the fetch in flight.
    QCoro::Task<std::optional<std::string>> prefetchSecretosExternos(const RequestData& request,
                                                                     const VarMap& environment,
                                                                     const VarMap& collectionVars,
                                                                     const VarMap& globals,
                                                                     std::shared_ptr<CancelSignal> cancel);
    bool isSecretKey(const std::string& name);
    std::string maskSecretText(const std::string& text);
    // A scope of the collection in which secret values read as the mask; it owns its maps.
    std::shared_ptr<const VariableScope> maskedScope(const Collection& collection);
    // Every known secret value with its Base64 and URI-encoded forms, longest first; rebuilt only
    // when the state's version has changed.
    const std::vector<std::string>& secretValues();
    // What finds the secret values in that order, rebuilt when the state changes: one alternation,
    // or the indexed search when the values are too many for one pattern; neither when there are none.
    void buildSecretMatcher();

private:
    struct ExecTarget;
    struct ExecContext;
    // A cached scope and the maps it reads.
    struct ScopeCacheEntry {
        VarMap globals;
        VarMap collectionVars;
        VarMap environment;
        VarMap vault;
        VariableScope scope{globals, collectionVars, environment, vault};
    };
    // Used instead of the pattern when the pattern engine refuses one that large.
    struct SecretScan;

    QCoro::Task<ExecResult> executeTarget(std::shared_ptr<ExecTarget> target, RequestData request, VarMap& environment,
                                          VarMap& collectionVars, VarMap& globals, ExecOptions options);
    std::shared_ptr<ExecTarget> makeTarget(const Collection& collection, const Item& item);
    Collection* targetCollection(ExecTarget& target);
    const Item* targetItem(ExecTarget& target);
    void applyRun(ExecContext& ctx, const ScriptRun& run);
    Json requestCtx(ExecContext& ctx);
    void recordConsole(ExecContext& ctx);
    // Records the console entry once and hands the context's outcome over as the result.
    ExecResult finish(ExecContext& ctx);
    QCoro::Task<void> runScripts(ExecContext& ctx, std::vector<std::string> scripts, std::optional<Json> response);

    AppState& app_;
    std::map<std::string, std::unique_ptr<ScopeCacheEntry>> scopeCache_;
    std::int64_t scopeCacheVersion_ = -1;
    // The secret values and their pattern, each with the state version it was built at.
    std::vector<std::string> secretValues_;
    std::int64_t secretValuesVersion_ = -1;
    std::shared_ptr<QRegularExpression> secretPattern_;
    std::int64_t secretPatternVersion_ = -1;
    std::shared_ptr<SecretScan> secretScan_;
};

}  // namespace tolvex
