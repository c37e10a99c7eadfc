// The flow canvas: its pure geometry (positions, snap, zoom, fit, port zones, minimap, grid,
// paths), the shared step helpers in both languages, the painters probed pixel by pixel, the
// canvas widget driven by the pointer over a real workspace (a drag saved to the flow file, the
// pulse of a running step, the zoom bar and minimap), and the flows panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QTest>

#include <cmath>

#include "core/json.h"
#include "core/paths.h"
#include "services/flow/flow_edit.h"
#include "services/storage/storage.h"
#include "support/flow_fixture.h"
#include "support/pane_fixture.h"
#include "ui/flows/flow_canvas.h"
#include "ui/flows/flow_canvas_geometry.h"
#include "ui/flows/flow_canvas_paint.h"
#include "ui/flows/flow_shared.h"
#include "ui/flows/flow_pane.h"
#include "ui/flows/flows_list_pane.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using G = FlowCanvasGeometry;

namespace {

// Builds a node for the geometry tests. capa gives its row and posicion its column; x and y are
// stored on the step and each replaces the automatic place on its own axis when it has a value.
FlowNode canvasNode(int capa, int posicion, std::optional<double> x = {}, std::optional<double> y = {}) {
    FlowNode n;
    n.paso.id = "s";
    n.paso.name = "S";
    n.paso.x = x;
    n.paso.y = y;
    n.capa = capa;
    n.posicion = posicion;
    return n;
}

// Makes a port that is number indice of total ports on the same side, counted from zero. The
// geometry needs both numbers to place the port and to size its zone.
FlowPuerto canvasPort(int indice, int total) {
    FlowPuerto p;
    p.variable = "v";
    p.indice = indice;
    p.total = total;
    return p;
}

}  // namespace

TEST(FlowCanvasGeometry, PositionsSnapAndDrag) {
    // The automatic layout starts at (64, 64), with 256 from column to column and 128 from row to
    // row: 64 + 1 * 256 = 320 across and 64 + 2 * 128 = 320 down.
    EXPECT_EQ(G::posicion(canvasNode(2, 1)), QPointF(320, 320));
    EXPECT_EQ(G::posicion(canvasNode(0, 0, 500.0)), QPointF(500, 64));
    // With y alone stored, x still comes from the layout. The stored 40 is used as it is, although
    // it lies above the 64 that a drag would stop at.
    EXPECT_EQ(G::posicion(canvasNode(3, 0, std::nullopt, 40.0)), QPointF(64, 40));

    struct Case {
        QPointF start, delta;
        double scale;
        bool alt;
        QPointF expected;
    };
    // Each case starts one fresh drag. The delta is in viewport pixels and is divided by the
    // scale, so (74, 70) at scale 2 moves the card by (37, 35). In the last case (207, 191) goes
    // to the nearest multiples of 16, which are 208 and 192. The lower limit of 64 holds with Alt
    // as well.
    const Case cases[] = {
        {{64, 64}, {37, 35}, 1.0, false, {96, 96}},    // (101, 99) snaps to the grid
        {{64, 64}, {37, 35}, 1.0, true, {101, 99}},    // Alt keeps it
        {{64, 64}, {-54, 0}, 1.0, false, {64, 64}},    // x = 10 is raised to 64
        {{64, 64}, {-54, 0}, 1.0, true, {64, 64}},
        {{64, 64}, {74, 70}, 2.0, true, {101, 99}},    // viewport pixels at scale 2
        {{200, 200}, {7, -9}, 1.0, false, {208, 192}},
    };
    for (const auto& c : cases) {
        const FlowNode n = canvasNode(0, 0, c.start.x(), c.start.y());
        // An empty anchor means the drag begins at the node's own place; later moves pass in the
        // anchor that the previous call returned.
        const auto r = G::arrastrar(std::nullopt, n, c.delta, c.scale, c.alt);
        EXPECT_EQ(r.resultado, c.expected) << c.delta.x() << "," << c.delta.y() << " alt " << c.alt;
    }
    // Small moves add up on the unsnapped anchor.
    const FlowNode n = canvasNode(0, 0, 64.0, 64.0);
    // The first move puts the anchor at 69, which still snaps to 64. The second takes it to 74,
    // which snaps to 80. If the snapped result were fed back instead of the anchor, each move of 5
    // would start from 64 again and a slow drag would never leave its cell.
    auto step = G::arrastrar(std::nullopt, n, {5, 0}, 1.0, false);
    EXPECT_EQ(step.resultado, QPointF(64, 64));
    step = G::arrastrar(step.ancla, n, {5, 0}, 1.0, false);
    EXPECT_EQ(step.resultado, QPointF(80, 64));
    EXPECT_EQ(G::enRejilla({8, -8}), QPointF(16, -16));  // halves away from zero
}

TEST(FlowCanvasGeometry, ZoomAndFit) {
    const QSizeF viewport(800, 600);
    CanvasTransform t;
    t.scale = 2.0;
    // zoom answers whether the scale changed. At the upper limit of 2.0 it returns false and
    // leaves the scale alone.
    EXPECT_FALSE(t.zoom(viewport, 1.25));
    EXPECT_EQ(t.scale, 2.0);

    t = CanvasTransform{0.45, QPointF(10, 20)};
    // 0.45 * 0.8 is 0.36, below the lower limit, so the scale stops at 0.4. That is still a
    // change, hence true.
    EXPECT_TRUE(t.zoom(viewport, 0.8));
    EXPECT_DOUBLE_EQ(t.scale, 0.4);

    t = CanvasTransform{1.0, QPointF(-30, 12)};
    const QPointF centre(400, 300);
    // Zooming must keep the canvas point in the middle of the viewport where it is. Here that
    // point is (400 + 30, 300 - 12) = (430, 288), so at 1.25 the offset has to become (-137.5,
    // -60).
    const QPointF before = t.toCanvas(centre);
    EXPECT_TRUE(t.zoom(viewport, 1.25));
    EXPECT_DOUBLE_EQ(t.scale, 1.25);
    EXPECT_NEAR(t.toCanvas(centre).x(), before.x(), 1e-9);
    EXPECT_NEAR(t.toCanvas(centre).y(), before.y(), 1e-9);

    t = {};
    // fit takes the tighter of the two ratios: 800 / 1000 = 0.8 against 600 / 500 = 1.2. The
    // content then measures 800 by 400, and the spare 200 of height is split in two, which gives
    // the offset (0, 100).
    EXPECT_TRUE(t.fit(viewport, QSizeF(1000, 500)));
    EXPECT_DOUBLE_EQ(t.scale, 0.8);
    EXPECT_EQ(t.offset, QPointF(0, 100));
    // Small content is centred but not enlarged: the ratios would allow more than 2.6, yet the
    // scale stays at 1.0.
    EXPECT_TRUE(t.fit(viewport, QSizeF(300, 200)));
    EXPECT_DOUBLE_EQ(t.scale, 1.0);
    EXPECT_EQ(t.offset, QPointF(250, 200));
    // 800 / 8000 would be 0.1, so the lower limit of 0.4 wins and the content stays wider than the
    // viewport.
    EXPECT_TRUE(t.fit(viewport, QSizeF(8000, 200)));
    EXPECT_DOUBLE_EQ(t.scale, 0.4);
    // Content without width gives no usable ratio, so fit refuses it and returns false.
    EXPECT_FALSE(t.fit(viewport, QSizeF(0, 200)));

    t = CanvasTransform{2.0, {}};
    // centre moves the offset and keeps the scale: at 2.0 the point (100, 50) lies at (200, 100)
    // before the offset, so the offset becomes (200, 200).
    t.centre(viewport, QPointF(100, 50));
    EXPECT_EQ(t.toViewport(QPointF(100, 50)), QPointF(400, 300));
}

