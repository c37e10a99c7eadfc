/*
 * Runs JavaScript through a JavaScriptCore library that is loaded on first use. jsc() fills a
 * table of function pointers, and all engine calls go through it. Each engine's Impl owns a
 * context group, one global context and a list of kept functions. evaluate and evaluateAndCall
 * clear the stopped flag, run the program and let answer turn the value or exception into a
 * JsEvaluation; the time limit callback sets that flag in between.
 */
#include "services/scripts/js_engine.h"

#include <list>
#include <optional>
#include <utility>
#include <type_traits>

#include <JavaScriptCore/JavaScript.h>
#include <QString>

#include "core/late_library.h"
#include "core/worker_pool.h"

// Exported by libjavascriptcoregtk but missing from its installed headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
// The limit is in seconds, and `context` is handed back to the callback.
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit, JSShouldTerminateCallback callback,
                                         void* context);
}

namespace tolvex {

namespace {

// JavaScriptCore's functions, found in the library when the first engine is made (or on a
// worker ahead of it): named at link time it would cost every start ~13 ms, though only a script
// needs it. The header still gives the types.
struct JscApi {
    // decltype does not evaluate its operand, so these fields take the header's types without
    // making the linker need the symbols.
    decltype(&::JSContextGroupCreate) JSContextGroupCreate;
    decltype(&::JSContextGroupRelease) JSContextGroupRelease;
    decltype(&::JSContextGroupSetExecutionTimeLimit) JSContextGroupSetExecutionTimeLimit;
    decltype(&::JSGlobalContextCreateInGroup) JSGlobalContextCreateInGroup;
    decltype(&::JSGlobalContextRelease) JSGlobalContextRelease;
    decltype(&::JSStringCreateWithCharacters) JSStringCreateWithCharacters;
    decltype(&::JSStringRelease) JSStringRelease;
    decltype(&::JSStringGetCharactersPtr) JSStringGetCharactersPtr;
    decltype(&::JSStringGetLength) JSStringGetLength;
    decltype(&::JSEvaluateScript) JSEvaluateScript;
    decltype(&::JSValueProtect) JSValueProtect;
    decltype(&::JSValueUnprotect) JSValueUnprotect;
    decltype(&::JSValueToStringCopy) JSValueToStringCopy;
    decltype(&::JSValueIsObject) JSValueIsObject;
    decltype(&::JSValueToObject) JSValueToObject;
    decltype(&::JSValueMakeString) JSValueMakeString;
    decltype(&::JSObjectIsFunction) JSObjectIsFunction;
    decltype(&::JSObjectCallAsFunction) JSObjectCallAsFunction;
};

// The table, made once; throws LateLibraryError with the loader's words when JavaScriptCore
// cannot be loaded. Later calls only read it.
const JscApi& jsc() {
    // Static initialization makes a second thread wait for the first. If it throws, the next call
    // tries again, so a failed preload does not hide the error from the first engine.
    static LateLibrary library({"libjavascriptcoregtk-4.1.so.0"}, "the script engine (JavaScriptCore)");
    static const JscApi api = [] {
        JscApi a{};
// The field name is also the symbol name looked up. A new function needs both a field above and a
// line here; a field without its line stays null.
#define TOLVEX_JSC_FUNCTION(name) a.name = reinterpret_cast<decltype(a.name)>(library.symbol(#name))
        TOLVEX_JSC_FUNCTION(JSContextGroupCreate);
        TOLVEX_JSC_FUNCTION(JSContextGroupRelease);
        TOLVEX_JSC_FUNCTION(JSContextGroupSetExecutionTimeLimit);
        TOLVEX_JSC_FUNCTION(JSGlobalContextCreateInGroup);
        TOLVEX_JSC_FUNCTION(JSGlobalContextRelease);
        TOLVEX_JSC_FUNCTION(JSStringCreateWithCharacters);
        TOLVEX_JSC_FUNCTION(JSStringRelease);
        TOLVEX_JSC_FUNCTION(JSStringGetCharactersPtr);
        TOLVEX_JSC_FUNCTION(JSStringGetLength);
        TOLVEX_JSC_FUNCTION(JSEvaluateScript);
        TOLVEX_JSC_FUNCTION(JSValueProtect);
        TOLVEX_JSC_FUNCTION(JSValueUnprotect);
        TOLVEX_JSC_FUNCTION(JSValueToStringCopy);
        TOLVEX_JSC_FUNCTION(JSValueIsObject);
        TOLVEX_JSC_FUNCTION(JSValueToObject);
        TOLVEX_JSC_FUNCTION(JSValueMakeString);
        TOLVEX_JSC_FUNCTION(JSObjectIsFunction);
        TOLVEX_JSC_FUNCTION(JSObjectCallAsFunction);
#undef TOLVEX_JSC_FUNCTION
        return a;
    }();
    return api;
}

// The deleters for the smart pointers below; unique_ptr does not call them for a null handle.
struct GroupRelease {
    void operator()(JSContextGroupRef group) const { jsc().JSContextGroupRelease(group); }
};
struct ContextRelease {
    void operator()(JSGlobalContextRef context) const { jsc().JSGlobalContextRelease(context); }
};
struct StringRelease {
    void operator()(JSStringRef text) const { jsc().JSStringRelease(text); }
};
using GroupPtr = std::unique_ptr<std::remove_pointer_t<JSContextGroupRef>, GroupRelease>;
using ContextPtr = std::unique_ptr<std::remove_pointer_t<JSGlobalContextRef>, ContextRelease>;
using StringPtr = std::unique_ptr<std::remove_pointer_t<JSStringRef>, StringRelease>;

// Through UTF-16 so that NUL characters and invalid UTF-8 survive (as U+FFFD).
StringPtr toJsString(std::string_view text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The length counts UTF-16 units, so an emoji outside the basic plane counts as two.
    // JavaScriptCore copies the characters, so q may go afterwards.
    return StringPtr(jsc().JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(q.utf16()),
                                                  static_cast<size_t>(q.size())));
}

std::string fromJsString(JSStringRef text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(jsc().JSStringGetCharactersPtr(text)),
                              static_cast<qsizetype>(jsc().JSStringGetLength(text)))
        .toStdString();
}

}  // namespace

