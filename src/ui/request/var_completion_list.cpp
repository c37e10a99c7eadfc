/*
 * Runs the pop-up list of variables under a one-line field. Text and caret changes go through
 * recompute, which asks for entries matching the open reference and either shows the list or hides
 * it. While it shows, event filters take the navigation keys before the field does and close the
 * list on a press elsewhere. Keys and row clicks both end in apply, which rewrites the field and
 * then reports the new text. A pointer shared by all lists holds the open one: show sets it, hide
 * and the destructor clear it.
 */
#include "ui/request/var_completion_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/json/mono_style.h"
#include "ui/request/var_completion.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_value_card.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane_completion.h"

namespace tolvex {

namespace {
// Null when no list is open. hide() and the destructor clear it only if it still points to the
// caller, so a closed list cannot unregister the one open in another field.
VarCompletionList* gOpen = nullptr;
}  // namespace

// The list panel: rows painted from the tokens; a click on a row applies it.
class VarCompletionView : public QWidget {
public:
    VarCompletionView(VarCompletionList& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // A click on a row must leave the focus in the field, since losing it emits
        // focusChanged(false), which hides the list.
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("varCompletionList"));
    }
    // Index of the entry painted in the first row; place() moves it to keep the highlight in view.
    int scroll = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        const AppTheme* theme = currentTheme();
        const QColor primary = theme ? theme->scheme.primary : palette().color(QPalette::Highlight);
        const QColor onSurface = theme ? theme->scheme.onSurface : vx.text;
        const QColor variant = theme ? theme->scheme.onSurfaceVariant : vx.textMuted;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(vx.borderStrong, 1));
        p.setBrush(theme ? theme->scheme.surfaceContainerHigh : vx.surfaceHigh);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const auto& list = owner_.suggestions();
        const int rows = std::min<int>(VarCompletionList::kMaxRows, static_cast<int>(list.size()));
        for (int r = 0; r < rows; ++r) {
            const int i = r + scroll;
            if (i >= static_cast<int>(list.size())) break;
            const QRectF row(0, 5 + r * VarCompletionList::kRowHeight, width(), VarCompletionList::kRowHeight);
            const bool hi = i == owner_.highlighted();
            if (hi) {
                QColor fill = primary;
                fill.setAlphaF(0.14);
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                p.drawRect(row);
            }
            double x = 10;
            // Draws one piece at x and moves x past it, so the next piece follows directly
            // whatever its font. Text wider than maxW is elided, and x advances by the width
            // actually shown.
            auto draw = [&](const QString& text, const QFont& font, const QColor& colour, double maxW = 100000) {
                p.setFont(font);
                p.setPen(colour);
                const QFontMetricsF fm(font);
                const QString shown = fm.elidedText(text, Qt::ElideRight, maxW);
                p.drawText(QRectF(x, row.top(), fm.horizontalAdvance(shown) + 1, row.height()),
                           Qt::AlignVCenter | Qt::AlignLeft, shown);
                x += fm.horizontalAdvance(shown);
            };
            const VarSuggestion& s = list[i];
            draw(QStringLiteral("{{"), monoStyle(this, std::nullopt, 11).font, variant);
            QFont nameFont = monoStyle(this, std::nullopt, 12.5).font;
            nameFont.setWeight(QFont::DemiBold);
            draw(QString::fromStdString(s.name), nameFont, hi ? primary : onSurface, width() - 200);
            draw(QStringLiteral("}}"), monoStyle(this, std::nullopt, 11).font, variant);
            x += 8;
            // Scope chip.
            const QFont chipFont = uiFont(9.5, 700);
            const QString label = QString::fromStdString(s.label);
            const double cw = QFontMetricsF(chipFont).horizontalAdvance(label) + 10;
            const QRectF chip(x, row.center().y() - 8, cw, 16);
            QColor chipFill = primary;
            chipFill.setAlphaF(0.12);
            p.setPen(Qt::NoPen);
            p.setBrush(chipFill);
            p.drawRoundedRect(chip, 4, 4);
            p.setFont(chipFont);
            p.setPen(primary);
            p.drawText(chip, Qt::AlignCenter, label);
            if (!s.preview.empty()) {
                const QFont pf = monoStyle(this, std::nullopt, 11).font;
                const QFontMetricsF fm(pf);
                const QString shown = fm.elidedText(QString::fromStdString(s.preview), Qt::ElideRight, 150);
                p.setFont(pf);
                p.setPen(variant);
                p.drawText(QRectF(width() - 10 - 150, row.top(), 150, row.height()), Qt::AlignVCenter | Qt::AlignRight,
                           shown);
            }
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Undoes the layout of paintEvent: five pixels of margin, then rows of 26. A press at y 60
        // gives (60 - 5) / 26, cut to 2; with scroll at 3 that is entry 5.
        const int r = static_cast<int>((e->position().y() - 5) / VarCompletionList::kRowHeight);
        const int i = r + scroll;
        // A copy, so the entry handed to apply() outlives any change to suggestions_ during the
        // call.
        const auto list = owner_.suggestions();
        if (r >= 0 && r < VarCompletionList::kMaxRows && i < static_cast<int>(list.size())) owner_.apply(list[i]);
        e->accept();
    }

