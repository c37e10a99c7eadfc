#pragma once
// Environments, the selected environment, globals and vaults.
#include "state/observable.h"

namespace tolvex {

class EnvState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;
};

}  // namespace tolvex
