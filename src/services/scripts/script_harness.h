#pragma once
// The program texts of script runs and flow expressions, and the reading of their output. The
// script API is installed once per engine; a run is then a small program, a function of the
// run's input (the context as JSON text) that declares the API as local names, runs the script
// in a try block and returns one JSON text. Only the script and its input change from run to run.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/environment.h"
#include "models/runtime.h"

namespace tolvex {

// Input of one run, built by the caller.
struct ScriptContext {
    VarMap environment;
    VarMap collectionVariables;
    VarMap globals;
    // What the script sees as pm.request; the harness itself reads only "name".
    Json request = Json::object();
    // None for a pre-request script; for a test script "code", "status", "responseTime",
    // "size", "body" and "headers" (name to value).
    std::optional<Json> response;
};

// Result of one run.
struct ScriptRun {
    ScriptOutcome outcome;
    VarMap envSet;                      // last value of each environment variable set
    std::vector<std::string> envUnset;  // in call order; repeats kept
    VarMap globSet;
    VarMap varSet;

    static ScriptRun error(std::string text);
    static ScriptRun vacio();
};

// Name of the frozen global holding the built-ins the harness relies on, captured once when the
// engine starts so that scripts replacing JSON.stringify and the like cannot break later runs.
inline constexpr const char* kIntrinsicsGlobal = "__tolvexIntrinsics";
// Name of the read-only global holding Chai's expect.
inline constexpr const char* kExpectGlobal = "__tolvexExpect";

// Evaluated once on a fresh engine, before anything else; ends with "ok".
std::string intrinsicsBootstrap();
// Installs Chai from its source; ends with "ok".
std::string chaiBootstrap(const std::string& source);

// Installs the script API (`__tolvexHarness`) once per engine, after the intrinsics; ends with "ok".
std::string harnessBootstrap();
// The program of one run: it evaluates to a function that takes `harnessInput(context)`.
std::string buildHarness(const std::string& script);
std::string harnessInput(const ScriptContext& context);
ScriptRun parseScriptRun(const std::string& output);

// `vars` is a JSON object of variable name to value.
std::string buildExprHarness(const std::string& expression, const std::optional<HttpResult>& result,
                             const Json& vars);
std::optional<std::string> parseExprResult(const std::string& output);

}  // namespace tolvex
