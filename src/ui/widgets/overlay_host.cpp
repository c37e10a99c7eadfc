/*
 * Stacks modal surfaces over a root widget and keeps input away from what lies below. push() wraps
 * the content in an OverlayRoute that covers the root, and the last open entry of routes_ owns
 * keys and focus. The host filters the application's events, swallowing keys and shortcuts aimed
 * elsewhere in the same window and sending stray focus back. Closing a route stores its value in a
 * shared Outcome and posts the resumption of the coroutine waiting in result(). Floating widgets
 * are raised again after each push, so they stay above the routes.
 */
#include "ui/widgets/overlay_host.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "ui/theme/theme.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

namespace {

// install() and of() find an existing host by this object name, which is what keeps a root from
// getting a second one.
constexpr const char* kHostName = "tolvexOverlayHost";

// Centres the content with at least 24 px free on each side: in a root 500 px wide, a hint of 600
// is cut to 452 and starts at 24. The width is settled first because the height may depend on it.
QRect defaultPlace(QSize root, QWidget* content) {
    const int maxW = std::max(1, root.width() - 48);
    QSize hint = content->sizeHint();
    const int w = std::min(std::max(hint.width(), content->minimumWidth()), std::min(maxW, content->maximumWidth()));
    int h = content->hasHeightForWidth() ? content->heightForWidth(w) : hint.height();
    h = std::min(h, std::max(1, root.height() - 48));
    return QRect((root.width() - w) / 2, (root.height() - h) / 2, w, h);
}

// A soft shadow under a rounded rectangle: stacked translucent outlines growing outwards.
void paintSoftShadow(QPainter& p, const QRectF& r, double radius, double elevation, bool dark) {
    if (elevation <= 0) return;
    p.save();
    p.setPen(Qt::NoPen);
    const int steps = static_cast<int>(elevation);
    const double strength = dark ? 0.36 : 0.16;
    // Draws the widest outline first; the smaller ones overlap it, so the shade deepens towards
    // the surface. At the outermost step t is 1 and the alpha 0, which lets the shadow fade out
    // without a visible rim.
    for (int i = steps; i >= 1; --i) {
        const double t = static_cast<double>(i) / steps;
        QColor c(0, 0, 0);
        c.setAlphaF(static_cast<float>(strength * (1 - t) * (1 - t) / steps * 3));
        const double grow = i;
        p.setBrush(c);
        p.drawRoundedRect(r.adjusted(-grow, -grow + elevation / 4, grow, grow + elevation / 4), radius + grow,
                          radius + grow);
    }
    p.restore();
}

}  // namespace

OverlayRoute::OverlayRoute(QWidget* content, Options options, QWidget* root)
    : QWidget(root), content_(content), options_(std::move(options)) {
    setObjectName(QStringLiteral("overlayRoute"));
    setAccessibleName(options_.label);
    // Without this, a mouse event the route ignores would travel on to the root widget below.
    setAttribute(Qt::WA_NoMousePropagation);
    content_->setParent(this);
    setGeometry(root->rect());
    relayout();
    content_->show();
}

