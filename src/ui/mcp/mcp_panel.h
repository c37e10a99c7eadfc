#pragma once
// The MCP dock panel: runs and watches the local MCP server. It keeps no server state of its own:
// what it shows is read from the server and the settings whenever it rebuilds; what it does goes
// through its controller.
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class McpAddressLine;
class McpLine;
class McpPanelController;
class McpStatusDot;

class McpPanel : public QWidget {
    Q_OBJECT
public:
    explicit McpPanel(AppState& state, QWidget* parent = nullptr);
    // While the window's views are made again, the credential shown once and the chosen client
    // are handed to the panel made in its place.
    ~McpPanel() override;

    McpPanelController& controller() { return *controller_; }
    McpStatusDot* statusDot() const { return dot_; }
    // Opens the port editor, as a click on the address line does.
    void editPort();
    // Opens the confirmation dialog with a sample call; its answer is not used.
    void simulate();

private:
    void refresh();
    void scheduleRefresh();
    void rebuildActivity();
    void rebuildLower();
    QWidget* toolsBox();
    QWidget* commandBox(const QString& text, bool wrap, const QString& name);
    QWidget* sectionHeader(const QString& text);

    AppState& state_;
    McpPanelController* controller_;
    McpStatusDot* dot_ = nullptr;
    McpLine* title_ = nullptr;
    McpAddressLine* address_ = nullptr;
    DsButton* toggle_ = nullptr;
    QLabel* error_ = nullptr;
    QWidget* activity_ = nullptr;
    QVBoxLayout* activityCol_ = nullptr;
    QWidget* lower_ = nullptr;
    QVBoxLayout* lowerCol_ = nullptr;
    bool refreshPending_ = false;
};

// Shows the MCP panel in its dock zone.
void showMcpServer(AppState& state);

}  // namespace tolvex
