// Collection runs: every request of a collection or folder, once per iteration, through the one
// execution routine with one set of variable maps for the whole run.
#include <algorithm>
#include <exception>

#include "core/clock_wait.h"
#include "core/log.h"
#include "core/spawn.h"
#include "l10n/strings.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// The result of a request that gave no execution: what its stored request says, with the error.
RunResult runResultWithoutExecution(std::string name, const Item& item, const std::string& collectionId,
                                    std::string error) {
    RunResult r;
    r.name = std::move(name);
    if (item.request) {
        r.method = item.request->method;
        r.url = item.request->url;
    }
    r.error = std::move(error);
    r.collectionId = collectionId;
    r.itemId = item.id;
    return r;
}

}  // namespace

std::string execThrownText(const std::exception_ptr& error) {
    constexpr const char* kHttpExceptionPrefix = "HttpException: ";
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const std::string& s) {
        text = s;
    } catch (const char* s) {
        text = s ? s : "";
    } catch (...) {
        text = errorText(error);
    }
    if (const size_t at = text.find(kHttpExceptionPrefix); at != std::string::npos)
        text.erase(at, std::char_traits<char>::length(kHttpExceptionPrefix));
    return text;
}

QCoro::Task<std::vector<RunResult>> AppState::runCollection(const Collection& collection, RunOptions options) {
    // Everything read from the arguments is read now: the caller's references need not outlive
    // the first suspension, and a reload during the run replaces the tree. Requests are copied
    // so that one removed meanwhile still has a name and a stored request to report.
    const std::string collectionId = collection.id;
    std::vector<Item> requests;
    const auto take = [&requests](const Item& node) {
        if (!node.isFolder()) requests.push_back(node);
    };
    if (options.folder) options.folder->forEachItem(take);
    else collection.forEachItem(take);
    options.folder = nullptr;

    // The environment of the start is the one the run writes back to (see RunVarMaps).
    RunVarMaps vars = _runVarMaps(collection);
    VarMap& environment = vars.environment;
    VarMap& collectionVars = vars.collectionVars;
    VarMap& globals = vars.globals;

    const int iterations = std::clamp(options.iterations, 1, kMaxRunIterations);
    const int total = iterations * static_cast<int>(requests.size());
    const std::shared_ptr<CancelSignal> cancel = options.cancel;
    const auto cancelled = [&cancel] { return cancel && cancel->cancelled; };

    std::vector<RunResult> results;
    results.reserve(static_cast<size_t>(total));
    for (int n = 1; n <= iterations && !cancelled(); ++n) {
        for (const Item& gathered : requests) {
            if (cancelled()) break;
            if (options.delayMs > 0 && !results.empty()) {
                ClockWait wait(options.delayMs);
                co_await wait;
            }
            std::string name = iterations == 1 ? gathered.name : gathered.name + " · it. " + std::to_string(n);
            // The live request when it is still there; otherwise the copy stands in.
            Collection* live = collectionById(collectionId);
            const Item* item = live ? live->findRequest(gathered.id) : nullptr;
            if (options.onItemStart) options.onItemStart(item ? *item : gathered);

            std::optional<RunResult> result;
            if (!item || !item->request) {
                result = runResultWithoutExecution(
                    std::move(name), gathered, collectionId,
                    str()->pick("the request is no longer in its collection", "la request ya no está en su colección"));
            } else {
                ExecOptions exec;
                exec.cancel = cancel;
                exec.source = "runner";
                exec.localGrant = options.localGrant;
                std::exception_ptr thrown;
                std::optional<ExecResult> done;
                try {
                    done = co_await _execute(*live, *item, *item->request, environment, collectionVars, globals,
                                             std::move(exec));
                } catch (const OwnerGone&) {
                    throw;
                } catch (...) {
                    thrown = std::current_exception();
                }
                if (thrown) {
                    result = runResultWithoutExecution(std::move(name), gathered, collectionId, execThrownText(thrown));
                } else {
                    if (cancelled()) break;
                    RunResult r;
                    r.name = std::move(name);
                    r.method = done->prepared.method;
                    r.url = done->prepared.url;
                    r.status = done->result.statusCode;
                    r.ms = done->result.elapsedMs;
                    r.tests = std::move(done->tests);
                    r.error = done->result.error ? done->result.error : done->scriptError;
                    r.collectionId = collectionId;
                    r.itemId = gathered.id;
                    result = std::move(r);
                }
            }
            results.push_back(std::move(*result));
            if (options.onResult) options.onResult(results.back());
            if (options.onProgress) options.onProgress(static_cast<int>(results.size()), total);
        }
    }

    if (vars.environmentId) {
        if (Status st = _persistEnvChangesTo(*vars.environmentId, environment, vars.baseline); !st) {
            qCWarning(lcStorage, "run variables not saved: %s", st.error().c_str());
            announce(str()->pick("The run's environment changes were not saved: ",
                                 "Los cambios de entorno de la corrida no se guardaron: ") +
                     st.error());
        }
    }
    notifyListeners();
    co_return results;
}

}  // namespace tolvex
