/*
 * Builds dialog frames and puts them on the overlay layer, together with the wrapping row that
 * holds their footer buttons. DsDialog stacks header, body and optional footer in one column and
 * works out its own height for a given width. The close button calls finish(), which merely emits
 * finished(); showDialog connects that signal to the overlay route, and the route does the
 * closing. execDialog adds waiting for the route's result on top. WrapRow does its measuring and
 * its placing in one function, arrange(), so the height it reports agrees with the lines it lays
 * out.
 */
#include "ui/widgets/ds_dialog.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

// --- WrapRow ---

WrapRow::WrapRow(int spacing, QWidget* parent, Qt::Alignment align) : QWidget(parent), spacing_(spacing), align_(align) {
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void WrapRow::addWidget(QWidget* w) { insertWidget(static_cast<int>(items_.size()), w); }

// An index outside the row is clamped to its start or end. setParent() hides the widget, hence the
// show(); a child that should start hidden has to be hidden after it was added.
void WrapRow::insertWidget(int index, QWidget* w) {
    w->setParent(this);
    items_.insert(items_.begin() + std::clamp(index, 0, static_cast<int>(items_.size())), w);
    w->show();
    relayout();
}

// The widget stays a child of the row and keeps its last geometry until the caller deletes or
// reparents it.
void WrapRow::removeWidget(QWidget* w) {
    std::erase(items_, w);
    relayout();
}

// updateGeometry() tells the outer layout that the height may have changed. The children are
// placed at once as well, because no resizeEvent comes if the row keeps its size.
void WrapRow::relayout() {
    updateGeometry();
    arrange(width(), true);
}

int WrapRow::arrange(int width, bool apply) const {
    // Lines are filled left to right in order, then each line is pushed to the right edge (unless
    // the row is aligned to the left).
    std::vector<std::vector<QWidget*>> lines(1);
    int lineW = 0;
    for (QWidget* w : items_) {
        if (w->isHidden()) continue;
        const int iw = w->sizeHint().width();
        // A child wider than the whole row stays on the line that is still empty, so no blank line
        // is put before it; its width is cut to the row's further down.
        if (!lines.back().empty() && lineW + spacing_ + iw > width) {
            lines.emplace_back();
            lineW = 0;
        }
        lineW += (lines.back().empty() ? 0 : spacing_) + iw;
        lines.back().push_back(w);
    }
    int y = 0;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        int total = 0, lineH = 0;
        for (QWidget* w : line) {
            total += w->sizeHint().width();
            lineH = std::max(lineH, w->sizeHint().height());
        }
        total += spacing_ * static_cast<int>(line.size() - 1);
        // The space left over goes before the first child: a line of 188 in a width of 200 starts
        // at 12. A line that is too wide starts at 0.
        int x = (align_ & Qt::AlignLeft) ? 0 : std::max(0, width - total);
        if (apply) {
            for (QWidget* w : line) {
                const QSize s = w->sizeHint();
                const int top = (align_ & Qt::AlignTop) ? 0 : (lineH - s.height()) / 2;
                w->setGeometry(x, y + top, std::min(s.width(), width), s.height());
                x += s.width() + spacing_;
            }
        }
        y += lineH + spacing_;
    }
    // Takes off the gap added after the last line; without visible children y is 0 and the result
    // stays 0, not negative.
    return std::max(0, y - spacing_);
}

int WrapRow::heightForWidth(int w) const { return arrange(w, false); }

// The preferred size has all visible children on one line, so the row wraps only when it gets less
// than that.
QSize WrapRow::sizeHint() const {
    int w = 0;
    for (QWidget* i : items_)
        if (!i->isHidden()) w += i->sizeHint().width() + spacing_;
    return {std::max(0, w - spacing_), arrange(std::max(0, w - spacing_), false)};
}

// The narrowest useful width is that of the widest visible child; the height is what the row needs
// when wrapped to it.
QSize WrapRow::minimumSizeHint() const {
    int w = 0;
    for (QWidget* i : items_)
        if (!i->isHidden()) w = std::max(w, i->sizeHint().width());
    return {w, arrange(w, false)};
}

void WrapRow::resizeEvent(QResizeEvent*) { arrange(width(), true); }

// --- DsDialog ---

namespace {

// The header icon. Without a colour of its own it asks for the accent at each paint, so the accent
// is never stored here.
class IconView : public QWidget {
public:
    IconView(Glyph g, std::optional<QColor> color, QWidget* parent) : QWidget(parent), g_(std::move(g)), color_(color) {
        setFixedSize(16, 16);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlyph(p, QRectF(rect()), g_, color_.value_or(accentOf(this)));
    }

public:
    void setColor(std::optional<QColor> color) {
        color_ = color;
        update();
    }

private:
    Glyph g_;
    std::optional<QColor> color_;
};

}  // namespace

