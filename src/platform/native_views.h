#pragma once
// Native views embedded in the UI: the host program registers a factory per view type, the UI
// embeds a view by type with creation arguments, and each view talks to the application through
// named method channels. Everything runs on the UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

class QWidget;

namespace tolvex {

// One handler per side and channel name. An answer of std::nullopt means "not implemented".
class MethodChannels {
public:
    enum class Side { host, app };
    using Handler = std::function<std::optional<Json>(const std::string& method, const Json& arguments)>;

    static MethodChannels& instance();
    // An empty handler removes the one installed.
    void setHandler(Side side, const std::string& channel, Handler handler);
    bool hasHandler(Side side, const std::string& channel) const;
    // Calls the handler of `to` on `channel`; std::nullopt when there is none or it declines.
    std::optional<Json> call(Side to, const std::string& channel, const std::string& method,
                             const Json& arguments = nullptr);

private:
    std::map<std::pair<Side, std::string>, Handler> handlers_;
};

class NativeViews {
public:
    // Builds the view for `viewId` from its creation arguments; the caller owns the widget.
    using Factory = std::function<QWidget*(std::int64_t viewId, const Json& arguments)>;
    static void registerFactory(const std::string& registrarKey, const std::string& viewType, Factory factory);
    static bool has(const std::string& viewType);
    struct Created {
        QWidget* view = nullptr;
        std::int64_t id = 0;
    };
    // A new view with a fresh id; `view` is null when no factory serves the type.
    static Created create(const std::string& viewType, const Json& arguments);
};

}  // namespace tolvex
