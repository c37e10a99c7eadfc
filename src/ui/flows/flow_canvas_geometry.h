#pragma once
// The flow canvas's plane and view transform as plain values: where cards, anchors and data
// ports sit, the grid snap, the paths of edges and cables, what a pointer highlights, zoom, fit,
// drag and the minimap's measures. The painters and the canvas view only apply these.
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "services/flow/flow_layout.h"
#include "services/flow/flow_ports.h"

namespace tolvex {

class L10n;

namespace flowgeo {
inline constexpr double kGrid = 16;
inline constexpr double kCardW = 224;
inline constexpr double kCardH = 64;
inline constexpr double kColumnPitch = 256;
inline constexpr double kRowPitch = 128;
inline constexpr double kMinXY = 64;
inline constexpr double kOkExitX = 64;
inline constexpr double kFailExitX = 160;
inline constexpr double kEntryX = 112;
inline constexpr double kMinScale = 0.4;
inline constexpr double kMaxScale = 2.0;
inline constexpr double kFitMaxScale = 1.0;
inline constexpr double kZoomInFactor = 1.25;
inline constexpr double kZoomOutFactor = 0.8;
inline constexpr double kBoundaryMargin = 400;
inline constexpr double kMinimapW = 168;
inline constexpr double kMinimapH = 126;
inline constexpr int kPulseMs = 900;
}  // namespace flowgeo

// What the pointer is over: a card (no variable) or one data port of it.
struct FlowFoco {
    std::string paso;
    std::optional<std::string> variable;
    bool operator==(const FlowFoco&) const = default;
};

// Canvas point p shows at viewport point p * scale + offset.
struct CanvasTransform {
    double scale = 1;
    QPointF offset;

    QPointF toViewport(QPointF canvas) const { return canvas * scale + offset; }
    QPointF toCanvas(QPointF viewport) const { return (viewport - offset) / scale; }
    // The zoom buttons: the scale times `factor` within the viewer's limits, the canvas point
    // under the viewport's centre kept. False when the scale would not change.
    bool zoom(QSizeF viewport, double factor);
    // The same about any viewport point (the wheel and the pointer).
    bool zoomAbout(QPointF viewportPoint, double factor);
    // Fits the content into the viewport at a scale of 0.4 to 1.0, centred; false for empty content.
    bool fit(QSizeF viewport, QSizeF content);
    // Centres the view on a canvas point at the same scale.
    void centre(QSizeF viewport, QPointF canvasPoint);
    // Keeps the visible part of the canvas within the canvas grown by the boundary margin (the
    // user's pans and wheel zooms).
    void keepInBounds(QSizeF viewport, QSizeF canvas);
    // The canvas rectangle between the viewport's corners.
    QRectF visibleRect(QSizeF viewport) const;
    bool operator==(const CanvasTransform&) const = default;
};

struct FlowCanvasGeometry {
    static QPointF posicion(const FlowNode& node);
    static QPointF puerto(const FlowNode& node, const FlowPuerto& port, bool input);
    static QPointF enRejilla(QPointF p);
    static QPointF dentro(QPointF p);
    static QPointF ajustar(QPointF p) { return dentro(enRejilla(p)); }
    static QRectF tarjeta(const FlowNode& node) { return {posicion(node), QSizeF(flowgeo::kCardW, flowgeo::kCardH)}; }

    // The hover zone of a data port: 15 wide, reaching 12 px outside the card.
    static QRectF zonaPuerto(const FlowNode& node, const FlowPuerto& port, bool input);
    static QSizeF contentSize(const FlowGraph& graph, const FlowPuertos& ports, bool mostrarDatos);
    static QSizeF canvasSize(QSizeF content, QSizeF viewport);

    // One drag update: the new unsnapped anchor and the card's corner (snapped unless Alt).
    struct Arrastre {
        QPointF ancla;
        QPointF resultado;
    };
    static Arrastre arrastrar(const std::optional<QPointF>& ancla, const FlowNode& node, QPointF deltaViewport,
                              double scale, bool alt);

    // Edges: an ok exit leaves at x + 64, a fail exit at x + 160, both from the bottom edge;
    // every edge enters at the target's top centre.
    static QPointF salida(const FlowNode& node, FlowEdgeKind kind);
    static QPointF entrada(const FlowNode& node);
    static QPainterPath camino(QPointF s, QPointF e);
    static QPainterPath rodeo(QPointF s, QPointF e);
    static QPainterPath cable(QPointF a, QPointF b);

    // What hovering highlights.
    static bool aristaResaltada(const std::optional<FlowFoco>& foco, const FlowEdge& edge);
    static bool cableVivo(const std::optional<FlowFoco>& foco, const FlowCable& cable);
    static std::set<std::pair<std::string, std::string>> encendidos(const std::optional<FlowFoco>& foco,
                                                                    const std::vector<FlowCable>& cables);
    // The tooltip of a data port.
    static std::string tooltipPuerto(const L10n& l10n, const FlowGraph& graph, const FlowPuertos& ports,
                                     const std::string& stepId, const FlowPuerto& port, bool input);

    // The grid's spacing at a scale: 16 from 0.55, else 64.
    static double gridSpacing(double scale) { return scale >= 0.55 ? 16 : 64; }
    // The minimap's scale for a canvas and whether it shows at all.
    static double minimapScale(QSizeF canvas);
    static bool minimapShown(QSizeF viewport, double scale, QSizeF canvas);
    // The canvas point under a point of the minimap.
    static QPointF minimapToCanvas(QPointF local, double k, QSizeF canvas);
    // The pulse's opacity `ms` after it started: 0.25 to 1.0 and back every 900 ms.
    static double pulseOpacity(qint64 ms);
};

}  // namespace tolvex
