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

    // The zone of a panel (its default one).
    Zona zonaDe(Panel panel) const { return panelInfo(panel).defaultZone; }
    // The panel open in a zone, or none.
    std::optional<Panel> abiertoEn(Zona zona) const { return abiertos_[static_cast<int>(zona)]; }
    // Shows the panel in its zone, replacing whatever was open there; tells the opened-hook.
    void abrirPanel(Panel panel);
    // Closes the zone's panel; tells the closed-hook when one was open.
    void cerrarZona(Zona zona);

private:
    ShellLayoutHooks hooks_;
    std::array<std::optional<Panel>, 3> abiertos_{Panel::colecciones, std::nullopt, std::nullopt};
};

}  // namespace tolvex