TEST(FlowCanvasGeometry, PortZonesMinimapGridAndPulse) {
    const FlowNode n = canvasNode(0, 0);
    // A zone gets lower as more ports share the side, and the figures agree with 32 / (total + 1):
    // 16 for one port and 8 for three. Four ports would get 6.4, so the floor of 7 applies, as it
    // does for nine.
    EXPECT_EQ(G::zonaPuerto(n, canvasPort(0, 1), true).height(), 16);
    EXPECT_EQ(G::zonaPuerto(n, canvasPort(0, 3), true).height(), 8);
    EXPECT_EQ(G::zonaPuerto(n, canvasPort(0, 4), true).height(), 7);
    EXPECT_EQ(G::zonaPuerto(n, canvasPort(0, 9), false).height(), 7);
    const QRectF zone = G::zonaPuerto(n, canvasPort(0, 1), true);
    // The zone reaches 3 into the card and 12 out of it, so most of the target lies beyond the
    // card's right edge at 288 and does not take room from the card itself.
    EXPECT_EQ(zone.left(), 64 + 224 - 3);
    EXPECT_EQ(zone.right(), 64 + 224 + 12);
    // A card is 64 high. A single input sits a quarter of the way down, at 64 + 16, and a single
    // output three quarters down, at 64 + 48, so the two kinds don't meet on the shared right
    // edge.
    EXPECT_EQ(G::puerto(n, canvasPort(0, 1), true), QPointF(288, 80));
    EXPECT_EQ(G::puerto(n, canvasPort(0, 1), false), QPointF(288, 112));

    // The minimap has to fit a box of 168 by 126. Here the width decides, 168 / 1680 = 0.1, while
    // the height alone would allow 0.2; in the next case the height decides, 126 / 1260 = 0.1.
    double k = G::minimapScale(QSizeF(1680, 630));
    EXPECT_DOUBLE_EQ(k, 0.1);
    EXPECT_NEAR(1680 * k, 168, 1e-9);
    EXPECT_NEAR(630 * k, 63, 1e-9);
    k = G::minimapScale(QSizeF(800, 1260));
    EXPECT_DOUBLE_EQ(k, 0.1);
    EXPECT_NEAR(800 * k, 80, 1e-9);
    EXPECT_NEAR(1260 * k, 126, 1e-9);
    // The minimap is wanted when the scaled content no longer fits the viewport: 1000 by 800 fits
    // in 1200 by 900, but at scale 2 it is 2000 by 1600.
    EXPECT_FALSE(G::minimapShown(QSizeF(1000, 800), 1.0, QSizeF(1200, 900)));
    EXPECT_TRUE(G::minimapShown(QSizeF(1000, 800), 2.0, QSizeF(1200, 900)));
    EXPECT_EQ(G::minimapToCanvas(QPointF(168, 63), 0.1, QSizeF(1680, 630)), QPointF(1680, 630));
    // Points outside the minimap are clamped to the content: -5 becomes 0, and 500 / 0.1 = 5000
    // becomes 630.
    EXPECT_EQ(G::minimapToCanvas(QPointF(-5, 500), 0.1, QSizeF(1680, 630)), QPointF(0, 630));

    EXPECT_EQ(G::gridSpacing(0.55), 16);
    EXPECT_EQ(G::gridSpacing(0.54), 64);

    // One pulse lasts 1800, rising from 0.25 to 1.0 in the first half and falling back in the
    // second. At 450 it is halfway up: 0.25 + 0.75 / 2 = 0.625.
    EXPECT_DOUBLE_EQ(G::pulseOpacity(0), 0.25);
    EXPECT_DOUBLE_EQ(G::pulseOpacity(900), 1.0);
    EXPECT_DOUBLE_EQ(G::pulseOpacity(1800), 0.25);
    EXPECT_DOUBLE_EQ(G::pulseOpacity(450), 0.625);
}

