#pragma once
// The window's file dialogs and the opening of URLs and files, installed into NativeDialogs.
class QWidget;

namespace tolvex {

// Dialogs are window-modal over `window` (Qt then blocks the window for as long as one runs);
// opening goes through the desktop's default applications.
void installFileDialogs(QWidget* window);

}  // namespace tolvex