OverlayRoute::~OverlayRoute() {
    // A route torn down with its window still answers its waiter (with no result).
    if (!closed_) {
        closed_ = true;
        outcome_->done = true;
        // The resumption is queued because the waiter's code must not run inside a destructor.
        // Emptying the handle first means it is resumed only once.
        if (auto h = std::exchange(outcome_->waiter, {})) {
            QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
}

QWidget* OverlayRoute::focusTarget() const { return focusTarget_ ? focusTarget_.data() : content_; }

// Only the first call counts. The outcome is filled before the waiter is posted, and closed_ is
// set before finished() goes out, so the host's prune() already drops this route. Deletion is
// deferred since the call may come from the route's own mouse handler.
void OverlayRoute::close(const QVariant& result) {
    if (closed_) return;
    closed_ = true;
    hide();
    outcome_->done = true;
    outcome_->value = result;
    if (auto h = std::exchange(outcome_->waiter, {})) {
        QMetaObject::invokeMethod(qApp, [h] { h.resume(); }, Qt::QueuedConnection);
    }
    Q_EMIT finished(result);
    deleteLater();
}

// Places the content itself because setGeometry() with an unchanged size sends no resize event.
// The repaint is needed as the shadow follows the content's position.
void OverlayRoute::relayout() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    content_->setGeometry(options_.place ? options_.place(size(), content_) : defaultPlace(size(), content_));
    update();
}

void OverlayRoute::resizeEvent(QResizeEvent*) {
    content_->setGeometry(options_.place ? options_.place(size(), content_) : defaultPlace(size(), content_));
}

void OverlayRoute::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    const bool dark = vx.text.lightnessF() > 0.5;
    if (options_.barrier == Barrier::dim) p.fillRect(rect(), QColor(0, 0, 0, dark ? 110 : 70));
    paintSoftShadow(p, content_->geometry(), options_.radius, options_.elevation, dark);
}

// A press that the content ignored arrives here too, hence the geometry test: only one beside the
// content closes the route.
void OverlayRoute::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (options_.dismissible && !content_->geometry().contains(event->position().toPoint())) close();
}

// The filter on the application is what lets the host see keys and focus changes of widgets
// outside its routes.
OverlayHost::OverlayHost(QWidget* root) : QObject(root), root_(root) {
    setObjectName(QString::fromLatin1(kHostName));
    root_->installEventFilter(this);
    qApp->installEventFilter(this);
}

OverlayHost& OverlayHost::install(QWidget* root) {
    if (auto* existing = root->findChild<OverlayHost*>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new OverlayHost(root);
}

// The nearest host on the way up wins. If there is none, it is made on a main window's central
// widget, or else on the window itself.
OverlayHost& OverlayHost::of(QWidget* widget) {
    QWidget* window = widget->window();
    // A surface asked for from inside another surface belongs to the same layer.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* h = w->findChild<OverlayHost*>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly)) return *h;
    }
    QWidget* root = window;
    if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget()) root = main->centralWidget();
    return install(root);
}

// A closed route lives on until its deferred deletion runs, so a pointer that is not null does not
// yet mean an open route.
void OverlayHost::prune() {
    std::erase_if(routes_, [](const QPointer<OverlayRoute>& r) { return !r || r->closed(); });
    std::erase_if(floating_, [](const QPointer<QWidget>& w) { return !w; });
}

OverlayRoute* OverlayHost::top() const {
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it)
        if (*it && !(*it)->closed()) return it->data();
    return nullptr;
}

void OverlayHost::raiseFloating() {
    for (auto& w : floating_)
        if (w) w->raise();
}

void OverlayHost::addFloating(QWidget* w) {
    prune();
    // setParent() hides a widget, so it has to be shown again below.
    w->setParent(root_);
    floating_.emplace_back(w);
    w->show();
    w->raise();
}