struct JsEngine::Impl {
    GroupPtr group{jsc().JSContextGroupCreate()};
    // Declared after the group, so it is destroyed before it.
    ContextPtr context{jsc().JSGlobalContextCreateInGroup(group.get(), nullptr)};
    // Set by the time limit callback and cleared at the start of each evaluation; it tells a
    // timeout from an ordinary error.
    bool stopped = false;
    // Functions made by the programs of evaluateAndCall, newest last, kept from collection: a
    // program run again (the same script on the next request) is neither parsed nor linked again.
    std::list<std::pair<std::string, JSObjectRef>> functions;

    // Bounds the memory held by kept programs; the least recently used one is dropped first.
    static constexpr std::size_t kKeptFunctions = 64;

    // The body runs before the members are destroyed, so the context is still alive for the
    // unprotect calls.
    ~Impl() {
        for (auto& [program, function] : functions) jsc().JSValueUnprotect(context.get(), function);
    }

    // Matches on the whole program text and moves a hit to the end, which keeps the front the
    // least recently used. splice relinks the node without copying it.
    JSObjectRef keptFunction(std::string_view program) {
        for (auto it = functions.begin(); it != functions.end(); ++it) {
            if (it->first != program) continue;
            functions.splice(functions.end(), functions, it);
            return functions.back().second;
        }
        return nullptr;
    }

    // The collector does not look into this list, so each entry holds one protection, given back
    // on eviction or destruction. Call it only after keptFunction found nothing, or the program
    // would be listed twice.
    void keep(std::string_view program, JSObjectRef function) {
        jsc().JSValueProtect(context.get(), function);
        functions.emplace_back(std::string(program), function);
        // The 65th function pushes out the one at the front, never the one just added.
        if (functions.size() <= kKeptFunctions) return;
        jsc().JSValueUnprotect(context.get(), functions.front().second);
        functions.pop_front();
    }

    // JavaScriptCore calls this when the limit has run out; returning true ends the script.
    static bool shouldTerminate(JSContextRef, void* self) {
        static_cast<Impl*>(self)->stopped = true;
        return true;
    }

    // The value's text form; none when converting it throws (an object with a throwing toString).
    std::optional<std::string> textOf(JSValueRef value) {
        JSValueRef exception = nullptr;
        StringPtr text(jsc().JSValueToStringCopy(context.get(), value, &exception));
        if (!text) return std::nullopt;
        return fromJsString(text.get());
    }

