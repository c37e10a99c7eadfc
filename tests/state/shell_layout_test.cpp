#include <gtest/gtest.h>

#include <vector>

#include "services/storage/app_config.h"
#include "state/shell_layout.h"

using namespace tolvex;

namespace {

// A layout over hooks the test drives: what the active tab is and which panels opened/closed.
struct LayoutFixture : ::testing::Test {
    void SetUp() override { AppConfig::resetForTests(); }
    void TearDown() override { AppConfig::resetForTests(); }

    ShellLayout make() {
        ShellLayoutHooks hooks;
        hooks.hayRequest = [this] { return request; };
        hooks.hayResultado = [this] { return request && result; };
        hooks.hayPaso = [this] { return flowStep; };
        hooks.hayCorrida = [] { return false; };
        hooks.alAbrir = [this](Panel p) { opened.push_back(p); };
        hooks.alCerrar = [this](Panel p) { closed.push_back(p); };
        return ShellLayout(std::move(hooks));
    }

    bool request = true;
    bool result = false;
    bool flowStep = false;
    std::vector<Panel> opened, closed;
};

TEST_F(LayoutFixture, StartsFromTheSettings) {
    AppConfig::setValueNoSave("responseZone", "derecha");
    AppConfig::setValueNoSave("rightPanelWidth", 333.0);
    AppConfig::setValueNoSave("dockAncho", "no");  // not a boolean: the default
    ShellLayout layout = make();
    EXPECT_EQ(layout.zonaDe(Panel::response), Zona::derecha);
    EXPECT_EQ(layout.tamano(Zona::derecha), 333.0);
    EXPECT_TRUE(layout.dockAncho());
    EXPECT_EQ(layout.abiertoEn(Zona::izquierda), Panel::colecciones);
    EXPECT_FALSE(layout.abiertoEn(Zona::abajo));
    EXPECT_TRUE(layout.autoArmado());
    EXPECT_FALSE(layout.autoMostrado());
}

TEST_F(LayoutFixture, OpeningWidensToThePanelMinimum) {
    AppConfig::setValueNoSave("rightPanelWidth", 300.0);
    AppConfig::setValueNoSave("terminalPanelHeight", 100.0);
    ShellLayout layout = make();
    layout.moverPanel(Zona::derecha);
    layout.abrirPanel(Panel::response);
    EXPECT_EQ(layout.tamano(Zona::derecha), 410.0);
    layout.moverPanel(Zona::abajo);
    EXPECT_EQ(layout.abiertoEn(Zona::abajo), Panel::response);
    EXPECT_FALSE(layout.abiertoEn(Zona::derecha));
    EXPECT_EQ(layout.tamano(Zona::abajo), 130.0);  // the bottom zone knows no panel minimum
    EXPECT_EQ(AppConfig::responseZone(), "abajo");
}

TEST_F(LayoutFixture, SizesAreClampedPerZoneAndOpenPanel) {
    ShellLayout layout = make();
    struct Case {
        Zona zona;
        double asked;
        double got;
    };
    for (const Case c : {Case{Zona::izquierda, 100, 200}, Case{Zona::izquierda, 10000, 560},
                         Case{Zona::derecha, 5000, 900}, Case{Zona::abajo, 50, 130}}) {
        layout.setTamano(c.zona, c.asked);
        EXPECT_EQ(layout.tamano(c.zona), c.got) << static_cast<int>(c.zona) << " " << c.asked;
    }
    layout.abrirPanel(Panel::flujos);
    layout.setTamano(Zona::izquierda, 100);
    EXPECT_EQ(layout.tamano(Zona::izquierda), 240.0);
    EXPECT_EQ(AppConfig::sidebarWidth(), 240.0);
    EXPECT_TRUE(AppConfig::savePending());  // written after the quiet time, not at once
}

TEST_F(LayoutFixture, UnavailablePanelsDoNotOpen) {
    request = false;
    ShellLayout layout = make();
    layout.abrirPanel(Panel::inspectorFlujo);
    layout.abrirPanel(Panel::response);
    layout.abrirPanel(Panel::corridaFlujo);
    EXPECT_FALSE(layout.abiertoEn(Zona::derecha));
    EXPECT_FALSE(layout.abiertoEn(Zona::abajo));
    EXPECT_TRUE(opened.empty());
    flowStep = true;
    layout.abrirPanel(Panel::inspectorFlujo);
    EXPECT_EQ(layout.abiertoEn(Zona::derecha), Panel::inspectorFlujo);
    EXPECT_EQ(layout.tamano(Zona::derecha), 340.0);  // the default 340 already passes 300
}

TEST_F(LayoutFixture, MovingAClosedResponsePanelOnlyChangesItsZone) {
    ShellLayout layout = make();
    layout.moverPanel(Zona::derecha);
    EXPECT_EQ(layout.zonaDe(Panel::response), Zona::derecha);
    EXPECT_FALSE(layout.panelAbierto(Panel::response));
    EXPECT_FALSE(layout.abiertoEn(Zona::derecha));
    EXPECT_EQ(AppConfig::responseZone(), "derecha");
    layout.toggleZonaRespuesta();
    EXPECT_EQ(layout.zonaDe(Panel::response), Zona::abajo);
    const std::vector<Panel> bottom = layout.panelesEn();
    EXPECT_EQ(bottom.front(), Panel::response);
    EXPECT_EQ(bottom.size(), 6u);
}

TEST_F(LayoutFixture, ClosingAndPaintingAndTheSidebar) {
    ShellLayout layout = make();
    layout.abrirPanel(Panel::consola);
    layout.abrirPanel(Panel::terminal);  // replaces the console
    EXPECT_TRUE(layout.visitado(Panel::consola));
    layout.cerrarZona(Zona::abajo);
    EXPECT_EQ(closed, std::vector<Panel>{Panel::terminal});
    EXPECT_EQ(layout.pintarEn(Zona::abajo), Panel::terminal);  // still painted while it animates closed
    layout.cerrarZona(Zona::abajo);
    EXPECT_EQ(closed.size(), 1u);  // nothing was open the second time

    layout.abrirPanel(Panel::git);
    layout.toggleSidebar();
    EXPECT_FALSE(layout.abiertoEn(Zona::izquierda));
    layout.toggleSidebar();
    EXPECT_EQ(layout.abiertoEn(Zona::izquierda), Panel::git);  // the last one comes back
    layout.togglePanel(Panel::git);
    EXPECT_FALSE(layout.abiertoEn(Zona::izquierda));
    EXPECT_EQ(opened, (std::vector<Panel>{Panel::consola, Panel::terminal, Panel::git, Panel::git}));

    layout.toggleDockAncho();
    EXPECT_FALSE(layout.dockAncho());
    EXPECT_EQ(AppConfig::value("dockAncho"), false);
}

// The response panel follows the active tab until the user takes it over.
TEST_F(LayoutFixture, ResponsePanelShowsAndHidesByItself) {
    ShellLayout layout = make();
    auto activate = [&](bool hasResult) {
        result = hasResult;
        layout.sincronizarRespuesta();
        return layout.panelAbierto(Panel::response);
    };
    EXPECT_TRUE(activate(true));    // tab A with a result
    EXPECT_FALSE(activate(false));  // tab B without
    EXPECT_TRUE(activate(true));    // A again
    EXPECT_TRUE(opened.empty());    // showing by itself is not an opening
    EXPECT_FALSE(layout.visitado(Panel::response));

    layout.togglePanel(Panel::response);  // the user closes it
    EXPECT_FALSE(layout.panelAbierto(Panel::response));
    EXPECT_FALSE(activate(true));
    layout.togglePanel(Panel::response);  // and opens it
    EXPECT_TRUE(activate(false));         // it stays: the user owns it

    layout.cerrarZona(Zona::abajo);
    layout.mostrarRespuesta();  // a send
    EXPECT_TRUE(layout.panelAbierto(Panel::response));
    EXPECT_TRUE(layout.autoMostrado());
    EXPECT_FALSE(layout.autoArmado());
    EXPECT_FALSE(activate(false));  // shown by the send, so it hides with a tab without result
    EXPECT_TRUE(layout.autoArmado());
}

}  // namespace
