/*
 * Carries the MCP panel's actions to the server and the settings, and turns their data into text
 * and rows that views can draw. Starting, stopping and changing the port are coroutines sharing
 * one busy flag: it is set before the first await and cleared together with the resulting error,
 * and a call made meanwhile returns at once. Changes end in changed(), the cue to read the getters
 * again. The running state, port and policies are read afresh on each call; only the busy flag,
 * error, minted token and client kind are kept here.
 */
#include "ui/mcp/mcp_panel_controller.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "ui/theme/locale_scope.h"

namespace tolvex {

McpPanelController::McpPanelController(AppState& state, QObject* parent) : QObject(parent), state_(state) {}

std::optional<int> McpPanelController::parsePort(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // toInt() alone would accept a sign, so "+8080" is refused here. Comparing with '0' and '9'
    // also shuts out the non-ASCII digits of Unicode.
    for (const QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    // Too many digits for an int clear ok, so "99999999999" gives none instead of a wrapped
    // number. Leading zeros are harmless: "08080" gives 8080.
    const int port = trimmed.toInt(&ok);
    if (!ok || port < 1024 || port > 65535) return std::nullopt;
    return port;
}

bool McpPanelController::running() const { return McpService::instance().running(); }

int McpPanelController::shownPort() const { return McpService::instance().effectivePort(); }

std::string McpPanelController::addressLine() const { return "127.0.0.1:" + std::to_string(shownPort()) + " · JSON-RPC"; }

std::string McpPanelController::connectCommand() const { return state_.mcpConnectCommand(); }

// Both values are replaced together, so passing no error clears the one shown before. The signal
// goes last, so that a slot reading busy() and error() sees the new pair.
void McpPanelController::set(bool busy, std::optional<std::string> error) {
    busy_ = busy;
    error_ = std::move(error);
    Q_EMIT changed();
}

QCoro::Task<void> McpPanelController::toggle() {
    if (busy_) co_return;
    // The controller may be destroyed while the coroutine is suspended. After an await, members
    // may be touched only once self has been checked.
    QPointer<McpPanelController> self(this);
    AppState* state = &state_;
    set(true, std::nullopt);
    // Only a start can fill this; after a stop it stays empty and the final set() clears any
    // error.
    std::optional<std::string> error;
    if (!McpService::instance().running()) error = co_await state->startMcp(AppConfig::mcpPort());
    else co_await state->stopMcp();
    // A panel closed meanwhile keeps nothing; the server's new state stands.
    if (!self) co_return;
    self->set(false, std::move(error));
}

QCoro::Task<void> McpPanelController::applyPortText(std::optional<QString> text) {
    // Blank text counts as a cancelled prompt: it returns before set(), so an earlier error stays
    // on show.
    if (busy_ || !text || text->trimmed().isEmpty()) co_return;
    const std::optional<int> port = parsePort(*text);
    // The Spanish constant is stored whatever the language, because errorText() recognises it by
    // comparison and picks the translation on display. Neither the setting nor the server is
    // touched.
    if (!port) {
        set(false, std::string(kInvalidPort));
        co_return;
    }
    QPointer<McpPanelController> self(this);
    AppState* state = &state_;
    set(true, std::nullopt);
    // Stored even when the server is stopped, since a later toggle() starts on this setting.
    AppConfig::setMcpPort(*port);
    std::optional<std::string> error;
    // Starting stops the running server first: after a failed restart it stays stopped and the
    // setting keeps the new port.
    if (McpService::instance().running()) error = co_await state->startMcp(*port);
    else state->notifyListeners();
    if (!self) co_return;
    self->set(false, std::move(error));
}

void McpPanelController::setClientKind(const std::string& kind) {
    clientKind_ = kind;
    Q_EMIT changed();
}

// These are the kinds for which snippetFor() writes a Bearer header; the two lists must change
// together.
bool McpPanelController::kindNeedsCredential(const std::string& kind) { return kind == "cursor" || kind == "gemini"; }

std::string McpPanelController::bridgeCommand() {
    // The test is on the directory. Without it, the bare name leaves the lookup to the client's
    // own search path.
    if (const auto dir = AppState::tolvexCliDir(); dir && QDir(QString::fromStdString(*dir)).exists())
        return QDir(QString::fromStdString(*dir)).filePath(QStringLiteral("tolvex")).toStdString();
    return "tolvex";
}

const char* McpPanelController::tokenPlaceholder(const L10n& l10n) {
    return l10n.pick("<generate the credential>", "<genera la credencial>");
}

std::string McpPanelController::errorText(const std::string& error, const L10n& l10n) {
    return error == kInvalidPort ? std::string(l10n.pick(kInvalidPortEn, kInvalidPort)) : error;
}

std::string McpPanelController::snippet() const {
    // value_or() evaluates its argument even when a token exists. The token reaches the text only
    // for the kinds that need a credential.
    return snippetFor(clientKind_, shownPort(), bridgeCommand(),
                      minted_.value_or(tokenPlaceholder(*L10nScope::of(nullptr))));
}

std::string McpPanelController::snippetFor(const std::string& kind, int port, const std::string& bridge,
                                           const std::string& token) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
    // The bridge path and the token go inside quoted strings: escape what would end them.
    const auto quoted = [](const std::string& text) {
        // TOML basic strings and JSON strings share these two escapes, so one helper serves both
        // formats: a\b"c becomes a\\b\"c.
        std::string out;
        for (const char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    };
    if (kind == "codex") return "[mcp_servers.tolvex]\ncommand = \"" + quoted(bridge) + "\"\nargs = [\"mcp\"]";
    // These clients connect to the URL directly, so they carry the token; the others launch the
    // bridge with the argument mcp. The two differ only in the key that holds the address.
    if (kind == "cursor" || kind == "gemini")
        return std::string("{\"mcpServers\": {\"tolvex\": {\n  \"") + (kind == "cursor" ? "url" : "httpUrl") +
               "\": \"" + url + "\",\n  \"headers\": {\"Authorization\": \"Bearer " + quoted(token) + "\"}}}}";
    // An unknown kind also ends here, so there is always a snippet to show.
    return "{\"mcpServers\": {\"tolvex\": {\n  \"command\": \"" + quoted(bridge) + "\", \"args\": [\"mcp\"]}}}";
}

// The busy flag is not carried over: a coroutine begun on the old controller reports only to that
// one, so nothing would clear it here.
void McpPanelController::adopt(const Carried& carried) {
    error_ = carried.error;
    minted_ = carried.minted;
    clientKind_ = carried.clientKind;
    Q_EMIT changed();
}

void McpPanelController::mintCredential() {
    if (minted_) return;
    minted_ = McpService::instance().mintClientToken();
    Q_EMIT changed();
}

// Any name but "exec" means the write policy, here and in setPolicy(), so both reach the same
// setting.
std::string McpPanelController::policy(const std::string& cap) {
    return cap == "exec" ? AppConfig::mcpExecPolicy() : AppConfig::mcpWritePolicy();
}

void McpPanelController::setPolicy(const std::string& cap, const std::string& value) {
    if (cap == "exec") AppConfig::setMcpExecPolicy(value);
    else AppConfig::setMcpWritePolicy(value);
    Q_EMIT changed();
}

void McpPanelController::revokeAccesses() {
    AppConfig::clearMcpAccessTokens();
    Q_EMIT changed();
}

// Zero takes the plural form, "0 clients · PKCE"; one leaves the number out.
std::string McpPanelController::oauthLine(std::size_t tokens, const L10n& l10n) {
    if (tokens == 1) return l10n.pick("Authorized · PKCE", "Autorizado · PKCE");
    return std::to_string(tokens) + l10n.pick(" clients · PKCE", " clientes · PKCE");
}

std::vector<McpPanelController::ToolGroup> McpPanelController::toolGroups(const std::vector<McpToolUi>& tools,
                                                                          const L10n& l10n) {
    // The order here is the order of the groups. Captions end in a separator because the count is
    // appended: three reading tools give "Read-only · 3".
    const std::pair<const char*, const char*> kGroups[] = {
        {"READ", l10n.pick("Read-only · ", "Solo lectura · ")},
        {"EXEC", l10n.pick("Run and reach the network · ", "Ejecutan y salen a la red · ")},
        {"WRITE", l10n.pick("Change the workspace, repo or team · ", "Modifican workspace, repo o equipo · ")},
    };
    std::vector<ToolGroup> out;
    for (const auto& [cap, caption] : kGroups) {
        ToolGroup group;
        for (const McpToolUi& tool : tools)
            if (tool.cap == cap) group.tools.push_back(tool);
        if (group.tools.empty()) continue;
        // The group holds copies, so sorting leaves the caller's list as it was.
        std::sort(group.tools.begin(), group.tools.end(),
                  [](const McpToolUi& a, const McpToolUi& b) { return a.name < b.name; });
        group.caption = caption + std::to_string(group.tools.size());
        out.push_back(std::move(group));
    }
    return out;
}

namespace {

// The server's own words in an activity entry, in the language of the texts; tool names, client
// names and descriptions stay as they came.
std::string mcpActivityWords(const std::string& text, const L10n& l10n) {
    if (l10n.isEs()) return text;
    static const std::pair<const char*, const char*> kWhole[] = {
        {"conexión", "connection"},   {"(sin nombre)", "(no name)"},       {"Cliente MCP", "MCP client"},
        {"conectado", "connected"},   {"autorizado", "authorized"},        {"rechazado", "refused"},
        {"bloqueado", "blocked"},     {"denegado (sin UI)", "denied (no UI)"}, {"denegado", "denied"},
        {"permitido", "allowed"},
    };
    for (const auto& [es, en] : kWhole)
        if (text == es) return en;
    // Only the prefix is swapped and the rest is kept, so "Conexión de X" becomes "Connection from
    // X".
    static const std::string kConnectionOf = "Conexión de ";
    if (text.rfind(kConnectionOf, 0) == 0) return "Connection from " + text.substr(kConnectionOf.size());
    static const std::string kAllowedBy = "permitido (política: ";
    if (text.rfind(kAllowedBy, 0) == 0) return "allowed (policy: " + text.substr(kAllowedBy.size());
    return text;
}

}  // namespace

std::vector<McpPanelController::ActivityRow> McpPanelController::activityRows(const std::deque<McpActivity>& activity,
                                                                              const L10n& l10n) {
    std::vector<ActivityRow> out;
    // Reading from the back relies on new entries being appended at the end.
    for (auto it = activity.rbegin(); it != activity.rend() && out.size() < 6; ++it) {
        ActivityRow row;
        row.time = QDateTime::fromMSecsSinceEpoch(it->timeMs).toLocalTime().toString(QStringLiteral("HH:mm"));
        // Lower-casing covers accented letters too, so "CONEXIÓN" matches.
        const QString kind = QString::fromStdString(it->kind).toLower();
        if (kind == QStringLiteral("conexión") || kind == QStringLiteral("conexion") || kind.contains(QStringLiteral("oauth"))) {
            row.badge = QStringLiteral("auth");
            row.color = 0xFF22C55E;
        } else {
            // The kind is passed with its original case, not the lowered copy. Any result besides
            // READ and EXEC gets the write badge.
            const std::string cap = mcp::capOf(it->kind);
            if (cap == "READ") {
                row.badge = QStringLiteral("read");
                row.color = 0xFF3B82F6;
            } else if (cap == "EXEC") {
                row.badge = QStringLiteral("run");
                row.color = 0xFF7C3AED;
            } else {
                row.badge = QStringLiteral("write");
                row.color = 0xFFF59E0B;
            }
        }
        // The prefix test covers both "denegado" and "denegado (sin UI)".
        row.refused = it->result.rfind("denegado", 0) == 0 || it->result == "bloqueado";
        // With no newline find() gives npos, and substr() then keeps the whole detail.
        const std::string firstLine = it->detail.substr(0, it->detail.find('\n'));
        // A refused entry shows its outcome in place of its detail: kind "x" with result
        // "denegado" reads "x · denied" in English.
        row.text = QString::fromStdString(mcpActivityWords(it->kind, l10n) + " · " +
                                          mcpActivityWords(row.refused ? it->result : firstLine, l10n));
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace tolvex
