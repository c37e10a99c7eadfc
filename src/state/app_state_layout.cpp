// The layout facade: the window shell and commands reach the layout through the state.
#include "state/app_state.h"

namespace tolvex {

// Hands each call unchanged to the object that layout() returns and passes back its answer. No
// method here keeps state, checks a zone or size, or notifies listeners itself, so those rules
// have to be looked for behind layout().
void AppState::abrirPanel(Panel panel) { layout().abrirPanel(panel); }
void AppState::togglePanel(Panel panel) { layout().togglePanel(panel); }
void AppState::cerrarZona(Zona zona) { layout().cerrarZona(zona); }
void AppState::moverPanel(Zona zona) { layout().moverPanel(zona); }
void AppState::toggleZonaRespuesta() { layout().toggleZonaRespuesta(); }
void AppState::toggleSidebar() { layout().toggleSidebar(); }
void AppState::toggleDockAncho() { layout().toggleDockAncho(); }
void AppState::setTamano(Zona zona, double size) { layout().setTamano(zona, size); }
double AppState::tamano(Zona zona) { return layout().tamano(zona); }
// An empty optional differs from every panel: killTerminal compares this same query with
// Panel::terminal before it closes the bottom zone.
std::optional<Panel> AppState::abiertoEn(Zona zona) { return layout().abiertoEn(zona); }
Zona AppState::zonaDe(Panel panel) { return layout().zonaDe(panel); }
std::optional<Panel> AppState::pintarEn(Zona zona) { return layout().pintarEn(zona); }
std::vector<Panel> AppState::panelesEn() { return layout().panelesEn(); }
bool AppState::dockAncho() { return layout().dockAncho(); }
bool AppState::panelAbierto(Panel panel) { return layout().panelAbierto(panel); }

}  // namespace tolvex
