#pragma once
// What one test case may leave behind in the process: settings in memory, installed seams
// (keychain, clock, dialogs, MCP service), the texts' language, caches. Reset between cases, so
// that one executable runs its cases in any order and repeatedly, as separate processes would.

namespace tolvex::test {

void resetProcessState();

// How many cases have ended in this process: a helper that keeps an expensive object for the
// length of one case compares it to know when to build a fresh one.
int endedCases();

}  // namespace tolvex::test
