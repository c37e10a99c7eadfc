/*
 * Lets the user rebind commands by pressing the new combination. KeymapEditorState holds the one
 * command being recorded and its message, and reports each change through a callback; the dialog
 * body answers by attaching or detaching an application-wide key filter and refreshing the rows.
 * The filter feeds key-downs to onKey(), which checks them in turn and stores an accepted chord in
 * Keymap. Rows keep no copy of the chord data: they read it again when the recording state or the
 * key map changes.
 */
#include "ui/shell/keymap_editor.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/commands/key_events.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

// The callback is not called here, which the dialog body relies on: it builds this state before
// its filter and rows exist. It must not be empty, since later calls don't test it.
KeymapEditorState::KeymapEditorState(const QWidget* context, std::function<void()> changed)
    : context_(context), changed_(std::move(changed)) {}

void KeymapEditorState::startRecording(const std::string& id) {
    // Replaces a recording already under way, so at most one command records at a time and the
    // message of the earlier one goes with it.
    recording_ = id;
    message_.clear();
    changed_();
}

void KeymapEditorState::cancel() {
    // Does nothing, not even the callback, when idle, so the reset buttons can call it without
    // checking first.
    if (!recording_ && message_.isEmpty()) return;
    recording_.reset();
    message_.clear();
    changed_();
}

void KeymapEditorState::setMessage(const QString& message) {
    // Recording goes on after a message, so the user can simply press another combination.
    message_ = message;
    changed_();
}

bool KeymapEditorState::onKey(const std::optional<KeyPress>& press, bool repeat) {
    // False leaves the key to its usual handlers.
    if (!recording_ || repeat) return false;
    // Tested before the chord is built, so Escape cancels whatever modifiers are held and can't
    // itself be recorded.
    if (press && press->key == keys::kEscape) {
        cancel();
        return true;
    }
    const QString unknownKey = tr2(context_, "This key can't be saved: pick another",
                                   "Esta tecla no se puede guardar: elige otra");
    // A key without an id in the key map could not be written to the file.
    if (!press) {
        setMessage(unknownKey);
        return true;
    }
    const std::optional<KeyChord> chord = KeyChord::fromEvent(*press);
    if (!chord) return true;  // a modifier alone: the user is still pressing the combination
    // A plain letter would collide with typing, and Shift doesn't count: K and Shift+K are both
    // refused, while Ctrl+K goes on to the next checks.
    if (!chord->cmd() && !chord->alt()) {
        setMessage(tr2(context_, "Use Ctrl or Alt with a key", "Usa Ctrl o Alt con una tecla"));
        return true;
    }
    // A key the file's reader does not know would be dropped at the next start.
    if (!keys::isKnown(chord->key())) {
        setMessage(unknownKey);
        return true;
    }
    // An id the key map doesn't know can't be given a chord, so recording ends; the key still
    // counts as handled.
    const KeymapCommand* command = Keymap::command(*recording_);
    if (!command) {
        cancel();
        return true;
    }
    if (const auto other = Keymap::conflict(*chord, command->group, command->id)) {
        const KeymapCommand* holder = Keymap::command(*other);
        const QString name = QString::fromStdString(holder->label(*L10nScope::of(context_)));
        setMessage(tr2(context_, "Already used by ", "Ya lo usa ") + quotedName(name) +
                   tr2(context_, ": pick another", ": elige otra"));
        return true;
    }
    // From here on the id comes from `command`, because the recorded one is gone. The callback
    // runs before the chord is stored, so it refreshes the rows with the old chord; the new one
    // appears through the refresh tied to Keymap's notifier.
    recording_.reset();
    message_.clear();
    changed_();
    Keymap::setChord(command->id, *chord);
    return true;
}