TEST(FlowCanvasGeometry, PathsAndHighlights) {
    // Aligned within half a pixel: one straight segment.
    EXPECT_EQ(G::camino({100, 128}, {100.4, 192}).elementCount(), 2);
    const QPainterPath forward = G::camino({128, 128}, {176, 192});
    // Four elements are one move and one cubic curve, which Qt stores as two control points and an
    // end. The first control point lies straight below the start at half the height, 128 + 64 / 2
    // = 160, so the line leaves the card vertically.
    ASSERT_EQ(forward.elementCount(), 4);
    EXPECT_EQ(QPointF(forward.elementAt(1)), QPointF(128, 160));
    // A detour first goes 16 below its start and then 32 to one side. A start to the right of the
    // target turns right, 224 + 32 = 256; with both at the same x it turns left, 176 - 32 = 144.
    const QPainterPath right = G::rodeo({224, 384}, {176, 64});
    EXPECT_EQ(QPointF(right.elementAt(2)), QPointF(256, 400));
    const QPainterPath left = G::rodeo({176, 384}, {176, 64});
    EXPECT_EQ(QPointF(left.elementAt(2)), QPointF(144, 400));
    const QPainterPath cable = G::cable({288, 112}, {288, 208});
    // The cable bulges to the right of the cards, and further the longer it is: for a height of 96
    // the control point lies 96 * 0.18 + 16 = 33.28 out.
    EXPECT_NEAR(cable.elementAt(1).x, 288 + 96 * 0.18 + 16, 1e-9);

    // A cable names the step that saves the variable, the step that reads it, and the variable.
    // Two of these join the same pair of steps, so the checks on a port must tell them apart by
    // the variable.
    const std::vector<FlowCable> cables = {{"a", "b", "tok"}, {"a", "c", "tok"}, {"a", "b", "id"}};
    // Without a focus every cable counts as live. A focus on a step keeps the cables that touch it
    // at either end, and a focus on a port also asks for the same variable, which is why the "id"
    // cable fails for a's "tok".
    EXPECT_TRUE(G::cableVivo(std::nullopt, cables[0]));
    EXPECT_FALSE(G::cableVivo(FlowFoco{"x", std::nullopt}, cables[0]));
    EXPECT_TRUE(G::cableVivo(FlowFoco{"b", std::nullopt}, cables[2]));
    EXPECT_FALSE(G::cableVivo(FlowFoco{"a", "tok"}, cables[2]));
    // Focusing a port lights that port and the ports joined to it by a cable of the same variable.
    // The "id" cable from a to b adds nothing, and a focus on a whole step lights no port.
    const auto lit = G::encendidos(FlowFoco{"a", "tok"}, cables);
    EXPECT_EQ(lit, (std::set<std::pair<std::string, std::string>>{{"a", "tok"}, {"b", "tok"}, {"c", "tok"}}));
    EXPECT_TRUE(G::encendidos(FlowFoco{"a", std::nullopt}, cables).empty());

    FlowGraph graph;
    graph.nodos = {canvasNode(0, 0)};
    graph.nodos[0].paso.id = "p";
    FlowPuertos ports;
    // The content ends 128 to the right of the last card and 192 below it, giving 416 by 320 for
    // one card at (64, 64).
    EXPECT_EQ(G::contentSize(graph, ports, true), QSizeF(64 + 224 + 128, 64 + 64 + 192));
    ports.cables = cables;
    // Cables need another 128 on the right. That room is added when there are cables and the flag
    // is on, so turning the flag off brings the width back to 416.
    EXPECT_EQ(G::contentSize(graph, ports, true).width(), 64 + 224 + 128 + 128);
    EXPECT_EQ(G::contentSize(graph, ports, false).width(), 64 + 224 + 128);
}

TEST(FlowCanvasGeometry, PortTooltips) {
    const auto en = lookupL10n("en");
    const auto es = lookupL10n("es");
    FlowGraph graph;
    // Steps a and b share the name Login on purpose, so that the input of c has two producers
    // which the tooltip cannot tell apart.
    for (const char* id : {"a", "b", "c"}) {
        FlowNode n;
        n.paso.id = id;
        n.paso.name = std::string(id) == "c" ? "Use" : "Login";
        graph.nodos.push_back(n);
    }
    FlowPuertos ports;
    ports.cables = {{"a", "c", "tok"}, {"b", "c", "tok"}};
    FlowPuerto in = canvasPort(0, 1);
    in.variable = "tok";
    in.origen = FlowOrigen::paso;
    // Two producers named alike are listed once.
    EXPECT_EQ(G::tooltipPuerto(*en, graph, ports, "c", in, true), "tok · comes from Login");
    in.origen = FlowOrigen::nadie;
    EXPECT_EQ(G::tooltipPuerto(*es, graph, ports, "c", in, true), "tok · no la llena nadie");
    FlowPuerto out = canvasPort(0, 1);
    out.variable = "id";
    // No cable carries "id", so the output's tooltip gets a second line saying that it is unused.
    // For "tok" that line lists the readers instead, and a secret variable adds a line between the
    // two.
    EXPECT_EQ(G::tooltipPuerto(*en, graph, ports, "a", out, false), "id · saved by this step\nno step uses it yet");
    out.variable = "tok";
    out.secreto = true;
    EXPECT_EQ(G::tooltipPuerto(*es, graph, ports, "a", out, false),
              "tok · se guarda en este paso\ncredencial: no se versiona\nla usan: Use");
}

TEST(FlowSharedHelpers, TextsAndCopies) {
    const auto en = lookupL10n("en");
    const auto es = lookupL10n("es");
    Flow flow;
    FlowStep target;
    target.id = "t";
    target.name = "Target";
    flow.steps = {target};
    EXPECT_EQ(textoSalida(*en, flow, {FlowAction::parar, std::nullopt}), "End here (flow succeeded)");
    EXPECT_EQ(textoSalida(*en, flow, {FlowAction::fallar, std::nullopt}), "Stop the flow (fail)");
    EXPECT_EQ(textoSalida(*es, flow, {FlowAction::ir, "t"}), "Ir a: Target");
    // A jump to a step that is no longer in the flow still gives a text, with "?" in place of the
    // name.
    EXPECT_EQ(textoSalida(*en, flow, {FlowAction::ir, "gone"}), "Go to: ?");
    EXPECT_EQ(textoSalida(*es, flow, {FlowAction::siguiente, std::nullopt}), "Seguir con el siguiente");

    FlowStep s;
    s.kind = FlowStepKind::seleccion;
    // A step of this kind has no text for its first exit, and the empty optional says so; the
    // second exit is labelled for the case where nothing matched.
    EXPECT_EQ(etiquetasSalidas(s, *en).first, std::nullopt);
    EXPECT_EQ(etiquetasSalidas(s, *es).second, "Si no encaja ninguno");
    s.kind = FlowStepKind::bucle;
    EXPECT_EQ(etiquetasSalidas(s, *en), std::make_pair(std::optional<std::string>("each round"), std::string("when done")));
    s.kind = FlowStepKind::request;
    EXPECT_EQ(etiquetasSalidas(s, *es).first, "Si va bien");

    FlowStep coloured;
    coloured.id = "c";
    coloured.color = "azul";
    coloured.x = 10;
    EXPECT_EQ(pasoCon(coloured, {}), coloured);
    // A field left unset in PasoCambios keeps the step's value, while an empty colour is a value
    // of its own and clears it. So x stays 10, y becomes 99, and the step passed in is not
    // changed.
    PasoCambios clear;
    clear.color = "";
    clear.y = 99;
    const FlowStep changed = pasoCon(coloured, clear);
    EXPECT_EQ(changed.color, "");
    EXPECT_EQ(changed.x, 10);
    EXPECT_EQ(changed.y, 99);
    EXPECT_EQ(coloured.color, "azul");

    EXPECT_EQ(colorDePaleta("rojo", false), QColor::fromRgba(0xFFD32F2F));
    // The flag picks a second, lighter shade for the same name. An empty or unknown name gives no
    // colour, and the caller has to supply its own.
    EXPECT_EQ(colorDePaleta("rojo", true), QColor::fromRgba(0xFFE57373));
    EXPECT_EQ(colorDePaleta("", false), std::nullopt);
    EXPECT_EQ(colorDePaleta("turquesa", false), std::nullopt);
    EXPECT_EQ(paletaNombres().size(), 8u);

    FlowStep cond;
    cond.kind = FlowStepKind::condicion;
    EXPECT_EQ(textoCondicion(cond, *en), "no condition");
    EXPECT_EQ(textoCondicion(cond, *es), "sin condición");
    // A condition holds either a rule or a free expression. With "exists" the text leaves out the
    // rule's value V, because that operator compares with nothing.
    cond.condition = FlowCondition{AssertRule{"T", "exists", "V"}, std::nullopt};
    EXPECT_EQ(textoCondicion(cond, *en), "T exists");
    EXPECT_EQ(textoCondicion(cond, *es), "T existe");
    // Only the operator changes here, so the V that was left out before now shows up in the text.
    cond.condition->rule->op = "gt";
    EXPECT_EQ(textoCondicion(cond, *en), "T is greater than V");
    EXPECT_EQ(textoCondicion(cond, *es), "T es mayor que V");
    // For this kind just the rule's target is shown; operator and value are dropped although the
    // rule still holds them.
    cond.kind = FlowStepKind::seleccion;
    EXPECT_EQ(textoCondicion(cond, *es), "T");
    cond.condition = FlowCondition{std::nullopt, std::string("{{a}} > 2")};
    EXPECT_EQ(textoCondicion(cond, *en), "{{a}} > 2");
}

