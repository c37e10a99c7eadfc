/*
 * Prints timing lines for the phases of a start, measured on the monotonic clock so that a change
 * of the system time cannot distort them.
 */
#include "core/startup_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace tolvex::StartupTrace {

namespace {

bool traceOn() {
    // Read once and kept; a variable set to an empty value also turns tracing on.
    static const bool on = std::getenv("TOLVEX_STARTUP_TRACE") != nullptr;
    return on;
}

double monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

}  // namespace

void mark(const char* phase) {
    if (!traceOn()) return;
    static double first = -1;
    static double last = 0;
    const double now = monotonicMs();
    if (first < 0) first = last = now;
    std::fprintf(stderr, "startup %8.2f ms  +%7.2f ms  %s\n", now - first, now - last, phase);
    last = now;
}

}  // namespace tolvex::StartupTrace
