/*
 * Runs scripts and expressions on an engine that is created at the first need, and turns failures
 * into results instead of exceptions. A script passes through runNow: the engine is started, Chai
 * is loaded once, the wrapped script is called with its input, and the output is parsed.
 * Expressions use the same engine but not Chai. The coroutine versions only forward to the
 * synchronous ones.
 */
#include "services/scripts/script_runtime.h"

#include <exception>

#include <QFile>

#include "core/log.h"
#include "core/text_util.h"
#include "services/scripts/js_engine.h"

// Outside any namespace, as Q_INIT_RESOURCE requires; pulls the resource into static links.
static void initScriptAssets() { Q_INIT_RESOURCE(tolvex_script_assets); }

namespace tolvex {

namespace {

constexpr std::string_view kChaiFailed = "No se pudo cargar Chai (las aserciones de los scripts): ";
constexpr std::string_view kEngineFailed = "Error ejecutando script: ";

// Throws when the file cannot be opened; asegurarChai catches this and keeps the text as the
// reason for the failure.
std::string readAsset(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no se pudo leer " + path + ": " + file.errorString().toStdString());
    }
    return file.readAll().toStdString();
}

}  // namespace

ScriptRuntime& ScriptRuntime::instance() {
    // Never destroyed: the engine lives until the process ends.
    static ScriptRuntime* runtime = new ScriptRuntime();
    return *runtime;
}

ScriptRuntime::ScriptRuntime() : ScriptRuntime(Options{}) {}

ScriptRuntime::ScriptRuntime(Options options) : options_(std::move(options)) {
    // The comma expression lets a void call initialise a static, so the resources are registered
    // once per process and before any runtime can read Chai from them.
    static const bool assetsRegistered = (initScriptAssets(), true);
    (void)assetsRegistered;
}

// Defined here because the header only declares JsEngine, and deleting it through unique_ptr needs
// the full type.
ScriptRuntime::~ScriptRuntime() = default;

JsEngine& ScriptRuntime::engine() {
    if (!runtime_) {
        // If the constructor throws, runtime_ stays null and the next call tries again.
        runtime_ = std::make_unique<JsEngine>(options_.timeLimit);
        // A fresh engine evaluating our own constant programs: only a broken engine fails here.
        for (const std::string& program : {intrinsicsBootstrap(), harnessBootstrap()}) {
            const auto boot = runtime_->evaluate(program);
            if (!boot.ok) qCWarning(lcCore) << "script engine bootstrap failed:" << boot.text.c_str();
        }
    }
    return *runtime_;
}

void ScriptRuntime::setTimeLimit(std::chrono::milliseconds limit) {
    options_.timeLimit = limit;
    // The stored option serves an engine created later; one that already exists has to be told
    // separately.
    if (runtime_) runtime_->setTimeLimit(limit);
}

std::string ScriptRuntime::timeLimitMessage() const {
    const auto ms = options_.timeLimit.count();
    // Whole seconds are shown as seconds: 10000 gives "10 s", while 1500 gives "1500 ms".
    const std::string amount = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
    return "El script superó el tiempo límite de " + amount + " y se detuvo";
}

bool ScriptRuntime::asegurarChai() {
    if (chaiLoaded_) return true;
    // A stored error means an earlier attempt failed, and the load is not repeated.
    if (chaiError_) return false;
    try {
        const std::string source = readAsset(options_.chaiAsset);
        const auto loaded = engine().evaluate(chaiBootstrap(source));
        if (loaded.ok) {
            chaiLoaded_ = true;
        } else {
            chaiError_ = loaded.timedOut ? timeLimitMessage() : loaded.text;
        }
    } catch (const std::exception& e) {
        chaiError_ = e.what();
    }
    return chaiLoaded_;
}

ScriptRun ScriptRuntime::runNow(const std::string& script, const ScriptContext& context) {
    // Returns before the engine is touched, so a blank script neither starts it nor loads Chai.
    if (isBlank(script)) return ScriptRun::vacio();
    // An engine that cannot start (JavaScriptCore missing) is said as such, not as Chai's failure.
    try {
        // Starting the engine here also keeps its failure out of chaiError_, which would block
        // later runs for good.
        engine();
    } catch (const std::exception& e) {
        return ScriptRun::error(std::string(kEngineFailed) + e.what());
    }
    if (!asegurarChai()) return ScriptRun::error(std::string(kChaiFailed) + chaiError_.value_or(""));
    try {
        const auto evaluation = engine().evaluateAndCall(buildHarness(script), harnessInput(context));
        if (evaluation.timedOut) return ScriptRun::error(timeLimitMessage());
        // Covers programs that did not complete, such as a script with a syntax error; an error
        // thrown by a running script arrives inside normal output.
        if (!evaluation.ok) return ScriptRun::error(evaluation.text);
        return parseScriptRun(evaluation.text);
    } catch (const std::exception& e) {
        return ScriptRun::error(std::string(kEngineFailed) + e.what());
    }
}

std::optional<std::string> ScriptRuntime::evalExprNow(const std::string& expression,
                                                      const std::optional<HttpResult>& result, const Json& vars) {
    try {
        const auto evaluation = engine().evaluate(buildExprHarness(expression, result, vars));
        if (!evaluation.ok) return std::nullopt;
        return parseExprResult(evaluation.text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Parameters are taken by value so that they live in the coroutine frame. There is no co_await, so
// the script runs without a pause.
QCoro::Task<ScriptRun> ScriptRuntime::run(std::string script, ScriptContext context) {
    co_return runNow(script, context);
}

QCoro::Task<std::optional<std::string>> ScriptRuntime::evalExpr(std::string expression,
                                                                std::optional<HttpResult> result, Json vars) {
    co_return evalExprNow(expression, result, vars);
}

}  // namespace tolvex