private:
    VarCompletionList& owner_;
};

VarCompletionList::VarCompletionList(VarLineEdit* field, Suggest suggest, std::function<void(const QString&)> onTextChange)
    : QObject(field), field_(field), suggest_(std::move(suggest)), onTextChange_(std::move(onTextChange)) {
    connect(field, &QPlainTextEdit::textChanged, this, [this] { recompute(); });
    // Moving the caret changes no text, so this signal is what closes the list when the arrow keys
    // leave the reference.
    connect(field, &QPlainTextEdit::cursorPositionChanged, this, [this] { recompute(); });
    connect(field, &VarLineEdit::focusChanged, this, [this](bool in) {
        if (!in) hide();
    });
}

VarCompletionList::~VarCompletionList() {
    // hideOpen() and show() call through this pointer, so it must not outlive the list.
    if (gOpen == this) gOpen = nullptr;
    // The field is not touched: this list is its child, so it usually goes while the field is
    // half destroyed; Qt drops the event filter of a destroyed object by itself.
    if (view_) view_->deleteLater();
}

bool VarCompletionList::isOpen() const { return gOpen == this && view_ && view_->isVisible(); }
QWidget* VarCompletionList::view() const { return view_; }
VarCompletionList* VarCompletionList::openList() { return gOpen; }

void VarCompletionList::hideOpen() {
    if (gOpen) gOpen->hide();
}

void VarCompletionList::recompute() {
    // apply() changes text and caret itself, and the signals of both arrive here while it is still
    // working.
    if (applying_ || !field_) return;
    const QTextCursor c = field_->textCursor();
    // The focus test keeps text set by code in an idle field from opening a list.
    if (c.hasSelection() || !field_->hasFocus()) {
        hide();
        return;
    }
    const QString text = field_->text();
    const qsizetype caret = c.position();
    const auto open = openReferenceBefore(text.left(caret));
    std::vector<VarSuggestion> list;
    if (open && suggest_) list = suggest_(open->query.toStdString());
    if (list.empty()) {
        hide();
        return;
    }
    suggestions_ = std::move(list);
    // The highlight survives further typing but must stay inside the new list: 5 becomes 2 when
    // three entries remain. The list is not empty here, which the upper bound relies on.
    highlighted_ = std::clamp(highlighted_, 0, static_cast<int>(suggestions_.size()) - 1);
    // Where the typed name begins, for apply() to replace from: caret 12 with a query of two
    // characters gives 10.
    start_ = caret - open->query.size();
    show();
}

