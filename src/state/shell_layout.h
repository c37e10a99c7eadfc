#pragma once
// Which panel each dock zone shows and their sizes.
#include <array>
#include <functional>
#include <optional>

#include "state/observable.h"
#include "state/panels.h"

namespace tolvex {

// What the layout asks of the application state; each operation is optional.
struct ShellLayoutHooks {
    std::function<void(int panel)> onPanelOpened;
    std::function<void(int panel)> onPanelClosed;
    std::function<bool()> activeTabIsRequest;
    std::function<bool()> activeTabHasResult;
    std::function<bool()> flowStepSelected;
    std::function<bool()> hasFlowRuns;
};

class ShellLayout : public Observable {
    Q_OBJECT
public:
    explicit ShellLayout(ShellLayoutHooks hooks = {}, QObject* parent = nullptr)
        : Observable(parent), hooks_(std::move(hooks)) {}
    const ShellLayoutHooks& hooks() const { return hooks_; }

    // ---- open panels and the response panel (shell_layout_response.cpp) ----
    // The panel open in a zone, or none.
    std::optional<Panel> abiertoEn(Zona zona) const { return abiertos_[static_cast<int>(zona)]; }
    Zona zonaDe(Panel panel) const { return panelInfo(panel).defaultZone; }
    bool panelAbierto(Panel panel) const { return abiertoEn(zonaDe(panel)) == panel; }
    // The response panel needs an active request tab; the others are always available.
    bool panelDisponible(Panel panel) const;
    // Shows the panel in its zone, replacing what was open there.
    void abrirPanel(Panel panel);
    // After a send: the response panel shows, and stops opening or closing by itself.
    void mostrarRespuesta();
    bool autoArmado = true;    // the response panel may open by itself
    bool autoMostrado = false;  // the open response panel opened by itself

private:
    ShellLayoutHooks hooks_;
    std::array<std::optional<Panel>, 3> abiertos_{Panel::colecciones, std::nullopt, std::nullopt};
};

}  // namespace tolvex
