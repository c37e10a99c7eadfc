#pragma once
// The JavaScript engine: one JavaScriptCore global context that evaluates program texts and
// answers with the result's text or the error's text. Every evaluation runs under a time limit,
// so a script that never ends is stopped and the context stays usable.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tolvex {

struct JsEvaluation {
    bool ok = false;
    std::string text;       // the result's text form, or the error's text
    bool timedOut = false;  // stopped by the time limit (ok is false)
};

class JsEngine {
public:
    // Loads JavaScriptCore with the first engine; throws LateLibraryError with the loader's
    // words when it cannot be loaded.
    explicit JsEngine(std::chrono::milliseconds timeLimit);
    // Loads JavaScriptCore on a worker, so that the first engine finds it ready.
    static void preload();
    ~JsEngine();
    JsEngine(const JsEngine&) = delete;
    JsEngine& operator=(const JsEngine&) = delete;

    // Runs one program in the shared global object. Never throws.
    JsEvaluation evaluate(std::string_view program);
    // Runs one program that yields a function, then calls it with `argument` as its one text
    // argument; the answer is the call's result. The functions of the last programs are kept, so
    // a program seen before is only called: data goes in the argument, never the program text.
    // Never throws.
    JsEvaluation evaluateAndCall(std::string_view program, std::string_view argument);

    std::chrono::milliseconds timeLimit() const { return timeLimit_; }
    void setTimeLimit(std::chrono::milliseconds limit);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace tolvex
