#pragma once
// The suspensions of a flow run: pauses that end on their timer or on Cancel, whichever comes
// first, and the short yields that keep the window responsive through a long run of steps that
// never suspend by themselves.
#include <cstdint>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tolvex {

struct CancelSignal;

// How often a pause asks `cancelled` when no signal can wake it.
inline constexpr int kFlowCancelPollMs = 50;

// Suspends for `ms` on the clock seam. Ends early once `cancelled()` answers true (asked every
// kFlowCancelPollMs) or, on the next event-loop turn, when `signal` is cancelled; while the
// pause lasts the pause owns the signal's abort action. True when the whole time passed.
QCoro::Task<bool> flowPause(std::int64_t ms, std::function<bool()> cancelled, std::shared_ptr<CancelSignal> signal);

// Lets the event loop run once (timers, input, painting) before the coroutine goes on.
QCoro::Task<void> flowYield();

}  // namespace tolvex
