#include "services/scripts/js_engine.h"

#include <list>
#include <optional>
#include <utility>
#include <type_traits>

#include <JavaScriptCore/JavaScript.h>
#include <QString>

// Exported by libjavascriptcoregtk but missing from its installed headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit, JSShouldTerminateCallback callback,
                                         void* context);
}

namespace tolvex {

namespace {

struct GroupRelease {
    void operator()(JSContextGroupRef group) const { JSContextGroupRelease(group); }
};
struct ContextRelease {
    void operator()(JSGlobalContextRef context) const { JSGlobalContextRelease(context); }
};
struct StringRelease {
    void operator()(JSStringRef text) const { JSStringRelease(text); }
};
using GroupPtr = std::unique_ptr<std::remove_pointer_t<JSContextGroupRef>, GroupRelease>;
using ContextPtr = std::unique_ptr<std::remove_pointer_t<JSGlobalContextRef>, ContextRelease>;
using StringPtr = std::unique_ptr<std::remove_pointer_t<JSStringRef>, StringRelease>;

// Through UTF-16 so that NUL characters and invalid UTF-8 survive (as U+FFFD).
StringPtr toJsString(std::string_view text) {
    const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return StringPtr(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(q.utf16()),
                                                  static_cast<size_t>(q.size())));
}

std::string fromJsString(JSStringRef text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(text)),
                              static_cast<qsizetype>(JSStringGetLength(text)))
        .toStdString();
}

}  // namespace

struct JsEngine::Impl {
    GroupPtr group{JSContextGroupCreate()};
    ContextPtr context{JSGlobalContextCreateInGroup(group.get(), nullptr)};
    bool stopped = false;
    // Functions made by the programs of evaluateAndCall, newest last, kept from collection: a
    // program run again (the same script on the next request) is neither parsed nor linked again.
    std::list<std::pair<std::string, JSObjectRef>> functions;

    static constexpr std::size_t kKeptFunctions = 64;

    ~Impl() {
        for (auto& [program, function] : functions) JSValueUnprotect(context.get(), function);
    }

    JSObjectRef keptFunction(std::string_view program) {
        for (auto it = functions.begin(); it != functions.end(); ++it) {
            if (it->first != program) continue;
            functions.splice(functions.end(), functions, it);
            return functions.back().second;
        }
        return nullptr;
    }

    void keep(std::string_view program, JSObjectRef function) {
        JSValueProtect(context.get(), function);
        functions.emplace_back(std::string(program), function);
        if (functions.size() <= kKeptFunctions) return;
        JSValueUnprotect(context.get(), functions.front().second);
        functions.pop_front();
    }

    static bool shouldTerminate(JSContextRef, void* self) {
        static_cast<Impl*>(self)->stopped = true;
        return true;
    }

    // The value's text form; none when converting it throws (an object with a throwing toString).
    std::optional<std::string> textOf(JSValueRef value) {
        JSValueRef exception = nullptr;
        StringPtr text(JSValueToStringCopy(context.get(), value, &exception));
        if (!text) return std::nullopt;
        return fromJsString(text.get());
    }

    // The answer for what an evaluation or call gave: a value, or none with the exception.
    JsEvaluation answer(JSValueRef value, JSValueRef exception) {
        if (stopped && !value) return {.ok = false, .text = {}, .timedOut = true};
        if (!value) {
            if (!exception) return {.ok = false, .text = "Error de JavaScript sin detalle"};
            auto text = textOf(exception);
            return {.ok = false, .text = text ? std::move(*text) : std::string("Error de JavaScript sin texto")};
        }
        auto text = textOf(value);
        if (!text) return {.ok = false, .text = "El resultado del programa no se pudo convertir en texto"};
        return {.ok = true, .text = std::move(*text)};
    }
};

JsEngine::JsEngine(std::chrono::milliseconds timeLimit) : impl_(std::make_unique<Impl>()), timeLimit_(timeLimit) {
    setTimeLimit(timeLimit);
}

JsEngine::~JsEngine() = default;

void JsEngine::setTimeLimit(std::chrono::milliseconds limit) {
    timeLimit_ = limit;
    JSContextGroupSetExecutionTimeLimit(impl_->group.get(), static_cast<double>(limit.count()) / 1000.0,
                                        &Impl::shouldTerminate, impl_.get());
}

JsEvaluation JsEngine::evaluate(std::string_view program) {
    impl_->stopped = false;
    const StringPtr source = toJsString(program);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(impl_->context.get(), source.get(), nullptr, nullptr, 1, &exception);
    return impl_->answer(value, exception);
}

JsEvaluation JsEngine::evaluateAndCall(std::string_view program, std::string_view argument) {
    impl_->stopped = false;
    JSContextRef context = impl_->context.get();
    JSValueRef exception = nullptr;
    JSObjectRef function = impl_->keptFunction(program);
    if (!function) {
        const StringPtr source = toJsString(program);
        JSValueRef made = JSEvaluateScript(context, source.get(), nullptr, nullptr, 1, &exception);
        if (!made) return impl_->answer(made, exception);
        function = JSValueIsObject(context, made) ? JSValueToObject(context, made, nullptr) : nullptr;
        if (!function || !JSObjectIsFunction(context, function))
            return {.ok = false, .text = "El programa no dio una función"};
        impl_->keep(program, function);
    }
    const StringPtr text = toJsString(argument);
    const JSValueRef arguments[] = {JSValueMakeString(context, text.get())};
    JSValueRef value = JSObjectCallAsFunction(context, function, nullptr, 1, arguments, &exception);
    return impl_->answer(value, exception);
}

}  // namespace tolvex
