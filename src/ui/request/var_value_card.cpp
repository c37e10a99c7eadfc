/*
 * Runs a single floating card that shows and edits one variable. Opening it dismisses the former
 * card, reads the value from the application state, builds the widgets once, and then refreshes
 * and places them. Each edit restarts a save timer and refreshes the card, while dismissing writes
 * a pending edit at once. The hide timer, cancelled when the pointer enters, and an
 * application-wide event filter decide when the card closes. The flag `closing_` is shared by
 * closing and by moving text between the two value fields, and it mutes edit handling in both.
 */
#include "ui/request/var_value_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/log.h"
#include "core/spawn.h"
#include "services/var_expansion.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/globals_dialog.h"
#include "ui/json/mono_style.h"
#include "ui/request/editor_logic.h"
#include "ui/request/var_completion_list.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

// The card belongs to its window, which may destroy it; the QPointer then turns null by itself.
QPointer<VarValueCard> gCard;
constexpr const char* kVaultPrefix = "vault:";

// Searching backwards from position 0 can match only at the start: `vault:key` passes,
// `my-vault:key` does not.
bool hasVaultPrefix(const std::string& name) { return name.rfind(kVaultPrefix, 0) == 0; }

class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(rect());
    }
};

void colourLabel(QLabel* label, const QColor& c) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

}  // namespace

Status saveVariableValue(AppState& state, const std::string& collectionId, const std::string& name,
                         const std::string& value, const std::string& createIn, bool defined) {
    // The chosen scope counts here only for undefined names. A name that is already defined
    // elsewhere is not moved to the vault, even if `createIn` says "vault".
    const bool toVault = hasVaultPrefix(name) || (!defined && createIn == "vault");
    if (toVault) {
        // The local vault lives in the keychain: the value never lands in a shared file.
        const std::string key = hasVaultPrefix(name) ? name.substr(std::char_traits<char>::length(kVaultPrefix)) : name;
        // Works on a copy, since the whole map is handed to the save and not just the changed
        // entry.
        auto map = state.vault();
        map[key] = value;
        // State and map are passed as arguments, not captured: a coroutine copies its parameters
        // into its own frame, while captures would die with the temporary lambda at the first
        // suspension. The state is held by pointer and must outlive the write.
        spawn(
            [](AppState* s, std::map<std::string, std::string> m) -> QCoro::Task<void> {
                if (Status st = co_await s->saveVault(std::move(m)); !st)
                    qCWarning(lcStorage, "vault not stored: %s", st.error().c_str());
            }(&state, std::move(map)),
            "save vault value");
        // Success here means the write was started, not that it has finished.
        return {};
    }
    Collection* collection = state.collectionById(collectionId);
    if (!collection) return {};
    return state.setVariableValue(*collection, name, value, createIn);
}

VarValueCard* VarValueCard::current() { return gCard.data(); }

void VarValueCard::show(const QRect& anchor, const std::string& collectionId, QWidget* context,
                        const std::string& name) {
    // Asking again for the card already open keeps it as it is, with any text being typed, and
    // just cancels the pending hide.
    if (gCard && gCard->name_ == name && gCard->collectionId_ == collectionId) {
        gCard->hideTimer_.reset();
        return;
    }
    // Comes before the new card is built, so that a pending edit of the old one is handed over
    // before the new card reads its value.
    hideNow();
    AppState* state = AppScope::maybeRead(context);
    if (!state || !context) return;
    QWidget* window = context->window();
    auto* card = new VarValueCard(*state, collectionId, name, anchor, window);
    gCard = card;
    VarCompletionList::hideOpen();
    // The qualified call is needed because the static four-argument show() hides the inherited
    // one.
    card->QWidget::show();
    card->raise();
}

void VarValueCard::scheduleHide() {
    VarValueCard* card = gCard.data();
    if (!card) return;
    QPointer<VarValueCard> guard(card);
    // Replaces any earlier hide timer, so the delay runs from the latest call. That gap gives the
    // pointer time to travel from the reference to the card, where enterEvent cancels the hide.
    card->hideTimer_ = Clock::instance().singleShot(kHideDelayMs, [guard] {
        if (!guard) return;
        guard->hideTimer_.reset();
        // While the user is in the value field the card stays open, wherever the pointer is.
        if (guard->valueField()->hasFocus()) return;
        guard->dismiss();
    });
}

