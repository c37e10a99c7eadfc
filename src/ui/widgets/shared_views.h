#pragma once
// Small views and lookups shared across the shell, the design system and the editors.
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;

#include "ui/icons/vx_icons.h"

namespace tolvex {

class WorkTab;

// Tracks whether the pointer is over it and calls `build` with the flag on every change; shows
// `cursor` while hovered (Qt::ArrowCursor leaves the pointer to what lies beneath).
class HoverBuilder : public QWidget {
    Q_OBJECT
public:
    using Build = std::function<void(HoverBuilder* self, bool hovered)>;
    explicit HoverBuilder(Build build, Qt::CursorShape cursor = Qt::PointingHandCursor, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }

Q_SIGNALS:
    void hoverChanged(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Build build_;
    bool hovered_ = false;
};

// The HTTP method in capitals, bold, monospaced, in its method colour.
class MethodBadge : public QWidget {
    Q_OBJECT
public:
    MethodBadge(const QString& method, double fontSize = 11, QWidget* parent = nullptr);
    QString shownText() const { return method_.toUpper(); }
    QColor color() const;
    QSize sizeHint() const override;
    // The badge's text drawn into `box` (left-aligned, centred vertically) by a view that paints
    // its rows itself.
    static void paint(QPainter& painter, const QRectF& box, const QString& method, double fontSize,
                      const QWidget* context);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString method_;
    double size_;
};

// Centres its child with 16 px around it and scrolls vertically when the child is taller.
class ScrollableCenter : public QScrollArea {
public:
    explicit ScrollableCenter(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

private:
    QWidget* child_;
};

// The icon slot and label that describe a tab by its kind.
Glyph tabKindIcon(const WorkTab& tab);
QString tabKindLabel(const WorkTab& tab);

// A process-wide slot where the focused view offers one action to the global key handling.
class FocusActionSlot {
public:
    using Action = std::function<void()>;
    void offer(const void* owner, Action action);
    // Clears the slot, but only when `owner` is the one that filled it.
    void withdraw(const void* owner);
    const Action& action() const { return action_; }
    bool has() const { return static_cast<bool>(action_); }
    // Runs the action when there is one; answers whether it ran.
    bool run() const;

private:
    const void* owner_ = nullptr;
    Action action_;
};

FocusActionSlot& focusedFindAction();
FocusActionSlot& focusedCommentAction();

// Offers `action` in `slot` while `view` (or a child of it) has keyboard focus, and withdraws
// it when focus leaves or the view goes away.
void offerWhileFocused(QWidget* view, FocusActionSlot& slot, FocusActionSlot::Action action);

// The outermost wrapper of every code editor; on the desktop it adds nothing.
QWidget* mobileEditorKeys(QWidget* editorView);

// A plain-text label in a font and a colour (no wrapping unless the caller turns it on).
QLabel* styledLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent);

// One line of text in a given font, cut with an ellipsis to whatever width it gets; its colour is
// read from the tokens when it paints.
class ElidedLine : public QWidget {
public:
    ElidedLine(const QFont& font, std::function<QColor(const QWidget*)> color, Qt::TextElideMode elide = Qt::ElideRight,
               QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    std::function<QColor(const QWidget*)> color_;
    Qt::TextElideMode elide_;
};

// A glyph drawn at `size` logical pixels in one colour, as a fixed-size label.
QLabel* glyphLabel(const Glyph& glyph, int size, const QColor& colour, QWidget* parent);

// A rounded hairline frame (radius 8, the border token) filled with a raised or a sunken surface:
// the box around fields and blocks of text.
class RoundedBox : public QWidget {
public:
    enum class Fill { Raised, Sunken };  // surfaceHigh, surfaceLow
    explicit RoundedBox(Fill fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Fill fill_;
};

// A one-line field without frame or fill, in the monospaced style at 12 px: the cells of the
// variable and secret tables.
QLineEdit* plainMonoField(const QString& text, const QString& hint, QWidget* parent);

}  // namespace tolvex
