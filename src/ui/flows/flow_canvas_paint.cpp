/*
 * Paints the layers of the flow canvas in canvas units: the grid, the edges and flow ends, the
 * data cables with their port dots, the step cards and, scaled down, the minimap. Positions and
 * paths come from FlowCanvasGeometry, and a card's state arrives in a NodoVista from which its
 * colours and texts are derived. Edges and cables find their cards by step id and are skipped when
 * one is missing. Apart from one cached grid tile nothing is kept between calls, and the painters
 * that change pen, brush or opacity restore them for the caller.
 */
#include "ui/flows/flow_canvas_paint.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QWidget>

#include <cmath>
#include <unordered_map>

#include "l10n/l10n.h"
#include "ui/theme/locale_scope.h"
#include "state/app_state.h"
#include "ui/flows/flow_shared.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

using G = FlowCanvasGeometry;
using namespace flowgeo;

namespace {

// Replaces the colour's alpha instead of multiplying it, so a colour that is already translucent
// needs its own alpha worked into the argument, as gridTile does.
QColor canvasAlpha(QColor c, double a) {
    c.setAlphaF(a);
    return c;
}

// The polyline of a path's first contour and its length.
QPolygonF firstContour(const QPainterPath& path) {
    const QList<QPolygonF> polys = path.toSubpathPolygons();
    return polys.isEmpty() ? QPolygonF() : polys.first();
}

double polylineLength(const QPolygonF& poly) {
    double len = 0;
    for (int i = 1; i < poly.size(); ++i) len += QLineF(poly[i - 1], poly[i]).length();
    return len;
}

// Walks the segments, taking each length off d until the rest falls within one. A distance past
// the end gives the last point and an empty polyline gives the origin; the length test avoids
// dividing by zero on repeated points.
QPointF pointAtLength(const QPolygonF& poly, double d) {
    for (int i = 1; i < poly.size(); ++i) {
        const QLineF seg(poly[i - 1], poly[i]);
        if (d <= seg.length()) return seg.length() > 0 ? seg.pointAt(d / seg.length()) : seg.p1();
        d -= seg.length();
    }
    return poly.isEmpty() ? QPointF() : poly.last();
}

// Draws the piece of a polyline between two distances along it.
void drawPiece(QPainter& p, const QPolygonF& poly, double from, double to) {
    QPolygonF piece;
    piece << pointAtLength(poly, from);
    double at = 0;
    for (int i = 1; i < poly.size(); ++i) {
        at += QLineF(poly[i - 1], poly[i]).length();
        // Corners strictly inside the range are kept so that a dash bends with the path instead of
        // cutting across it. The strict comparison avoids doubling a corner that is already an end
        // of the piece.
        if (at > from && at < to) piece << poly[i];
    }
    piece << pointAtLength(poly, to);
    p.drawPolyline(piece);
}

// Dashes of 5 and gaps of 4 along each contour.
void dashedPath(QPainter& p, const QPainterPath& path) {
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
        const double len = polylineLength(poly);
        // The step of 9 is one dash plus one gap, and the last dash is cut at the path's end: a
        // length of 20 gives dashes 0 to 5, 9 to 14 and 18 to 20. The painter's pen must be solid,
        // since the gaps are made here.
        for (double d = 0; d < len; d += 9) drawPiece(p, poly, d, std::min(d + 5, len));
    }
}

// A filled triangle pointing down with its tip at `e`.
void edgeArrow(QPainter& p, QPointF e, const QColor& colour) {
    QPolygonF tri;
    tri << e << QPointF(e.x() - 4, e.y() - 6) << QPointF(e.x() + 4, e.y() - 6);
    // Leaves the painter without a pen and with a filled brush, so callers set both again before
    // they draw the next line.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(tri);
}

