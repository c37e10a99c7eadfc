#pragma once
// The two questions the MCP server asks the user through the window: may an agent carry out one
// tool call that changes or sends something, and may a new OAuth client connect. Neither has a
// time-out; closing one without a choice refuses, and a click outside does nothing.
#include <QString>
#include <QWidget>

#include <string>

#include <qcoro/qcorotask.h>

#include "services/mcp_server/mcp_service.h"

namespace tolvex {

// A tool whose name starts with "delete_".
bool mcpToolIsDestructive(const std::string& tool);
// What the agent asks to do ("SEND this request", ...; any other tool: its own name).
QString mcpConfirmVerb(const QWidget* context, const std::string& tool);
// The note under the description: a real send, a destructive change or a change to the files.
QString mcpConfirmNote(const QWidget* context, const std::string& tool);

// Asks whether the tool call may go through: allow once, allow its capability for this run of
// the server, or deny (also when the dialog is closed).
QCoro::Task<McpDecision> showMcpConfirm(QWidget* context, std::string tool, std::string description);
// Asks whether a new OAuth client may connect; false when refused or closed. The redirect
// address is shown beside the name the client chose, so a page cannot pass itself off as a
// known client.
QCoro::Task<bool> showMcpOAuthApprove(QWidget* context, std::string clientName, std::string redirectUri);

// A shaded box: one selectable text in the monospace style, wrapping even inside long words
// (descriptions, snippets), or a view of the caller's (a one-line command).
class McpTextBox : public QWidget {
public:
    McpTextBox(const QString& text, double px, QWidget* parent = nullptr);
    McpTextBox(QWidget* content, QWidget* parent = nullptr);
    // The text of the first form; empty for the second.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tolvex