void VarValueCard::hideNow() {
    if (gCard) gCard->dismiss();
}

VarValueCard::VarValueCard(AppState& state, std::string collectionId, std::string name, QRect anchor, QWidget* window)
    : QFrame(window), state_(state), collectionId_(std::move(collectionId)), name_(std::move(name)), anchor_(anchor) {
    setObjectName(QStringLiteral("varValueCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedWidth(kValueCardWidth);
    const Collection* c = state_.collectionById(collectionId_);
    const std::optional<std::string> raw = c ? state_.varRawValue(*c, name_) : std::nullopt;
    // An undefined variable and one defined as empty both give an empty `lastSaved_`; this flag
    // tells them apart.
    defined_ = raw.has_value();
    lastSaved_ = raw.value_or("");
    createIn_ = state_.envState().selected() ? "environment" : "globals";
    // The order matters: refresh() uses the widgets that build() creates.
    build();
    refresh();
    place();
    // Watching the whole application is how the card learns of clicks outside itself.
    qApp->installEventFilter(this);
}

VarValueCard::~VarValueCard() {
    qApp->removeEventFilter(this);
    // Deletion is deferred, so a newer card may already be registered when this one is destroyed;
    // the comparison keeps that one in place.
    if (gCard == this) gCard = nullptr;
}

bool VarValueCard::isSecret() const { return state_.isSecretKey(name_); }

// Names the scope that supplies the value, such as "environment" or "globals". Nothing is returned
// for an undefined name or an unknown collection.
std::optional<std::string> VarValueCard::source() const {
    const Collection* c = state_.collectionById(collectionId_);
    if (!c) return std::nullopt;
    return state_.scopeForCollection(*c).sourceOf(name_);
}

std::string VarValueCard::stateOfName() const {
    const Collection* c = state_.collectionById(collectionId_);
    return c ? state_.varState(*c, name_) : std::string("missing");
}

// Creates every widget once, including both value fields; which of them shows, and all text that
// depends on state, is left to refresh().
void VarValueCard::build() {
    const Vx vx = Vx::of(this);
    const AppTheme* theme = currentTheme();
    setStyleSheet(QStringLiteral("#varValueCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg((theme ? theme->scheme.surfaceContainerHigh : vx.surfaceHigh).name(QColor::HexArgb),
                           vx.borderStrong.name(QColor::HexArgb)));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* ref = new QLabel(QStringLiteral("{{") + QString::fromStdString(name_) + QStringLiteral("}}"), this);
    QFont refFont = monoStyle(this, std::nullopt, 12).font;
    refFont.setWeight(QFont::DemiBold);
    ref->setFont(refFont);
    colourLabel(ref, primaryOf(this));
    // Ignoring the width hint keeps a long name from widening the card, whose width is fixed.
    ref->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ref->setMinimumWidth(40);
    header->addWidget(ref, 1);
    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("cardSource"));
    source_->setFont(uiFont(9.5, 700));
    source_->setContentsMargins(5, 1, 5, 1);
    {
        QColor fill = primaryOf(this);
        fill.setAlphaF(0.12);
        source_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; }")
                                   .arg(fill.name(QColor::HexArgb), primaryOf(this).name(QColor::HexArgb)));
    }
    header->addWidget(source_);
    dot_ = new Dot(this);
    header->addWidget(dot_);
    // Only secrets get the button; for other names the pointer stays null and refresh() tests for
    // it.
    if (isSecret()) {
        revealButton_ = new DsIconButton(VxIcons::eye(), [this] { setRevealed(!reveal_); },
                                         DsIconButton::Options{.iconSize = 14, .boxSize = 24}, this);
        header->addSpacing(-4);
        header->addWidget(revealButton_);
    }
    col->addLayout(header);
    col->addSpacing(6);

    const QFont mono = monoStyle(this, std::nullopt, 12).font;
    const QString fieldCss = QStringLiteral("border: 1px solid %1; border-radius: 6px; padding: 6px; background: transparent;")
                                 .arg(vx.border.name(QColor::HexArgb));
    maskedField_ = new QLineEdit(this);
    maskedField_->setObjectName(QStringLiteral("cardValueMasked"));
    maskedField_->setEchoMode(QLineEdit::Password);
    maskedField_->setFont(mono);
    maskedField_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(fieldCss));
    maskedField_->setText(QString::fromStdString(lastSaved_));
    maskedField_->installEventFilter(this);
    // textEdited reports typing but not setText(), so filling this field from code does not start
    // a save.
    connect(maskedField_, &QLineEdit::textEdited, this, [this] { onEdited(); });
    col->addWidget(maskedField_);
    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("cardValue"));
    field_->setFont(mono);
    field_->setTabChangesFocus(true);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldCss));
    field_->setPlainText(QString::fromStdString(lastSaved_));
    field_->installEventFilter(this);
    // textChanged also fires when code sets the text. The flag and the visibility test keep a
    // reveal toggle, or a change to the field while hidden, from counting as an edit.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        if (!closing_ && field_->isVisible()) onEdited();
    });
    col->addWidget(field_);

    resolved_ = new QLabel(this);
    resolved_->setObjectName(QStringLiteral("cardResolved"));
    resolved_->setFont(monoStyle(this, std::nullopt, 11).font);
    resolved_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    colourLabel(resolved_, onSurfaceVariantOf(this));
    col->addSpacing(4);
    col->addWidget(resolved_);

    // An empty container here; refresh() fills it when the name is undefined.
    addRow_ = new QWidget(this);
    addRow_->setObjectName(QStringLiteral("cardAddTo"));
    addSegments_ = new QHBoxLayout(addRow_);
    addSegments_->setContentsMargins(0, 8, 0, 0);
    addSegments_->setSpacing(8);
    col->addWidget(addRow_);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 8, 0, 0);
    auto* saves = new QLabel(tr2(this, "Saves as you type", "Se guarda al escribir"), this);
    saves->setFont(uiFont(10.5));
    colourLabel(saves, onSurfaceVariantOf(this));
    footer->addWidget(saves, 1);
    openButton_ = new DsButton(tr2(this, "Open its editor →", "Abrir su editor →"), [this] { openEditor(); },
                               DsButton::Options{.variant = DsButtonVariant::ghost, .height = 26}, this);
    footer->addWidget(openButton_);
    col->addLayout(footer);
}

