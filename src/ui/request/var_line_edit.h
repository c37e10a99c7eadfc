#pragma once
// The one-line variable-aware text field: `{{name}}` references coloured by the state of their
// variable (missing, empty, set), the value card after the pointer rests on a reference while
// the field has no focus, and a report of every edit that tells typing from pasting.
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"

namespace tolvex {

// State of a name: "missing", "empty" or "ok".
using VarStateFn = std::function<std::string(const std::string& name)>;

struct RefColours {
    QColor missing;
    QColor empty;
    QColor ok;
};
// Error colour, amber and the accent of the theme in force for the widget.
RefColours refColoursFor(const QWidget* widget);
QColor refColour(const RefColours& colours, const std::string& state);

struct RefFormat {
    qsizetype start = 0;
    qsizetype length = 0;
    QColor colour;
    std::string name;
};
// Each reference of the text (braces included) with its colour; without a state function every
// reference takes the "ok" colour.
std::vector<RefFormat> referenceFormats(const QString& text, const VarStateFn& stateOf, const RefColours& colours);

class VarHighlighter : public QSyntaxHighlighter {
public:
    VarHighlighter(QTextDocument* doc, QWidget* owner);
    VarStateFn stateOf;

protected:
    void highlightBlock(const QString& text) override;

private:
    QWidget* owner_;
};

class VarLineEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kHoverDelayMs = 300;

    explicit VarLineEdit(QWidget* parent = nullptr);
    ~VarLineEdit() override;

    QString text() const;
    // Replaces the text without reporting an edit; the caret goes to the end.
    void setText(const QString& text);
    qsizetype cursorPosition() const;
    void setCursorPosition(qsizetype pos);
    void setPlaceholder(const QString& text) { setPlaceholderText(text); }
    void setMonoFont(double size);
    // The colour of the text outside references (the application style sheet sets one for every
    // input, so a palette alone does not reach the field).
    void setTextColour(const QColor& colour);

    // The colouring follows the state function; call `rehighlight` when states change.
    void setStateFn(VarStateFn fn);
    void rehighlight();
    VarHighlighter* highlighter() const { return highlighter_; }

    // The value card for a name under the resting pointer, anchored to the field's box in window
    // coordinates; empty: no hover cards.
    std::function<void(const std::string& name, const QRect& anchor)> onHoverReference;
    std::function<void()> onHoverLeft;
    // The reference name at a point of the viewport, or empty.
    QString referenceAt(QPoint viewportPos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The field's text, or, when the field holds exactly the last paste, that paste with its line
    // breaks (the field shows them as blanks): a pasted multi-line command keeps its meaning.
    QString textWithPastedLines() const;

Q_SIGNALS:
    // A change the user made; `pasted` when it came from the clipboard or a drop.
    void textEdited(const QString& text, bool pasted);
    void returnPressed();
    void focusChanged(bool in);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void onContentsChanged();
    void hoverFired();

    VarHighlighter* highlighter_;
    bool setting_ = false;
    bool pasting_ = false;
    // The last paste as it was on the clipboard, and as it went into the one-line field.
    QString pastedRaw_;
    QString pastedFlat_;
    QString last_;
    QString hoverName_;
    std::unique_ptr<TimerHandle> hoverTimer_;
};

}  // namespace tolvex
