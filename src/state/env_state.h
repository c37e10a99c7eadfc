#pragma once
// Environments, the selected environment, globals and vaults.
#include <map>
#include <string>
#include <vector>

#include "models/environment.h"
#include "state/observable.h"

namespace tolvex {

class EnvState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    // Those of the open workspace, replaced on every load (notified by the caller).
    std::vector<Environment> environments;
    std::vector<EnvVar> globals;
    // The local vault, name to value.
    std::map<std::string, std::string> localVault;
    // The team vault of the open workspace: empty while locked or absent.
    VarMap teamVault;
    bool teamVaultExiste = false;
    bool teamVaultAbierto = false;
    int teamVaultTick = 0;
};

}  // namespace tolvex
