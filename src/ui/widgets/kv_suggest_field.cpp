/*
 * Shows a list of suggestions under a text field while the field has focus. Typed text goes to the
 * owner's `onChanged` first, then `refresh()` asks for suggestions and shows or hides the list.
 * Keys reach the list through an event filter on the field and clicks through the list widget, and
 * both choose an entry with `choose()`. The list keeps no entries of its own but reads `shown_`
 * and `highlighted_` from its field.
 */
#include "ui/widgets/kv_suggest_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/json/mono_style.h"
#include "ui/request/var_completion_list.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {
// The field whose list is open, or null; opening a second list closes the first through it. It is
// a plain pointer, so the destructor has to clear it or `openField()` would return a destroyed
// field.
SuggestField* gOpen = nullptr;
constexpr int kPad = 4;
}  // namespace

// The list under the field: painted rows; never takes focus, so the field keeps typing.
class SuggestList : public QWidget {
public:
    SuggestList(SuggestField& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("suggestList"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }
    int scroll = 0;
    int visibleRows() const { return (height() - 2 * kPad) / SuggestField::kRowHeight; }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        paintSurfacePanel(p, this, 8);
        const QFont font = monoStyle(this, std::nullopt, 12).font;
        p.setFont(font);
        const QStringList& rows = owner_.shown_;
        for (int r = 0; r < visibleRows() && r + scroll < rows.size(); ++r) {
            const int i = r + scroll;
            const QRectF row(1, kPad + r * SuggestField::kRowHeight, width() - 2, SuggestField::kRowHeight);
            if (i == owner_.highlighted_) {
                p.setPen(Qt::NoPen);
                p.setBrush(vx.hover);
                p.drawRect(row);
            }
            p.setPen(vx.text);
            drawElided(p, row.adjusted(10, 0, -10, 0), rows[i]);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        const int r = static_cast<int>((e->position().y() - kPad) / SuggestField::kRowHeight);
        if (r >= 0 && r < visibleRows()) owner_.choose(r + scroll);
        e->accept();
    }
    void wheelEvent(QWheelEvent* e) override {
        // With 10 entries and 6 visible rows `max` is 4, so scrolling stops with the last entry on
        // the bottom row.
        const int max = std::max(0, static_cast<int>(owner_.shown_.size()) - visibleRows());
        scroll = std::clamp(scroll - (e->angleDelta().y() > 0 ? 1 : -1), 0, max);
        update();
    }

private:
    SuggestField& owner_;
};

SuggestField::SuggestField(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    field_ = new VarTextField(VarTextField::Inputs{.text = in_.text,
                                                   .onTextChange =
                                                       [this](const QString& t) {
                                                           // The owner stores the text before suggestions are
                                                           // asked for, so a suggestion function that reads the
                                                           // owner's data sees the new state.
                                                           if (in_.onChanged) in_.onChanged(t);
                                                           refresh();
                                                       },
                                                   .hint = in_.hint},
                              this);
    col->addWidget(field_);
    VarLineEdit* e = field_->edit();
    e->setMonoFont(in_.fontSize);
    if (in_.colour) e->setTextColour(*in_.colour);
    // Leaving the field closes the list. Clicking the list does not take the focus, so it is still
    // open when the click is handled.
    connect(e, &VarLineEdit::focusChanged, this, [this](bool in) {
        if (in) refresh();
        else hideList();
    });
    e->installEventFilter(this);
}

SuggestField::~SuggestField() {
    if (gOpen == this) gOpen = nullptr;
    // The list is a child of the window and not of the field, so Qt would not delete it along with
    // the field.
    if (list_) list_->deleteLater();
}

VarLineEdit* SuggestField::edit() const { return field_->edit(); }
QString SuggestField::text() const { return field_->text(); }
bool SuggestField::listOpen() const { return gOpen == this && list_ && list_->isVisible(); }
SuggestField* SuggestField::openField() { return gOpen; }

void SuggestField::refresh() {
    VarLineEdit* e = edit();
    // While a `{{` reference is being completed, that list is the one that shows.
    const VarCompletionList* vars = VarCompletionList::openList();
    if (!e->hasFocus() || !in_.suggestions || (vars && vars->isOpen())) {
        hideList();
        return;
    }
    shown_ = in_.suggestions(e->text());
    if (shown_.isEmpty()) {
        hideList();
        return;
    }
    // The highlight is kept while typing and just pulled back into range: at 5 with 3 entries left
    // it becomes 2.
    highlighted_ = std::clamp(highlighted_, 0, static_cast<int>(shown_.size()) - 1);
    showList();
}

void SuggestField::showList() {
    if (gOpen && gOpen != this) gOpen->hideList();
    gOpen = this;
    QWidget* win = window();
    // As a child of the window the list can reach past the field's edges. It follows the field
    // into another window; `setParent` hides a widget, which the `show()` below undoes.
    if (!list_) list_ = new SuggestList(*this, win);
    else if (list_->parentWidget() != win) list_->setParent(win);
    int widest = 0;
    const QFontMetrics fm(monoStyle(this, std::nullopt, 12).font);
    for (const QString& s : shown_) widest = std::max(widest, fm.horizontalAdvance(s));
    // The list is at least as wide as the field, up to `kMaxWidth`. The inner `min` keeps the
    // lower bound from passing the upper one, for which `std::clamp` is undefined.
    const int w = std::clamp(widest + 24, std::min(width(), kMaxWidth), kMaxWidth);
    const int rows = std::min(static_cast<int>(shown_.size()), (kMaxHeight - 2 * kPad) / kRowHeight);
    const QPoint below = mapTo(win, QPoint(0, height() + 2));
    list_->setGeometry(below.x(), below.y(), w, rows * kRowHeight + 2 * kPad);
    auto* l = list_.data();
    if (highlighted_ < l->scroll) l->scroll = highlighted_;
    // Scrolls just far enough to show the highlight: with 6 rows, scroll 0 and highlight 7, scroll
    // becomes 2.
    if (highlighted_ >= l->scroll + rows) l->scroll = highlighted_ - rows + 1;
    l->scroll = std::clamp(l->scroll, 0, std::max(0, static_cast<int>(shown_.size()) - rows));
    list_->show();
    list_->raise();
    list_->update();
}

void SuggestField::hideList() {
    if (list_) list_->hide();
    if (gOpen == this) gOpen = nullptr;
}

void SuggestField::choose(int index) {
    if (index < 0 || index >= shown_.size()) return;
    const QString chosen = shown_[index];
    hideList();
    edit()->setText(chosen);
    if (in_.onChanged) in_.onChanged(chosen);
}

bool SuggestField::eventFilter(QObject* watched, QEvent* event) {
    // Keys are taken from the field just while the list is open; otherwise they go on to the
    // field. An open list has at least one entry, so `% n` does not divide by zero.
    if (watched == edit() && event->type() == QEvent::KeyPress && listOpen()) {
        const int n = static_cast<int>(shown_.size());
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down:
            highlighted_ = (highlighted_ + 1) % n;
            showList();
            return true;
        case Qt::Key_Up:
            // Adding `n` keeps the left side from going negative: from 0 of 3 entries the
            // highlight wraps to 2. `showList()` then also scrolls to it.
            highlighted_ = (highlighted_ - 1 + n) % n;
            showList();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: choose(highlighted_); return true;
        case Qt::Key_Escape: hideList(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tolvex
