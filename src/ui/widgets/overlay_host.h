#pragma once
// The window's one overlay layer. Dialogs, menus, popovers and the toast all live here, so that
// they stack in the order they opened, trap keyboard focus in the topmost surface and close the
// same way: Escape or a click outside the surface closes the topmost one with no result.
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tolvex {

class OverlayHost;

// One modal surface: a barrier over the whole root with the surface's content placed on it.
class OverlayRoute : public QWidget {
    Q_OBJECT
public:
    enum class Barrier { dim, clear };
    struct Options {
        Barrier barrier = Barrier::dim;
        QString label;          // what the barrier stands for ("dialog", "menu", "popover")
        double radius = 14;     // corner radius of the content, for its shadow
        double elevation = 12;  // shadow depth; 0 for none
        bool dismissible = true;  // Escape and outside clicks close it
        int fadeMs = 0;           // fade-in of the whole surface
        // Where the content goes for a root of the given size. Default: centred, at its size hint
        // (height for width), within 24 px of the root's edges.
        std::function<QRect(QSize root, QWidget* content)> place;
    };

    OverlayRoute(QWidget* content, Options options, QWidget* root);
    ~OverlayRoute() override;

    QWidget* content() const { return content_; }
    const Options& options() const { return options_; }
    bool closed() const { return closed_; }
    // Closes the surface with a result (an invalid QVariant means no result); once only.
    void close(const QVariant& result = {});
    void relayout();
    // The widget that takes focus when the surface opens or focus would leave it.
    void setFocusTarget(QWidget* w) { focusTarget_ = w; }
    QWidget* focusTarget() const;

    // What an awaiting task reads once the route has closed; it outlives the route.
    struct Outcome {
        bool done = false;
        QVariant value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<Outcome> outcome() const { return outcome_; }

Q_SIGNALS:
    void finished(QVariant result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    Options options_;
    bool closed_ = false;
    QPointer<QWidget> focusTarget_;
    std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

class OverlayHost : public QObject {
    Q_OBJECT
public:
    // The layer of the window that holds `widget`; created on the window's root (the central
    // widget of a main window, else the window itself) on first use.
    static OverlayHost& of(QWidget* widget);
    // Installs the layer on a given root; the root view calls this once. Idempotent.
    static OverlayHost& install(QWidget* root);

    QWidget* root() const { return root_; }
    OverlayRoute* push(QWidget* content, OverlayRoute::Options options);
    // The topmost open surface, or none.
    OverlayRoute* top() const;
    const std::vector<QPointer<OverlayRoute>>& routes() const { return routes_; }
    // Whether a dialog, menu or popover lies above the shell (no shortcut may run then).
    bool hasModal() const { return top() != nullptr; }
    // Floating widgets that stay above every surface and take no part in focus (the toast).
    void addFloating(QWidget* w);

    // Waits for the route to close and answers its result (resumed from the event loop, so a
    // close inside an event handler finishes before the awaiting task goes on).
    static QCoro::Task<QVariant> result(OverlayRoute* route);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OverlayHost(QWidget* root);
    void prune();
    void raiseFloating();
    bool insideTop(QWidget* w) const;
    bool cycleFocus(bool forward);

    QWidget* root_;
    std::vector<QPointer<OverlayRoute>> routes_;
    std::vector<QPointer<QWidget>> floating_;
};

}  // namespace tolvex
