#pragma once
// The current flow run and the run history.
#include "core/observable.h"

namespace tolvex {

class FlowRunState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
};

}  // namespace tolvex
