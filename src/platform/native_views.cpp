/*
 * Keeps two process-wide registries: message handlers found by side and channel name, and view
 * factories found by view type. Both are filled at run time and looked up by exact key, and a
 * missing entry gives an empty result instead of an error. Neither takes a lock, so registration
 * and lookup must not overlap across threads.
 */
#include "platform/native_views.h"

#include <map>

namespace tolvex {

MethodChannels& MethodChannels::instance() {
    static MethodChannels channels;
    return channels;
}

void MethodChannels::setHandler(Side side, const std::string& channel, Handler handler) {
    // An empty handler unregisters, so hasHandler never reports an entry that cannot be called.
    if (handler) handlers_[{side, channel}] = std::move(handler);
    else handlers_.erase({side, channel});
}

bool MethodChannels::hasHandler(Side side, const std::string& channel) const {
    return handlers_.count({side, channel}) != 0;
}

std::optional<Json> MethodChannels::call(Side to, const std::string& channel, const std::string& method,
                                         const Json& arguments) {
    const auto it = handlers_.find({to, channel});
    if (it == handlers_.end()) return std::nullopt;
    // A copy: the handler may replace or remove itself while it runs.
    const Handler handler = it->second;
    return handler(method, arguments);
}

namespace {

struct NativeViewFactories {
    std::map<std::string, NativeViews::Factory> byType;
    std::map<std::string, std::string> typeOfRegistrar;
    std::int64_t nextId = 0;
};

NativeViewFactories& nativeViewFactories() {
    static NativeViewFactories factories;
    return factories;
}

}  // namespace

void NativeViews::registerFactory(const std::string& registrarKey, const std::string& viewType, Factory factory) {
    auto& f = nativeViewFactories();
    f.typeOfRegistrar[registrarKey] = viewType;
    // Registering a view type again replaces its factory; later creations use the new one.
    f.byType[viewType] = std::move(factory);
}

bool NativeViews::has(const std::string& viewType) { return nativeViewFactories().byType.count(viewType) != 0; }

NativeViews::Created NativeViews::create(const std::string& viewType, const Json& arguments) {
    auto& f = nativeViewFactories();
    const auto it = f.byType.find(viewType);
    if (it == f.byType.end()) return {};
    // The id is taken before the factory runs, so a factory that creates another view gets
    // distinct numbers: 0 outside, 1 inside. An unknown type uses none up.
    const std::int64_t id = f.nextId++;
    return {it->second(id, arguments), id};
}

}  // namespace tolvex
