/*
 * Shows one toast at a time through a static state that holds the current view, its timer and the
 * root widget it floats on. toast() removes the old view, floats a new one on the overlay host,
 * places it, arms the timer and starts the entrance animation. progressToast() goes through
 * toast() for the first report, then rewrites the text and rearms the timer. An event filter
 * places the toast again when the root resizes, and the timer or a click on the action ends it
 * through removeCurrent().
 */
#include "ui/widgets/toast.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPainter>
#include <QPropertyAnimation>

#include "core/clock.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex {

namespace {

// The one toast of the process and its dismissal timer.
struct ToastState {
    QPointer<ToastView> view;
    std::unique_ptr<TimerHandle> timer;
    QPointer<QWidget> root;
};

ToastState& state() {
    static ToastState s;
    return s;
}

// The view is hidden at once but deleted through the event loop, since this can run inside the
// mouse handler of the view's own action label. Clearing the pointer by hand makes currentToast()
// answer null straight away, before the deletion happens.
void removeCurrent() {
    ToastState& s = state();
    s.timer.reset();
    if (s.view) {
        s.view->hide();
        s.view->deleteLater();
    }
    s.view = nullptr;
}

class ActionLabel : public QLabel {
public:
    ActionLabel(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QLabel(text, parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override { onClick_(); }

private:
    std::function<void()> onClick_;
};

// Keeps the toast placed when the window resizes.
class ToastPlacer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize && state().view && state().root == watched)
            state().view->place(static_cast<QWidget*>(watched)->size());
        return false;
    }
};

}  // namespace

ToastView::ToastView(const QString& message, const QString& actionLabel, std::function<void()> onAction, QWidget* parent)
    : QWidget(parent), message_(message) {
    setObjectName(QStringLiteral("toast"));
    const Vx vx = Vx::of(this);
    auto* row = new QHBoxLayout(this);
    // Room for the shadow around the box.
    row->setContentsMargins(14 + 10, 10 + 10, 14 + 10, 10 + 10);
    row->setSpacing(16);
    auto* text = new QLabel(message, this);
    text_ = text;
    text->setObjectName(QStringLiteral("toastMessage"));
    text->setWordWrap(true);
    text->setFont(uiFont(12.5));
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, vx.text);
    text->setPalette(pal);
    text->setMaximumWidth(520);
    // Short messages stay on one line; long ones wrap at 520.
    text->setMinimumWidth(std::min(520, static_cast<int>(std::ceil(QFontMetricsF(text->font()).horizontalAdvance(message))) + 2));
    row->addWidget(text);
    // Both parts are needed: ActionLabel calls its callback without a check, and calling an empty
    // std::function throws.
    if (!actionLabel.isEmpty() && onAction) {
        auto* action = new ActionLabel(actionLabel, [onAction] {
            // Remove first, so an action that shows a toast of its own keeps it.
            removeCurrent();
            onAction();
        }, this);
        action->setObjectName(QStringLiteral("toastAction"));
        action->setFont(uiFont(12.5, 600));
        QPalette ap = action->palette();
        ap.setColor(QPalette::WindowText, accentOf(this));
        action->setPalette(ap);
        row->addWidget(action);
        actionButton_ = action;
    } else {
        // Without an action the toast lets clicks through to what lies beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void ToastView::setMessage(const QString& message) {
    message_ = message;
    text_->setText(message);
    // Measured again as in the constructor, or the label would keep the old text's width. An
    // advance of 200.3 gives 201 + 2 = 203; one of 700 is capped at 520 and the label wraps.
    text_->setMinimumWidth(
        std::min(520, static_cast<int>(std::ceil(QFontMetricsF(text_->font()).horizontalAdvance(message))) + 2));
}

void ToastView::place(const QSize& root) {
    adjustSize();
    const QSize s = sizeHint();
    // A root narrower than the hint shrinks the toast to its own width, at x 0; a 300 px toast in
    // a 1000 px root starts at x 350.
    const int w = std::min(s.width(), root.width());
    // The box's top edge sits 16 px below the top; the widget has 10 px of shadow room.
    setGeometry((root.width() - w) / 2, 16 - 10, w, s.height());
}

void ToastView::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(10, 10, -10, -10);
    p.setPen(Qt::NoPen);
    // Eight stacked rounded boxes, widest first, make the shadow. The alpha rises from an eighth
    // of the base at i = 8 to the full 0.05 (dark) or 0.025 (light) at i = 1, and the overlaps add
    // up towards the box. With the 2 px shift down, the widest reaches 10 px below the box,
    // exactly the margin paintEvent leaves there.
    for (int i = 8; i >= 1; --i) {
        QColor c(0, 0, 0);
        c.setAlphaF(static_cast<float>((isDarkOf(this) ? 0.05 : 0.025) * (9 - i) / 8.0));
        p.setBrush(c);
        p.drawRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), 10 + i, 10 + i);
    }
    p.setPen(QPen(vx.borderStrong, 1));
    p.setBrush(vx.surfaceHighest);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void toast(QWidget* context, const QString& message, const QString& actionLabel, std::function<void()> onAction) {
    removeCurrent();
    OverlayHost& host = OverlayHost::of(context);
    ToastState& s = state();
    auto* view = new ToastView(message, actionLabel, std::move(onAction));
    host.addFloating(view);
    // The filter is a child of the root and dies with it. Comparing roots keeps successive toasts
    // in one window from adding a filter each.
    if (s.root != host.root()) {
        s.root = host.root();
        host.root()->installEventFilter(new ToastPlacer(host.root()));
    }
    view->place(host.root()->size());
    s.view = view;
    const int ms = actionLabel.isEmpty() ? 3000 : 6000;
    QPointer<ToastView> mine = view;
    s.timer = Clock::instance().singleShot(ms, [mine] {
        if (mine && state().view == mine) removeCurrent();
    });
    // Fade in while sliding down 12 px into place.
    auto* effect = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(effect);
    auto* group = new QParallelAnimationGroup(view);
    auto* fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(180);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The slide ends at the position place() has set, so placing must come before this: with y at
    // 6, it runs from -6 to 6.
    auto* slide = new QPropertyAnimation(view, "pos", group);
    slide->setDuration(180);
    slide->setStartValue(view->pos() - QPoint(0, 12));
    slide->setEndValue(view->pos());
    slide->setEasingCurve(QEasingCurve::OutCubic);
    group->addAnimation(fade);
    group->addAnimation(slide);
    QObject::connect(group, &QParallelAnimationGroup::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void progressToast(QWidget* context, const QString& message) {
    ToastState& s = state();
    // A plain toast is not reused, because its flag is false: the report replaces it through
    // toast(), and the flag is set on the new view afterwards.
    if (!s.view || !s.view->progress) {
        toast(context, message);
        if (s.view) s.view->progress = true;
        return;
    }
    s.view->setMessage(message);
    if (s.root) s.view->place(s.root->size());
    QPointer<ToastView> mine = s.view;
    s.timer = Clock::instance().singleShot(3000, [mine] {
        if (mine && state().view == mine) removeCurrent();
    });
}

ToastView* currentToast() { return state().view; }

}  // namespace tolvex