// ---- painters ----

namespace {

// The card, an edge and an end painted at scale 1: pixel (x, y) is canvas point (x, y).
QImage canvasPaintImage(const std::function<void(QPainter&)>& paint, QSize size = {480, 480}) {
    QImage img(size, QImage::Format_ARGB32);
    // A new QImage has undefined contents, and the tests read exact white as a place where nothing
    // was painted.
    img.fill(Qt::white);
    QPainter p(&img);
    paint(p);
    return img;
}

// The limits are loose so that antialiased pixels still pass, but white fails them through its red
// and blue, and so does a green faded towards white.
bool canvasIsGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 120 && qBlue(c) < 140; }

// Lays out a loop of three steps in one column: a leads to b, b to c, and c either ends the flow
// or jumps back to a. The cards come to rest at y = 64, 192 and 320, which the pixel positions in
// the tests rely on.
FlowGraph canvasThreeSteps() {
    Flow flow;
    for (const char* id : {"a", "b", "c"}) {
        FlowStep s;
        s.id = id;
        s.name = id;
        s.kind = FlowStepKind::fin;
        s.onOk = {FlowAction::siguiente, std::nullopt};
        flow.steps.push_back(s);
    }
    // The kind given in the loop is replaced for all three steps; what remains from it is the step
    // to the next one as the exit of a and b.
    flow.steps[0].kind = FlowStepKind::calculo;
    flow.steps[1].kind = FlowStepKind::calculo;
    flow.steps[2].kind = FlowStepKind::condicion;
    flow.steps[2].onOk = {FlowAction::parar, std::nullopt};
    flow.steps[2].onFail = {FlowAction::ir, "a"};
    return layoutFlow(flow);
}

}  // namespace

TEST(FlowCanvasPainters, ArrowheadDashedBackEdgeAndEndDot) {
    const FlowGraph graph = canvasThreeSteps();
    ASSERT_EQ(graph.nodos.size(), 3u);
    // Makes sure that the layout marked the jump from c to a as a return before its pixels are
    // looked for.
    bool hasBack = false;
    for (const auto& e : graph.aristas) hasBack |= e.retorno;
    ASSERT_TRUE(hasBack);
    const QImage img = canvasPaintImage([&](QPainter& p) { pintarAristas(p, graph, std::nullopt, {}); });
    // The arrowhead into b's top centre (176, 192): opaque green beside the line.
    EXPECT_TRUE(canvasIsGreen(img.pixel(177, 187))) << std::hex << img.pixel(177, 187);
    // Eight pixels beside the line the image must still be white, which keeps the arrowhead
    // narrow.
    EXPECT_EQ(img.pixel(184, 188), qRgb(255, 255, 255));
    // The back edge from c's fail exit (224, 384) to a's top runs up the column x = 256, dashed.
    int red = 0, blank = 0;
    // The range stays clear of both ends of the column, where the route turns. Of its 300 pixels a
    // solid line would leave none blank, so both counts must be high; blended pixels at the ends
    // of a dash can fall outside both.
    for (int y = 80; y < 380; ++y) {
        const QRgb c = img.pixel(256, y);
        if (qRed(c) > 200 && qGreen(c) < 200) ++red;
        else if (c == qRgb(255, 255, 255)) ++blank;
    }
    EXPECT_GT(red, 100);
    EXPECT_GT(blank, 80);
    // c ends well on its ok exit: a dot under (128, 384 + 32).
    EXPECT_TRUE(canvasIsGreen(img.pixel(131, 416))) << std::hex << img.pixel(131, 416);

    // Hovering another step dims the edges.
    const QImage dim = canvasPaintImage([&](QPainter& p) { pintarAristas(p, graph, FlowFoco{"zz", std::nullopt}, {}); });
    // A dimmed edge is mixed with the white behind it, which lifts the blue channel well above
    // that of the full green.
    EXPECT_GT(qBlue(dim.pixel(177, 187)), 180);

    // A step coloured blue draws its edges blue.
    AristasColores blue;
    // Colours are keyed by the step that the edge leaves. The probe is on the edge from a to b, so
    // the entry for a is the one that shows.
    blue.porPaso["a"] = QColor::fromRgba(0xFF1976D2);
    const QImage bl = canvasPaintImage([&](QPainter& p) { pintarAristas(p, graph, std::nullopt, blue); });
    EXPECT_GT(qBlue(bl.pixel(177, 187)), 150);
    EXPECT_LT(qRed(bl.pixel(177, 187)), 100);
}

TEST(FlowCanvasPainters, GridDensityFollowsScale) {
    // Counts the vertical lines crossed along row 207. That row is not a multiple of 16, so no
    // horizontal grid line darkens it from end to end. A pixel counts when it is dark and its left
    // neighbour is not, so a line two pixels wide is still one.
    auto lines = [](double scale) {
        const QImage img = canvasPaintImage(
            [&](QPainter& p) { pintarRejilla(p, QSizeF(256, 256), scale, Qt::black, QRectF(0, 0, 256, 256)); }, {256, 256});
        int n = 0;
        for (int x = 1; x < 250; ++x)
            if (qRed(img.pixel(x, 200 + 7)) < 250 && qRed(img.pixel(x - 1, 207)) >= 250) ++n;
        return n;
    };
    // With a spacing of 16 the lines from 16 to 240 make 15 in the scanned range; with 64 there
    // are three, at 64, 128 and 192. The limits leave a little room for rounding.
    EXPECT_GE(lines(0.55), 14);
    EXPECT_LE(lines(0.54), 4);
}

