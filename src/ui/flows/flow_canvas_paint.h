#pragma once
// The painters of the flow canvas, in canvas coordinates: the grid, the edges with their end
// marks, the data cables with their port dots, one step's card and the minimap. Each paints
// what the geometry gives; none keeps state or takes pointer input.
#include <QColor>
#include <QPainter>
#include <QRectF>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/flow_run.h"
#include "ui/flows/flow_canvas_geometry.h"

class QWidget;

namespace tolvex {

class AppState;
class L10n;

void pintarRejilla(QPainter& p, QSizeF canvas, double scale, const QColor& line, const QRectF& visible);

struct AristasColores {
    QColor ok = QColor::fromRgba(0xFF22C55E);
    QColor fail = QColor::fromRgba(0xFFEF4444);
    std::map<std::string, QColor> porPaso;  // only steps with a palette colour
};
// `visible` (canvas coordinates) leaves out what lies wholly outside it; empty paints everything.
void pintarAristas(QPainter& p, const FlowGraph& graph, const std::optional<FlowFoco>& foco, const AristasColores& colores,
                   const QRectF& visible = {});

struct CablesColores {
    QColor cable = QColor::fromRgba(0xFF3B82F6);
    QColor textFaint;
    QColor warning = QColor::fromRgba(0xFFF59E0B);
    QColor surface;
};
void pintarCables(QPainter& p, const FlowGraph& graph, const FlowPuertos& ports, bool mostrarDatos,
                  const std::optional<FlowFoco>& foco, const CablesColores& colores, const QRectF& visible = {});

// Everything a card shows besides its step.
struct NodoVista {
    const FlowNode* nodo = nullptr;
    bool seleccionado = false;
    bool corriendo = false;
    bool encima = false;     // hovered
    bool brillo = false;     // an acceptable response field hovers over it
    bool abrir = false;      // the open-request button is offered (shown while hovered)
    double pulso = 1.0;      // the running pulse's opacity
    std::optional<FlowStepRun> ultimo;
    std::vector<std::string> huerfanas;
};

// The texts of a card.
std::string textoResultado(const FlowStepRun& run, const L10n& l10n);
std::string resumenNodo(const NodoVista& v, AppState& state, const L10n& l10n);
std::string tooltipNodo(const FlowStep& step, AppState& state, const L10n& l10n);
// The card's border colour and width, and its fill.
QColor bordeNodo(const NodoVista& v, const QWidget* context);
double anchoBordeNodo(const NodoVista& v);
QColor rellenoNodo(const NodoVista& v, const QWidget* context);
// The open-request button's box, in canvas coordinates.
QRectF botonAbrir(const FlowNode& node);
// The pulse's dot, in canvas coordinates.
QRectF cajaPulso(const FlowNode& node);
void pintarNodo(QPainter& p, const NodoVista& v, AppState& state, const QWidget* context, const L10n& l10n);

struct MinimapaNodo {
    QPointF posicion;
    std::optional<QColor> color;
};
void pintarMinimapa(QPainter& p, double k, const std::vector<MinimapaNodo>& nodes, const QRectF& visible,
                    const QColor& defaultColor, const QColor& frame);

}  // namespace tolvex
