#pragma once
// Runs user scripts and flow expressions on the one JavaScript engine of the application. The
// engine is created on first use and kept for the life of the application; it is entered
// synchronously on the UI thread, one run at a time. Nothing here throws to the caller.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/runtime.h"
#include "services/scripts/script_harness.h"

namespace tolvex {

class JsEngine;

class ScriptRuntime {
public:
    struct Options {
        // Longest a script or expression may run before the engine stops it.
        std::chrono::milliseconds timeLimit = std::chrono::seconds(10);
        // Where Chai's source is read from (a Qt resource path or a file).
        std::string chaiAsset = ":/assets/js/chai.js";
    };

    // The application's runtime (never destroyed).
    static ScriptRuntime& instance();

    ScriptRuntime();
    explicit ScriptRuntime(Options options);
    ~ScriptRuntime();
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    QCoro::Task<ScriptRun> run(std::string script, ScriptContext context);
    // `result` none outside a response; `vars` a JSON object of name to value. None when the
    // expression gives undefined or null, or fails in any way.
    QCoro::Task<std::optional<std::string>> evalExpr(std::string expression, std::optional<HttpResult> result,
                                                     Json vars);

    // The same, synchronously (the engine never suspends).
    ScriptRun runNow(const std::string& script, const ScriptContext& context);
    std::optional<std::string> evalExprNow(const std::string& expression, const std::optional<HttpResult>& result,
                                           const Json& vars);

    // Loads Chai once; true when it is ready. A failure is final for this runtime.
    bool asegurarChai();

    bool engineStarted() const { return runtime_ != nullptr; }
    bool chaiLoaded() const { return chaiLoaded_; }
    const std::optional<std::string>& chaiError() const { return chaiError_; }
    void setTimeLimit(std::chrono::milliseconds limit);
    // The error text of a run stopped by the time limit.
    std::string timeLimitMessage() const;

private:
    JsEngine& engine();

    Options options_;
    std::unique_ptr<JsEngine> runtime_;
    bool chaiLoaded_ = false;
    std::optional<std::string> chaiError_;
};

}  // namespace tolvex
