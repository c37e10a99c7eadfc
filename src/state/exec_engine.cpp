// The request execution routine: every sender (Send, the collection runner, flows, the MCP
// server) goes through it by way of `ExecEngine::execute`.
#include <algorithm>

#include "core/clock.h"
#include "core/log.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/assertions.h"
#include "services/console.h"
#include "services/oauth.h"
#include "services/scripts/script_runtime.h"
#include "services/var_expansion.h"
#include "state/app_state.h"
#include "state/exec_engine.h"

namespace tolvex {

// What an execution runs against. The execution follows the collection and the item by id,
// because a workspace reload during a send replaces the tree; a collection or item that is not
// part of the state (a caller's own copy) is kept as a copy instead.
struct ExecEngine::ExecTarget {
    std::string collectionId;
    std::string itemId;
    std::string itemName;
    // Set only when the state has no collection with this id. Its presence also tells applyRun
    // that new variable rows are not to be written to disk.
    std::unique_ptr<Collection> ownCollection;
    // Set when the collection in use, live or copied, does not contain the item. A live collection
    // can therefore be paired with a copied item.
    std::unique_ptr<Item> ownItem;
};

// One execution's context, shared by its local steps.
struct ExecEngine::ExecContext {
    std::shared_ptr<ExecTarget> target;
    RequestData request;
    // The three maps belong to the caller and must outlive the execution. What scripts write into
    // them is seen by the later steps, by the auth provider's run and by the repeat after a 401.
    VarMap& environment;
    VarMap& collectionVars;
    VarMap& globals;
    std::string source;
    std::vector<std::string> logs;
    std::vector<TestResult> tests;
    std::optional<std::string> scriptError;
    PreparedRequest prepared;
    HttpResult result;
    bool recorded = false;
    VarMap vault;  // the effective vault as last read by scope()

