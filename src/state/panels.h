#pragma once
// The dockable panels of the window and the three dock zones that show them.
#include <array>
#include <optional>
#include <string_view>

namespace tolvex {

enum class Zona { izquierda, abajo, derecha };

enum class Panel {
    colecciones,
    variables,
    response,
    consola,
    terminal,
    runner,
    problemas,
    corridaFlujo,
    git,
    flujos,
    inspectorFlujo,
    mcp,
};

inline constexpr int kPanelCount = 12;

struct PanelInfo {
    Panel panel;
    std::string_view id;
    Zona defaultZone;
    std::optional<double> minSize;  // none: the zone's own minimum applies
};

// In panel order; only the response panel may change zone.
inline constexpr std::array<PanelInfo, kPanelCount> kPanels = {{
    {Panel::colecciones, "colecciones", Zona::izquierda, std::nullopt},
    {Panel::variables, "variables", Zona::izquierda, std::nullopt},
    {Panel::response, "response", Zona::abajo, 410},
    {Panel::consola, "consola", Zona::abajo, std::nullopt},
    {Panel::terminal, "terminal", Zona::abajo, std::nullopt},
    {Panel::runner, "runner", Zona::abajo, std::nullopt},
    {Panel::problemas, "problemas", Zona::abajo, std::nullopt},
    {Panel::corridaFlujo, "corridaFlujo", Zona::abajo, std::nullopt},
    {Panel::git, "git", Zona::izquierda, std::nullopt},
    {Panel::flujos, "flujos", Zona::izquierda, 240},
    {Panel::inspectorFlujo, "inspectorFlujo", Zona::derecha, 300},
    {Panel::mcp, "mcp", Zona::derecha, std::nullopt},
}};

inline constexpr const PanelInfo& panelInfo(Panel p) { return kPanels[static_cast<int>(p)]; }

struct ZonaInfo {
    Zona zona;
    std::string_view id;
    double minSize;
    double maxSize;
    std::string_view sizeSetting;  // the settings key that stores the zone's size
};

inline constexpr std::array<ZonaInfo, 3> kZonas = {{
    {Zona::izquierda, "izquierda", 200, 560, "sidebarWidth"},
    {Zona::abajo, "abajo", 130, 2000, "terminalPanelHeight"},
    {Zona::derecha, "derecha", 280, 900, "rightPanelWidth"},
}};

inline constexpr const ZonaInfo& zonaInfo(Zona z) { return kZonas[static_cast<int>(z)]; }

}  // namespace tolvex