DsDialog::DsDialog(const QString& title, QWidget* body, std::vector<QWidget*> actions, Options options, QWidget* parent)
    : QWidget(parent), title_(title), body_(body), options_(std::move(options)) {
    setObjectName(QStringLiteral("dsDialog"));
    setAccessibleName(title);
    setMaximumWidth(static_cast<int>(options_.maxWidth));
    auto* col = new QVBoxLayout(this);
    // The 1 px margin keeps the child widgets off the border that paintEvent draws around the
    // frame.
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);

    header_ = new QWidget(this);
    auto* head = new QHBoxLayout(header_);
    head->setContentsMargins(19, 10, 7, 10);
    head->setSpacing(0);
    if (options_.icon) {
        iconView_ = new IconView(*options_.icon, options_.iconColor, header_);
        head->addWidget(iconView_);
        head->addSpacing(10);
    }
    auto* titleLabel = new DsLabel(title, 15, 700, [](const QWidget* w) { return Vx::of(w).text; }, header_);
    titleLabel->setObjectName(QStringLiteral("dsDialogTitle"));
    head->addWidget(titleLabel, 1);
    if (options_.trailing) {
        head->addSpacing(12);
        head->addWidget(options_.trailing);
    }
    head->addSpacing(8);
    head->addWidget(new DsCloseX([this] { finish(); }, tr2(this, "Close", "Cerrar"), header_));
    col->addWidget(header_);
    col->addWidget(new DsDivider(this));

    if (options_.scrollable) {
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        // The inner widget follows the viewport's width, so the body wraps instead of scrolling
        // sideways, and only its height can exceed the area.
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* inner = new QWidget;
        inner->setAutoFillBackground(false);
        auto* il = new QVBoxLayout(inner);
        il->setContentsMargins(options_.bodyPadding);
        il->addWidget(body_);
        scroll_->setWidget(inner);
        transparentScroll(scroll_);
        scroll_->viewport()->setAutoFillBackground(false);
        // QScrollArea::setWidget turns autoFillBackground on for its widget; the style sheet
        // undoes that, so the dialog's own surface shows through. Having no selector, the rule
        // also reaches the widgets inside the body.
        inner->setStyleSheet(QStringLiteral("background: transparent;"));
        col->addWidget(scroll_, 1);
    } else {
        auto* wrap = new QWidget(this);
        auto* wl = new QVBoxLayout(wrap);
        wl->setContentsMargins(options_.bodyPadding);
        wl->addWidget(body_);
        col->addWidget(wrap, 1);
    }

    if (!actions.empty()) {
        col->addWidget(new DsDivider(this));
        footer_ = new QWidget(this);
        footer_->setObjectName(QStringLiteral("dsDialogFooter"));
        auto* fl = new QVBoxLayout(footer_);
        fl->setContentsMargins(13, 11, 13, 11);
        auto* row = new WrapRow(8, footer_);
        for (QWidget* a : actions) row->addWidget(a);
        fl->addWidget(row);
        col->addWidget(footer_);
    }
}

// Only announces the result. A dialog that was not shown through showDialog stays open unless its
// owner reacts to finished().
void DsDialog::finish(const QVariant& result) { Q_EMIT finished(result); }

int DsDialog::heightForWidth(int w) const {
    // The layout's own height-for-width misses the scroll area's content; add it ourselves.
    int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : layout()->sizeHint().height();
    if (scroll_) {
        const QWidget* inner = scroll_->widget();
        // w - 2 leaves out the 1 px margins at both sides. If the layout counted the scroll area
        // as 190 high and the content needs 400, 210 is added; content lower than the area's hint
        // adds nothing.
        const int innerH = inner->hasHeightForWidth() ? inner->heightForWidth(w - 2) : inner->sizeHint().height();
        h += std::max(0, innerH - scroll_->sizeHint().height());
    }
    return h;
}

QSize DsDialog::sizeHint() const {
    const int w = static_cast<int>(options_.maxWidth);
    return {w, heightForWidth(w)};
}

void DsDialog::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.borderStrong, 1));
    p.setBrush(vx.surfaceHigh);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

void DsDialog::setIconColor(std::optional<QColor> color) {
    options_.iconColor = color;
    // iconView_ is null when the dialog was made without an icon; the colour is then just kept in
    // the options. The cast holds because the constructor stores nothing but an IconView there.
    if (auto* icon = static_cast<IconView*>(iconView_)) icon->setColor(color);
}

OverlayRoute* showDialog(QWidget* context, DsDialog* dialog, bool dismissible) {
    OverlayRoute::Options options;
    options.dismissible = dismissible;
    options.barrier = OverlayRoute::Barrier::dim;
    options.label = QStringLiteral("dialog");
    // Same corner radius as the rounded frame in DsDialog::paintEvent; change them together.
    options.radius = 14;
    options.elevation = 12;
    auto* route = OverlayHost::of(context).push(dialog, std::move(options));
    // The route is the connection's context object, so the lambda cannot run after the route has
    // been destroyed.
    QObject::connect(dialog, &DsDialog::finished, route, [route](const QVariant& r) { route->close(r); });
    return route;
}

// The coroutine starts eagerly, so the dialog is on screen when the call returns, and context and
// dialog are not used after the first suspension.
QCoro::Task<QVariant> execDialog(QWidget* context, DsDialog* dialog, bool dismissible) {
    co_return co_await OverlayHost::result(showDialog(context, dialog, dismissible));
}

}  // namespace tolvex
