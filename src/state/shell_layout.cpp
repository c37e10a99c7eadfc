/*
 * Tracks which panel each dock zone holds and derives the rest from it: a panel is open when the
 * zone it belongs to holds it. Opening a panel resolves its zone, replaces whatever was open
 * there, widens the zone if needed, then runs the hook and notifies listeners. Settings are read
 * once at construction, and the methods that change a stored choice write it back. Two flags let
 * the response panel hide and return with the active tab's result, until a manual toggle clears
 * both.
 */
#include "state/shell_layout.h"

#include <algorithm>

#include "services/storage/app_config.h"

namespace tolvex {

ShellLayout::ShellLayout(ShellLayoutHooks hooks, QObject* parent) : Observable(parent), hooks_(std::move(hooks)) {
    // A stored value other than "derecha" falls back to the bottom zone.
    zonaInicialRespuesta_[Panel::response] = AppConfig::responseZone() == "derecha" ? Zona::derecha : Zona::abajo;
    // The order must match the numeric values of Zona, because index() casts a zone straight to an
    // array position.
    tamanos_ = {AppConfig::sidebarWidth(), AppConfig::terminalPanelHeight(), AppConfig::rightPanelWidth()};
    const Json stored = AppConfig::value("dockAncho");
    dockAncho_ = stored.is_boolean() ? stored.get<bool>() : true;
}

Zona ShellLayout::zonaDe(Panel panel) const {
    // A zone set by moverPanel wins over the one read at startup. Both maps hold entries for the
    // response panel alone, so other panels fall through to their default zone.
    if (auto it = zonaForzada_.find(panel); it != zonaForzada_.end()) return it->second;
    if (auto it = zonaInicialRespuesta_.find(panel); it != zonaInicialRespuesta_.end()) return it->second;
    return panelInfo(panel).defaultZone;
}

std::optional<Panel> ShellLayout::abiertoEn(Zona zona) const { return abiertos_[index(zona)]; }

bool ShellLayout::panelAbierto(Panel panel) const { return abiertoEn(zonaDe(panel)) == panel; }

std::optional<Panel> ShellLayout::pintarEn(Zona zona) const {
    if (auto open = abiertoEn(zona)) return open;
    return ultimos_[index(zona)];
}

std::vector<Panel> ShellLayout::panelesEn() const {
    std::vector<Panel> out;
    for (const PanelInfo& info : kPanels)
        if (zonaDe(info.panel) == Zona::abajo) out.push_back(info.panel);
    return out;
}

double ShellLayout::minDe(Zona zona) const {
    const double zoneMin = zonaInfo(zona).minSize;
    if (zona == Zona::abajo) return zoneMin;
    const auto open = abiertoEn(zona);
    if (!open) return zoneMin;
    // With a zone minimum of 200 and a panel minimum of 320 this gives 320. A panel without its
    // own minimum counts as 0, which leaves 200.
    return std::max(zoneMin, panelInfo(*open).minSize.value_or(0));
}

bool ShellLayout::panelDisponible(Panel panel) const {
    switch (panel) {
    case Panel::response: return ask(hooks_.hayRequest);
    case Panel::inspectorFlujo: return ask(hooks_.hayPaso);
    case Panel::corridaFlujo: return ask(hooks_.hayCorrida);
    default: return true;
    }
}

void ShellLayout::ensanchar(Zona zona) {
    double& size = tamanos_[index(zona)];
    const double min = minDe(zona);
    // Only grows the zone, and the clamp stops a panel minimum above the zone's maximum from
    // exceeding it. The new size stays in memory; setTamano is what stores one.
    if (size < min) size = std::clamp(min, zonaInfo(zona).minSize, zonaInfo(zona).maxSize);
}

void ShellLayout::abrirPanel(Panel panel) {
    if (!panelDisponible(panel)) return;
    const Zona zona = zonaDe(panel);
    visitados_.insert(panel);
    abiertos_[index(zona)] = panel;
    ultimos_[index(zona)] = panel;
    ensanchar(zona);
    if (hooks_.alAbrir) hooks_.alAbrir(panel);
    notifyListeners();
}

void ShellLayout::cerrarZona(Zona zona) {
    // The slot is emptied before the hook runs, so the hook already sees the zone closed. ultimos_
    // keeps the panel for pintarEn and toggleSidebar.
    const auto closed = std::exchange(abiertos_[index(zona)], std::nullopt);
    if (closed && hooks_.alCerrar) hooks_.alCerrar(*closed);
    notifyListeners();
}

void ShellLayout::togglePanel(Panel panel) {
    if (panel == Panel::response) {
        // The user takes the panel over: it no longer shows or hides by itself.
        autoArmado_ = false;
        autoMostrado_ = false;
    }
    if (panelAbierto(panel)) cerrarZona(zonaDe(panel));
    else abrirPanel(panel);
    notifyListeners();
}

void ShellLayout::toggleSidebar() {
    if (abiertoEn(Zona::izquierda)) cerrarZona(Zona::izquierda);
    else abrirPanel(ultimos_[index(Zona::izquierda)].value_or(Panel::colecciones));
}

void ShellLayout::moverPanel(Zona zona) {
    const Zona from = zonaDe(Panel::response);
    if (zona == from) return;
    const bool wasOpen = abiertoEn(from) == Panel::response;
    // The old slot has to be cleared by its saved zone, since zonaDe answers with the new one
    // after the next step. An open panel stays open across the move, so neither hook runs.
    if (wasOpen) abiertos_[index(from)] = std::nullopt;
    zonaForzada_[Panel::response] = zona;
    if (wasOpen) {
        abiertos_[index(zona)] = Panel::response;
        ultimos_[index(zona)] = Panel::response;
        ensanchar(zona);
    }
    AppConfig::setResponseZone(zona == Zona::abajo ? "abajo" : "derecha");
    notifyListeners();
}

void ShellLayout::toggleZonaRespuesta() {
    moverPanel(zonaDe(Panel::response) == Zona::derecha ? Zona::abajo : Zona::derecha);
}

void ShellLayout::setTamano(Zona zona, double size) {
    // The lower bound is capped at the zone's maximum because std::clamp needs low <= high, and an
    // open panel may ask for more than the zone allows.
    const double clamped = std::clamp(size, std::min(minDe(zona), zonaInfo(zona).maxSize), zonaInfo(zona).maxSize);
    tamanos_[index(zona)] = clamped;
    switch (zona) {
    case Zona::izquierda: AppConfig::setSidebarWidth(clamped); break;
    case Zona::abajo: AppConfig::setTerminalPanelHeight(clamped); break;
    case Zona::derecha: AppConfig::setRightPanelWidth(clamped); break;
    }
    notifyListeners();
}

void ShellLayout::toggleDockAncho() {
    dockAncho_ = !dockAncho_;
    AppConfig::setDockAncho(dockAncho_);
    notifyListeners();
}

void ShellLayout::mostrarRespuesta() {
    autoArmado_ = false;
    autoMostrado_ = true;
    if (panelAbierto(Panel::response)) {
        notifyListeners();
        return;
    }
    abrirPanel(Panel::response);
}

void ShellLayout::sincronizarRespuesta() {
    const Zona zona = zonaDe(Panel::response);
    const bool hasResult = ask(hooks_.hayResultado);
    // Hides the panel only when it was shown by itself, and arms it so that a later tab with a
    // result brings it back. One opened through togglePanel has autoMostrado_ false and stays.
    if (!hasResult && abiertoEn(zona) == Panel::response && autoMostrado_) {
        autoMostrado_ = false;
        autoArmado_ = true;
        abiertos_[index(zona)] = std::nullopt;
        notifyListeners();
    } else if (hasResult && autoArmado_) {
        autoArmado_ = false;
        autoMostrado_ = true;
        abiertos_[index(zona)] = Panel::response;
        ensanchar(zona);
        notifyListeners();
    }
}

}  // namespace tolvex
