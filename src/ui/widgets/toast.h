#pragma once
// Short feedback near the top of the window: one toast at a time, process-wide, floating above
// dialogs on the overlay layer. A new toast replaces the current one at once; a toast's timer
// never removes a newer toast.
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

namespace tolvex {

class ToastView : public QWidget {
    Q_OBJECT
public:
    ToastView(const QString& message, const QString& actionLabel, std::function<void()> onAction, QWidget* parent = nullptr);
    QString message() const { return message_; }
    // Replaces the text in place (a progress report).
    void setMessage(const QString& message);
    bool progress = false;  // shown by progressToast: later reports update it
    bool hasAction() const { return static_cast<bool>(actionButton_); }
    QWidget* actionButton() const { return actionButton_; }
    // Lays itself out horizontally centred, 16 px below the top of `root`.
    void place(const QSize& root);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
    QLabel* text_ = nullptr;
    QWidget* actionButton_ = nullptr;
};

// Shows `message` as the toast of `context`'s window for 3 s (6 s when an action label is
// given); with an action, a click on its label removes the toast and runs the action.
void toast(QWidget* context, const QString& message, const QString& actionLabel = {},
           std::function<void()> onAction = {});
// A toast that reports the progress of a long task: the first report shows it, later ones
// replace its text in place (no new toast, no entrance animation) and keep it on screen.
void progressToast(QWidget* context, const QString& message);
// The toast on screen, or none.
ToastView* currentToast();

}  // namespace tolvex