void cableArrow(QPainter& p, const QPainterPath& path, const QColor& colour) {
    const QPolygonF poly = firstContour(path);
    if (poly.size() < 2) return;
    const QPointF tip = poly.last();
    QLineF dir(poly[poly.size() - 2], tip);
    if (dir.length() <= 0) return;
    // The unit vector along the last segment, with its perpendicular below, turns the head to
    // match the way the cable arrives. Cables end by running left into the port, so the head
    // usually points left. A segment without length was rejected above because this divides by it.
    const QPointF u = (tip - dir.p1()) / dir.length();
    const QPointF n(-u.y(), u.x());
    const QPointF back = tip - u * 5;
    QPolygonF tri;
    tri << tip << back + n * 2.6 << back - n * 2.6;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(tri);
}

void cableLabel(QPainter& p, const QPainterPath& path, const std::string& variable, const QColor& cable, const QColor& surface) {
    const QPolygonF poly = firstContour(path);
    if (poly.size() < 2) return;
    // Half the drawn length, not half the straight distance, so the label sits on the cable
    // itself. For ports 128 apart at the same x, the bend of 39.04 makes the path 206.08 long, and
    // its middle falls 64 down the vertical leg.
    const QPointF mid = pointAtLength(poly, polylineLength(poly) / 2);
    const QFont font = uiFont(9, 600);
    const QFontMetricsF fm(font);
    const QString text = QString::fromStdString(variable);
    const double w = fm.horizontalAdvance(text) + 6;
    const double h = fm.height() + 1;
    const QRectF box(mid.x() - w / 2, mid.y() - h / 2, w, h);
    p.setPen(Qt::NoPen);
    // The box takes the surface colour to cover the cable behind the text; its width includes 3
    // units of padding on each side.
    p.setBrush(surface);
    p.drawRoundedRect(box, 3, 3);
    p.setFont(font);
    p.setPen(cable);
    p.drawText(QRectF(box.topLeft() + QPointF(3, 0.5), QSizeF(w, h)), Qt::AlignLeft | Qt::AlignTop, text);
}

// Nodes by step id, the first of a repeated id winning, as a linear search would find them.
class NodeIndex {
public:
    // Stores pointers into graph.nodos, so the graph must outlive the index and its node list must
    // not change meanwhile. emplace leaves an existing id untouched, which is what lets the first
    // node win.
    explicit NodeIndex(const FlowGraph& graph) {
        for (const FlowNode& n : graph.nodos) byId_.emplace(n.paso.id, &n);
    }
    const FlowNode* find(const std::string& id) const {
        const auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, const FlowNode*> byId_;
};

// An empty visible rectangle means no culling, so everything is drawn. QRectF::intersects rejects
// a box without width or height, such as that of a straight vertical edge, so callers enlarge the
// box first.
bool canvasShows(const QRectF& visible, const QRectF& box) { return visible.isEmpty() || visible.intersects(box); }

}  // namespace