void VarCompletionList::show() {
    // Runs on each recompute that finds entries, but the takeover from another list happens only
    // on opening. The other list is hidden first, while gOpen still names it, so its own hide()
    // removes its filters.
    if (gOpen != this) {
        if (gOpen) gOpen->hide();
        gOpen = this;
        VarValueCard::hideNow();
        field_->installEventFilter(this);
    }
    QWidget* win = field_->window();
    // A child of the window rather than of the field, which would clip it to one line. It follows
    // the field into another window; setParent hides a widget, so show() has to come afterwards.
    if (!view_) view_ = new VarCompletionView(*this, win);
    else if (view_->parentWidget() != win) view_->setParent(win);
    place();
    view_->show();
    view_->raise();
    view_->update();
    // Presses elsewhere go to other widgets, so only a filter on the application sees them.
    // Installing it again does not make it run twice.
    qApp->installEventFilter(this);
}

void VarCompletionList::place() {
    const int rows = std::min<int>(kMaxRows, static_cast<int>(suggestions_.size()));
    const QPoint below = field_->mapTo(field_->window(), QPoint(0, field_->height() + 4));
    // Coordinates are those of the window, the view's parent. Three entries give 3 * 26 + 10 = 88
    // pixels, the ten being the margins above and below.
    view_->setGeometry(below.x(), below.y(), kWidth, rows * kRowHeight + 10);
    auto* v = static_cast<VarCompletionView*>(view_.data());
    // Scrolls just far enough to show the highlight: from scroll 0, entry 10 gives 10 - 8 + 1 = 3,
    // so entries 3 to 10 are visible.
    if (highlighted_ < v->scroll) v->scroll = highlighted_;
    if (highlighted_ >= v->scroll + kMaxRows) v->scroll = highlighted_ - kMaxRows + 1;
}

void VarCompletionList::hide() {
    if (field_) field_->removeEventFilter(this);
    qApp->removeEventFilter(this);
    if (view_) view_->hide();
    if (gOpen == this) gOpen = nullptr;
}

void VarCompletionList::apply(const VarSuggestion& suggestion) {
    if (!field_) return;
    const FieldEdit edit = applyVarSuggestion(field_->text(), start_, field_->cursorPosition(), suggestion.name);
    // The setters below emit their signals at once; without the flag recompute() would run on the
    // half-finished edit.
    applying_ = true;
    field_->setText(edit.text);
    field_->setCursorPosition(edit.caret);
    applying_ = false;
    hide();
    // setText() emits no textEdited, so this call is how the owner learns of the change. It comes
    // after hide(), so the callback finds the list closed.
    if (onTextChange_) onTextChange_(edit.text);
}

bool VarCompletionList::eventFilter(QObject* watched, QEvent* event) {
    // Returning true ends delivery of the key, so an accepted Enter does not also emit
    // returnPressed and Tab does not move the focus. Other keys pass on to the field, and the edit
    // they make leads back to recompute().
    if (watched == field_ && event->type() == QEvent::KeyPress && isOpen()) {
        auto* k = static_cast<QKeyEvent*>(event);
        const int n = static_cast<int>(suggestions_.size());
        switch (k->key()) {
        case Qt::Key_Down:
            highlighted_ = (highlighted_ + 1) % n;
            place();
            view_->update();
            return true;
        case Qt::Key_Up:
            // Adding n keeps the remainder from going negative: with five entries, Up from 0 gives
            // 4.
            highlighted_ = (highlighted_ - 1 + n) % n;
            place();
            view_->update();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            apply(suggestions_[highlighted_]);
            return true;
        case Qt::Key_Escape: hide(); return true;
        default: return false;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && isOpen()) {
        // The application filter also sees presses sent to objects that are not widgets, such as
        // the native window; the cast gives null for those and they are ignored. The field's
        // viewport counts as part of the field.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w != view_ && !view_->isAncestorOf(w) && w != field_ && !field_->isAncestorOf(w)) hide();
    }
    return false;
}

}  // namespace tolvex