namespace {

// The box that shows a command's chord, or the prompt while that command is being recorded.
class KeymapChordBox : public DsPressable {
public:
    explicit KeymapChordBox(QWidget* parent) : DsPressable(parent) {
        setObjectName(QStringLiteral("keymapChord"));
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void display(const QString& chord, const QString& prompt, bool recording) {
        chord_ = chord;
        prompt_ = prompt;
        recording_ = recording;
        setAccessibleName(recording ? prompt : chord);
        // Both the text and its font depend on whether the box is recording, so the width has to
        // be worked out again by the layout.
        updateGeometry();
        update();
    }
    QString text() const { return recording_ ? prompt_ : chord_; }
    bool recording() const { return recording_; }
    QSize sizeHint() const override {
        const QFontMetricsF fm(boxFont());
        // Rounded up so the text isn't clipped, plus 10 at each side: a text 61.3 wide gives 62 +
        // 20 = 82, and one 20 wide gives the minimum of 56.
        return {std::max(56, static_cast<int>(std::ceil(fm.horizontalAdvance(text()))) + 20), 28};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        const QColor accent = accentOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = recording_ ? accent : vx.surfaceHigh;
        // Only the fill is made faint; the border and the text use the accent at full strength.
        // Hover is left out while recording, so the tint stays the same under the pointer.
        if (recording_) fill.setAlphaF(0.14);
        p.setBrush(hovered() && !recording_ ? blendOver(fill, vx.hover) : fill);
        p.setPen(QPen(recording_ ? accent : vx.borderStrong, 1));
        p.drawRoundedRect(box, 6, 6);
        p.setFont(boxFont());
        p.setPen(recording_ ? accent : vx.text);
        p.drawText(box, Qt::AlignCenter, text());
    }

private:
    // Used for measuring and for painting; the two must agree or the text won't fit its box.
    QFont boxFont() const { return recording_ ? uiFont(11) : uiFont(12.5, 600); }

    QString chord_;
    QString prompt_;
    bool recording_ = false;
};

// One command: its label, the message while it is recorded, its chord and, when the user changed
// it, the button that restores the default.
class KeymapRow : public QWidget {
public:
    KeymapRow(const KeymapCommand& command, KeymapEditorState& state, QWidget* parent)
        : QWidget(parent), id_(command.id), state_(state) {
        setObjectName(QStringLiteral("keymapRow"));
        setAccessibleName(QString::fromStdString(command.id));
        setFixedHeight(36);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(10);
        label_ = new DsLabel(QString::fromStdString(command.label(*L10nScope::of(parent))), 13, 400, nullptr, this);
        h->addWidget(label_);
        message_ = new DsLabel({}, 11.5, 400, [](const QWidget*) { return QColor::fromRgba(kFixedAmber); }, this);
        message_->setObjectName(QStringLiteral("keymapMessage"));
        message_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Takes the spare width, which keeps the chord to the right of it.
        h->addWidget(message_, 1);
        chord_ = new KeymapChordBox(this);
        chord_->setAction([this] {
            // A click on the row being recorded cancels; a click on another row moves the
            // recording there.
            if (state_.recording() == id_) {
                state_.cancel();
            } else {
                state_.startRecording(id_);
                // The recording node takes the keys.
                if (QWidget* node = window()->findChild<QWidget*>(QStringLiteral("keymap-record")))
                    node->setFocus(Qt::OtherFocusReason);
            }
        });
        h->addWidget(chord_, 0, Qt::AlignVCenter);
        reset_ = new DsIconButton(VxIcons::arrow_counterclockwise(),
                                  [this] {
                                      // Ends a recording on any row, not just this one, before the
                                      // default comes back.
                                      state_.cancel();
                                      Keymap::reset(id_);
                                  },
                                  DsIconButton::Options{.tooltip = tr2(parent, "Reset", "Restablecer"),
                                                        .iconSize = 15,
                                                        .boxSize = 26});
        reset_->setObjectName(QStringLiteral("keymapReset"));
        h->addWidget(dsFixedColumn(reset_, 30, this));
        refresh();
    }

    void refresh() {
        // False for every row while nothing is recorded, since an empty optional equals no id.
        const bool recording = state_.recording() == id_;
        chord_->display(QString::fromStdString(Keymap::chordFor(id_).label()),
                     tr2(this, "Press the combination…", "Pulsa la combinación…"), recording);
        // The state has a single message, so only the recording row may show it.
        const QString message = recording ? state_.message() : QString();
        message_->setText(message);
        message_->setVisible(!message.isEmpty());
        reset_->setVisible(Keymap::isCustom(id_));
    }

private:
    std::string id_;
    KeymapEditorState& state_;
    DsLabel* label_;
    DsLabel* message_;
    KeymapChordBox* chord_;
    DsIconButton* reset_;
};

// While a chord is recorded, every key-down of the window comes here first: it is installed on
// the application after the overlay layer and the shell, so Escape cancels the recording instead
// of closing the dialog and no shortcut of the window runs.
class KeymapRecordFilter : public QObject {
public:
    // Owned by the node and deleted with it; Qt then drops the filter from the application by
    // itself.
    KeymapRecordFilter(QWidget* node, KeymapEditorState& state) : QObject(node), node_(node), state_(state) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
        // A filter on the application also sees events sent to objects that aren't widgets, such
        // as the native window, so the type is checked before the cast. Keys of other windows pass
        // through.
        if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != node_->window()) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (!state_.recording() || key->isAutoRepeat()) return false;
        key->accept();
        // Qt asks with this event before it runs a shortcut. Accepting it makes the key arrive as
        // an ordinary press, and that press is what gets recorded, so each key-down is judged
        // once.
        if (type == QEvent::ShortcutOverride) return true;
        // May end the recording and so remove this very filter, which Qt allows during delivery.
        // The press is swallowed whatever the result, so a refused combination doesn't reach the
        // window either.
        state_.onKey(keyPressOf(*key), false);
        return true;
    }

private:
    QWidget* node_;
    KeymapEditorState& state_;
};