OverlayRoute* OverlayHost::push(QWidget* content, OverlayRoute::Options options) {
    prune();
    // Read now, because options is moved into the route on the next line.
    const int fadeMs = options.fadeMs;
    auto* route = new OverlayRoute(content, std::move(options), root_);
    routes_.emplace_back(route);
    route->show();
    route->raise();
    raiseFloating();
    if (fadeMs > 0) {
        auto* effect = new QGraphicsOpacityEffect(route);
        effect->setOpacity(0);
        route->setGraphicsEffect(effect);
        auto* anim = new QPropertyAnimation(effect, "opacity", route);
        anim->setDuration(fadeMs);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        // Removing the effect also deletes it, and the route then paints directly again.
        QObject::connect(anim, &QPropertyAnimation::finished, route, [route] { route->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // When a surface closes, focus goes to the one below it; with none left, focus is not set
    // here.
    QObject::connect(route, &OverlayRoute::finished, this, [this] {
        prune();
        if (auto* t = top()) t->focusTarget()->setFocus(Qt::OtherFocusReason);
    });
    route->focusTarget()->setFocus(Qt::PopupFocusReason);
    return route;
}

bool OverlayHost::insideTop(QWidget* w) const {
    OverlayRoute* t = top();
    return t && w && (w == t || t->isAncestorOf(w));
}

// Returns true to swallow the key, even when nothing in the surface can take focus, so Tab cannot
// lead out of it. The index wraps: with three widgets, going back from 0 gives (0 + 2) % 3 = 2. If
// the focus is elsewhere, the first widget gets it.
bool OverlayHost::cycleFocus(bool forward) {
    OverlayRoute* t = top();
    if (!t) return false;
    QList<QWidget*> chain;
    for (QWidget* w : t->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(t) && w->isEnabled()) chain << w;
    }
    if (chain.isEmpty()) return true;
    // Follow the window's own tab order, restricted to the surface.
    QList<QWidget*> ordered;
    QWidget* start = chain.first();
    QWidget* w = start;
    // The focus chain runs through the whole window, so widgets outside the surface are passed
    // over until all are found or the circle closes.
    do {
        if (chain.contains(w) && !ordered.contains(w)) ordered << w;
        w = w->nextInFocusChain();
    } while (w && w != start && ordered.size() < chain.size());
    int i = static_cast<int>(ordered.indexOf(QApplication::focusWidget()));
    const int n = static_cast<int>(ordered.size());
    i = i < 0 ? 0 : (i + (forward ? 1 : n - 1)) % n;
    ordered[i]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == root_ && event->type() == QEvent::Resize) {
        for (auto& r : routes_)
            if (r) r->relayout();
        return false;
    }
    OverlayRoute* t = top();
    if (!t || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // Other windows keep their own keys and focus.
    if (w->window() != root_->window()) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested before the position of the focus, so Escape closes a dismissible surface wherever
        // in the window the key arrives.
        if (key->key() == Qt::Key_Escape && t->options().dismissible) {
            t->close();
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            return cycleFocus(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
        }
        // Keys meant for the shell below never reach it while a surface is open.
        if (!insideTop(w)) return true;
        return false;
    }
    case QEvent::ShortcutOverride:
        // No shortcut of the shell runs while a surface is open; the surface's own keys still
        // reach its widgets.
        if (!insideTop(w)) {
            // Accepting the override makes Qt deliver the key as an ordinary press instead of a
            // shortcut, and the KeyPress case above then swallows that press.
            event->accept();
            return true;
        }
        return false;
    case QEvent::FocusIn:
        if (!insideTop(w)) {
            QWidget* target = t->focusTarget();
            // Focus is still changing during this event, so the correction is posted. With the
            // target as context, the call is dropped if that widget is deleted first.
            QMetaObject::invokeMethod(target, [target] { target->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
        }
        return false;
    default:
        return false;
    }
}

namespace {

// Holds a plain pointer: the awaiting frame keeps the outcome alive in a named local (a
// temporary awaiter owning a shared_ptr is released twice by g++ 12's coroutine lowering).
struct OutcomeAwaiter {
    OverlayRoute::Outcome* outcome;
    // A route that closed before anyone waits returns its value without suspending.
    bool await_ready() const noexcept { return outcome->done; }
    // There is room for one waiter, so a route's result is to be awaited by one coroutine at a
    // time.
    void await_suspend(std::coroutine_handle<> h) noexcept { outcome->waiter = h; }
    QVariant await_resume() const { return outcome->value; }
};

}  // namespace

// Shares ownership of the outcome before waiting, because the route may be deleted by the time the
// coroutine resumes; the route is not touched after that.
QCoro::Task<QVariant> OverlayHost::result(OverlayRoute* route) {
    const std::shared_ptr<OverlayRoute::Outcome> outcome = route->outcome();
    OutcomeAwaiter awaiter{outcome.get()};
    QVariant value = co_await awaiter;
    co_return value;
}

}  // namespace tolvex
