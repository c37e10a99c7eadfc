/*
 * Keeps the state pointer in a dynamic property of the root widget and finds it by walking up the
 * parent chain, so a widget must already be parented below that root when it asks.
 */
#include "ui/app_scope.h"

#include <QPointer>
#include <QVariant>

#include "core/log.h"
#include "state/app_state.h"

namespace tolvex {

namespace {
constexpr const char* kProperty = "tolvexAppState";
}

void AppScope::install(QWidget& root, AppState& state) {
    root.setProperty(kProperty, QVariant::fromValue(static_cast<QObject*>(&state)));
}

AppState* AppScope::maybeRead(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        // The nearest ancestor carrying the property ends the walk.
        if (v.isValid()) return qobject_cast<AppState*>(v.value<QObject*>());
    }
    return nullptr;
}

AppState& AppScope::read(const QWidget* widget) {
    AppState* state = maybeRead(widget);
    if (!state) qFatal("AppScope::read called outside an AppScope");
    return *state;
}

}  // namespace tolvex