// ---- the canvas over a workspace ----

namespace {

QString flowsCanvasToast() { return currentToast() ? currentToast()->message() : QString(); }

// Opens a real workspace holding one collection and one flow: a sends Login and captures token, b
// sends Me and reads it, c checks the status and either ends or jumps back to a. Without stored
// places the cards stand at x = 64 and y = 64, 192 and 320, and the tests aim the pointer by those
// numbers.
class FlowCanvasTest : public test::PaneFixture {
protected:
    void SetUp() override {
        Collection api;
        api.name = "Api";
        RequestData login;
        login.url = "https://api.test/login";
        RequestData use;
        // The {{token}} in this URL is what makes b a reader of the variable that a captures.
        use.url = "https://api.test/me?t={{token}}";
        api.items.push_back(Item::newRequest("Login", login));
        api.items.push_back(Item::newRequest("Me", use));
        // The ids are made by newRequest, so they are read back here for the flow's steps to point
        // at.
        loginId = api.items[0].id;
        useId = api.items[1].id;
        collectionId = api.id;
        // The collection goes straight to disk, so this has to come before openAndShow for the
        // opened workspace to contain it.
        ASSERT_TRUE(Storage::saveCollection(ws.path(), api));
        openAndShow(1100, 760);
        flow.name = "Sign in";
        FlowStep a;
        a.id = "a";
        a.name = "Login";
        a.collectionId = collectionId;
        a.requestId = loginId;
        a.captures = {FlowCapture{"token", "json:token"}};
        FlowStep b;
        b.id = "b";
        b.name = "Me";
        b.collectionId = collectionId;
        b.requestId = useId;
        FlowStep c;
        c.id = "c";
        c.name = "Check";
        c.kind = FlowStepKind::condicion;
        c.condition = FlowCondition{AssertRule{"status", "equals", "200"}, std::nullopt};
        c.onOk = {FlowAction::parar, std::nullopt};
        c.onFail = {FlowAction::ir, "a"};
        flow.steps = {a, b, c};
        ASSERT_TRUE(state.saveFlow(flow));
    }
    void TearDown() override { closeViewAndTabs(view); }
    FlowPane* show() {
        // Opens the tab through the state, as the application does, and builds the pane over it.
        // The pane is kept in view so that TearDown can close it, and the fixed size keeps the
        // viewport positions in the tests predictable.
        auto tab = std::static_pointer_cast<FlowTab>(state.openFlowTab(*state.findFlow(flow.id)));
        view = new FlowPane(state, tab, &window);
        view->setGeometry(0, 0, 1000, 900);
        view->show();
        test::pump();
        return view;
    }
    // The step as the flow file on disk holds it.
    Json stepOnDisk(const std::string& id) {
        // Reads the file again on each call, so a passing check means the change was saved and not
        // just held in memory. An unknown id gives an empty Json.
        const Flow* live = state.findFlow(flow.id);
        const Json doc = Json::parse(test::readTextFile(*live->path));
        for (const auto& s : doc["steps"])
            if (s["id"] == id) return s;
        return Json();
    }

    std::string collectionId, loginId, useId;
    Flow flow;
    FlowPane* view = nullptr;
};

}  // namespace

TEST_F(FlowCanvasTest, DraggingACardWritesItsPlaceToTheFlowFile) {
    FlowCanvas* canvas = show()->canvas();
    // The grab point is anywhere inside a's card; the card moves by the pointer's travel and does
    // not jump to the pointer. The path of (37, 35) leads to (101, 99), which snaps to (96, 96).
    const QPoint start = canvas->viewportPoint(QPointF(64 + 100, 64 + 30));
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas, start + QPoint(20, 20));
    QTest::mouseMove(canvas, start + QPoint(37, 35));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(37, 35));
    test::pump();
    const Json a = stepOnDisk("a");
    // The default of -1 makes a missing key fail the check.
    EXPECT_EQ(a.value("x", -1.0), 96);
    EXPECT_EQ(a.value("y", -1.0), 96);
    // A drag is not a tap: nothing got selected.
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), std::nullopt);

    // A tap selects; a tap on the background clears it.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->viewportPoint(QPointF(64 + 50, 192 + 30)));
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "b");
    QTest::mouseClick(canvas, Qt::LeftButton, {}, canvas->viewportPoint(QPointF(700, 600)));
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), std::nullopt);
}

TEST_F(FlowCanvasTest, WhileRunningCardsStayPutAndThePulseShows) {
    FlowCanvas* canvas = show()->canvas();
    const Flow live = *state.findFlow(flow.id);
    // The run is driven by hand: the state is told that it began and is then given a finished
    // entry, so no request has to be sent.
    state.flowRunState().iniciar(live);
    FlowStepRun first;
    first.step = std::make_shared<const FlowStep>(live.steps[0]);
    first.status = 200;
    state.flowRunState().agregarPaso(first);
    test::pump();
    // The entry recorded for a leaves a as the current step, so the pulse and the status can both
    // be looked for on the same card.
    EXPECT_EQ(canvas->inputs().corriendo, "a");
    // While a run is on, the canvas is given no handlers for moving a card or dropping a field, so
    // it has no way to change the flow.
    EXPECT_FALSE(canvas->inputs().onMover);
    EXPECT_FALSE(canvas->inputs().onSoltarCampo);
    const FlowNode* a = canvas->graph().porId("a");
    ASSERT_TRUE(a);
    // While running the menu keeps only open, inspector and copy.
    std::vector<QString> values;
    for (const auto& [value, label] : canvas->menuEntries(*a)) values.push_back(value);
    EXPECT_EQ(values, (std::vector<QString>{"abrir", "editar", "copiar"}));

    // The pulse: a dot in the accent colour at the start of a's first line.
    const QImage plane = canvas->renderPlane();
    // The box is in canvas coordinates and is used directly as pixel positions in the painted
    // plane, whatever the current zoom or pan.
    const QRectF dot = cajaPulso(*a);
    int accent = 0;
    for (int y = int(dot.top()); y < int(dot.bottom()); ++y)
        for (int x = int(dot.left()); x < int(dot.right()); ++x) {
            const QRgb c = plane.pixel(x, y);
            // Red clearly above blue marks the warm accent; greys and white have nearly equal
            // channels and are not counted.
            if (qRed(c) - qBlue(c) > 30) ++accent;
        }
    EXPECT_GT(accent, 10);
    // The step that ran has its status in green.
    const QImage after = canvas->renderPlane();
    bool green = false;
    // Scans the right part of a's first line, where the status is drawn, and is content with a
    // single green pixel since text is thin.
    for (int x = 64 + 150; x < 64 + 220; ++x)
        for (int y = 64 + 8; y < 64 + 24; ++y) green |= canvasIsGreen(after.pixel(x, y));
    EXPECT_TRUE(green);

    // A drag while running moves nothing.
    const QPoint start = canvas->viewportPoint(QPointF(64 + 100, 64 + 30));
    QTest::mousePress(canvas, Qt::LeftButton, {}, start);
    QTest::mouseMove(canvas, start + QPoint(60, 60));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, start + QPoint(60, 60));
    // The card has not been placed by hand before, so any x in the file would come from this drag.
    EXPECT_FALSE(stepOnDisk("a").contains("x"));

    FlowRun done;
    state.flowRunState().terminar(done);
    test::pump();
    EXPECT_EQ(canvas->inputs().corriendo, std::nullopt);
}

