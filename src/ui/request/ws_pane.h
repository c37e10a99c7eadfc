#pragma once
// The view of a WebSocket tab: the address row with the connection's state, the status line, the
// log of the connection's messages and a composer. The connection and its log belong to the tab:
// closing the view leaves both as they are.
#include <QWidget>

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class VarTextField;
class WsTab;

// The address to connect to: `wss://` in front unless it starts with ws:// or wss:// (in any
// letter case).
std::string wsAddressWithScheme(const std::string& address);

// The composer: Enter sends, Shift+Enter breaks the line; one to six lines high, then it scrolls.
class WsComposer;

class WsPane : public QWidget {
    Q_OBJECT
public:
    WsPane(AppState& state, std::shared_ptr<WsTab> tab, QWidget* parent = nullptr);
    ~WsPane() override;

    const std::shared_ptr<WsTab>& tab() const { return tab_; }
    VarTextField* addressField() const { return address_; }
    DsButton* connectButton() const { return connect_; }
    QPlainTextEdit* composer() const;
    DsButton* sendButton() const { return send_; }
    DsButton* clearButton() const { return clear_; }
    QString statusText() const;
    // The message rows built now, oldest first.
    int builtRows() const;
    QWidget* row(int index) const;
    bool emptyTextShown() const;
    QScrollArea* logScroller() const { return scroll_; }

    // The button and Enter in the address field.
    QCoro::Task<void> toggleConnect();
    // The Send button and Enter in the composer.
    void send();
    void clearLog();

private:
    void refresh();
    void followLog();
    void rebuildRows();
    void appendRows(std::size_t from);
    void prependOlder();
    QWidget* makeRow(std::size_t index);

    AppState& state_;
    std::shared_ptr<WsTab> tab_;
    QWidget* dot_ = nullptr;
    VarTextField* address_ = nullptr;
    DsButton* connect_ = nullptr;
    QLabel* status_ = nullptr;
    DsButton* clear_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    WsComposer* composer_ = nullptr;
    DsButton* send_ = nullptr;
    // Which entries of the log have rows: [firstBuilt_, builtEnd_).
    std::size_t firstBuilt_ = 0;
    std::size_t builtEnd_ = 0;
    // The oldest entry's time when the rows were built, to tell a trimmed log from a longer one.
    std::int64_t oldestSeen_ = 0;
    std::size_t sizeSeen_ = 0;
};

}  // namespace tolvex
