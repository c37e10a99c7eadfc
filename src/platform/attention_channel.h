#pragma once
// The "tolvex/attention" channel from the application to the host program: notifications,
// bringing the window to the front and asking for the user's attention. Calls are
// fire-and-forget; a host that does not implement a method ignores it.
#include <string>

#include "core/json.h"

namespace tolvex {

class AttentionChannel {
public:
    static constexpr const char* kName = "tolvex/attention";
    virtual ~AttentionChannel() = default;
    // Methods: "requestPermission", "notify" {title, body}, "activate", "bounce".
    virtual void invoke(const std::string& method, const Json& arguments = Json::object()) = 0;
};

}  // namespace tolvex