TEST_F(FlowCanvasTest, PortsTooltipsAndMenu) {
    FlowCanvas* canvas = show()->canvas();
    // Login saves token; Me reads it through a cable.
    ASSERT_EQ(canvas->graph().nodos.size(), 3u);
    // One capture of token and one URL that reads it make exactly one cable.
    ASSERT_EQ(canvas->ports().cables.size(), 1u);
    const FlowNode* b = canvas->graph().porId("b");
    const auto& inputs = canvas->ports().entradasDe("b");
    ASSERT_EQ(inputs.size(), 1u);
    const QRectF zone = G::zonaPuerto(*b, inputs[0], true);
    // The zone's centre is at x = 292.5, just outside the card, so the port is what the pointer
    // hits and the focus carries its variable as well as the step.
    QTest::mouseMove(canvas, canvas->viewportPoint(zone.center()));
    EXPECT_EQ(canvas->foco(), (FlowFoco{"b", std::string("token")}));
    // The text is known as soon as the pointer arrives, so the test reads it without waiting for
    // the tooltip to open.
    EXPECT_EQ(canvas->pendingTooltip(), "token · comes from Login");
    // Over a card: its name, method and URL, after the longer wait.
    QTest::mouseMove(canvas, canvas->viewportPoint(QPointF(64 + 40, 64 + 40)));
    EXPECT_EQ(canvas->foco(), (FlowFoco{"a", std::nullopt}));
    EXPECT_EQ(canvas->pendingTooltip(), "Login\nGET https://api.test/login");

    const FlowNode* a = canvas->graph().porId("a");
    std::vector<QString> values;
    for (const auto& [value, label] : canvas->menuEntries(*a)) values.push_back(value);
    // Without a run the entries that change the flow are back. The bare "color:" stands for the
    // colour row, whose choices add a palette name to it.
    EXPECT_EQ(values, (std::vector<QString>{"abrir", "editar", "copiar", "duplicar", "pegar", "color:", "quitar"}));
    // The colour row sets and clears the step's colour in the file.
    canvas->elegirMenu(*canvas->graph().porId("a"), "color:azul");
    EXPECT_EQ(stepOnDisk("a").value("color", ""), "azul");
    canvas->elegirMenu(*canvas->graph().porId("a"), "color:");
    // Clearing the colour removes the key from the file and does not store an empty text. The node
    // is looked up afresh for each choice, so no pointer from before an edit is relied on.
    EXPECT_FALSE(stepOnDisk("a").contains("color"));
    canvas->elegirMenu(*canvas->graph().porId("c"), "editar");
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "c");
}

TEST_F(FlowCanvasTest, DroppedFieldBecomesACapture) {
    FlowPane* v = show();
    // This is a copy from before the first drop, so it has no captures when it is passed the
    // second time. The repeat can be refused only by looking at the flow as it stands now.
    const FlowStep b = state.findFlow(flow.id)->steps[1];
    const CampoArrastrado campo = CampoArrastrado::deRuta({QString("user"), QString("id")});
    v->controller().soltarCampo(b, campo);
    v->controller().soltarCampo(b, campo);  // the same field again: refused with a toast
    EXPECT_TRUE(test::waitUntil([] { return currentToast() != nullptr; }));
    const Json on = stepOnDisk("b");
    ASSERT_EQ(on["captures"].size(), 1u);
    // The variable takes the last part of the field's path, and the target keeps the whole path
    // joined with dots.
    EXPECT_EQ(on["captures"][0]["variable"], "id");
    EXPECT_EQ(on["captures"][0]["target"], "json:user.id");
    EXPECT_EQ(state.flowRunState().seleccionDe(flow.id), "b");
    // A capture of another field with the same name gets a number.
    v->controller().soltarCampo(state.findFlow(flow.id)->steps[1], CampoArrastrado::deRuta({QString("other"), QString("id")}));
    // "id" already belongs to user.id in this step, so other.id is stored as "id2" after it and
    // the first capture keeps its name.
    EXPECT_EQ(stepOnDisk("b")["captures"][1]["variable"], "id2");
}

TEST_F(FlowCanvasTest, ResponseFieldsDropOnSendingCardsOnly) {
    FlowCanvas* canvas = show()->canvas();
    const auto mime = campoMimeData(CampoArrastrado::deRuta({QString("session"), QString("token")}));
    // Sends the whole sequence of a drag from outside and returns whether the move was accepted.
    // The drop is sent even after a refusal, so the canvas must also turn it away by itself.
    auto dropAt = [&](QPointF canvasPoint) {
        const QPoint at = canvas->viewportPoint(canvasPoint);
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        const bool accepted = move.isAccepted();
        QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &drop);
        test::pump();
        return accepted;
    };
    // The decision sends nothing: refused, nothing captured.
    EXPECT_FALSE(dropAt(QPointF(64 + 100, 320 + 30)));
    EXPECT_FALSE(stepOnDisk("c").contains("captures"));
    // The request step takes it as a capture.
    EXPECT_TRUE(dropAt(QPointF(64 + 100, 192 + 30)));
    ASSERT_EQ(stepOnDisk("b")["captures"].size(), 1u);
    EXPECT_EQ(stepOnDisk("b")["captures"][0]["target"], "json:session.token");
    // Step a already captures a "token", yet the name gets no number here: names have to differ
    // within one step, not across the flow.
    EXPECT_EQ(flowsCanvasToast(), "Captured: token ← token");
}

