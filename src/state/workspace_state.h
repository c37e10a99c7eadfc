#pragma once
// The open workspace, tree expansion and tree search.
#include "state/observable.h"

namespace tolvex {

class WorkspaceState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
};

}  // namespace tolvex