// Decides which of the two fields is the live one. The other may hold older text, so reading and
// writing the value must go through this test.
bool VarValueCard::masked() const { return isSecret() && !reveal_; }

QWidget* VarValueCard::valueField() const {
    if (masked()) return maskedField_;
    return field_;
}

QString VarValueCard::valueText() const { return masked() ? maskedField_->text() : field_->toPlainText(); }

void VarValueCard::setValueText(const QString& text) {
    if (masked()) {
        maskedField_->setText(text);
        // setText() raises no textEdited, so the edit is reported by hand.
        onEdited();
    } else {
        field_->setPlainText(text);  // textChanged reports the edit
    }
}

void VarValueCard::setRevealed(bool on) {
    if (on == reveal_) return;
    // Read before the flag flips, because the flag decides which field valueText() looks at.
    const QString text = valueText();
    reveal_ = on;
    closing_ = true;  // moving the text between the fields is not an edit
    if (masked()) maskedField_->setText(text);
    else field_->setPlainText(text);
    closing_ = false;
    refresh();
}

// Stores the choice without saving; the next save uses it.
void VarValueCard::setCreateIn(const std::string& scope) {
    createIn_ = scope;
    refresh();
}

QString VarValueCard::sourceText() const { return source_->text(); }
QString VarValueCard::hintText() const {
    return masked() ? maskedField_->placeholderText() : field_->placeholderText();
}
// isHidden() reflects the widget's own hide state, so the answer holds even while the card itself
// is not on screen.
QString VarValueCard::resolvedText() const { return resolved_->isHidden() ? QString() : resolved_->text(); }
bool VarValueCard::addToShown() const { return !addRow_->isHidden(); }
bool VarValueCard::openEditorShown() const { return !openButton_->isHidden(); }