    // The answer for what an evaluation or call gave: a value, or none with the exception.
    JsEvaluation answer(JSValueRef value, JSValueRef exception) {
        // Tested before the exception, so a stopped script is reported as timed out and not as a
        // plain error. A script that still gave a value is not.
        if (stopped && !value) return {.ok = false, .text = {}, .timedOut = true};
        if (!value) {
            if (!exception) return {.ok = false, .text = "Error de JavaScript sin detalle"};
            // A script can throw any value, even one whose own conversion to text throws; then a
            // fixed message stands in.
            auto text = textOf(exception);
            return {.ok = false, .text = text ? std::move(*text) : std::string("Error de JavaScript sin texto")};
        }
        // A program without a useful result still succeeds: undefined becomes the text
        // "undefined".
        auto text = textOf(value);
        if (!text) return {.ok = false, .text = "El resultado del programa no se pudo convertir en texto"};
        return {.ok = true, .text = std::move(*text)};
    }
};

JsEngine::JsEngine(std::chrono::milliseconds timeLimit)
    : impl_(std::make_unique<Impl>()), timeLimit_(timeLimit) {
    // Needs impl_, whose creation has already loaded the library or thrown.
    setTimeLimit(timeLimit);
}

// Defined here because destroying the unique_ptr needs the complete Impl.
JsEngine::~JsEngine() = default;

void JsEngine::preload() {
    workerPool()->start([] {
        try {
            // Called only to fill the static table; no engine is made.
            jsc();
        } catch (const LateLibraryError&) {
            // Said again, to the user, by the first script.
        }
    });
}

void JsEngine::setTimeLimit(std::chrono::milliseconds limit) {
    timeLimit_ = limit;
    // Milliseconds become seconds: 2500 gives 2.5. The callback gets the Impl address, which stays
    // fixed for the engine's life because the engine cannot be copied or moved.
    jsc().JSContextGroupSetExecutionTimeLimit(impl_->group.get(), static_cast<double>(limit.count()) / 1000.0,
                                        &Impl::shouldTerminate, impl_.get());
}

JsEvaluation JsEngine::evaluate(std::string_view program) {
    // A flag left over from an earlier timeout would make the next ordinary error look like one.
    impl_->stopped = false;
    const StringPtr source = toJsString(program);
    JSValueRef exception = nullptr;
    // The null object makes the global object `this`, so globals set by one program are seen by
    // the next. Line numbers start at 1.
    JSValueRef value = jsc().JSEvaluateScript(impl_->context.get(), source.get(), nullptr, nullptr, 1, &exception);
    return impl_->answer(value, exception);
}

// With the program (s) => JSON.parse(s).n and the argument {"n":1} the answer is "1". A second
// call with {"n":2} finds the function kept and only calls it. It is the same function object, so
// state it captured carries over.
JsEvaluation JsEngine::evaluateAndCall(std::string_view program, std::string_view argument) {
    impl_->stopped = false;
    JSContextRef context = impl_->context.get();
    JSValueRef exception = nullptr;
    JSObjectRef function = impl_->keptFunction(program);
    if (!function) {
        const StringPtr source = toJsString(program);
        JSValueRef made = jsc().JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &exception);
        // A syntax error or a throw ends here with nothing kept, so the same program is evaluated
        // again next time.
        if (!made) return impl_->answer(made, exception);
        // Checked first because converting a primitive would wrap it in an object; a program that
        // yields 5 gets the message below.
        function = jsc().JSValueIsObject(context, made) ? jsc().JSValueToObject(context, made, nullptr) : nullptr;
        if (!function || !jsc().JSObjectIsFunction(context, function))
            return {.ok = false, .text = "El programa no dio una función"};
        // Kept before the call, so a function whose call throws or times out is still there for
        // the next argument.
        impl_->keep(program, function);
    }
    const StringPtr text = toJsString(argument);
    const JSValueRef arguments[] = {jsc().JSValueMakeString(context, text.get())};
    JSValueRef value = jsc().JSObjectCallAsFunction(context, function, nullptr, 1, arguments, &exception);
    return impl_->answer(value, exception);
}

}  // namespace tolvex