    // A scope over the shared maps and the vault as it is now; valid until the next call.
    VariableScope scope(AppState& app) {
        vault = app.vaultEfectivo();
        return VariableScope(globals, collectionVars, environment, vault);
    }
};

namespace {

// Reads a whole number and accepts nothing after it: " 3600 " gives 3600, while "3600s" uses 4 of
// its 5 characters and gives none. Empty text and numbers out of range also give none.
std::optional<std::int64_t> readInt(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    try {
        size_t used = 0;
        const long long v = std::stoll(t, &used);
        if (used != t.size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The execution, with references that expand too far (in scripts' view of the request, the
// authorisation, the send or the asserts) turned into a failed exchange.
QCoro::Task<ExecResult> failedOnExpansion(QCoro::Task<ExecResult> execution, std::string method, std::string url) {
    std::optional<std::string> failure;
    ExecResult out;
    try {
        out = co_await std::move(execution);
    } catch (const VariableExpansionError& e) {
        failure = e.what();
    }
    if (failure) {
        // Starts from an empty result, so nothing half-built by the interrupted run gets through.
        // The URL is reported as it was written, because expanding it may be the very thing that
        // failed.
        out = ExecResult{};
        out.result = HttpResult::failure(*failure, 0);
        out.prepared.method = std::move(method);
        out.prepared.url = std::move(url);
        out.logs.push_back("✗ " + *failure);
    }
    co_return out;
}

}  // namespace

ExecEngine::ExecEngine(AppState& app) : app_(app) {}

ExecEngine::~ExecEngine() = default;

// Decides once, at the start, whether the execution follows live records or its own copies. The
// references passed in are not kept, so the caller's objects may go away as soon as this returns.
std::shared_ptr<ExecEngine::ExecTarget> ExecEngine::makeTarget(const Collection& collection, const Item& item) {
    auto t = std::make_shared<ExecTarget>();
    t->collectionId = collection.id;
    t->itemId = item.id;
    t->itemName = item.name;
    Collection* live = app_.collectionById(collection.id);
    if (!live) {
        t->ownCollection = std::make_unique<Collection>(collection);
        live = t->ownCollection.get();
    }
    if (!live->findRequest(item.id)) t->ownItem = std::make_unique<Item>(item);
    return t;
}

// Looks the collection up again on each call and gives null if it has left the state. The pointer
// must not be kept across a co_await, since a reload during the wait can replace the tree.
Collection* ExecEngine::targetCollection(ExecTarget& target) {
    return target.ownCollection ? target.ownCollection.get() : app_.collectionById(target.collectionId);
}

// An owned item wins over the tree. Otherwise the result is null when either the collection or the
// request is gone, and callers have to handle that.
const Item* ExecEngine::targetItem(ExecTarget& target) {
    if (target.ownItem) return target.ownItem.get();
    Collection* c = targetCollection(target);
    return c ? c->findRequest(target.itemId) : nullptr;
}

QCoro::Task<ExecResult> ExecEngine::execute(const Collection& collection, const Item& item, RequestData request,
                                           VarMap& environment, VarMap& collectionVars, VarMap& globals,
                                           ExecOptions options) {
    // Not a coroutine itself: the collection and item are read here, before anything suspends.
    std::string method = request.method;
    std::string url = request.url;
    return failedOnExpansion(executeTarget(makeTarget(collection, item), std::move(request), environment,
                                           collectionVars, globals, std::move(options)),
                             std::move(method), std::move(url));
}

// Gives the request that the collection names for signing in again, or null when the id is unset,
// empty or not found. The pointer leads into the tree or into the given collection, so it lasts no
// longer than they do.
const Item* ExecEngine::authProviderOf(const Collection& collection) {
    if (!collection.authProvider || collection.authProvider->empty()) return nullptr;
    if (auto found = app_.findRequest(collection.id, *collection.authProvider)) return found->item;
    // A collection outside the state (a caller's copy) is searched directly.
    return collection.findRequest(*collection.authProvider);
}

// Builds the request as a script sees it, with variables expanded from the current maps. Disabled
// and nameless headers are left out, and when two names expand to the same text the later value
// wins. Only a raw body is shown; other modes give an empty string. A failing expansion leaves
// through execute(), which makes it a failed exchange.
Json ExecEngine::requestCtx(ExecContext& ctx) {
    const VariableScope scope = ctx.scope(app_);
    Json headers = Json::object();
    for (const KeyValue& h : ctx.request.headers) {
        if (h.disabled || h.key.empty()) continue;
        headers[resolveVars(h.key, scope)] = resolveVars(h.value, scope);
    }
    return Json{{"name", ctx.target->itemName},
                {"method", ctx.request.method},
                {"url", resolveVars(ctx.request.url, scope)},
                {"headers", std::move(headers)},
                {"body", ctx.request.body.mode == "raw" ? resolveVars(ctx.request.body.raw, scope) : std::string()}};
}

// Carries one script's effects into the shared maps, the stored script variables and the workspace
// files, then into the logs and tests. Sets come before unsets, so an environment name in both
// lists ends up erased. Environment changes go no further than the caller's map here, whereas
// collection variables and globals are also persisted.
void ExecEngine::applyRun(ExecContext& ctx, const ScriptRun& run) {
    for (const auto& [k, v] : run.envSet) ctx.environment[k] = v;
    for (const auto& name : run.envUnset) ctx.environment.erase(name);
    for (const auto& [k, v] : run.globSet) ctx.globals[k] = v;
    for (const auto& [k, v] : run.varSet) ctx.collectionVars[k] = v;
    if (!run.varSet.empty()) {
        // Indexing creates the entry when it is absent, so this stays under the check for an
        // actual write; otherwise scripts that set nothing would leave empty entries behind.
        TextMap& held = app_.scriptColVars_[ctx.target->collectionId];
        for (const auto& [k, v] : run.varSet) held[k] = v;
    }
    for (const auto& [k, v] : run.globSet) app_.scriptGlobals_[k] = v;
    // Runs after both stored maps are updated, so one call covers a script that set collection
    // variables and globals together.
    if (!run.varSet.empty() || !run.globSet.empty()) app_._persistScriptVars();

    // The names become visible to everyone in the workspace; the values stay with this user.
    if (!run.varSet.empty()) {
        if (Collection* c = targetCollection(*ctx.target)) {
            // New rows are only appended, so cutting the vector back to this size undoes exactly
            // the additions. With 4 rows and 2 new names, a refused save goes from 6 back to 4.
            const size_t rowsBefore = c->variables.size();
            bool added = false;
            for (const auto& [k, v] : run.varSet) {
                const bool known = std::any_of(c->variables.begin(), c->variables.end(),
                                               [&k = k](const KeyValue& row) { return row.key == k; });
                if (known) continue;
                KeyValue row;
                // Only the key is filled in. The value stays out of the row, and so out of the
                // collection that is saved.
                row.key = k;
                c->variables.push_back(std::move(row));
                added = true;
            }
            // A refused write leaves the rows as they were; the values still live in the
            // script variables, and the log says why the names are missing from the file.
            if (added && !ctx.target->ownCollection) {
                if (Status st = app_.saveCollection(*c); !st) {
                    c->variables.resize(rowsBefore);
                    ctx.logs.push_back("✗ " + st.error());
                }
            }
        }
    }
    if (!run.globSet.empty()) {
        // Works on a copy that is handed to saveGlobals, so unlike the collection rows above there
        // is nothing to roll back here when the save is refused. New names get an empty value.
        std::vector<EnvVar> list = app_.envState().globals;
        bool added = false;
        for (const auto& [k, v] : run.globSet) {
            const bool known = std::any_of(list.begin(), list.end(), [&k = k](const EnvVar& g) { return g.key == k; });
            if (known) continue;
            list.push_back(EnvVar{k, "", true, false});
            added = true;
        }
        if (added) {
            if (Status st = app_.saveGlobals(std::move(list)); !st) ctx.logs.push_back("✗ " + st.error());
        }
    }

    ctx.logs.insert(ctx.logs.end(), run.outcome.logs.begin(), run.outcome.logs.end());
    ctx.tests.insert(ctx.tests.end(), run.outcome.tests.begin(), run.outcome.tests.end());
    if (run.outcome.error) {
        // A script error does not stop the execution: later scripts and the send still run. If
        // several scripts fail, the last error is the one reported, while the log keeps a line for
        // each.
        ctx.scriptError = run.outcome.error;
        ctx.logs.push_back("✗ Script: " + *run.outcome.error);
    }
}

// Runs the scripts strictly one after another, applying each result before the next context is
// built. If a collection script sets a variable used in the URL, the request's own script already
// sees the URL with the new value.
QCoro::Task<void> ExecEngine::runScripts(ExecContext& ctx, std::vector<std::string> scripts,
                                       std::optional<Json> response) {
    for (const std::string& script : scripts) {
        if (isBlank(script)) continue;
        ScriptContext sc;
        // The script works on copies of the maps. Its changes come back in the ScriptRun and reach
        // the shared maps through applyRun alone.
        sc.environment = ctx.environment;
        sc.collectionVariables = ctx.collectionVars;
        sc.globals = ctx.globals;
        sc.request = requestCtx(ctx);
        sc.response = response;
        const ScriptRun run = co_await ScriptRuntime::instance().run(script, std::move(sc));
        applyRun(ctx, run);
    }
}

// Renews the token inside the given auth, which is the caller's copy and not the record in the
// tree. It does nothing for other auth types, or when the token URL or client id expands to
// nothing. A failed renewal only adds a log line: the auth keeps its old token and the send goes
// on with it.
QCoro::Task<void> ExecEngine::maybeRefreshOAuth2(Auth& auth, const VariableScope& scope,
                                                std::vector<std::string>& logs) {
    if (auth.type != "oauth2") co_return;
    auto resolved = [&](const char* name) { return resolveVars(auth.param(name), scope); };
    const std::string tokenUrl = resolved("accessTokenUrl");
    const std::string clientId = resolved("clientId");
    if (tokenUrl.empty() || clientId.empty()) co_return;

    // Milliseconds become seconds, the unit in which tokenFetchedAt and expiresIn are compared
    // below.
    const std::int64_t now = Clock::instance().nowMs() / 1000;
    const auto fetchedAt = readInt(auth.param("tokenFetchedAt"));
    const auto lifetime = readInt(auth.param("expiresIn"));
    // A token fetched at 1000 with a lifetime of 3600 expires at 4600 and is due
    // kRenewAheadSeconds before that. If either number is missing or unreadable, the age is
    // unknown, and a token is fetched only when there is none; one entered by hand is thus left
    // alone.
    const bool due = fetchedAt && lifetime ? now >= *fetchedAt + *lifetime - AppState::kRenewAheadSeconds
                                           : auth.param("accessToken").empty();
    if (!due) co_return;

    OAuth2TokenRequest req;
    req.tokenUrl = tokenUrl;
    req.clientId = clientId;
    req.clientSecret = resolved("clientSecret");
    // The default applies only when the parameter is absent; one that is present but empty is
    // passed on as it is.
    req.grantType = auth.hasParam("grant_type") ? auth.param("grant_type") : std::string("client_credentials");
    req.username = resolved("username");
    req.password = resolved("password");
    req.scope = resolved("scope");
    const std::string clientAuth = auth.hasParam("client_authentication") ? auth.param("client_authentication")
                                                                          : std::string("header");
    req.basicAuth = clientAuth == "header";
    const OAuthTokenResult token = co_await fetchOAuth2Token(std::move(req));

    if (token.ok()) {
        auth.setParam("accessToken", *token.accessToken);
        // Uses the time taken before the token request, so the waiting time counts against the
        // token's life and renewal comes slightly early, not late.
        auth.setParam("tokenFetchedAt", std::to_string(now));
        if (token.expiresIn) auth.setParam("expiresIn", std::to_string(*token.expiresIn));
        // A prefix that is already set wins over the token type in the reply.
        if (auth.param("headerPrefix").empty()) auth.setParam("headerPrefix", token.tokenType);
        std::string line = str()->pick("OAuth2 token refreshed automatically", "Token OAuth2 renovado automáticamente");
        if (token.expiresIn) {
            line += str()->pick(" (valid for ", " (vigente ") + std::to_string(*token.expiresIn) + "s)";
        }
        logs.push_back(std::move(line));
    } else {
        logs.push_back(std::string(str()->pick("Couldn't refresh the OAuth2 token: ", "No se pudo renovar el token OAuth2: ")) +
                       token.error.value_or(""));
    }
}

// Closes an execution by moving the context's contents into the result. The console entry has to
// come first because it reads the same fields, and the context is spent afterwards.
ExecResult ExecEngine::finish(ExecContext& ctx) {
    recordConsole(ctx);
    ExecResult out;
    out.result = std::move(ctx.result);
    out.prepared = std::move(ctx.prepared);
    out.tests = std::move(ctx.tests);
    out.logs = std::move(ctx.logs);
    out.scriptError = std::move(ctx.scriptError);
    return out;
}

// Adds the execution to the console at most once: the flag turns a second call for the same
// context into a no-op. It must run while the prepared request, result and logs are still in
// place.
void ExecEngine::recordConsole(ExecContext& ctx) {
    if (ctx.recorded) return;
    ctx.recorded = true;
    ConsoleEntryInput in;
    in.collectionId = ctx.target->collectionId;
    in.itemId = ctx.target->itemId;
    in.method = ctx.prepared.method;
    in.url = ctx.prepared.url;
    in.status = ctx.result.statusCode;
    in.error = ctx.result.error;
    in.durationMs = ctx.result.elapsedMs;
    in.requestHeaders = ctx.prepared.headers;
    in.requestBody = ctx.prepared.bodyPreview;
    in.responseHeaders = ctx.result.headers;
    // Images and binary bodies are shown as a summary such as "(image/png · 2048 bytes)", which
    // keeps their raw content out of the console.
    if (ctx.result.isImage() || ctx.result.isBinary()) {
        in.responseBody = "(" + ctx.result.contentType().value_or(str()->pick("binary", "binario")) + " · " +
                          std::to_string(ctx.result.bodyBytes().size()) + " bytes)";
    } else {
        in.responseBody = ctx.result.bodyText;
    }
    in.logLines = ctx.logs;
    in.source = ctx.source;
    AppConsole::instance().add(std::move(in));
}

// Carries an execution through the numbered steps below. Collection and item pointers are looked
// up again after waits, because only the target's ids survive a reload. It calls itself for the
// auth provider and for the repeat after a 401, both with retryOn401 off, so the nesting goes one
// level deep. Expansion errors are left to the wrapper in execute().
QCoro::Task<ExecResult> ExecEngine::executeTarget(std::shared_ptr<ExecTarget> target, RequestData request,
                                                VarMap& environment, VarMap& collectionVars, VarMap& globals,
                                                ExecOptions options) {
    // 1. External secrets: an unresolvable one stops the send before anything is written.
    const std::optional<std::string> blocked =
        co_await prefetchSecretosExternos(request, environment, collectionVars, globals, options.cancel);
    if (blocked) {
        ExecResult out;
        out.result = HttpResult::failure(*blocked, 0);
        out.prepared.method = request.method;
        out.prepared.url = request.url;
        co_return out;
    }
    // 2. gRPC and MCP have branches of their own, and run no scripts: a hold is decided first.
    // Named results rather than `co_return co_await`: g++ 12 may destroy that temporary twice.
    if ((request.grpc || request.mcp) && options.holdBeforeSend) {
        // The vault is held in a local that outlives the scope built on it. No ExecContext exists
        // yet at this point, so its scope() cannot be used.
        const VarMap vault = app_.vaultEfectivo();
        const VariableScope scope(globals, collectionVars, environment, vault);
        // A returned text is the reason for holding the request back; none lets it through. The
        // reason is copied into the failure before it is moved into heldBack.
        if (std::optional<std::string> held = options.holdBeforeSend(request, scope)) {
            ExecResult out;
            out.result = HttpResult::failure(*held, 0);
            out.prepared.method = request.method;
            out.prepared.url = request.url;
            out.heldBack = std::move(held);
            co_return out;
        }
    }
    if (request.grpc) {
        ExecResult branch = co_await executeGrpc(request, environment, collectionVars, globals);
        co_return branch;
    }
    if (request.mcp) {
        ExecResult branch = co_await executeMcp(request, environment, collectionVars, globals, options.localGrant);
        co_return branch;
    }

    // Fills the leading fields in their declaration order, so reordering ExecContext changes what
    // lands where. The request is copied: the context's copy serves the scripts' view, while the
    // steps below use the parameter.
    ExecContext ctx{target, request, environment, collectionVars, globals, options.source};

    // 3. The scripts of the collection and the folders, read once, outermost first.
    // A node may carry further enabled events of a kind after the one its editor shows: they
    // run after it, in their order.
    std::vector<std::string> preScripts;
    std::vector<std::string> testScripts;
    // Sorts one node's scripts into the two lists. The order of the calls is the order of running,
    // for test scripts as well: collection, outer folder, inner folder, request.
    const auto add = [&](const std::string& pre, const std::string& test, const Json& events) {
        for (std::string& s : scriptsToRun(pre, events, "prerequest")) preScripts.push_back(std::move(s));
        for (std::string& s : scriptsToRun(test, events, "test")) testScripts.push_back(std::move(s));
    };
    if (Collection* c = targetCollection(*target)) {
        add(c->preRequest, c->test, c->events);
        if (const Item* item = targetItem(*target)) {
            for (const Item* folder : WorkspaceState::ancestorFolders(*c, *item))
                add(folder->preRequest, folder->test, folder->events);
        }
    }
    // The request's own scripts come from the request passed in, not from the saved item, so edits
    // that were not saved yet are the ones that run.
    add(request.preRequest, request.test, request.events);

    // 4. Pre-request scripts; then the caller's hold, which sees what they set.
    co_await runScripts(ctx, std::move(preScripts), std::nullopt);
    if (options.holdBeforeSend) {
        std::optional<std::string> held = options.holdBeforeSend(request, ctx.scope(app_));
        if (held) {
            ctx.prepared.method = request.method;
            // The tolerant form is used because resolveVars would throw on a URL that cannot be
            // expanded, and the reason for the hold would be lost. The URL as written is shown
            // instead.
            ctx.prepared.url = tryResolveVars(request.url, ctx.scope(app_)).valueOr(request.url);
            ctx.result = HttpResult::failure(*held, 0);
            ctx.logs.push_back("✗ " + *held);
            ExecResult out = finish(ctx);
            // The reason is a separate local, so it can still be moved after finish() has emptied
            // the context.
            out.heldBack = std::move(held);
            co_return out;
        }
    }

    // 5-6. The effective authorisation, renewed when its token is about to expire. The renewal
    // runs on a copy; afterwards its parameters are written into the record of the tree (looked
    // up again: the tree may have been replaced while the token request ran).
    Auth auth;
    // Starting value for the cases where no authorisation is found below.
    auth.type = "noauth";
    {
        Collection* c = targetCollection(*target);
        const Item* item = targetItem(*target);
        // When both records are found, the authorisation comes from them and request.auth is not
        // consulted. It counts only when one of them is gone, and "inherit" then has nothing to
        // inherit from, so the request goes out without authorisation.
        if (c && item) {
            if (const Auth* record = effectiveAuthRecord(*c, *item)) auth = *record;
        } else if (request.auth.type != "inherit") {
            auth = request.auth;
        }
    }
    // Kept to tell whether the renewal changed anything, and which parameters.
    const Auth before = auth;
    {
        // Stays valid during the wait because no other scope() call on this context happens until
        // the block ends; such a call would replace the vault it reads.
        const VariableScope scope = ctx.scope(app_);
        co_await maybeRefreshOAuth2(auth, scope, ctx.logs);
    }
    if (auth != before) {
        Collection* c = targetCollection(*target);
        const Item* item = targetItem(*target);
        // Without a record to write to, the renewed token still serves this send through the local
        // auth.
        if (Auth* record = c && item ? effectiveAuthRecord(*c, *item) : nullptr) {
            // Copies only the renewal parameters that changed, so edits made to the record's other
            // parameters while the token request ran are kept.
            for (const char* name : kRenewalParams)
                if (auth.param(name) != before.param(name)) record->setParam(name, auth.param(name));
        }
    }

    // 7-8. Form files, then the prepared request. A run an agent started reads only the files
    // the user was shown.
    std::optional<std::string> ungranted;
    if (options.localGrant) {
        // Remembers the first path outside the grant. The check comes before the files are loaded,
        // so an ungranted run stops without reading even the granted ones.
        for (const std::string& path : request.formFilesRead())
            if (!ungranted && !options.localGrant->files.contains(path)) ungranted = path;
    }
    bool prepared = false;
    if (ungranted) {
        ctx.prepared.method = request.method;
        ctx.prepared.url = tryResolveVars(request.url, ctx.scope(app_)).valueOr(request.url);
        ctx.result = HttpResult::failure(
            str()->pick("Not sent: the run the user approved does not include the local file \"" + *ungranted + "\".",
                        "No se envió: lo que el usuario aprobó no incluye el archivo local \"" + *ungranted + "\"."),
            0);
    } else {
        // The file contents are awaited here and handed to prepare() ready-made. The scope is
        // taken only after this wait, so it holds the vault as it is then.
        const HttpService::FileBytes fileBytes = co_await HttpService::preloadFormFiles(request);
        try {
            ctx.prepared = HttpService::prepare(request, ctx.scope(app_), auth, fileBytes);
            prepared = true;
        } catch (const HttpClientError& e) {
            // A request that cannot be put on the wire is a failed exchange, not a crash.
            ctx.prepared.method = request.method;
            ctx.prepared.url = tryResolveVars(request.url, ctx.scope(app_)).valueOr(request.url);
            ctx.result = HttpResult::failure(e.what(), 0);
        }
    }
    // Also written when nothing will be sent, so the log names the request that the failure below
    // belongs to.
    ctx.logs.push_back("→ " + ctx.prepared.method + " " + ctx.prepared.url);

    // 9. The exchange.
    if (prepared) {
        ctx.result = co_await HttpService::send(ctx.prepared, options.cancel, options.onProgress, options.onTextChunk);
    }
    // An HTTP status is not an error here: a 404 takes the second branch and logs its code,
    // phrase, time and size. Only the first line of an error is logged, which keeps the entry to
    // one line.
    if (ctx.result.error) {
        ctx.logs.push_back("✗ " + firstLine(*ctx.result.error) + " · " + std::to_string(ctx.result.elapsedMs) + " ms");
    } else {
        ctx.logs.push_back("← " + std::to_string(ctx.result.statusCode) + " " + ctx.result.reasonPhrase + " · " +
                           std::to_string(ctx.result.elapsedMs) + " ms · " +
                           std::to_string(ctx.result.bodyBytes().size()) + " bytes");
    }

    // 10. A 401 runs the collection's auth-provider request once, then the request again.
    if (options.retryOn401 && ctx.result.statusCode == 401) {
        const Item* provider = nullptr;
        if (Collection* c = targetCollection(*target)) provider = authProviderOf(*c);
        // A provider that is the current request is skipped, since running it again would only
        // repeat the same 401. A record without a request of its own cannot be sent and is skipped
        // too.
        if (provider && provider->id != target->itemId && provider->request) {
            ctx.logs.push_back(std::string(str()->pick("↻ 401 → re-authenticating with ", "↻ 401 → re-autenticando con ")) + "\"" +
                               provider->name + "\"…");
            // Built afresh instead of copied, so the caller's progress, text and hold callbacks do
            // not fire for the sign-in request. Cancellation, source and file grant still apply to
            // it.
            ExecOptions providerOptions;
            providerOptions.cancel = options.cancel;
            providerOptions.retryOn401 = false;
            providerOptions.source = options.source;
            providerOptions.localGrant = options.localGrant;
            Collection* c = targetCollection(*target);
            // The target and the copy of the provider's request are made before the wait. The
            // provider pointer is not used after it, because the tree may have been replaced by
            // then.
            auto providerTarget = makeTarget(*c, *provider);
            const ExecResult byProvider =
                co_await executeTarget(providerTarget, *provider->request, environment, collectionVars, globals,
                                       providerOptions);
            // Any status from 300 up counts as a failed sign-in, redirects included. On success,
            // whatever the provider's scripts stored is in the shared maps, where the repeat picks
            // it up.
            if (!byProvider.result.error && byProvider.result.statusCode < 300) {
                // A full copy this time: the repeat runs the whole sequence again, including
                // pre-request scripts and the caller's hold, and reports to the same callbacks.
                ExecOptions again = options;
                again.retryOn401 = false;
                ExecResult repeated =
                    co_await executeTarget(target, request, environment, collectionVars, globals, std::move(again));
                // Gives the first attempt an entry of its own next to the one the repeat made. It
                // has to precede the move of the logs below.
                recordConsole(ctx);
                ExecResult out;
                out.result = std::move(repeated.result);
                out.prepared = std::move(repeated.prepared);
                out.tests = std::move(repeated.tests);
                out.logs = std::move(ctx.logs);
                // The first attempt's lines, with the 401 and the sign-in notice, stay ahead of
                // the repeat's. Result and tests come from the repeat alone, and the first
                // attempt's script error is used only if the repeat had none.
                out.logs.insert(out.logs.end(), repeated.logs.begin(), repeated.logs.end());
                out.scriptError = repeated.scriptError ? repeated.scriptError : ctx.scriptError;
                out.heldBack = std::move(repeated.heldBack);
                co_return out;
            }
            // From here the original 401 goes on to the assertions and test scripts like any other
            // response.
            ctx.logs.push_back(std::string(str()->pick("✗ the auth provider responded ", "✗ el proveedor de auth respondió ")) +
                               std::to_string(byProvider.result.statusCode) +
                               str()->pick(": keeping the 401", ": se conserva el 401"));
        }
    }

    // 11. Assertions and test scripts, only on a completed exchange.
    if (!ctx.result.error) {
        if (!request.asserts.empty()) {
            // The values are expanded in a copy, so the request keeps its rules as written.
            std::vector<AssertRule> rules = request.asserts;
            const VariableScope scope = ctx.scope(app_);
            for (AssertRule& rule : rules) rule.value = resolveVars(rule.value, scope);
            const auto results = evaluateAsserts(rules, ctx.result);
            ctx.tests.insert(ctx.tests.end(), results.begin(), results.end());
        }
        // With only blank scripts, neither the response object nor the notice about a skipped body
        // is produced.
        const bool anyTest = std::any_of(testScripts.begin(), testScripts.end(),
                                         [](const std::string& s) { return !isBlank(s); });
        if (anyTest) {
            // A body of exactly the limit is still passed on. The limit counts UTF-16 units while
            // the notice gives bytes, and the two can differ: "é" is one unit but two bytes in
            // UTF-8.
            const bool withheld = utf16Length(ctx.result.bodyText) > AppState::kScriptBodyLimit;
            if (withheld) {
                const std::string size = std::to_string(ctx.result.bodyBytes().size());
                ctx.logs.push_back(str()->pick("vx.response.body skipped: the response (" + size +
                                                   " bytes) exceeds the 10 MB limit for scripts",
                                               "vx.response.body omitido: la respuesta (" + size +
                                                   " bytes) supera el límite de 10 MB para scripts"));
            }
            Json headers = Json::object();
            for (const auto& [name, value] : ctx.result.headers) headers[name] = value;
            // A withheld body becomes an empty string, but the size stays the real one and the
            // test scripts still run.
            const Json response{{"code", ctx.result.statusCode},
                                {"status", ctx.result.reasonPhrase},
                                {"responseTime", ctx.result.elapsedMs},
                                {"size", ctx.result.bodyBytes().size()},
                                {"body", withheld ? std::string() : ctx.result.bodyText},
                                {"headers", std::move(headers)}};
            co_await runScripts(ctx, std::move(testScripts), response);
        }
    }

    // 12-13. One console entry, then the result.
    co_return finish(ctx);
}

}  // namespace tolvex