TEST_F(FlowCanvasTest, ZoomBarAndMinimap) {
    FlowCanvas* canvas = show()->canvas();
    EXPECT_EQ(canvas->zoomBar()->percentText(), "100%");
    // The two factors undo each other, 1.25 * 0.8 = 1, so one step in and one step out bring back
    // exactly 100%.
    canvas->zoom(flowgeo::kZoomInFactor);
    EXPECT_EQ(canvas->zoomBar()->percentText(), "125%");
    canvas->zoom(flowgeo::kZoomOutFactor);
    EXPECT_EQ(canvas->zoomBar()->percentText(), "100%");
    canvas->zoom(flowgeo::kZoomOutFactor);
    EXPECT_EQ(canvas->zoomBar()->percentText(), "80%");

    // The flow fits the window at 1.0: no minimap; at 2.0 it shows, and a press on its lower
    // right corner centres the view on the canvas's lower right corner.
    canvas->setVista({});
    EXPECT_FALSE(canvas->minimap()->isVisible());
    // The last card ends at 384 and 192 more follow, so the canvas is 576 high. That fits the pane
    // at 1.0, but at 2.0 it needs 1152.
    canvas->setVista(CanvasTransform{2.0, {}});
    ASSERT_TRUE(canvas->minimap()->isVisible());
    FlowMinimap* mm = canvas->minimap();
    QTest::mousePress(mm, Qt::LeftButton, {}, QPoint(mm->width(), mm->height()));
    const QSizeF c = canvas->canvasSize();
    const QPointF centre = canvas->vista().toCanvas(QPointF(canvas->width() / 2.0, canvas->height() / 2.0));
    // The press maps to the minimap's width divided by its scale, and rounding the widget to whole
    // pixels can push that past the canvas, hence the smaller of the two and a tolerance of one.
    EXPECT_NEAR(centre.x(), std::min(c.width(), mm->width() / mm->k()), 1.0);
    EXPECT_EQ(canvas->vista().scale, 2.0);

    // Control with the wheel zooms, the plain wheel pans.
    canvas->setVista({});
    // An angle of 120 is one notch of an ordinary wheel.
    QWheelEvent zoomIn(QPointF(500, 350), canvas->mapToGlobal(QPointF(500, 350)), {}, QPoint(0, 120), Qt::NoButton,
                       Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &zoomIn);
    EXPECT_GT(canvas->vista().scale, 1.1);
    const double s = canvas->vista().scale;
    QWheelEvent pan(QPointF(500, 350), canvas->mapToGlobal(QPointF(500, 350)), {}, QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &pan);
    EXPECT_EQ(canvas->vista().scale, s);
}

TEST_F(FlowCanvasTest, CheckTextsFollowTheLanguage) {
    // The change is made on a copy that is not saved, so the flow in the state keeps its valid
    // request.
    Flow broken = *state.findFlow(flow.id);
    broken.steps[1].requestId = "gone";
    const auto en = revisarConTextos(broken, state, *lookupL10n("en"));
    const auto es = revisarConTextos(broken, state, *lookupL10n("es"));
    ASSERT_FALSE(en.empty());
    // The language changes the wording but not the findings, so both lists have the same length
    // and order.
    ASSERT_EQ(en.size(), es.size());
    EXPECT_EQ(en[0].mensaje, "The request of \"Me\" no longer exists");
    EXPECT_EQ(es[0].mensaje, "La request de \"Me\" ya no existe");
    EXPECT_TRUE(revisarConTextos(Flow{}, state, *lookupL10n("en")).empty());
    // A request that cannot be found gives "?" as its method and no variables, so a card for a
    // broken step can still be drawn.
    EXPECT_EQ(metodoDePaso(state, broken.steps[1]), "?");
    EXPECT_TRUE(varsDeRequest(state, broken.steps[1]).empty());
    EXPECT_EQ(varsDeRequest(state, flow.steps[1]), std::vector<std::string>{"token"});
    FlowStep sub;
    sub.kind = FlowStepKind::subflujo;
    sub.subflow = "nope";
    EXPECT_EQ(nombreDeSubflujo(state, sub, *lookupL10n("en")), "that flow no longer exists");
    // The name is looked up by id among the workspace's flows.
    sub.subflow = flow.id;
    EXPECT_EQ(nombreDeSubflujo(state, sub, *lookupL10n("en")), "Sign in");
}

TEST_F(FlowCanvasTest, RequestPickerOptionsAndBadges) {
    // A request in folder B inside folder A of collection C.
    Collection c;
    c.name = "C";
    Item a = Item::newFolder("A");
    Item b = Item::newFolder("B");
    RequestData post;
    post.method = "POST";
    b.items.push_back(Item::newRequest("Deep", post));
    // The folders are filled from the inside out, because each one is moved into its parent and
    // has to be complete by then.
    a.items.push_back(std::move(b));
    c.items.push_back(std::move(a));
    state.collections().push_back(c);
    const auto options = opcionesDeRequest(state);
    // Login and Me from the fixture come first and the new request last, in the order of the
    // collections.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].label, "Login");
    EXPECT_EQ(options[0].detail, "Api");
    // The key joins the collection's id and the request's id, so one string is enough to find the
    // request again.
    EXPECT_EQ(options[0].key, collectionId + "|" + loginId);
    EXPECT_EQ(options[2].label, "Deep");
    // The detail is the collection's name, followed by the folders on the way down when there are
    // any; a request at the top level shows the collection alone.
    EXPECT_EQ(options[2].detail, "C · A / B");
    EXPECT_EQ(options[2].method, "POST");

    // Steps that send nothing show a label; a request step without a request reads FIN / END.
    const L10nEs es;
    const L10nEn en;
    FlowStep blank;
    blank.kind = FlowStepKind::request;
    EXPECT_EQ(insigniaLabel(blank, Qt::red, Qt::gray, es).text, "FIN");
    EXPECT_EQ(insigniaLabel(blank, Qt::red, Qt::gray, en).text, "END");
    blank.kind = FlowStepKind::seleccion;
    EXPECT_EQ(insigniaLabel(blank, Qt::red, Qt::gray, es).text, "SEGÚN");
    EXPECT_EQ(insigniaLabel(blank, Qt::red, Qt::gray, en).text, "SWITCH");
    blank.kind = FlowStepKind::subflujo;
    // Of the two colours passed in, this kind takes the first.
    EXPECT_EQ(insigniaLabel(blank, Qt::red, Qt::gray, es).color, QColor(Qt::red));
    EXPECT_EQ(metodoDePaso(state, flow.steps[0]), "GET");
}

