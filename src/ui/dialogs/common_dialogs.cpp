/*
 * Builds the application's small modal questions as coroutines that put up a dialog, wait for its
 * result and turn a missing result into "nothing" or false. Each builds the body and buttons
 * first, then the dialog, then fills the shared holder through which the buttons finish it. The
 * destructive variant hands its logic to a body widget that combines a countdown with an optional
 * typed phrase and updates the confirm button on every change. That body must be attached to its
 * dialog and button before it can confirm anything. The size helpers at the end are plain
 * arithmetic on the window's size.
 */
#include "ui/dialogs/common_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

namespace {

constexpr quint32 kRed = 0xFFEF4444u;

QLineEdit* textField(QWidget* parent, const QFont& font) {
    auto* f = new QLineEdit(parent);
    f->setFont(font);
    f->setMinimumHeight(32);
    return f;
}

}  // namespace

QLabel* messageLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("dialogMessage"));
    l->setWordWrap(true);
    // Messages are shown literally, so markup characters inside them are not interpreted.
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(13));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Vx::of(parent).text);
    l->setPalette(pal);
    return l;
}

// The muted colour is read once, at creation. An owner that needs another colour later sets the
// palette again, as the colour picker does for its hex note.
QLabel* noteLabel(const QString& text, double px, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setWordWrap(true);
    note->setFont(uiFont(px));
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, Vx::of(parent).textMuted);
    note->setPalette(pal);
    return note;
}

QCoro::Task<std::optional<QString>> promptText(QWidget* context, const QString& title, const QString& hint,
                                               const QString& initial) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    QLineEdit* field = textField(body, uiFont(13));
    field->setObjectName(QStringLiteral("promptField"));
    field->setPlaceholderText(hint);
    field->setText(initial);
    col->addWidget(field);
    // The buttons exist before their dialog; they reach it through this holder.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    auto* ok = new DsButton(tr2(context, "OK", "Aceptar"), [holder, field] { if (*holder) (*holder)->finish(field->text()); },
                            {.variant = DsButtonVariant::primary, .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    auto* dialog = new DsDialog(title, body, {cancel, ok}, {.maxWidth = 420});
    // Enter answers the same as OK. The dialog is the context object, so the connection ends with
    // it.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [dialog, field] { dialog->finish(field->text()); });
    *holder = dialog;
    // Shown without waiting, so that the focus can be set on the field before the coroutine
    // suspends on the result.
    auto* route = showDialog(context, dialog);
    route->setFocusTarget(field);
    field->setFocus(Qt::PopupFocusReason);
    const QVariant v = co_await OverlayHost::result(route);
    // Separates dismissal from an empty answer: OK on an empty field returns an empty string, not
    // "none".
    if (!v.isValid()) co_return std::nullopt;
    co_return v.toString();
}

