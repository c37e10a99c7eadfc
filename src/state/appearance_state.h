#pragma once
// Signals that the scale, accent, theme mode or language changed; holds no fields.
#include "core/observable.h"

namespace tolvex {

class AppearanceState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
};

// Signals that the update notice or the migration banner changed; holds no fields.
class NoticesState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
};

}  // namespace tolvex
