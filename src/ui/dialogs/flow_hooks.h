#pragma once
// Connects the request editor's seams to the flows: Send and its keys through the send guard,
// "Save to collection…" and the save, save-as and close keys to the tab flows. Done once by the
// root view (and by tests that drive the editor).
namespace tolvex {

void installFlowHooks();

}  // namespace tolvex
