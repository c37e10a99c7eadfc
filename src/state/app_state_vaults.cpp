// Vaults: the local vault, the team vault and external secret sources.
#include "state/app_state.h"

namespace tolvex {

VarMap AppState::vaultEfectivo() {
    VarMap out;
    for (const auto& [key, value] : envState().localVault) out[key] = value;
    return out;
}

QCoro::Task<std::optional<std::string>> AppState::_prefetchSecretosExternos(const RequestData&,
                                                                            const VarMap&,
                                                                            const VarMap&,
                                                                            const VarMap&) {
    co_return std::nullopt;
}

}  // namespace tolvex
