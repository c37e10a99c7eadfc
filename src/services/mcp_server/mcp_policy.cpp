// Permission before a tool changes or sends anything, the activity log, and the frame in which a
// tool call runs.
#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "core/clock.h"
#include "core/spawn.h"
#include "services/mcp_server/mcp_catalogue.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"

namespace tolvex {

void McpService::log(const std::string& kind, const std::string& detail, const std::string& result) {
    activity_.push_back({kind, detail, result, Clock::instance().nowMs()});
    while (activity_.size() > kActivityKept) activity_.pop_front();
    Q_EMIT activityTickChanged(++activityTick_);
}

QCoro::Task<bool> McpService::authorize(std::string toolName, std::string description, std::string cap,
                                        std::shared_ptr<McpCallNote> note) {
    note->pendingDetail = description;
    const std::string policy = cap == "write" ? AppConfig::mcpWritePolicy() : AppConfig::mcpExecPolicy();
    const std::string granted = "permitido (política: " + policy + ")";
    if (policy == "block") {
        note->pendingResult = "bloqueado";
        co_return false;
    }
    if (policy == "always" || policy == "session" || sessionAllowed_.count(cap)) {
        note->pendingResult = granted;
        co_return true;
    }
    if (!confirmHook) {
        note->pendingResult = "denegado (sin UI)";
        co_return false;
    }
    // Questions are asked one after another, never stacked on screen; one answered "for the
    // session" meanwhile lets the waiting ones of that capability through.
    QPointer<McpService> self(this);
    while (confirmOpen_) {
        co_await qCoro(this, &McpService::confirmClosed);
        if (!self) throw OwnerGone{};
    }
    if (sessionAllowed_.count(cap)) {
        note->pendingResult = granted;
        co_return true;
    }
    if (!confirmHook) {
        note->pendingResult = "denegado (sin UI)";
        co_return false;
    }
    if (noticeHook) noticeHook(maskSecretText ? maskSecretText(description) : description);
    confirmOpen_ = true;
    auto hook = confirmHook;
    McpDecision decision = McpDecision::deny;
    try {
        decision = co_await hook(toolName, description);
    } catch (const OwnerGone&) {
        throw;
    } catch (...) {
        decision = McpDecision::deny;
    }
    if (!self) throw OwnerGone{};
    confirmOpen_ = false;
    Q_EMIT confirmClosed();
    if (decision == McpDecision::allowSession) sessionAllowed_.insert(cap);
    const bool allowed = decision != McpDecision::deny;
    note->pendingResult = allowed ? "permitido" : "denegado";
    co_return allowed;
}

}  // namespace tolvex
