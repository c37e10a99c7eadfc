#pragma once
// The "tolvex/attention" channel from the application to the host program: notifications,
// bringing the window to the front and asking for the user's attention. Calls go one way and
// are fire-and-forget; the host answers null, or "not implemented" for a method it lacks.
#include <string>

#include "core/json.h"
#include "platform/native_views.h"

namespace tolvex {

class AttentionChannel {
public:
    static constexpr const char* kName = "tolvex/attention";
    virtual ~AttentionChannel() = default;
    // Methods: "requestPermission", "notify" {title, body}, "activate", "bounce".
    virtual void invoke(const std::string& method, const Json& arguments = Json::object()) = 0;
};

// The application's end of the channel: calls the host's handler in the in-process channel
// registry; nothing happens while no host has installed one.
class RegistryAttentionChannel final : public AttentionChannel {
public:
    void invoke(const std::string& method, const Json& arguments = Json::object()) override {
        (void)MethodChannels::instance().call(MethodChannels::Side::host, kName, method, arguments);
    }
};

}  // namespace tolvex