QCoro::Task<bool> confirmDialog(QWidget* context, const QString& message, const QString& title,
                                const QString& confirmLabel) {
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(messageLabel(message, body));
    // The buttons exist before their dialog; they reach it through this holder.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(false); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    auto* ok = new DsButton(confirmLabel.isEmpty() ? tr2(context, "Delete", "Eliminar") : confirmLabel,
                            [holder] { if (*holder) (*holder)->finish(true); }, {.variant = DsButtonVariant::primary, .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    auto* dialog = new DsDialog(title, body, {cancel, ok}, {.maxWidth = 420});
    *holder = dialog;
    const QVariant v = co_await execDialog(context, dialog);
    // Cancel finishes with false, and a dismissal leaves an invalid value; both count as a
    // refusal.
    co_return v.isValid() && v.toBool();
}

// --- destructive confirmation ---

DestructiveDialogBody::DestructiveDialogBody(const QString& message, const QString& confirmLabel, const QString& phrase,
                                             int holdSeconds, QWidget* parent)
    : QWidget(parent), label_(confirmLabel), phrase_(phrase), left_(std::max(0, holdSeconds)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(messageLabel(message, this));
    if (!phrase_.isEmpty()) {
        col->addSpacing(14);
        const MonoStyle mono = monoStyle(this, QColor::fromRgba(kRed), 13);
        auto* line = new QLabel(this);
        line->setObjectName(QStringLiteral("phraseLine"));
        line->setTextFormat(Qt::RichText);
        QFont bold = mono.font;
        bold.setWeight(QFont::Bold);
        line->setFont(uiFont(13));
        // The label is rich text, so the translated words and the phrase are escaped. All values
        // go into one arg() call, which replaces the markers in a single pass; with chained calls,
        // a phrase containing something like "%1" would be substituted too.
        line->setText(QStringLiteral("<span style=\"color:%1\">%2</span><span style=\"font-family:'%3';color:%4;"
                                     "font-weight:700\">%5</span><span style=\"color:%1\">:</span>")
                          .arg(Vx::of(this).text.name(), tr2(this, "To confirm, type ", "Para confirmar, escribe ").toHtmlEscaped(),
                               bold.family(), QColor::fromRgba(kRed).name(), phrase_.toHtmlEscaped()));
        col->addWidget(line);
        col->addSpacing(6);
        field_ = textField(this, mono.font);
        field_->setObjectName(QStringLiteral("phraseField"));
        col->addWidget(field_);
        connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
        // Goes through tryConfirm(), so Enter does nothing while the countdown runs or the phrase
        // does not match.
        connect(field_, &QLineEdit::returnPressed, this, [this] { tryConfirm(); });
    }
    // A hold of zero or less was clamped to 0 and starts no timer; confirming then depends on the
    // phrase alone.
    if (left_ > 0) timer_ = Clock::instance().singleShot(1000, [this] { tick(); });
}

// The pending callback holds this, so its handle is dropped before the rest of the body is torn
// down.
DestructiveDialogBody::~DestructiveDialogBody() { timer_.reset(); }

void DestructiveDialogBody::tick() {
    // With a hold of 3 the button reads "Delete (3)", "Delete (2)", "Delete (1)" and, after the
    // third tick, plain "Delete", with no timer left.
    left_ -= 1;
    // A periodic second: schedule the next one until nothing is left.
    timer_ = left_ >= 1 ? Clock::instance().singleShot(1000, [this] { tick(); }) : nullptr;
    refresh();
}

// Both conditions must hold: the countdown is over and the phrase, if one is required, is typed.
// White space around the typed text is ignored, but upper and lower case must match.
bool DestructiveDialogBody::canConfirm() const {
    if (left_ > 0) return false;
    if (phrase_.isEmpty()) return true;
    return field_ && field_->text().trimmed() == phrase_;
}

QString DestructiveDialogBody::buttonLabel() const {
    return left_ > 0 ? QStringLiteral("%1 (%2)").arg(label_).arg(left_) : label_;
}

// The body is built before its dialog and button, so they are handed over here. The refresh
// applies the countdown label and leaves the button without an action while confirming is not
// allowed.
void DestructiveDialogBody::attach(DsDialog* dialog, DsButton* confirm) {
    dialog_ = dialog;
    confirm_ = confirm;
    refresh();
}

void DestructiveDialogBody::refresh() {
    // Nothing to update before attach(); the state is kept in left_ and the field, so no tick or
    // edit is lost.
    if (!confirm_) return;
    confirm_->setLabel(buttonLabel());
    // An empty action is set while confirming is not allowed. Each tick and each edit sets it
    // anew, so the button also loses its action when a matching phrase is changed again.
    confirm_->setAction(canConfirm() ? DsAction([this] { tryConfirm(); }) : DsAction());
}

void DestructiveDialogBody::tryConfirm() {
    // Checked again here because the Enter key arrives without passing through the button.
    if (canConfirm() && dialog_) dialog_->finish(true);
}

QCoro::Task<bool> confirmDestructive(QWidget* context, const QString& message, const QString& title,
                                     DestructiveOptions options) {
    const QString label = options.confirmLabel.isEmpty() ? tr2(context, "Delete", "Eliminar") : options.confirmLabel;
    auto* body = new DestructiveDialogBody(message, label, options.confirmPhrase, options.holdSeconds);
    // The buttons exist before their dialog; they reach it through this holder.
    auto holder = std::make_shared<QPointer<DsDialog>>();
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), [holder] { if (*holder) (*holder)->finish(false); },
                                {.variant = DsButtonVariant::secondary, .height = 34});
    // Starts without an action; attach() below lets the body decide when it gets one.
    auto* confirm = new DsButton(label, nullptr, {.variant = DsButtonVariant::danger, .height = 34});
    cancel->setObjectName(QStringLiteral("cancelButton"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    auto* dialog = new DsDialog(title, body, {cancel, confirm},
                          {.icon = VxIcons::exclamationmark_triangle_fill(), .iconColor = QColor::fromRgba(kRed), .maxWidth = 440});
    body->attach(dialog, confirm);
    *holder = dialog;
    auto* route = showDialog(context, dialog);
    // The field exists only when a phrase is required; otherwise focus is left as showDialog() set
    // it.
    if (body->phraseField()) {
        route->setFocusTarget(body->phraseField());
        body->phraseField()->setFocus(Qt::PopupFocusReason);
    }
    const QVariant v = co_await OverlayHost::result(route);
    co_return v.isValid() && v.toBool();
}

// --- sizes ---

int dialogWFor(int windowWidth) { return std::min(windowWidth - 48, 620); }

int dialogHFor(int windowHeight, int wanted, int keyboardInset) {
    // With a window 900 high and no inset the cap is 720, so a wanted 800 becomes 720 and a wanted
    // 100 stays 100. A window 300 high would leave 120, so the cap is raised to 160.
    const int cap = std::max(160, windowHeight - keyboardInset - 180);
    return std::min(wanted, cap);
}

// Measures the top-level window that holds the context, not the context itself: 640 wide gives
// 592, and 1000 gives 620.
int dialogW(const QWidget* context) { return dialogWFor(context->window()->width()); }

int dialogH(const QWidget* context, int wanted) {
    // A desktop window has no on-screen keyboard inset.
    return dialogHFor(context->window()->height(), wanted, 0);
}

}  // namespace tolvex
