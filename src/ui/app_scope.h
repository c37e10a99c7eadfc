#pragma once
// Carries the one AppState down the widget tree. Reading it never subscribes: views rebuild by
// connecting to a sub-state's `changed` signal (the sub-states are the providers).
#include <QWidget>

namespace tolvex {

class AppState;

class AppScope {
public:
    // Makes `state` reachable from `root` and every widget below it.
    static void install(QWidget& root, AppState& state);
    // The AppState of the nearest scope above `widget`; the scope must exist.
    static AppState& read(const QWidget* widget);
    // The same, or nullptr when no scope is above.
    static AppState* maybeRead(const QWidget* widget);
};

}  // namespace tolvex
