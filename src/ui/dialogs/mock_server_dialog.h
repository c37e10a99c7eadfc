#pragma once
// The "Mock server" dialog: starts and stops the local mock server, and shows the routes it
// serves with their hit counts and the newest answer line. Closing it leaves the server running.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;
class ElidedLine;

// The port typed into the field: a trimmed decimal number, none when it is not one (a number
// outside the port range is passed on, and the server's start reports it).
std::optional<int> mockPortFromText(const QString& text);

class MockServerDialogBody : public QWidget {
    Q_OBJECT
public:
    MockServerDialogBody(AppState& state, QWidget* parent = nullptr);

    // Starts the server when none runs, else stops it; ignored while a start or stop is under way.
    QCoro::Task<void> toggle();

    // The status badge that sits right of the dialog's title.
    QWidget* badge() const { return badge_; }
    QString badgeText() const;
    bool busy() const { return busy_; }
    QString errorText() const { return error_.value_or(QString()); }
    QLineEdit* portField() const { return port_; }
    DsButton* toggleButton() const { return toggle_; }
    QString baseUrl() const;
    // The trailing "<n> hit(s)" of each route row, in list order (empty: none shown).
    QStringList hitTexts() const;
    QString lastLine() const;
    // Rebuilds what the dialog shows from the service and the workspace.
    void refresh();

private:
    void copyBaseUrl();
    void rebuildRoutes();

    AppState& state_;
    bool busy_ = false;
    std::optional<QString> error_;
    QWidget* badge_ = nullptr;
    QLineEdit* port_ = nullptr;
    DsButton* toggle_ = nullptr;
    QWidget* urlBox_ = nullptr;
    QLabel* url_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* heading_ = nullptr;
    QVBoxLayout* routes_ = nullptr;
    QWidget* lastBox_ = nullptr;
    ElidedLine* last_ = nullptr;
    QStringList hits_;
};

// Shows the dialog; completes when it closes.
QCoro::Task<void> showMockServer(QWidget* context, AppState& state);

}  // namespace tolvex
