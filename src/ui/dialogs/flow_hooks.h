#pragma once
// Connects the request editor's seams to the flows: Send through the send guard, "Save to
// collection…" to the save-draft flow and the breadcrumb's code button to the code dialog. (The
// keys of those commands are the shell's.) Done once by the root view (and by tests that drive
// the editor).
namespace tolvex {

void installFlowHooks();

}  // namespace tolvex