// Brings every state-dependent part up to date from the application state and the text in the live
// field. It runs after construction and after each edit, reveal toggle and scope choice, and ends
// by resizing and placing the card because its height may have changed.
void VarValueCard::refresh() {
    const auto src = source();
    // Looked up again each time, so a name created by an earlier save is seen as defined and the
    // "Add to" row goes away.
    defined_ = src.has_value();
    QString label;
    if (!src) label = tr2(this, "new variable", "nueva variable");
    else if (*src == "environment") {
        const Environment* env = state_.envState().selected();
        label = QStringLiteral("environment · ") + QString::fromStdString(env ? env->name : std::string());
    } else if (*src == "collection") label = tr2(this, "collection", "colección");
    else if (*src == "globals") label = QStringLiteral("global");
    else label = QString::fromStdString(*src);
    source_->setText(label);

    const std::string st = stateOfName();
    static_cast<Dot*>(dot_)->colour = st == "missing" ? (currentTheme() ? currentTheme()->scheme.error : QColor(0xEF4444))
                                      : st == "empty" ? QColor::fromRgba(0xFFF59E0B)
                                                      : QColor::fromRgba(0xFF22C55E);
    dot_->update();
    if (revealButton_) {
        revealButton_->setIcon(reveal_ ? VxIcons::eye_slash() : VxIcons::eye());
        auto o = revealButton_->options();
        o.tooltip = reveal_ ? tr2(this, "Hide", "Ocultar") : tr2(this, "Show", "Mostrar");
        revealButton_->setOptions(o);
        revealButton_->setToolTip(o.tooltip);
    }

    const bool hidden = masked();
    maskedField_->setVisible(hidden);
    field_->setVisible(!hidden);
    // The invitation to create shows only while the name is undefined and nothing has been saved
    // from this card.
    const QString hint = !defined_ && lastSaved_.empty() ? tr2(this, "not set — type to create it", "sin definir — escribe para crearla")
                                                         : tr2(this, "value", "valor");
    maskedField_->setPlaceholderText(hint);
    field_->setPlaceholderText(hint);
    // One to four lines, following the text.
    const int lines = std::clamp(field_->document()->blockCount(), 1, 4);
    field_->setFixedHeight(lines * field_->fontMetrics().lineSpacing() + 16);

    const QString text = valueText();
    const Collection* c = state_.collectionById(collectionId_);
    QString resolvedLine;
    if (c && text.contains(QLatin1String("{{"))) {
        // Resolves the text being typed, saved or not. With `n` set to 4, `{{n}}1` shows 41; a
        // failure shows its message instead, and a result equal to the text shows no line.
        const Result<std::string> resolved = tryResolveVars(text.toStdString(), state_.scopeForCollection(*c));
        if (!resolved)
            resolvedLine = QStringLiteral("→ ") + QString::fromStdString(resolved.error());
        else if (resolved.value() != text.toStdString())
            resolvedLine = tr2(this, "→ resolves to: ", "→ resuelve a: ") + QString::fromStdString(resolved.value());
    }
    resolved_->setText(resolvedLine);
    resolved_->setVisible(!resolvedLine.isEmpty());

    // The "Add to" row, made again for the current choice.
    while (QLayoutItem* item = addSegments_->takeAt(0)) {
        // Deferred because this can run inside the callback of the very control being removed,
        // through setCreateIn(); deleting it at once would destroy it while its code is still
        // running.
        if (item->widget()) item->widget()->deleteLater();
        // takeAt() hands the layout item to the caller, and deleting the item does not delete its
        // widget.
        delete item;
    }
    addRow_->setVisible(!defined_);
    if (!defined_) {
        auto* label = new QLabel(tr2(this, "Add to", "Añadir a"), addRow_);
        label->setFont(uiFont(11));
        colourLabel(label, onSurfaceVariantOf(this));
        addSegments_->addWidget(label);
        std::vector<DsSegment<std::string>> segs;
        // The environment can be chosen only while one is selected, matching the default picked in
        // the constructor.
        if (state_.envState().selected()) segs.push_back({"environment", tr2(this, "Environment", "Ambiente"), {}});
        segs.push_back({"collection", tr2(this, "Collection", "Colección"), {}});
        segs.push_back({"globals", QStringLiteral("Globals"), {}});
        segs.push_back({"vault", QStringLiteral("Vault"), {}});
        auto* seg = new DsSegmented<std::string>(segs, createIn_, [this](const std::string& v) { setCreateIn(v); }, 26,
                                                 addRow_);
        seg->setObjectName(QStringLiteral("cardCreateIn"));
        addSegments_->addWidget(seg, 1);
    }
    // A variable defined in the collection gets no button, and openEditor() has no branch for it
    // either.
    const bool editor = src && (*src == "environment" || *src == "vault" || *src == "globals");
    openButton_->setVisible(editor);
    adjustSize();
    place();
}

