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
    // session" meanwhile lets the waiting ones of that capability through. A stop of the server
    // drops the calls still waiting, so that none of them is asked about afterwards.
    QPointer<McpService> self(this);
    const std::uint64_t stopsBefore = stops_;
    const auto dropped = [&self, stopsBefore] { return !self || self->stops_ != stopsBefore; };
    while (confirmOpen_) {
        co_await qCoro(this, &McpService::confirmClosed);
        if (dropped()) throw OwnerGone{};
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
    auto answer = std::make_shared<std::optional<McpDecision>>();
    spawn(askConfirm(self, confirmHook, toolName, description, answer), "mcp confirmation");
    while (!*answer) {
        co_await qCoro(this, &McpService::confirmClosed);
        if (dropped()) throw OwnerGone{};
    }
    if (**answer == McpDecision::allowSession) sessionAllowed_.insert(cap);
    const bool allowed = **answer != McpDecision::deny;
    note->pendingResult = allowed ? "permitido" : "denegado";
    co_return allowed;
}

QCoro::Task<void> McpService::askConfirm(QPointer<McpService> self, decltype(confirmHook) hook, std::string tool,
                                         std::string description,
                                         std::shared_ptr<std::optional<McpDecision>> answer) {
    McpDecision decision = McpDecision::deny;
    try {
        QCoro::Task<McpDecision> asking = hook(tool, description);
        decision = co_await std::move(asking);
    } catch (...) {
        decision = McpDecision::deny;
    }
    *answer = decision;
    if (!self) co_return;
    self->confirmOpen_ = false;
    Q_EMIT self->confirmClosed();
}

}  // namespace tolvex