// The dialog's body and the "keymap-record" node: the rows by group and the recording state.
class KeymapEditorBody : public QWidget {
public:
    explicit KeymapEditorBody(QWidget* context)
        : QWidget(nullptr), state_(this, [this] { stateChanged(); }) {
        setObjectName(QStringLiteral("keymap-record"));
        // Can hold the focus while recording without becoming a stop for the Tab key.
        setFocusPolicy(Qt::ClickFocus);
        filter_ = new KeymapRecordFilter(this, state_);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(2);
        col->addWidget(noteLabel(tr2(context, "Customize the shortcuts. They're saved on this machine.",
                                     "Personaliza los atajos. Se guardan en esta máquina."),
                                 11.5, this));
        // Sets the order of the sections. A command whose group isn't listed here gets no row.
        const std::pair<CmdGroup, QString> groups[] = {
            {CmdGroup::global, tr2(context, "Global", "Globales")},
            {CmdGroup::editor, QStringLiteral("Editor")},
        };
        for (const auto& [group, title] : groups) {
            col->addSpacing(12);
            const TextStyle style = dsEyebrow(context);
            auto* heading = new QLabel(title, this);
            heading->setObjectName(QStringLiteral("keymapGroup"));
            heading->setFont(style.font);
            QPalette hp = heading->palette();
            hp.setColor(QPalette::WindowText, style.color);
            heading->setPalette(hp);
            col->addWidget(heading);
            col->addSpacing(2);
            for (const KeymapCommand& command : kCommands()) {
                if (command.group != group) continue;
                rows_.push_back(new KeymapRow(command, state_, this));
                col->addWidget(rows_.back());
            }
        }
        // Covers changes that don't pass through the recording state, such as the reset buttons.
        // The connection ends with this widget.
        connect(&Keymap::tickNotifier(), &Observable::changed, this, [this] { refreshRows(); });
    }

    KeymapEditorState& state() { return state_; }

private:
    void stateChanged() {
        // The handler is attached only while recording, and again at each start so that it runs
        // before every other application filter.
        if (state_.recording())
            qApp->installEventFilter(filter_);
        else
            qApp->removeEventFilter(filter_);
        refreshRows();
    }
    void refreshRows() {
        for (KeymapRow* row : rows_) row->refresh();
    }

    // Rows and filter hold references to it, so it must stay at one address for the life of the
    // dialog.
    KeymapEditorState state_;
    KeymapRecordFilter* filter_;
    // Not owned: the rows are child widgets and are deleted with the body.
    std::vector<KeymapRow*> rows_;
};

}  // namespace

QCoro::Task<void> showKeymapEditor(QWidget* context) {
    auto* body = new KeymapEditorBody(context);
    // The button's action may outlive the body, so it goes through a guarded pointer that turns
    // null on deletion.
    QPointer<KeymapEditorBody> bodyGuard(body);
    auto* resetAll = new DsButton(tr2(context, "Reset all", "Restablecer todo"),
                                  [bodyGuard] {
                                      // A recording under way is dropped first, so no row is left
                                      // waiting for a key after the reset. The dialog stays open.
                                      if (bodyGuard) bodyGuard->state().cancel();
                                      Keymap::resetAll();
                                  },
                                  {.variant = DsButtonVariant::ghost, .icon = VxIcons::arrow_counterclockwise()});
    resetAll->setObjectName(QStringLiteral("keymapResetAll"));
    // Built without an action, because the action needs the dialog and the dialog needs its
    // buttons first; it is set below.
    auto* ok = new DsButton(tr2(context, "OK", "Aceptar"), nullptr);
    ok->setObjectName(QStringLiteral("keymapOk"));
    auto* dialog = new DsDialog(tr2(context, "Keyboard shortcuts", "Atajos de teclado"), body, {resetAll, ok},
                                DsDialog::Options{.icon = VxIcons::keyboard(), .maxWidth = 560, .scrollable = true});
    dialog->setObjectName(QStringLiteral("keymapEditorDialog"));
    QPointer<DsDialog> guard(dialog);
    ok->setAction([guard] {
        if (guard) guard->finish(true);
    });
    // Waits until the dialog closes. Chords are already stored by then, so the result isn't looked
    // at.
    co_await execDialog(context, dialog);
}

}  // namespace tolvex
