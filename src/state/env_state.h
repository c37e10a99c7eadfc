#pragma once
// Environments, the selected environment, globals and vaults.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/observable.h"
#include "models/environment.h"

namespace tolvex {

class EnvState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    // Those of the open workspace, replaced on every load (notified by the caller).
    std::vector<Environment> environments;
    std::vector<EnvVar> globals;
    // Id of the selected environment; none when no environment is selected.
    std::optional<std::string> selectedId;
    // The selected environment among `environments`, or none.
    Environment* selected() {
        if (!selectedId) return nullptr;
        for (auto& e : environments)
            if (e.id == *selectedId) return &e;
        return nullptr;
    }

    // The local vault, name to value.
    std::map<std::string, std::string> localVault;
    // The team vault of the open workspace: empty while locked or absent.
    VarMap teamVault;
    bool teamVaultExiste = false;
    bool teamVaultAbierto = false;
    int teamVaultTick = 0;
    // The local vault lives in its fallback file: the keychain could not be used.
    bool localVaultInFile = false;
};

}  // namespace tolvex