// Keeps the width constant and takes the height from the current content, so the position is
// worked out for the size the card really gets.
void VarValueCard::place() {
    QWidget* win = parentWidget();
    if (!win) return;
    const QSize hint = sizeHint();
    const QPoint pos = valueCardPosition(anchor_, win->size(), hint.height());
    setGeometry(QRect(pos, QSize(kValueCardWidth, hint.height())));
}

void VarValueCard::onEdited() {
    if (closing_) return;
    QPointer<VarValueCard> guard(this);
    // Replacing the timer restarts the wait: edits at 0 and 300 ms lead to one save at 800 ms, not
    // two.
    saveTimer_ = Clock::instance().singleShot(kSaveDelayMs, [guard] {
        if (!guard) return;
        guard->saveTimer_.reset();
        guard->saveNow();
    });
    // The resolved line and the field height follow the text at once, without waiting for the
    // save.
    refresh();
}

void VarValueCard::saveNow() {
    const std::string text = valueText().toStdString();
    // Typing something and changing it back within the delay writes nothing.
    if (text == lastSaved_) return;
    if (Status st = saveVariableValue(state_, collectionId_, name_, text, createIn_, defined_); !st) {
        // Not written: the next edit tries again, and the user hears why.
        toast(this, tr2(this, "Couldn't save the variable: ", "No se pudo guardar la variable: ") +
                        QString::fromStdString(st.error()));
        return;
    }
    // Moves forward only after success, so after a failure the text still differs and can be tried
    // again.
    lastSaved_ = text;
}

void VarValueCard::dismiss() {
    // Guards against a second dismissal while the first is under way or the card is waiting to be
    // deleted.
    if (closing_) return;
    closing_ = true;
    hideTimer_.reset();
    // A running save timer means an edit not yet written; it is written now, so closing early does
    // not lose it.
    if (saveTimer_) {
        saveTimer_.reset();
        closing_ = false;
        saveNow();
        closing_ = true;
    }
    qApp->removeEventFilter(this);
    // Unregistered at once, not on deletion, so that show() can put a new card in place straight
    // away.
    if (gCard == this) gCard = nullptr;
    hide();
    // Deferred because dismissal can start from the card's own event handlers and button
    // callbacks, which still have to return through it.
    deleteLater();
}

void VarValueCard::openEditor() {
    // The source is read first and the card closed next. The members used below remain valid,
    // since deletion waits for the event loop.
    const auto src = source();
    dismiss();
    if (!src) return;
    if (*src == "environment") {
        if (const Environment* env = state_.envState().selected()) state_.openEnvTab(*env);
    } else if (*src == "vault") {
        state_.openVaultTab();
    } else if (*src == "globals") {
        // The card is gone once dismissed: the dialog opens over its window.
        spawn(showGlobals(parentWidget()), "globals dialog from a value card");
    }
}

void VarValueCard::enterEvent(QEnterEvent* event) {
    // Reaching the card cancels the hide that leaving the reference had scheduled.
    hideTimer_.reset();
    QFrame::enterEvent(event);
}

void VarValueCard::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    // scheduleHide() acts on the registered card, so a dismissed card that still gets a leave
    // event must not start the timer of its successor.
    if (gCard == this) scheduleHide();
}

// Serves both the two value fields and the whole application. It returns true only for keys it has
// handled itself; everything else goes on to its target.
bool VarValueCard::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == field_ || watched == maskedField_) && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Escape) {
            // Escape closes the card but does not discard: dismiss() still writes a pending edit.
            dismiss();
            return true;
        }
        // Return finishes only in the one-line masked field; in the multi-line field it remains an
        // ordinary newline.
        if (watched == maskedField_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            // Cleared first so that dismiss() finds no pending save and does not try the same
            // write again.
            saveTimer_.reset();
            saveNow();
            dismiss();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Presses on the card or on its own child widgets do not close it; a press on any other
        // widget does.
        if (w && w->isWindowType() == false && w != this && !isAncestorOf(w)) {
            QPointer<VarValueCard> guard(this);
            // Close after the press has been handled; the click still reaches its target.
            QTimer::singleShot(0, this, [guard] {
                if (guard) guard->dismiss();
            });
        }
    }
    return false;
}

}  // namespace tolvex
