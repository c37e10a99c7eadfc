#pragma once
// What the MCP panel does, without its widgets: the port editor's rules, start and stop of the
// server, the client snippets, minting and revoking access tokens, the permission policies and
// the rows it shows. The panel draws it; tests drive it directly.
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "services/mcp_server/mcp_catalogue.h"
#include "l10n/l10n.h"
#include "services/mcp_server/mcp_service.h"

namespace tolvex {

class AppState;

class McpPanelController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kInvalidPort = "Puerto inválido: usa un número 1024–65535.";
    static constexpr const char* kInvalidPortEn = "Invalid port: use a number 1024–65535.";
    // What the snippet shows until a credential is minted, in the language of the texts.
    static const char* tokenPlaceholder(const L10n& l10n);

    explicit McpPanelController(AppState& state, QObject* parent = nullptr);

    // The error shown for `error()`: the invalid-port message in the language of `l10n`, any
    // other error as it came.
    static std::string errorText(const std::string& error, const L10n& l10n);

    // A port typed by the user: a whole decimal number 1024–65535 after trimming; none otherwise.
    static std::optional<int> parsePort(const QString& text);

    bool busy() const { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& minted() const { return minted_; }
    const std::string& clientKind() const { return clientKind_; }
    bool running() const;
    // The bound port while running, else the `mcpPort` setting.
    int shownPort() const;
    std::string addressLine() const;
    std::string connectCommand() const;

    // Starts a stopped server on the `mcpPort` setting, or stops a running one.
    QCoro::Task<void> toggle();
    // A port change from the editor's text (none: the prompt was cancelled). An invalid text
    // only sets the error; a valid one is stored and, when the server runs, it restarts there.
    QCoro::Task<void> applyPortText(std::optional<QString> text);

    void setClientKind(const std::string& kind);
    static bool kindNeedsCredential(const std::string& kind);
    // The snippet of the chosen kind with the port, bridge command and credential of now (the
    // placeholder in the language of the views until one is minted).
    std::string snippet() const;
    static std::string snippetFor(const std::string& kind, int port, const std::string& bridge,
                                  const std::string& token);
    // The command-line tool inside the application's bundle, or the bare command name.
    static std::string bridgeCommand();
    // Makes a new persistent access token once per panel; later presses do nothing.
    void mintCredential();

    // "exec" or "write": the setting of that policy, and its change (saved at once).
    static std::string policy(const std::string& cap);
    void setPolicy(const std::string& cap, const std::string& value);
    // Removes every persistent access token.
    void revokeAccesses();
    static std::string oauthLine(std::size_t tokens, const L10n& l10n);

    struct ToolGroup {
        std::string caption;  // "Solo lectura · 14"
        std::vector<McpToolUi> tools;
    };
    static std::vector<ToolGroup> toolGroups(const std::vector<McpToolUi>& tools, const L10n& l10n);

    struct ActivityRow {
        QString time;   // "HH:MM", local time
        QString badge;  // "auth", "read", "run", "write"
        QRgb color = 0;
        QString text;
        bool refused = false;
    };
    // The newest six entries, newest first. The server writes its entries in Spanish; the words
    // it uses for connections, authorisations and refusals are shown in the language of `l10n`.
    static std::vector<ActivityRow> activityRows(const std::deque<McpActivity>& activity, const L10n& l10n);

    // What the panel shows that the settings do not keep, for the panel made in its place.
    struct Carried {
        std::optional<std::string> error;
        std::optional<std::string> minted;
        std::string clientKind;
    };
    Carried carried() const { return {error_, minted_, clientKind_}; }
    void adopt(const Carried& carried);

Q_SIGNALS:
    void changed();

private:
    void set(bool busy, std::optional<std::string> error);

    AppState& state_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> minted_;
    std::string clientKind_ = "codex";
};

}  // namespace tolvex
