/*
 * Settles whether the window may close: pending settings are written first, whatever the answer,
 * and unsaved tabs are then saved in turn if the user asks for it.
 */
#include "state/close_guard.h"

#include "services/storage/app_config.h"
#include "state/app_state.h"

namespace tolvex {

QCoro::Task<CloseDecision> decideWindowClose(AppState& state, CloseQuestion ask) {
    AppConfig::flushPending();
    const auto dirty = state.tabsState().dirtyRequestTabs();
    if (dirty.empty() || !ask) co_return CloseDecision{};
    const CloseAnswer answer = co_await ask(static_cast<int>(dirty.size()));
    switch (answer) {
        case CloseAnswer::Discard: co_return CloseDecision{};
        case CloseAnswer::Cancel: co_return CloseDecision{false, {}};
        case CloseAnswer::Save:
            // Stops at the first failure: tabs saved before it stay saved, later ones are not
            // tried.
            for (const auto& tab : dirty) {
                if (Status st = state.saveTab(*tab); !st) co_return CloseDecision{false, st.error()};
            }
            co_return CloseDecision{};
    }
    co_return CloseDecision{false, {}};
}

}  // namespace tolvex