namespace {

// One 64 by 64 block of the grid at the view's scale, its lines 8 units in from the block's
// edges so that no line is cut by the tile's border. Kept until the scale or the colour changes.
const QImage& gridTile(double scale, const QColor& line) {
    struct Cache {
        double scale = -1;
        QRgb colour = 0;
        QImage tile;
    };
    // One tile shared by all calls, without a lock, so painting has to stay on one thread. The
    // returned reference shows the new tile once a call with another scale or colour replaces it.
    static Cache cache;
    if (cache.scale == scale && cache.colour == line.rgba() && !cache.tile.isNull()) return cache.tile;
    // The tile needs a whole number of pixels, so scale 0.4 gives 26 instead of 25.6. Drawing
    // inside it uses n / 64 and pintarRejilla applies the inverse, which keeps the rounding from
    // shifting the grid over distance.
    const int n = std::max(4, static_cast<int>(std::lround(64 * scale)));
    QImage tile(n, n, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter t(&tile);
    t.setRenderHint(QPainter::Antialiasing);
    t.scale(n / 64.0, n / 64.0);
    t.setPen(Qt::NoPen);
    // The token is itself translucent: the grid takes a share of it, so it stays as quiet on the
    // canvas as an opaque hairline colour at that alpha would.
    const QColor minor = canvasAlpha(line, line.alphaF() * 0.22);
    const QColor major = canvasAlpha(line, line.alphaF() * 0.45);
    const double spacing = FlowCanvasGeometry::gridSpacing(scale);
    // At a spacing of 16 the lines fall at 8, 24, 40 and 56, the first being the major one; at 64
    // only the major line is left. Either way major lines repeat every 64 canvas units.
    for (double at = 8; at < 64; at += spacing) {
        const QColor& c = at == 8 ? major : minor;
        t.fillRect(QRectF(at - 0.25, 0, 0.5, 64), c);
        t.fillRect(QRectF(0, at - 0.25, 64, 0.5), c);
    }
    // The painter has to finish before the image is moved into the cache, since it must not
    // outlive the device it paints on.
    t.end();
    cache = {scale, line.rgba(), std::move(tile)};
    return cache.tile;
}

}  // namespace

void pintarRejilla(QPainter& p, QSizeF canvas, double scale, const QColor& line, const QRectF& visible) {
    // The extra 0.25 is half a line's width, so a line lying exactly on the right or bottom edge
    // is painted whole. Here an empty visible rectangle draws nothing, unlike in the edge and
    // cable painters.
    const QRectF area = visible.intersected(QRectF(QPointF(0, 0), canvas + QSizeF(0.25, 0.25)));
    if (area.isEmpty()) return;
    // One textured fill: painting each line on its own costs a round trip through the raster
    // engine's threads per line, far more than the lines themselves.
    const QImage& tile = gridTile(scale, line);
    QTransform placed;
    // Qt applies the later call first: tile pixels are scaled to 64 canvas units and then shifted
    // by 8, which puts the tile's major line on 0, 64, 128 and so on. Swapping the calls would
    // scale the shift too.
    placed.translate(-8, -8);
    placed.scale(64.0 / tile.width(), 64.0 / tile.height());
    QBrush brush(tile);
    brush.setTransform(placed);
    p.fillRect(area, brush);
}

void pintarAristas(QPainter& p, const FlowGraph& graph, const std::optional<FlowFoco>& foco, const AristasColores& c,
                   const QRectF& visible) {
    const NodeIndex index(graph);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A colour set for the source step wins over the ok and fail colours, for its edges and its
    // end marks alike.
    auto colourOf = [&c](const std::string& id, bool okish) {
        const auto it = c.porPaso.find(id);
        return it != c.porPaso.end() ? it->second : okish ? c.ok : c.fail;
    };
    for (const FlowEdge& e : graph.aristas) {
        const FlowNode* from = index.find(e.desde);
        const FlowNode* to = index.find(e.hasta);
        if (!from || !to) continue;
        const QPointF s = G::salida(*from, e.kind);
        const QPointF end = G::entrada(*to);
        // The margins cover the detour of a return edge, which goes 32 sideways and 16 up or down
        // beyond the two ends, plus the pen's width. Enlarge them together with rodeo, or return
        // edges vanish while still partly in view.
        if (!canvasShows(visible, QRectF(s, end).normalized().adjusted(-40, -24, 40, 24))) continue;
        const QColor colour = colourOf(e.desde, e.kind == FlowEdgeKind::ok);
        const bool lit = G::aristaResaltada(foco, e);
        const double alpha = !lit ? 0.16 : e.retorno ? 0.55 : 0.85;
        // Flat caps keep the dashes of return edges at their exact length; square or round ones
        // would eat into the gaps of 4.
        p.setPen(QPen(canvasAlpha(colour, alpha), 1.6, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        if (e.retorno) dashedPath(p, G::rodeo(s, end));
        else p.drawPath(G::camino(s, end));
        edgeArrow(p, end, canvasAlpha(colour, lit ? 1.0 : 0.16));
    }
    for (const FlowEnd& f : graph.finales) {
        const FlowNode* n = index.find(f.pasoId);
        if (!n) continue;
        // The end's kind chooses which exit the stub hangs from, while f.bien chooses its fallback
        // colour and its mark: a dot when true, a cross when false. The box tested next reaches 48
        // below the exit, enough for the stub of 32 and the mark under it.
        const QPointF top = G::salida(*n, f.kind);
        if (!canvasShows(visible, QRectF(top, QSizeF(1, 40)).adjusted(-8, -8, 8, 8))) continue;
        const QPointF bottom = top + QPointF(0, 32);
        const bool lit = !foco || foco->paso == f.pasoId;
        const QColor colour = colourOf(f.pasoId, f.bien);
        const QColor mark = canvasAlpha(colour, lit ? 1.0 : 0.16);
        p.setPen(QPen(canvasAlpha(colour, lit ? 0.6 : 0.16), 1.6));
        p.drawLine(top, bottom);
        if (f.bien) {
            p.setPen(Qt::NoPen);
            p.setBrush(mark);
            p.drawEllipse(bottom, 4, 4);
        } else {
            p.setPen(QPen(mark, 2));
            p.drawLine(bottom + QPointF(-4, -4), bottom + QPointF(4, 4));
            p.drawLine(bottom + QPointF(4, -4), bottom + QPointF(-4, 4));
        }
    }
    p.restore();
}

void pintarCables(QPainter& p, const FlowGraph& graph, const FlowPuertos& ports, bool mostrarDatos,
                  const std::optional<FlowFoco>& foco, const CablesColores& c, const QRectF& visible) {
    const NodeIndex index(graph);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const auto lit = G::encendidos(foco, ports.cables);
    auto findPort = [](const std::vector<FlowPuerto>& list, const std::string& v) -> const FlowPuerto* {
        for (const auto& port : list)
            if (port.variable == v) return &port;
        return nullptr;
    };
    // Only the cables depend on mostrarDatos. The port dots further down are painted either way,
    // and after the cables, so they cover the cable ends.
    if (mostrarDatos) {
        for (const FlowCable& cable : ports.cables) {
            const FlowNode* from = index.find(cable.desde);
            const FlowNode* to = index.find(cable.hasta);
            if (!from || !to) continue;
            const FlowPuerto* out = findPort(ports.salidasDe(cable.desde), cable.variable);
            const FlowPuerto* in = findPort(ports.entradasDe(cable.hasta), cable.variable);
            // A cable needs its variable among the source's outputs and the target's inputs,
            // because the port's index and total decide where the cable attaches.
            if (!out || !in) continue;
            const QPointF a = G::puerto(*from, *out, false);
            const QPointF b = G::puerto(*to, *in, true);
            // The wide right margin makes room for the cable's bend, which reaches up to 80 units
            // past the ports.
            if (!canvasShows(visible, QRectF(a, b).normalized().adjusted(-8, -16, 96, 16))) continue;
            const QPainterPath path = G::cable(a, b);
            const bool live = G::cableVivo(foco, cable);
            const QColor colour = canvasAlpha(c.cable, live ? 0.7 : 0.14);
            // Without a focus every cable counts as live, so the focus is tested too: the thick
            // line marks only the cables picked out by hovering. Labels need just a live cable and
            // therefore show on all drawn cables when nothing is hovered.
            p.setPen(QPen(colour, foco && live ? 1.9 : 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
            cableArrow(p, path, colour);
            if (live) cableLabel(p, path, cable.variable, c.cable, c.surface);
        }
    }
    auto halo = [&](const std::string& id, const FlowPuerto& port, QPointF at) {
        // Called before the dot is drawn, so that the dot lies on top of its halo.
        if (!lit.count({id, port.variable})) return;
        p.setPen(Qt::NoPen);
        p.setBrush(canvasAlpha(c.cable, 0.22));
        p.drawEllipse(at, 7, 7);
    };
    for (const FlowNode& n : graph.nodos) {
        const std::string& id = n.paso.id;
        // The right side gets the larger margin because the ports sit on the card's right edge and
        // their dots and halos reach beyond it.
        if (!canvasShows(visible, G::tarjeta(n).adjusted(-12, -12, 24, 12))) continue;
        for (const FlowPuerto& port : ports.salidasDe(id)) {
            const QPointF at = G::puerto(n, port, false);
            halo(id, port, at);
            p.setPen(Qt::NoPen);
            p.setBrush(c.cable);
            p.drawEllipse(at, 3.5, 3.5);
            // A smaller disc in the surface colour turns the dot into a ring, which marks a
            // credential.
            if (port.secreto) {
                p.setBrush(c.surface);
                p.drawEllipse(at, 1.7, 1.7);
            }
        }
        for (const FlowPuerto& port : ports.entradasDe(id)) {
            const QPointF at = G::puerto(n, port, true);
            halo(id, port, at);
            switch (port.origen) {
            case FlowOrigen::paso:
                p.setPen(Qt::NoPen);
                p.setBrush(c.cable);
                p.drawEllipse(at, 3.5, 3.5);
                break;
            case FlowOrigen::entorno:
            case FlowOrigen::literal:
                p.setPen(Qt::NoPen);
                p.setBrush(c.textFaint);
                p.drawEllipse(at, 3, 3);
                break;
            case FlowOrigen::nadie:
                p.setPen(QPen(c.warning, 1.4));
                p.setBrush(c.surface);
                p.drawEllipse(at, 3.5, 3.5);
                break;
            }
        }
    }
    p.restore();
}

std::string textoResultado(const FlowStepRun& run, const L10n& l10n) {
    // The order matters: a branch, a wait, a calculation or an end has its own label and must be
    // recognised before the status is read, where 0 shows as "ERR".
    if (run.decision) return run.decision->rama;
    if (run.step && run.step->kind == FlowStepKind::espera) return std::to_string(run.ms) + "ms";
    if (run.step && run.step->kind == FlowStepKind::calculo) return "=";
    if (run.step && run.step->esFinal()) return l10n.pick("END", "FIN");
    return run.status == 0 ? "ERR" : std::to_string(run.status);
}

// Collects the parts that apply and joins them at the end, so separators appear only between
// existing parts: captures token and id with one retry read "token, id · 1 retry". An empty result
// tells pintarNodo to leave the line out. v.nodo must not be null.
std::string resumenNodo(const NodoVista& v, AppState& state, const L10n& l) {
    const FlowStep& step = v.nodo->paso;
    std::vector<std::string> parts;
    if (!v.huerfanas.empty()) {
        std::string names;
        for (size_t i = 0; i < v.huerfanas.size(); ++i) names += (i ? ", " : "") + v.huerfanas[i];
        parts.push_back(l.pick("nothing fills ", "nadie llena ") + names);
    }
    if (step.kind == FlowStepKind::condicion || step.kind == FlowStepKind::seleccion) parts.push_back(textoCondicion(step, l));
    if (step.kind == FlowStepKind::subflujo) parts.push_back(nombreDeSubflujo(state, step, l));
    if (!step.captures.empty()) {
        std::string names;
        for (size_t i = 0; i < step.captures.size(); ++i) names += (i ? ", " : "") + step.captures[i].variable;
        parts.push_back(names);
    }
    if (step.retry.veces > 0)
        parts.push_back(step.retry.veces == 1 ? std::string(l.pick("1 retry", "1 reintento"))
                                              : std::to_string(step.retry.veces) + l.pick(" retries", " reintentos"));
    if (v.nodo->inalcanzable) parts.push_back(l.pick("unreachable", "nadie llega aquí"));
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
    return out;
}

std::string tooltipNodo(const FlowStep& step, AppState& state, const L10n& l) {
    std::string out = step.name;
    const Item* item = state.findItem(step.collectionId, step.requestId);
    // The item may be missing or carry no request, and both cases count as a lost request. The
    // notice is limited to steps that send one, as the others have nothing to look up.
    if (item && item->request) out += "\n" + item->request->method + " " + item->request->url;
    else if (step.envia()) out += std::string("\n") + l.pick("request no longer exists", "la request ya no existe");
    if (step.kind == FlowStepKind::condicion || step.kind == FlowStepKind::seleccion) out += "\n" + textoCondicion(step, l);
    if (step.esFinal() && !step.message.empty()) out += "\n" + step.message;
    return out;
}

QColor bordeNodo(const NodoVista& v, const QWidget* context) {
    // The first match wins: selection, then the result of the last run, then the step's own
    // colour, then the plain border. A step's colour therefore leaves the border once it has run,
    // but rellenoNodo still tints the card with it.
    if (v.seleccionado) return accentOf(context);
    if (v.ultimo) return QColor::fromRgba(v.ultimo->ok() ? kFixedGreen : kFixedRed);
    if (const auto c = colorDePaso(context, v.nodo->paso.color)) return *c;
    return Vx::of(context).border;
}

double anchoBordeNodo(const NodoVista& v) { return v.seleccionado ? 1.8 : 1.0; }

QColor rellenoNodo(const NodoVista& v, const QWidget* context) {
    const Vx vx = Vx::of(context);
    QColor fill = vx.surfaceLow;
    // Each layer is blended over the result so far, so a selected card under the pointer shows its
    // own tint, the selection and the hover together.
    if (const auto c = colorDePaso(context, v.nodo->paso.color)) fill = blendOver(fill, canvasAlpha(*c, 0.1));
    if (v.seleccionado) fill = blendOver(fill, vx.accentTint);
    if (v.encima) fill = blendOver(fill, vx.hover);
    return fill;
}

QRectF botonAbrir(const FlowNode& node) {
    const QRectF card = G::tarjeta(node);
    // Two units above the first text line, which centres a box of 20 on a line of 16. For a card
    // at (64, 64) it starts at (258, 70).
    return {card.right() - 10 - 20, card.top() + 8 - 2, 20, 20};
}

QRectF cajaPulso(const FlowNode& node) {
    const QRectF card = G::tarjeta(node);
    // The 2.5 centres a box of 11 on the first line's height of 16. pintarNodo then moves the text
    // by 11 plus a gap of 6.
    return {card.left() + 10, card.top() + 8 + 2.5, 11, 11};
}

void pintarNodo(QPainter& p, const NodoVista& v, AppState& state, const QWidget* context, const L10n& l) {
    const Vx vx = Vx::of(context);
    const FlowStep& step = v.nodo->paso;
    const QRectF card = G::tarjeta(*v.nodo);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = accentOf(context);
    // Shadows as soft rings: the selection's and the glow of a response field about to drop.
    auto shadow = [&](const QColor& colour, double alpha, double spread, double blur, double radius) {
        const int steps = 5;
        // The rings are filled and go from largest to smallest, so they pile up towards the card
        // and the shadow fades outwards. For the selection they grow by 10, 8.2, 6.4, 4.6 and 2.8,
        // each with a fifth of the alpha. The card painted afterwards covers their middle.
        for (int i = steps; i >= 1; --i) {
            const double grow = spread + blur * i / steps;
            p.setPen(Qt::NoPen);
            p.setBrush(canvasAlpha(colour, alpha / steps));
            p.drawRoundedRect(card.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        }
    };
    if (v.brillo) shadow(primary, 0.45, 2, 10, 10);
    else if (v.seleccionado) shadow(primary, 0.22, 1, 9, 8);
    const double bw = anchoBordeNodo(v);
    p.setPen(QPen(bordeNodo(v, context), bw));
    p.setBrush(rellenoNodo(v, context));
    // A pen is centred on its outline, so moving the outline in by half the width keeps the border
    // inside the card, whether it is 1 or 1.8 wide.
    p.drawRoundedRect(card.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 8, 8);

    // First line.
    const double lineTop = card.top() + 8;
    const double lineH = 16;
    // x and right close in on each other as parts are placed: the pulse and the badge from the
    // left, the open button and the result from the right. The name is drawn last in whatever
    // remains, so a new part has to take its width before that.
    double x = card.left() + 10;
    double right = card.right() - 10;
    if (v.corriendo) {
        const QRectF dot = cajaPulso(*v.nodo);
        p.setOpacity(v.pulso);
        paintGlyph(p, dot.adjusted(0.5, 0.5, -0.5, -0.5), VxIcons::circle_fill(), primary);
        // Opacity applies to everything painted afterwards, so without this the rest of the card
        // would pulse with the dot.
        p.setOpacity(1.0);
        x += 11 + 6;
    }
    x += pintarInsignia(p, QRectF(x, lineTop, right - x, lineH), state, step, 9, context) + 6;
    if (v.abrir && v.encima) {
        const QRectF b = botonAbrir(*v.nodo);
        p.setPen(Qt::NoPen);
        p.setBrush(vx.hover);
        p.drawRoundedRect(b, 5, 5);
        paintGlyph(p, QRectF(b.center().x() - 6.5, b.center().y() - 6.5, 13, 13), VxIcons::arrow_up_right_square(), vx.textMuted);
        right = b.left() - 2;
    }
    if (v.ultimo) {
        const MonoStyle mono = monoStyle(context, std::nullopt, 10);
        const QString result = QString::fromStdString(textoResultado(*v.ultimo, *L10nScope::of(context)));
        const double w = QFontMetricsF(mono.font).horizontalAdvance(result);
        p.setFont(mono.font);
        p.setPen(QColor::fromRgba(v.ultimo->ok() ? kFixedGreen : kFixedRed));
        p.drawText(QRectF(right - w, lineTop, w + 1, lineH), Qt::AlignRight | Qt::AlignVCenter, result);
        right -= w + 6;
    }
    p.setFont(uiFont(12, 600));
    p.setPen(vx.text);
    // Badge and result can use up the whole line, so the width is held at 0 instead of turning
    // negative.
    drawElided(p, QRectF(x, lineTop, std::max(0.0, right - x), lineH), QString::fromStdString(step.name));

    // Summary line.
    const std::string summary = resumenNodo(v, state, l);
    if (!summary.empty()) {
        // Amber covers the whole line even when only one of its parts is the problem: an unfilled
        // variable or a step that cannot be reached.
        const bool warn = v.nodo->inalcanzable || !v.huerfanas.empty();
        p.setFont(uiFont(10.5));
        p.setPen(warn ? QColor::fromRgba(kFixedAmber) : vx.textFaint);
        drawElided(p, QRectF(card.left() + 10, card.bottom() - 8 - 14, card.width() - 20, 14),
                   QString::fromStdString(summary));
    }
    p.restore();
}

void pintarMinimapa(QPainter& p, double k, const std::vector<MinimapaNodo>& nodes, const QRectF& visible,
                    const QColor& defaultColor, const QColor& frame) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const auto& n : nodes) {
        p.setBrush(canvasAlpha(n.color.value_or(defaultColor), 0.85));
        // Positions and sizes are multiplied by k here instead of scaling the painter, so the
        // corner radius and the frame's pen keep their size at any k. At k = 0.105 a card measures
        // about 23.5 by 6.7.
        p.drawRoundedRect(QRectF(n.posicion * k, QSizeF(kCardW * k, kCardH * k)), 1.5, 1.5);
    }
    p.setPen(QPen(frame, 1.4));
    p.setBrush(Qt::NoBrush);
    // Drawn last so that the frame stays visible over the cards. It can start at negative
    // coordinates, because the view may be panned past the canvas edge.
    p.drawRect(QRectF(visible.topLeft() * k, visible.size() * k));
    p.restore();
}

}  // namespace tolvex
