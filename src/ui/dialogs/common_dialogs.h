#pragma once
// The small modal questions every part of the application asks the same way, and the sizes of
// content dialogs. They never throw: a dismissed prompt answers nothing, a dismissed
// confirmation answers false.
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/clock.h"

class QLabel;
class QLineEdit;

namespace tolvex {

class DsButton;
class DsDialog;

// The wrapping plain-text message of a dialog's body, in the text colour.
QLabel* messageLabel(const QString& text, QWidget* parent);
// A wrapping note under or above a dialog's controls: smaller, in the muted text colour.
QLabel* noteLabel(const QString& text, double px, QWidget* parent);

QCoro::Task<std::optional<QString>> promptText(QWidget* context, const QString& title, const QString& hint = {},
                                               const QString& initial = {});

// `confirmLabel` empty means "Delete" / "Eliminar".
QCoro::Task<bool> confirmDialog(QWidget* context, const QString& message, const QString& title,
                                const QString& confirmLabel = {});

struct DestructiveOptions {
    QString confirmLabel;   // empty: "Delete" / "Eliminar"
    QString confirmPhrase;  // empty: none required
    int holdSeconds = 3;
};

QCoro::Task<bool> confirmDestructive(QWidget* context, const QString& message, const QString& title,
                                     DestructiveOptions options = {});

// The body of the destructive confirmation: counts down the hold seconds (on the clock seam)
// and checks the typed phrase.
class DestructiveDialogBody : public QWidget {
    Q_OBJECT
public:
    DestructiveDialogBody(const QString& message, const QString& confirmLabel, const QString& phrase, int holdSeconds,
                          QWidget* parent = nullptr);
    ~DestructiveDialogBody() override;

    int secondsLeft() const { return left_; }
    bool canConfirm() const;
    QString buttonLabel() const;
    QLineEdit* phraseField() const { return field_; }
    DsButton* confirmButton() const { return confirm_; }
    void attach(DsDialog* dialog, DsButton* confirm);
    // Closes with true when confirming is allowed now.
    void tryConfirm();

private:
    void tick();
    void refresh();
    QString label_;
    QString phrase_;
    int left_;
    std::unique_ptr<TimerHandle> timer_;
    QLineEdit* field_ = nullptr;
    DsButton* confirm_ = nullptr;
    DsDialog* dialog_ = nullptr;
};

// The width of a content dialog: the window's width minus 48, at most 620.
int dialogW(const QWidget* context);
// A wanted height capped at the window's height minus 180 (never below 160).
int dialogH(const QWidget* context, int wanted);
// The same rules on plain numbers.
int dialogWFor(int windowWidth);
int dialogHFor(int windowHeight, int wanted, int keyboardInset = 0);

}  // namespace tolvex
