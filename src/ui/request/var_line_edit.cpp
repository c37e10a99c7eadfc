/*
 * Keeps a plain text editor to a single line, colours its variable references and reports what the
 * user changes. Edits by key, paste or drop reach onContentsChanged, which flattens line breaks
 * and emits textEdited; setting_ mutes it while code replaces the text, and pasting_ marks the
 * source of the edit. A highlighter recolours the text by asking the state function about each
 * name. Separately, pointer moves over an unfocused field look up the reference beneath and start
 * a timer, which ends in the hover callback.
 */
#include "ui/request/var_line_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>

#include "ui/json/mono_style.h"
#include "ui/theme/theme.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane_decorators.h"

namespace tolvex {

namespace {

constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kRed = 0xFFEF4444;

QString oneLine(QString text) {
    // Replaced first, so a Windows line break becomes one blank; the single-character passes below
    // would make two of it.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    return text;
}

}  // namespace

RefColours refColoursFor(const QWidget* widget) {
    RefColours c;
    if (const AppTheme* theme = currentTheme()) {
        c.missing = theme->scheme.error;
        c.ok = theme->scheme.primary;
    } else {
        c.missing = QColor::fromRgba(kRed);
        // The fixed colour serves only when there is neither a theme nor a widget to take a
        // palette from.
        c.ok = widget ? widget->palette().color(QPalette::Highlight) : QColor(0xF5, 0x49, 0x00);
    }
    c.empty = QColor::fromRgba(kAmber);
    return c;
}

// An unknown state falls through to the ok colour.
QColor refColour(const RefColours& colours, const std::string& state) {
    if (state == "missing") return colours.missing;
    if (state == "empty") return colours.empty;
    return colours.ok;
}

std::vector<RefFormat> referenceFormats(const QString& text, const VarStateFn& stateOf, const RefColours& colours) {
    std::vector<RefFormat> out;
    if (!text.contains(QLatin1String("{{"))) return out;
    auto it = varTokenRe().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        RefFormat f;
        f.start = m.capturedStart();
        f.length = m.capturedLength();
        // The coloured range covers the braces, but the lookup uses the bare name: `{{ x }}` is
        // seven characters long and asks for `x`.
        f.name = m.captured(1).trimmed().toStdString();
        f.colour = refColour(colours, stateOf ? stateOf(f.name) : std::string("ok"));
        out.push_back(std::move(f));
    }
    return out;
}

// The document becomes the highlighter's parent and deletes it; the owner widget only serves to
// look up colours.
VarHighlighter::VarHighlighter(QTextDocument* doc, QWidget* owner) : QSyntaxHighlighter(doc), owner_(owner) {}

void VarHighlighter::highlightBlock(const QString& text) {
    // Colours are fetched anew for each block, so a rehighlight is enough to pick up another
    // theme.
    for (const RefFormat& f : referenceFormats(text, stateOf, refColoursFor(owner_))) {
        QTextCharFormat fmt;
        fmt.setForeground(f.colour);
        fmt.setFontWeight(QFont::DemiBold);
        setFormat(static_cast<int>(f.start), static_cast<int>(f.length), fmt);
    }
}

VarLineEdit::VarLineEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setTextColour(QColor());
    setTabChangesFocus(true);
    setMouseTracking(true);
    // Moves arrive through the viewport, and without tracking they come only while a button is
    // held, so hovering would go unnoticed.
    viewport()->setMouseTracking(true);
    document()->setDocumentMargin(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    highlighter_ = new VarHighlighter(document(), this);
    connect(document(), &QTextDocument::contentsChanged, this, &VarLineEdit::onContentsChanged);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    // Comes after the document margin is set, because it fixes the height from sizeHint(), which
    // counts that margin twice.
    setMonoFont(13);
}

VarLineEdit::~VarLineEdit() = default;

void VarLineEdit::setMonoFont(double size) {
    setFont(monoStyle(this, std::nullopt, size).font);
    setFixedHeight(sizeHint().height());
}

void VarLineEdit::setTextColour(const QColor& colour) {
    // The field is drawn by its owner (the URL bar, a key/value row); the input look of the
    // application's style sheet would frame it a second time.
    QString sheet = QStringLiteral("QPlainTextEdit { border: none; background: transparent; padding: 0px; margin: 0px; ");
    // Each call replaces the whole sheet, so an invalid colour drops the earlier rule and the
    // inherited colour applies again.
    if (colour.isValid())
        sheet += QStringLiteral("color: rgba(%1, %2, %3, %4); ")
                     .arg(colour.red())
                     .arg(colour.green())
                     .arg(colour.blue())
                     .arg(colour.alpha());
    setStyleSheet(sheet + QStringLiteral("}"));
}

QSize VarLineEdit::sizeHint() const {
    const int h = fontMetrics().height() + 2 * static_cast<int>(document()->documentMargin()) + 4;
    return {200, h};
}

QSize VarLineEdit::minimumSizeHint() const { return {40, sizeHint().height()}; }

QString VarLineEdit::text() const { return toPlainText(); }

