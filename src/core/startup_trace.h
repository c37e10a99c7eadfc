#pragma once
// How long each phase of a start takes: with TOLVEX_STARTUP_TRACE set, every mark writes the
// milliseconds since the first mark (the top of main), and since the previous one, to standard
// error.
// Off by default; a mark then costs one flag check.
namespace tolvex::StartupTrace {

void mark(const char* phase);

}  // namespace tolvex::StartupTrace
