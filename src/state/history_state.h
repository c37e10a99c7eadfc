#pragma once
// The history of sent requests.
#include "state/observable.h"

namespace tolvex {

class HistoryState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
};

}  // namespace tolvex
