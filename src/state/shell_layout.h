#pragma once
// Which panel each dock zone shows, where each panel goes, how large each zone is, whether the
// bottom dock spans the window, and when the response panel shows or hides by itself.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "core/observable.h"
#include "state/panels.h"

namespace tolvex {

// What the layout asks of the application state; each operation is optional.
struct ShellLayoutHooks {
    std::function<void(Panel)> alAbrir;   // after a panel opened
    std::function<void(Panel)> alCerrar;  // after a zone closed its panel
    std::function<bool()> hayRequest;     // the active tab is a request tab
    std::function<bool()> hayResultado;   // ... and it has a result
    std::function<bool()> hayPaso;        // a flow step is selected
    std::function<bool()> hayCorrida;     // a flow run exists or ran
};

class ShellLayout : public Observable {
    Q_OBJECT
public:
    // Reads the zone sizes, the response zone and `dockAncho` from the settings.
    explicit ShellLayout(ShellLayoutHooks hooks = {}, QObject* parent = nullptr);
    const ShellLayoutHooks& hooks() const { return hooks_; }

    Zona zonaDe(Panel panel) const;
    std::optional<Panel> abiertoEn(Zona zona) const;
    bool panelAbierto(Panel panel) const;
    // The open panel, else the zone's last one, so that a zone animating closed still paints.
    std::optional<Panel> pintarEn(Zona zona) const;
    bool visitado(Panel panel) const { return visitados_.count(panel) > 0; }
    // The panels of the bottom zone, in panel order.
    std::vector<Panel> panelesEn() const;
    double tamano(Zona zona) const { return tamanos_[index(zona)]; }
    // The zone's minimum; a side zone also honours the minimum of the panel open in it.
    double minDe(Zona zona) const;
    bool panelDisponible(Panel panel) const;
    bool dockAncho() const { return dockAncho_; }
    bool autoArmado() const { return autoArmado_; }
    bool autoMostrado() const { return autoMostrado_; }

    void abrirPanel(Panel panel);
    void togglePanel(Panel panel);
    void cerrarZona(Zona zona);
    // Only the response panel moves between zones.
    void moverPanel(Zona zona);
    void toggleZonaRespuesta();
    void toggleSidebar();
    void setTamano(Zona zona, double size);
    void toggleDockAncho();
    // After a send: the response panel shows and counts as shown by itself.
    void mostrarRespuesta();
    // Whenever the active tab changes: the response panel follows the tab's result.
    void sincronizarRespuesta();

private:
    static constexpr std::size_t index(Zona zona) { return static_cast<std::size_t>(zona); }
    void ensanchar(Zona zona);
    template <typename F>
    static bool ask(const F& hook) {
        return hook && hook();
    }

    ShellLayoutHooks hooks_;
    std::array<std::optional<Panel>, 3> abiertos_{Panel::colecciones, std::nullopt, std::nullopt};
    std::map<Panel, Zona> zonaForzada_;
    std::map<Panel, Zona> zonaInicialRespuesta_;
    std::array<double, 3> tamanos_{};
    std::array<std::optional<Panel>, 3> ultimos_{Panel::colecciones, std::nullopt, std::nullopt};
    bool dockAncho_ = true;
    std::set<Panel> visitados_;
    bool autoArmado_ = true;
    bool autoMostrado_ = false;
};

}  // namespace tolvex