void VarLineEdit::setText(const QString& text) {
    // Only textEdited is held back; the editor's own textChanged still fires, so listeners to that
    // signal need their own guard.
    setting_ = true;
    setPlainText(oneLine(text));
    setting_ = false;
    // Records the new text as already known, so a later contentsChanged without a real edit is not
    // reported.
    last_ = toPlainText();
    moveCursor(QTextCursor::End);
}

qsizetype VarLineEdit::cursorPosition() const { return textCursor().position(); }

void VarLineEdit::setCursorPosition(qsizetype pos) {
    QTextCursor c = textCursor();
    // QTextCursor refuses a position outside the document, so 9 in a text of five characters
    // becomes 5.
    c.setPosition(static_cast<int>(std::clamp<qsizetype>(pos, 0, toPlainText().size())));
    setTextCursor(c);
}

void VarLineEdit::setStateFn(VarStateFn fn) {
    highlighter_->stateOf = std::move(fn);
    highlighter_->rehighlight();
}

void VarLineEdit::rehighlight() { highlighter_->rehighlight(); }

void VarLineEdit::onContentsChanged() {
    if (setting_) return;
    const QString now = toPlainText();
    if (now.contains(QLatin1Char('\n')) || now.contains(QChar::ParagraphSeparator)) {
        // A line break typed or dropped some other way: the field stays one line.
        const qsizetype caret = cursorPosition();
        setting_ = true;
        setPlainText(oneLine(now));
        setting_ = false;
        setCursorPosition(caret);
    }
    const QString text = toPlainText();
    // The document also signals changes of formatting alone, which must not count as edits.
    if (text == last_) return;
    last_ = text;
    Q_EMIT textEdited(text, pasting_);
}

void VarLineEdit::keyPressEvent(QKeyEvent* e) {
    // Enter is kept from the base class, which would split the line.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
            e->ignore();  // the send chord belongs to the window's key handling
            return;
        }
        Q_EMIT returnPressed();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

bool VarLineEdit::canInsertFromMimeData(const QMimeData* source) const { return source->hasText(); }

void VarLineEdit::insertFromMimeData(const QMimeData* source) {
    if (!source->hasText()) return;
    // The insertion below emits textEdited before it returns. The flag and both copies of the
    // paste must be in place by then, so that a listener can already call textWithPastedLines().
    pasting_ = true;
    pastedRaw_ = source->text();
    pastedFlat_ = oneLine(pastedRaw_);
    textCursor().insertText(pastedFlat_);
    pasting_ = false;
    ensureCursorVisible();
}

QString VarLineEdit::textWithPastedLines() const {
    const QString text = toPlainText();
    // After pasting two lines `a` and `b` the field shows `a b` and this returns them with their
    // break; one more typed character and the shown text is returned instead.
    return !pastedRaw_.isEmpty() && text == pastedFlat_ ? pastedRaw_ : text;
}

void VarLineEdit::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    // A card still waiting to appear is dropped, as hover cards belong to a field without focus.
    hoverTimer_.reset();
    hoverName_.clear();
    Q_EMIT focusChanged(true);
}

void VarLineEdit::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    Q_EMIT focusChanged(false);
}

void VarLineEdit::resizeEvent(QResizeEvent* e) {
    QPlainTextEdit::resizeEvent(e);
    ensureCursorVisible();
}

QString VarLineEdit::referenceAt(QPoint viewportPos) const {
    const QString text = toPlainText();
    if (!text.contains(QLatin1String("{{"))) return {};
    // cursorForPosition adds the horizontal scroll offset itself.
    const QTextCursor c = cursorForPosition(viewportPos);
    const qsizetype pos = c.position();
    auto it = varTokenRe().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // The position is a gap between characters, so both ends count. In `{{a}}{{b}}` position 5
        // touches both references and the first one wins.
        if (m.capturedStart() <= pos && pos <= m.capturedEnd()) return m.captured(1).trimmed();
    }
    return {};
}

void VarLineEdit::mouseMoveEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseMoveEvent(e);
    if (!onHoverReference || hasFocus()) return;
    const QString name = referenceAt(e->position().toPoint());
    // Moving within the same name leaves the timer running; another name replaces it and starts
    // the delay afresh.
    if (name == hoverName_) return;
    hoverName_ = name;
    hoverTimer_.reset();
    if (name.isEmpty()) {
        if (onHoverLeft) onHoverLeft();
        return;
    }
    hoverTimer_ = Clock::instance().singleShot(kHoverDelayMs, [this] { hoverFired(); });
}

void VarLineEdit::hoverFired() {
    hoverTimer_.reset();
    // Things may have changed during the delay: the field may have been hidden or gained the
    // focus.
    if (!isVisible() || hasFocus() || hoverName_.isEmpty() || !onHoverReference) return;
    const QPoint topLeft = mapTo(window(), QPoint(0, 0));
    onHoverReference(hoverName_.toStdString(), QRect(topLeft, size()));
}

void VarLineEdit::leaveEvent(QEvent* e) {
    QPlainTextEdit::leaveEvent(e);
    hoverTimer_.reset();
    const bool had = !hoverName_.isEmpty();
    hoverName_.clear();
    // Gaining focus clears the name, so an empty name does not prove that no card is up; with
    // hover cards enabled the callback is therefore made anyway.
    if (onHoverLeft && (had || onHoverReference)) onHoverLeft();
}

}  // namespace tolvex
