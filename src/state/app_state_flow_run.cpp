// Running a flow in the application: starting variables, subflows flattened, every request step
// sent through the one execution routine, expressions on the script runtime, and the captured
// values written back once the run is over.
#include <algorithm>
#include <exception>

#include <QRegularExpression>

#include "core/input_limits.h"
#include "core/log.h"
#include "core/secrets_detect.h"
#include "core/spawn.h"
#include "core/text_util.h"
#include "core/worker_pool.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "services/console.h"
#include "services/flow/flow_engine.h"
#include "services/flow/flow_subflows.h"
#include "services/scripts/script_runtime.h"
#include "services/var_expansion.h"
#include "services/variables.h"
#include "state/app_state.h"
#include "state/flow_run_state.h"

namespace tolvex {

namespace {

// The first variable of that exact name gets the value (and the secret mark, which is never
// taken away; the enabled flag stays); a new name is appended enabled.
void flowSetVarEn(std::vector<EnvVar>& variables, const std::string& name, const std::string& value, bool secret) {
    auto it = std::find_if(variables.begin(), variables.end(), [&](const EnvVar& v) { return v.key == name; });
    if (it == variables.end()) {
        variables.push_back(EnvVar{name, value, true, secret});
        return;
    }
    it->value = value;
    if (secret) it->secret = true;
}

Json flowVarsJson(const FlowVars& vars) {
    Json out = Json::object();
    for (const auto& [k, v] : vars) out[k] = v;
    return out;
}

}  // namespace

std::vector<std::string> AppState::_varsSinResolverEn(const RequestData& r, const VariableScope& scope) {
    std::string text = r.url;
    for (const KeyValue& h : r.headers) {
        if (!h.disabled) text += " " + h.key + " " + h.value;
    }
    for (const auto& param : r.auth.params) text += " " + param.second;
    if (!r.body.raw.empty()) text += " " + r.body.raw;
    std::string resolved;
    try {
        resolved = resolveVars(text, scope);
    } catch (const VariableExpansionError&) {
        // The execution reports an expansion that grows without end with its own error.
        return {};
    }
    std::vector<std::string> names;
    auto matches = varPattern().globalMatch(QString::fromStdString(resolved));
    while (matches.hasNext()) {
        const std::string name = matches.next().captured(1).toStdString();
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::string AppState::_pistaDeVariable(const std::string& name, const VarMap& variables, const VarMap& globals) {
    std::vector<std::string> candidates;
    for (const auto& entry : globals) candidates.push_back(entry.first);
    for (const auto& entry : variables) {
        if (!globals.count(entry.first)) candidates.push_back(entry.first);
    }
    const std::string lower = toLowerUnicode(name);
    for (const std::string& candidate : candidates) {
        if (candidate != name && toLowerUnicode(candidate) == lower)
            return "¿Querías decir {{" + candidate + "}}? (las mayúsculas cuentan)";
    }
    return "Revisa la captura del paso anterior o el ambiente activo.";
}

QCoro::Task<FlowSendResult> AppState::_enviarPasoDeFlujo(FlowStep step, FlowVars view, const VarMap& envValues,
                                                          const VarMap& globals, std::shared_ptr<CancelSignal> cancel,
                                                          std::shared_ptr<const LocalGrant> grant) {
    const auto found = _findItem(step.collectionId, step.requestId);
    if (!found || !found->item->request) {
        co_return FlowSendResult{
            "el paso \"" + step.name + "\" apunta a una request que ya no existe en esta colección", std::nullopt,
            std::nullopt};
    }
    VarMap variables = envValues;
    for (auto& [k, v] : view) variables[k] = v;
    VarMap runGlobals = globals;
    VarMap collectionVars = _collectionVars(*found->collection);
    ExecOptions exec;
    exec.cancel = std::move(cancel);
    exec.source = "flow";
    exec.localGrant = std::move(grant);
    // Undefined references are looked for once the request's own pre-request scripts have run,
    // so a request that signs or stamps itself is sent exactly when the runner would send it.
    exec.holdBeforeSend = [this](const RequestData& request,
                                 const VariableScope& scope) -> std::optional<std::string> {
        const std::vector<std::string> missing = _varsSinResolverEn(request, scope);
        if (missing.empty()) return std::nullopt;
        std::string names;
        for (const std::string& n : missing) names += (names.empty() ? "{{" : ", {{") + n + "}}";
        return "no se envió: " + names + " sin definir. " +
               _pistaDeVariable(missing.front(), scope.environment(), scope.globals());
    };
    std::exception_ptr thrown;
    std::optional<ExecResult> done;
    try {
        done = co_await _execute(*found->collection, *found->item, *found->item->request, variables, collectionVars,
                                 runGlobals, std::move(exec));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) co_return FlowSendResult{execThrownText(thrown), std::nullopt, std::nullopt};
    if (done->heldBack) co_return FlowSendResult{std::move(done->heldBack), std::nullopt, std::nullopt};
    co_return FlowSendResult{std::nullopt, std::move(done->result), std::move(done->tests)};
}

QCoro::Task<Result<FlowRun>> AppState::runFlow(Flow flow, FlowVars params, RunFlowOptions options) {
    // The environment of the run is fixed now: captures go back into it whatever is selected
    // when the run ends, so switching environments meanwhile cannot carry one environment's
    // values into another.
    std::optional<Environment> environment = options.environment;
    if (!environment) {
        if (const Environment* selected = selectedEnv()) environment = *selected;
    }
    VarMap envValues = environment ? environment->asVarMap() : VarMap{};
    for (const auto& [k, v] : params) envValues[k] = v;
    const VarMap globals = _globalsMap();

    const FlowLookup findFlow = [this](const std::string& id) -> const Flow* {
        const auto& list = flows();
        auto it = std::find_if(list.begin(), list.end(), [&](const Flow& f) { return f.id == id; });
        return it == list.end() ? nullptr : &*it;
    };
    // Every call copies the called flow: many calls of a large flow would not fit in memory.
    if (const std::size_t steps = pasosAplanados(flow, findFlow); steps > kMaxFlattenedFlowSteps)
        co_return Error{flowRunTooLargeText(steps)};
    const FlowAplanado flat = aplanarSubflujos(flow, findFlow);
    if (!flat.avisos.empty()) co_return Error{flowSubAvisoTexto(flat.avisos.front())};

    FlowVars start(globals.begin(), globals.end());
    for (const auto& [k, v] : envValues) start[k] = v;

    const std::shared_ptr<CancelSignal> cancel = options.cancel;
    FlowRunOptions run;
    run.vars = std::move(start);
    run.cancelado = [cancel] { return cancel && cancel->cancelled; };
    run.cancelSignal = cancel;
    run.capturadoPorInicial = std::move(options.capturadoPorInicial);
    run.desde = std::move(options.desde);
    run.onPaso = std::move(options.onPaso);
    run.enviar = [this, &envValues, &globals, cancel, grant = options.localGrant](
                     const FlowStep& step, FlowVars view) -> QCoro::Task<FlowSendResult> {
        return _enviarPasoDeFlujo(step, std::move(view), envValues, globals, cancel, grant);
    };
    run.evaluar = [](std::string expr, std::optional<HttpResult> response,
                     FlowVars view) -> QCoro::Task<std::optional<std::string>> {
        return ScriptRuntime::instance().evalExpr(std::move(expr), std::move(response), flowVarsJson(view));
    };

    Result<FlowRun> result = co_await FlowEngine::run(flat.flujo, std::move(run));
    if (!result) co_return result;
    _persistirCapturas(flow.name, *result, environment ? std::optional<std::string>(environment->id) : std::nullopt);
    notifyListeners();
    co_return result;
}

void AppState::_persistirCapturas(const std::string& flowName, FlowRun& run,
                                  const std::optional<std::string>& environmentId) {
    if (run.capturado.empty()) return;
    auto& envs = envState().environments;
    const auto held = environmentId ? std::find_if(envs.begin(), envs.end(),
                                                   [&](const Environment& e) { return e.id == *environmentId; })
                                    : envs.end();
    std::optional<Environment> env;
    if (held != envs.end()) env = *held;
    std::vector<EnvVar> globalsList = envState().globals;
    std::vector<std::string> toEnvironment, toGlobals, kept;
    std::vector<std::string> flagged;

    FlowCapturedMap marked;
    for (const auto& [name, captured] : run.capturado) {
        FlowCaptured value = captured;
        // A token-like value written as plain text would land in a shared file: it is kept as a
        // secret instead, and the run record and the console say so.
        if (!value.secret && looksLikeSecretValue(value.value)) {
            value.secret = true;
            flagged.push_back(name);
        }
        marked.set(name, value);
        if (value.scope == "globals") {
            flowSetVarEn(globalsList, name, value.value, value.secret);
            toGlobals.push_back(name);
        } else if (env) {
            flowSetVarEn(env->values, name, value.value, value.secret);
            toEnvironment.push_back(name);
        } else {
            kept.push_back(name);
        }
    }
    run.capturado = std::move(marked);

    // Values that cannot be saved stay in the run, and the run says so: the pane and the
    // console show where they went instead of dropping them in silence.
    if (!kept.empty()) {
        run.unsaved.push_back(FlowUnsaved{
            environmentId ? FlowUnsavedReason::environmentGone : FlowUnsavedReason::noEnvironment, kept, {}});
    }
    const auto save = [this, &run](const Status& st, std::vector<std::string>& names) {
        if (st) return;
        qCWarning(lcStorage, "flow captures not saved: %s", st.error().c_str());
        announce(str()->pick("The flow's captured values were not saved: ",
                             "Los valores capturados por el flujo no se guardaron: ") +
                 st.error());
        run.unsaved.push_back(FlowUnsaved{FlowUnsavedReason::writeFailed, std::move(names), st.error()});
    };
    if (!toEnvironment.empty()) save(saveEnvironment(*env), toEnvironment);
    if (!toGlobals.empty()) save(saveGlobals(std::move(globalsList)), toGlobals);

    if (flagged.empty() && run.unsaved.empty()) return;
    ConsoleEntryInput note;
    note.method = "FLOW";
    note.url = flowName;
    note.source = "flow";
    for (const std::string& name : flagged)
        note.logLines.push_back(str()->pick("⚠︎ The value captured into \"" + name +
                                                "\" looks like a secret: it is stored as a secret",
                                            "⚠︎ El valor capturado en \"" + name +
                                                "\" parece un secreto: se guarda como secreto"));
    for (const FlowUnsaved& unsaved : run.unsaved) note.logLines.push_back("⚠︎ " + flowUnsavedText(*str(), unsaved));
    AppConsole::instance().add(std::move(note));
}

QCoro::Task<void> AppState::runFlowTracked(Flow flow, FlowVars params, RunFlowOptions options) {
    FlowRunState& runs = flowRunState();
    if (runs.corriendo()) co_return;
    const std::shared_ptr<CancelSignal> signal = runs.iniciar(flow);
    // A run that was dropped from view (forgotten, or a newer one started) reports nothing more.
    const auto current = [&runs, signal] { return runs.cancelSignal() == signal; };
    options.cancel = signal;
    options.onPaso = [&runs, current](const FlowStepRun& paso) {
        if (current()) runs.agregarPaso(paso);
    };
    Result<FlowRun> result = Error{""};
    try {
        result = co_await runFlow(std::move(flow), std::move(params), std::move(options));
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        result = Error{errorText(std::current_exception())};
    }
    if (current()) {
        if (result) runs.terminar(std::move(*result));
        else runs.fallar(result.error());
        runs.detener();
    } else if (result) {
        // A run dropped from view while it went on: its records go as the view's do.
        releaseOnWorker(std::move(*result));
    }
}

}  // namespace tolvex
