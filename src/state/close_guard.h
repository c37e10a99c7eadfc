#pragma once
// What happens when the user closes the main window: pending settings are written and unsaved
// request tabs are offered to be saved, discarded or kept open.
#include <functional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex {

class AppState;
class RequestTab;

enum class CloseAnswer { Cancel, Discard, Save };

struct CloseDecision {
    bool close = true;
    // Why the window stays open after "save and quit" (the first save that failed).
    std::string error;
};

// Asks the user about `dirtyCount` unsaved tabs; null when no dialog can be shown.
using CloseQuestion = std::function<QCoro::Task<CloseAnswer>(int dirtyCount)>;

// Flushes pending settings, then decides. The window closes only when there is nothing to lose,
// the user chose to discard, or every save succeeded.
QCoro::Task<CloseDecision> decideWindowClose(AppState& state, CloseQuestion ask);

}  // namespace tolvex
