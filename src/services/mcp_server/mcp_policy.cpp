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

namespace {

Json mcpToolResult(const Json& id, const std::string& text, bool isError) {
    Json result = Json::object();
    result["content"] = Json::array({Json{{"type", "text"}, {"text", text}}});
    if (isError) result["isError"] = true;
    Json out = Json::object();
    out["jsonrpc"] = "2.0";
    out["id"] = id;
    out["result"] = std::move(result);
    return out;
}

}  // namespace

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

QCoro::Task<Json> McpService::dispatchTool(Json params, Json id, std::shared_ptr<McpCallNote> note) {
    const auto err = [&id](int code, const std::string& message) {
        Json out = Json::object();
        out["jsonrpc"] = "2.0";
        out["id"] = id;
        out["error"] = Json{{"code", code}, {"message", message}};
        return out;
    };
    if (!appState_) co_return err(-32000, "App no inicializada");
    const Json nameValue = params.value("name", Json());
    const std::string name = nameValue.is_null() ? "null" : nameValue.is_string() ? nameValue.get<std::string>() : compactJson(nameValue);
    if (nameValue.is_null() || !mcp::toolExists(name)) co_return err(-32601, "Herramienta desconocida: " + name);
    const Json arguments = asMap(params.value("arguments", Json()));
    const std::string cap = mcp::authCapOf(name, arguments);
    if (!cap.empty()) {
        const std::string summary = resumenArgs(arguments);
        std::string description = name;
        if (!summary.empty()) description += "\n" + summary;
        QPointer<McpService> self(this);
        const bool allowed = co_await authorize(name, description, cap, note);
        if (!self) throw OwnerGone{};
        if (!allowed) co_return mcpToolResult(id, "El usuario no autorizó " + name + " (" + note->pendingResult + ").", true);
    }
    // The tools' actions come with later versions; the catalogue already lists them.
    co_return mcpToolResult(id, "La herramienta " + name + " aún no está disponible en esta versión de Tolvex.", true);
}

}  // namespace tolvex
