/*
 * Works out the flow canvas by plain arithmetic: where cards, ports and edge ends sit, which paths
 * join them, what hovering lights up and how the view pans and zooms. Positions are in canvas
 * units and start from a card's top left corner, so a change there moves its ports, hover zones,
 * edges and the content size together. The view transform converts between those units and
 * viewport pixels. Zooming, fitting and centring do not apply the pan limits; a caller that wants
 * them calls keepInBounds afterwards.
 */
#include "ui/flows/flow_canvas_geometry.h"

#include <algorithm>
#include <cmath>

#include "l10n/l10n.h"

namespace tolvex {

using namespace flowgeo;

bool CanvasTransform::zoom(QSizeF viewport, double factor) {
    return zoomAbout(QPointF(viewport.width() / 2, viewport.height() / 2), factor);
}

// Keeps the canvas point under c in place by measuring how far it slips when the scale changes,
// then moving the offset by that slip in viewport pixels. From scale 1, offset 0 and c = (400,
// 300), a factor of 1.25 shifts the point to (320, 240), so the offset becomes (-100, -75).
bool CanvasTransform::zoomAbout(QPointF c, double factor) {
    const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
    // At a limit the clamped scale equals the current one, so further zoom steps report no change
    // and leave the offset alone.
    if (std::abs(next - scale) < 0.001) return false;
    const QPointF a = toCanvas(c);
    scale = next;
    const QPointF b = toCanvas(c);
    offset += (b - a) * scale;
    return true;
}

bool CanvasTransform::fit(QSizeF viewport, QSizeF content) {
    if (content.width() <= 0 || content.height() <= 0) return false;
    // The tighter axis sets the scale: content of 1600 by 900 in a viewport of 800 by 600 gives
    // min(0.5, 0.67) = 0.5 and an offset of (0, 75). Content too large even at the minimum scale
    // gets offset 0 on that axis, so its start shows.
    const double s = std::clamp(std::min(viewport.width() / content.width(), viewport.height() / content.height()),
                                kMinScale, kFitMaxScale);
    scale = s;
    offset = QPointF(std::max(0.0, (viewport.width() - content.width() * s) / 2),
                     std::max(0.0, (viewport.height() - content.height() * s) / 2));
    return true;
}

void CanvasTransform::centre(QSizeF viewport, QPointF c) {
    offset = QPointF(viewport.width() / 2 - c.x() * scale, viewport.height() / 2 - c.y() * scale);
}

void CanvasTransform::keepInBounds(QSizeF viewport, QSizeF canvas) {
    // Per axis: the visible span [start, start + extent] stays inside [-margin, size + margin];
    // a span wider than that is pinned to its start.
    auto axis = [this](double view, double size, double off) {
        const double extent = view / scale;
        const double lo = -kBoundaryMargin;
        const double hi = size + kBoundaryMargin;
        double start = -off / scale;
        // Taking this branch first keeps the clamp below valid, as lo is then less than hi -
        // extent. On a canvas 1000 wide, a view of 800 at scale 1 may start from -400 to 600; at
        // scale 0.4 it spans 2000, more than the 1800 allowed, and is pinned at -400.
        if (extent >= hi - lo) start = lo;
        else start = std::clamp(start, lo, hi - extent);
        return -start * scale;
    };
    offset = QPointF(axis(viewport.width(), canvas.width(), offset.x()), axis(viewport.height(), canvas.height(), offset.y()));
}

QRectF CanvasTransform::visibleRect(QSizeF viewport) const {
    return QRectF(toCanvas(QPointF(0, 0)), toCanvas(QPointF(viewport.width(), viewport.height())));
}

QPointF FlowCanvasGeometry::posicion(const FlowNode& node) {
    // Each axis falls back to the automatic layout on its own: without stored values, posicion 2
    // in capa 1 sits at (576, 192).
    const double x = node.paso.x ? *node.paso.x : node.posicion * kColumnPitch + kMinXY;
    const double y = node.paso.y ? *node.paso.y : node.capa * kRowPitch + kMinXY;
    return {x, y};
}

QPointF FlowCanvasGeometry::puerto(const FlowNode& node, const FlowPuerto& port, bool input) {
    const QPointF p = posicion(node);
    // Inputs and outputs share the card's right edge, inputs in the upper 32 units and outputs in
    // the lower 32. Three inputs sit 8, 16 and 24 below the card's top, three outputs 40, 48 and
    // 56.
    const double y = p.y() + (port.indice + 1) * 32.0 / (port.total + 1) + (input ? 0 : 32);
    return {p.x() + kCardW, y};
}

QPointF FlowCanvasGeometry::enRejilla(QPointF p) {
    return {std::round(p.x() / kGrid) * kGrid, std::round(p.y() / kGrid) * kGrid};
}

QPointF FlowCanvasGeometry::dentro(QPointF p) { return {std::max(p.x(), kMinXY), std::max(p.y(), kMinXY)}; }

QRectF FlowCanvasGeometry::zonaPuerto(const FlowNode& node, const FlowPuerto& port, bool input) {
    const QPointF p = puerto(node, port, input);
    // The height follows the port spacing, so two or three zones meet without overlapping. With
    // four ports the spacing is 6.4 but the zone stays 7 high, and neighbours overlap by 0.6.
    const double h = std::clamp(32.0 / (port.total + 1), 7.0, 16.0);
    return {p.x() - 3, p.y() - h / 2, 15, h};
}

QSizeF FlowCanvasGeometry::contentSize(const FlowGraph& graph, const FlowPuertos& ports, bool mostrarDatos) {
    double w = 0, h = 0;
    for (const auto& n : graph.nodos) {
        const QPointF p = posicion(n);
        w = std::max(w, p.x() + kCardW);
        h = std::max(h, p.y() + kCardH);
    }
    // Cables bulge up to 80 units to the right of their ports, so the plane widens while they
    // show. An empty graph without cables still measures 128 by 192.
    if (mostrarDatos && !ports.cables.empty()) w += 128;
    return {w + 128, h + 192};
}

QSizeF FlowCanvasGeometry::canvasSize(QSizeF content, QSizeF viewport) {
    return {std::max(content.width(), viewport.width()), std::max(content.height(), viewport.height())};
}

FlowCanvasGeometry::Arrastre FlowCanvasGeometry::arrastrar(const std::optional<QPointF>& ancla, const FlowNode& node,
                                                           QPointF delta, double scale, bool alt) {
    // The caller hands back the returned anchor with only the movement since then. At scale 0.5,
    // steps of 3 px add 6 units: from x = 128 the anchor goes to 134, which snaps to 128, then to
    // 140, which snaps to 144. Starting again from the snapped corner would lose such small steps.
    // Alt skips the grid but not the minimum of 64.
    const QPointF start = ancla ? *ancla : posicion(node);
    const QPointF p = dentro(start + delta / scale);
    return {p, alt ? p : ajustar(p)};
}

QPointF FlowCanvasGeometry::salida(const FlowNode& node, FlowEdgeKind kind) {
    const QPointF p = posicion(node);
    return {p.x() + (kind == FlowEdgeKind::ok ? kOkExitX : kFailExitX), p.y() + kCardH};
}

QPointF FlowCanvasGeometry::entrada(const FlowNode& node) {
    const QPointF p = posicion(node);
    return {p.x() + kEntryX, p.y()};
}

QPainterPath FlowCanvasGeometry::camino(QPointF s, QPointF e) {
    QPainterPath path(s);
    if (std::abs(s.x() - e.x()) >= 0.5) {
        // The crossbar lies on a grid line so that edges between the same rows align. Snapping can
        // leave the span, so it is clamped: between y = 130 and 134 the middle 132 snaps to 128
        // and is brought back to 130.
        double m = enRejilla(QPointF(0, (s.y() + e.y()) / 2)).y();
        m = std::clamp(m, std::min(s.y(), e.y()), std::max(s.y(), e.y()));
        path.lineTo(s.x(), m);
        path.lineTo(e.x(), m);
    }
    path.lineTo(e);
    return path;
}

QPainterPath FlowCanvasGeometry::rodeo(QPointF s, QPointF e) {
    // The lane runs on the side of the exit away from the target, so the path does not cross
    // straight over to it. The 32 and 16 used here must stay within the margins that pintarAristas
    // adds when it skips unseen edges.
    const double c = s.x() > e.x() ? s.x() + 32 : s.x() - 32;
    QPainterPath path(s);
    path.lineTo(s.x(), s.y() + 16);
    path.lineTo(c, s.y() + 16);
    path.lineTo(c, e.y() - 16);
    path.lineTo(e.x(), e.y() - 16);
    path.lineTo(e);
    return path;
}

QPainterPath FlowCanvasGeometry::cable(QPointF a, QPointF b) {
    // Longer cables swing further out, which separates their vertical legs: 128 units of height
    // give a bend of 39.04, and the cap of 80 is reached near 356.
    const double bend = std::clamp(std::abs(b.y() - a.y()) * 0.18 + 16, 16.0, 80.0);
    const double x = std::max(a.x(), b.x()) + bend;
    QPainterPath path(a);
    path.lineTo(x, a.y());
    path.lineTo(x, b.y());
    path.lineTo(b);
    return path;
}

bool FlowCanvasGeometry::aristaResaltada(const std::optional<FlowFoco>& foco, const FlowEdge& edge) {
    // The focused variable is ignored, so hovering a port lights the same edges as hovering its
    // card.
    return !foco || foco->paso == edge.desde || foco->paso == edge.hasta;
}

bool FlowCanvasGeometry::cableVivo(const std::optional<FlowFoco>& foco, const FlowCable& cable) {
    if (!foco) return true;
    if (foco->paso != cable.desde && foco->paso != cable.hasta) return false;
    return !foco->variable || *foco->variable == cable.variable;
}

std::set<std::pair<std::string, std::string>> FlowCanvasGeometry::encendidos(const std::optional<FlowFoco>& foco,
                                                                             const std::vector<FlowCable>& cables) {
    std::set<std::pair<std::string, std::string>> out;
    if (!foco || !foco->variable) return out;
    const std::string& t = foco->paso;
    const std::string& v = *foco->variable;
    // The pair does not say input or output, so a step that has the same variable on both sides
    // gets both of its ports lit.
    out.insert({t, v});
    for (const auto& c : cables) {
        if (c.variable != v) continue;
        if (c.desde == t) out.insert({c.hasta, v});
        if (c.hasta == t) out.insert({c.desde, v});
    }
    return out;
}

namespace {

std::string joinDistinctNames(const FlowGraph& graph, const std::vector<std::string>& ids) {
    std::vector<std::string> names;
    for (const auto& id : ids) {
        const FlowNode* n = graph.porId(id);
        std::string name = n ? n->paso.name : "?";
        // Repeats are dropped by name, not by id: two steps with the same name appear once, and so
        // do several missing ones, as a single "?".
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

}  // namespace

std::string FlowCanvasGeometry::tooltipPuerto(const L10n& l, const FlowGraph& graph, const FlowPuertos& ports,
                                              const std::string& stepId, const FlowPuerto& port, bool input) {
    const std::string& v = port.variable;
    if (input) {
        switch (port.origen) {
        case FlowOrigen::paso: {
            std::vector<std::string> from;
            for (const auto& c : ports.cables)
                if (c.hasta == stepId && c.variable == v) from.push_back(c.desde);
            return v + l.pick(" · comes from ", " · viene de ") + joinDistinctNames(graph, from);
        }
        case FlowOrigen::entorno: return v + l.pick(" · from the environment or collection", " · del ambiente o la colección");
        case FlowOrigen::literal: return v + l.pick(" · fixed value set on the step", " · valor fijado en el paso");
        case FlowOrigen::nadie: return v + l.pick(" · nothing fills it", " · no la llena nadie");
        }
    }
    std::string out = v + l.pick(" · saved by this step", " · se guarda en este paso");
    if (port.secreto) out += std::string("\n") + l.pick("credential: not versioned", "credencial: no se versiona");
    std::vector<std::string> to;
    for (const auto& c : ports.cables)
        if (c.desde == stepId && c.variable == v) to.push_back(c.hasta);
    out += "\n";
    if (to.empty()) out += l.pick("no step uses it yet", "todavía no la usa ningún paso");
    else out += std::string(l.pick("used by: ", "la usan: ")) + joinDistinctNames(graph, to);
    return out;
}

double FlowCanvasGeometry::minimapScale(QSizeF canvas) {
    if (canvas.width() <= 0 || canvas.height() <= 0) return 0;
    // The smaller ratio keeps the whole canvas inside the minimap: 1600 by 900 gives min(0.105,
    // 0.14) = 0.105. The 0 for an empty canvas is what minimapToCanvas guards against before it
    // divides.
    return std::min(kMinimapW / canvas.width(), kMinimapH / canvas.height());
}

bool FlowCanvasGeometry::minimapShown(QSizeF viewport, double scale, QSizeF canvas) {
    // Hidden only when the view spans at least three quarters of the canvas on both axes. For a
    // canvas of 1600 by 900, a viewport of 1280 by 720 hides it at scale 1 and shows it at 1.25,
    // where only 1024 by 576 is visible.
    return !(viewport.width() / scale >= 0.75 * canvas.width() && viewport.height() / scale >= 0.75 * canvas.height());
}

QPointF FlowCanvasGeometry::minimapToCanvas(QPointF local, double k, QSizeF canvas) {
    if (k <= 0) return {};
    return {std::clamp(local.x() / k, 0.0, canvas.width()), std::clamp(local.y() / k, 0.0, canvas.height())};
}

double FlowCanvasGeometry::pulseOpacity(qint64 ms) {
    const qint64 period = 2 * static_cast<qint64>(kPulseMs);
    // The second modulo brings negative times into the period as well. The wave rises for 900 ms
    // and falls for 900 ms, so 450 and 1350 both give 0.625.
    const qint64 t = ((ms % period) + period) % period;
    const double phase = t <= kPulseMs ? double(t) / kPulseMs : double(period - t) / kPulseMs;
    return 0.25 + 0.75 * phase;
}

}  // namespace tolvex
