/*
 * Decides who handles a key press in the editor and paints what the base control does not. A press
 * goes first to the interceptor, then to the pane's bindings, then is swallowed if it is a
 * modified key-map chord, and only then reaches QScintilla. QScintilla's own commands are kept
 * from clashing by clearing their keys, using the defaults saved in the constructor. Painting
 * either fills the area while held, or lets the base draw and adds the placeholder over an empty
 * document. Pointer and focus events run the base handler first and are then passed on as signals.
 */
#include "ui/widgets/code_pane_editor.h"


#include <QKeyEvent>
#include <QPainter>

#include "ui/commands/key_events.h"

namespace tolvex {

namespace {

// Splits Qt's combined integer, key code plus modifier bits, into the form the key map matches
// against. Zero is QScintilla's value for no key, so it yields none, as does a key without a
// logical id.
std::optional<KeyPress> pressOfQtKey(int combined) {
    if (combined == 0) return std::nullopt;
    const int key = combined & ~static_cast<int>(Qt::KeyboardModifierMask);
    const auto mods = Qt::KeyboardModifiers(combined & static_cast<int>(Qt::KeyboardModifierMask));
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const auto id = logicalKeyOf(key, mods.testFlag(Qt::KeypadModifier), shift);
    if (!id) return std::nullopt;
    return KeyPress{*id, mods.testFlag(Qt::MetaModifier), mods.testFlag(Qt::ControlModifier), shift,
                    mods.testFlag(Qt::AltModifier)};
}

}  // namespace

CodeEditor::CodeEditor(QWidget* parent) : QsciScintilla(parent) {
    // The factory keys must be read before syncDefaultKeys first changes them, since they are the
    // only record of what to restore.
    for (QsciCommand* c : standardCommands()->commands()) defaults_.push_back({c, c->key(), c->alternateKey()});
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void CodeEditor::setBindings(std::vector<Binding> bindings) {
    bindings_ = std::move(bindings);
    syncDefaultKeys();
}

void CodeEditor::syncDefaultKeys() {
    auto clashes = [&](int combined) {
        const auto press = pressOfQtKey(combined);
        if (!press) return false;
        if (matchesAnyKeymapChord(*press)) return true;
        for (const Binding& b : bindings_)
            if (b.matcher.accepts(*press)) return true;
        return false;
    };
    // Works from the saved defaults and not from the current keys, so a key cleared by an earlier
    // call comes back once nothing clashes. Nothing here watches the key map: after it changes,
    // this has to be called again.
    for (const DefaultKey& d : defaults_) {
        d.command->setKey(clashes(d.key) ? 0 : d.key);
        d.command->setAlternateKey(clashes(d.alternate) ? 0 : d.alternate);
    }
}

void CodeEditor::setPlaceholder(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

void CodeEditor::setPaintHeld(bool held) {
    if (held == paintHeld_) return;
    paintHeld_ = held;
    viewport()->update();
}

const CodeEditor::Binding* CodeEditor::bindingFor(const QKeyEvent& e) const {
    const auto press = keyPressOf(e);
    if (!press) return nullptr;
    // Searching from the back is what makes a later binding win over an earlier one with the same
    // matcher.
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (it->matcher.accepts(*press)) return &*it;
    return nullptr;
}

bool CodeEditor::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // The pane's own chords come to keyPressEvent rather than to a window shortcut.
        if (bindingFor(*ke)) {
            // Accepting the override makes Qt deliver the chord as an ordinary key press, which
            // keyPressEvent then matches to the same binding.
            ke->accept();
            return true;
        }
    }
    return QsciScintilla::event(e);
}

void CodeEditor::keyPressEvent(QKeyEvent* e) {
    // The interceptor comes before the bindings so that an open completion list can use Enter, Tab
    // or the arrows before the editor acts on them.
    if (keyInterceptor && keyInterceptor(e)) return;
    if (const Binding* b = bindingFor(*e)) {
        b->action();
        e->accept();
        return;
    }
    // A chord the key map owns (the shell ran it) must not also act here, e.g. insert its
    // character; plain and Shift-only keys stay typeable even when a command uses them.
    const auto press = keyPressOf(*e);
    if (press && (press->control || press->meta || press->alt) && matchesAnyKeymapChord(*press)) {
        e->accept();
        return;
    }
    if (press && (press->control || press->meta) && !e->text().isEmpty()) {
        // Ctrl and Meta chords never type: some event sources attach the plain character.
        QKeyEvent bare(e->type(), e->key(), e->modifiers(), e->nativeScanCode(), e->nativeVirtualKey(),
                       e->nativeModifiers(), QString(), e->isAutoRepeat(), static_cast<quint16>(e->count()));
        QsciScintilla::keyPressEvent(&bare);
        // The base handled a copy, so its verdict is carried back to the real event; Qt uses that
        // to decide whether the parent gets the key.
        e->setAccepted(bare.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

void CodeEditor::paintEvent(QPaintEvent* e) {
    if (paintHeld_) {
        // Scintilla keeps colours as 0xBBGGRR.
        const long back = SendScintilla(SCI_STYLEGETBACK, STYLE_DEFAULT);
        // The lowest byte is red: 0x342C28 becomes red 0x28, green 0x2C, blue 0x34.
        QPainter(viewport()).fillRect(e->rect(), QColor(back & 0xff, (back >> 8) & 0xff, (back >> 16) & 0xff));
        return;
    }
    QsciScintilla::paintEvent(e);
    // The base has already painted here, so the placeholder lands on top of the empty text area
    // instead of being painted over.
    if (placeholder_.isEmpty() || length() > 0) return;
    QPainter p(viewport());
    p.setFont(font());
    QColor c = palette().color(QPalette::PlaceholderText);
    p.setPen(c);
    const int left = static_cast<int>(SendScintilla(SCI_GETMARGINLEFT));
    int gutter = 0;
    // Summing every margin's width starts the hint where the text would start, right of the line
    // numbers.
    for (int m = 0; m < margins(); ++m) gutter += marginWidth(m);
    p.drawText(QRect(gutter + left, 0, viewport()->width() - gutter - left, viewport()->height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, placeholder_);
}

void CodeEditor::mouseMoveEvent(QMouseEvent* e) {
    QsciScintilla::mouseMoveEvent(e);
    Q_EMIT pointerMoved(e->position().toPoint());
}

void CodeEditor::leaveEvent(QEvent* e) {
    QsciScintilla::leaveEvent(e);
    Q_EMIT pointerLeft();
}

void CodeEditor::focusInEvent(QFocusEvent* e) {
    QsciScintilla::focusInEvent(e);
    Q_EMIT focusChanged(true);
}

void CodeEditor::focusOutEvent(QFocusEvent* e) {
    QsciScintilla::focusOutEvent(e);
    Q_EMIT focusChanged(false);
}

}  // namespace tolvex
