#pragma once
// The team repository connection dialog: the address, credentials, local folder, fetch-on-open
// and git program of the connection, a connection test, and connecting (clone, or the open
// workspace as it is). The flows live in RepoConnectController; this view binds its fields.
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "ui/dialogs/repo_connect_controller.h"

class QLabel;
class QLineEdit;

namespace tolvex {

class AppState;
class DsButton;
class DsCheckRow;
class DsDialog;

class RepoConnectDialogBody : public QWidget, public RepoConnectPort {
    Q_OBJECT
public:
    // `caller` is the view that opened the dialog: it outlives the dialog and gets the toasts
    // and the follow-up offer of a successful connection.
    RepoConnectDialogBody(AppState& state, QPointer<QWidget> caller, QWidget* parent = nullptr);

    RepoConnectController& controller() { return *controller_; }
    // The dialog's buttons, made here so their state follows the controller.
    DsButton* closeButton() const { return close_; }
    DsButton* testButton() const { return test_; }
    DsButton* primaryButton() const { return primary_; }
    // Ties the body to its frame; the frame's close cross follows the Close button.
    void attach(DsDialog* dialog);

    QLineEdit* urlField() const { return url_; }
    QLineEdit* userField() const { return user_; }
    QLineEdit* secretField() const { return secret_; }
    QLineEdit* pathField() const { return path_; }
    QLabel* testLine() const { return testLine_; }
    QLabel* errorLine() const { return errorLine_; }
    QWidget* startLocalRow() const { return startLocalRow_; }
    QWidget* gitRow() const { return gitRow_; }

    QCoro::Task<bool> confirmRemoteChange(std::string folder, std::string current, std::string typed) override;
    QCoro::Task<bool> startLocal() override;
    void connected(std::optional<std::string> previousRoot) override;
    void closeDialog() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* addField(const QString& label, const QString& hint, bool obscure);
    void refresh();

    AppState& state_;
    QPointer<QWidget> caller_;
    RepoConnectController* controller_;
    DsDialog* dialog_ = nullptr;
    QWidget* frameClose_ = nullptr;
    QWidget* startLocalRow_ = nullptr;
    DsButton* startLocalButton_ = nullptr;
    QLabel* asIsNotice_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* secret_ = nullptr;
    DsCheckRow* bearerRow_ = nullptr;
    QWidget* pathLabel_ = nullptr;
    QWidget* pathRow_ = nullptr;
    QLineEdit* path_ = nullptr;
    QLabel* pathReadOnly_ = nullptr;
    DsCheckRow* fetchRow_ = nullptr;
    QWidget* gitRow_ = nullptr;
    QLabel* gitValue_ = nullptr;
    DsButton* systemGit_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QLabel* testLine_ = nullptr;
    DsButton* close_ = nullptr;
    DsButton* test_ = nullptr;
    DsButton* primary_ = nullptr;
};

// Opens the dialog over `context`'s window and completes when it closes.
QCoro::Task<void> showConnectionDialog(QWidget* context);

}  // namespace tolvex