TEST_F(FlowCanvasTest, ColourRowAnswersTheSwatchOrTheClearCircle) {
    DsMenuPanel menu({dsMenuItem("Copy", QString("copiar")), menuItemColores(&window, "verde")}, 12, &window);
    // The panel is sized by hand because it is shown without being opened as a popup, and the
    // swatch positions clicked below depend on its layout.
    menu.resize(menu.sizeHint());
    menu.show();
    const auto& row = menu.items()[1];
    // Eight palette colours and the circle that clears the colour, which comes last at index 8.
    ASSERT_EQ(row.swatches.size(), 9u);
    EXPECT_TRUE(row.swatches[3].current);  // verde is the fourth palette name
    EXPECT_FALSE(isDsMenuDivider(row));
    std::vector<QString> picked;
    QObject::connect(&menu, &DsMenuPanel::swatchChosen, [&](const QVariant& v) { picked.push_back(v.toString()); });
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.swatchRect(1, 0).center().toPoint());
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.swatchRect(1, 8).center().toPoint());
    // Each choice arrives as the same kind of text that the canvas menu takes, and the clear
    // circle sends the prefix with no name after it.
    EXPECT_EQ(picked, (std::vector<QString>{"color:rojo", "color:"}));
}

// ---- the flows panel ----

namespace {

QString flowsToastText() { return currentToast() ? currentToast()->message() : QString(); }

class FlowsPanelTest : public test::PaneFixture {
protected:
    void SetUp() override { openAndShow(); }
    void TearDown() override { closeViewAndTabs(panel); }
    FlowsPanel* make() {
        panel = new FlowsPanel(state, &window);
        panel->setGeometry(0, 0, 320, 600);
        panel->show();
        return panel;
    }
    // Answers the panel's questions from lists, in order, and records what was asked, so no real
    // dialog has to be operated.
    test::ScriptedDialogs dialogs;
    FlowsPanel* panel = nullptr;
};

}  // namespace

TEST_F(FlowsPanelTest, NewPasteDuplicateRenameDelete) {
    make();
    EXPECT_TRUE(panel->showsEmptyState());
    dialogs.prompts = {QString("  Checkout  ")};
    test::finish(FlowsPanel::nuevoFlujo(panel, state));
    ASSERT_EQ(state.flows().size(), 1u);
    // The blanks around the typed name are trimmed off.
    EXPECT_EQ(state.flows()[0].name, "Checkout");
    ASSERT_TRUE(state.tabsState().activa());
    // A new flow is opened in a tab at once, which is also why its row shows as selected.
    EXPECT_EQ(state.tabsState().activa()->kind(), TabKind::Flow);
    test::pump();
    ASSERT_EQ(panel->rows().size(), 1u);
    EXPECT_TRUE(panel->rows()[0]->selected());

    // A blank name creates nothing.
    dialogs.prompts = {QString("   ")};
    test::finish(FlowsPanel::nuevoFlujo(panel, state));
    EXPECT_EQ(state.flows().size(), 1u);

    // Pasting the same clipboard twice: two flows, two ids, one name.
    Flow source;
    source.name = "Pasted";
    FlowStep x, y;
    x.id = "x";
    x.name = "X";
    x.kind = FlowStepKind::fin;
    y.id = "y";
    y.name = "Y";
    y.kind = FlowStepKind::condicion;
    y.onFail = {FlowAction::ir, "x"};
    source.steps = {x, y};
    // The clipboard holds the flow in the same JSON form that importing reads.
    QGuiApplication::clipboard()->setText(QString::fromStdString(flujoAJson(source)));
    test::finish(FlowsPanel::importarFlujo(panel, state));
    test::finish(FlowsPanel::importarFlujo(panel, state));
    ASSERT_EQ(state.flows().size(), 3u);
    EXPECT_EQ(state.flows()[1].name, "Pasted");
    EXPECT_EQ(state.flows()[2].name, "Pasted");
    // The text on the clipboard is the same both times, so the import has to give each flow an id
    // of its own.
    EXPECT_NE(state.flows()[1].id, state.flows()[2].id);
    EXPECT_EQ(flowsToastText(), "Imported flow \"Pasted\"");
    // Valid JSON is not enough: without steps it is refused and nothing is added.
    QGuiApplication::clipboard()->setText("{\"name\": \"no steps\"}");
    test::finish(FlowsPanel::importarFlujo(panel, state));
    EXPECT_EQ(flowsToastText(), "The clipboard has no flow");
    EXPECT_EQ(state.flows().size(), 3u);

    // Duplicating: " (copy)" once per copy, jumps lead to the copy's own steps.
    const Flow pasted = state.flows()[1];
    test::finish(panel->duplicar(pasted));
    test::finish(panel->duplicar(pasted));
    ASSERT_EQ(state.flows().size(), 5u);
    const Flow& copy = state.flows()[3];
    EXPECT_EQ(copy.name, "Pasted (copy)");
    EXPECT_EQ(state.flows()[4].name, "Pasted (copy)");
    ASSERT_EQ(copy.steps.size(), 2u);
    // Steps get new ids in a duplicate, so the jump from Y must be rewritten to the new id of X.
    // Left alone, it would name a step that the copy doesn't have.
    EXPECT_EQ(copy.steps[1].onFail.stepId, copy.steps[0].id);
    EXPECT_NE(copy.steps[0].id, pasted.steps[0].id);

    // Renaming to blanks keeps the name; a real name is written to the same file.
    dialogs.prompts = {QString("  "), QString("Renamed")};
    test::finish(panel->renombrar(pasted));
    EXPECT_EQ(state.findFlow(pasted.id)->name, "Pasted");
    test::finish(panel->renombrar(pasted));
    EXPECT_EQ(state.findFlow(pasted.id)->name, "Renamed");
    // The file keeps its path, so its name does not follow the flow's new name.
    EXPECT_EQ(state.findFlow(pasted.id)->path, pasted.path);
    // The question starts out with the current name filled in, which was still "Pasted" because
    // the blank answer had changed nothing.
    EXPECT_EQ(dialogs.promptCalls.back().initial, "Pasted");

    // Deleting asks first; cancelling keeps the flow.
    dialogs.confirmations = {false, true};
    test::finish(panel->borrar(*state.findFlow(pasted.id)));
    EXPECT_TRUE(state.findFlow(pasted.id));
    test::finish(panel->borrar(*state.findFlow(pasted.id)));
    EXPECT_FALSE(state.findFlow(pasted.id));
    // The message uses the name the flow has now, not the one it was pasted under.
    EXPECT_EQ(dialogs.destructiveCalls.back().message, "This deletes the flow \"Renamed\". It cannot be undone.");
    // The real confirmation holds its button for the three-second countdown.
    EXPECT_EQ(dialogs.destructiveCalls.back().options.holdSeconds, 3);
    test::pump();
    // Five flows less the deleted one: Checkout, the second Pasted and the two copies.
    EXPECT_EQ(panel->rows().size(), 4u);
    EXPECT_EQ(FlowsPanel::pasosTexto(panel, 1), "1 step");
    // Zero takes the plural; the singular is for exactly one.
    EXPECT_EQ(FlowsPanel::pasosTexto(panel, 0), "0 steps");
}
