// Opening panels and showing the response panel after a send.
#include "state/shell_layout.h"

namespace tolvex {

// Three panels depend on application state and need their hook both set and answering true, so an
// unset hook means unavailable. The other panels need no hook.
bool ShellLayout::panelDisponible(Panel panel) const {
    if (panel == Panel::response) return hooks_.activeTabIsRequest && hooks_.activeTabIsRequest();
    if (panel == Panel::inspectorFlujo) return hooks_.flowStepSelected && hooks_.flowStepSelected();
    if (panel == Panel::corridaFlujo) return hooks_.hasFlowRuns && hooks_.hasFlowRuns();
    return true;
}

void ShellLayout::abrirPanel(Panel panel) {
    // Refusing here leaves the zone's current panel in place and sends no notification.
    if (!panelDisponible(panel)) return;
    abiertos_[static_cast<int>(zonaDe(panel))] = panel;
    if (hooks_.onPanelOpened) hooks_.onPanelOpened(static_cast<int>(panel));
    notifyListeners();
}

void ShellLayout::mostrarRespuesta() {
    // Marked as shown before opening, so listeners see the new state.
    autoArmado = false;
    autoMostrado = true;
    if (panelAbierto(Panel::response)) {
        notifyListeners();
        return;
    }
    abrirPanel(Panel::response);
}

}  // namespace tolvex
