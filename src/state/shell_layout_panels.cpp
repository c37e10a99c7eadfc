// Opening and closing the panels of the dock zones.
#include "state/shell_layout.h"

namespace tolvex {

void ShellLayout::abrirPanel(Panel panel) {
    abiertos_[static_cast<int>(zonaDe(panel))] = panel;
    if (hooks_.onPanelOpened) hooks_.onPanelOpened(static_cast<int>(panel));
    notifyListeners();
}

void ShellLayout::cerrarZona(Zona zona) {
    auto& slot = abiertos_[static_cast<int>(zona)];
    const auto closed = slot;
    slot.reset();
    if (closed && hooks_.onPanelClosed) hooks_.onPanelClosed(static_cast<int>(*closed));
    notifyListeners();
}

}  // namespace tolvex
