#pragma once
// The node canvas of one flow: grid, edges, cables, one card per step and the port zones on a
// plane that pans and zooms, with the minimap and the zoom bar over it. It never changes the
// flow: every edit goes back to its owner through the callbacks, and the owner hands it the new
// flow. It keeps only view state: the transform, what the pointer is over and a drag's anchor.
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/flow.h"
#include "models/flow_run.h"
#include "services/flow/flow_layout.h"
#include "services/flow/flow_ports.h"
#include "ui/flows/flow_canvas_geometry.h"
#include "ui/widgets/drag_campo.h"

namespace tolvex {

class AppState;
class FlowMinimap;
class FlowZoomBar;
struct NodoVista;

struct FlowCanvasInputs {
    Flow flow;
    std::vector<FlowStepRun> corridas;       // this flow's current run, in run order
    std::optional<std::string> corriendo;    // the step of a run in progress
    std::optional<std::string> seleccionado;
    bool mostrarDatos = true;

    std::function<void(const FlowStep&)> onSeleccionar;
    std::function<void()> onFondo;
    std::function<void(const FlowStep&, QPointF)> onMover;  // empty: cards do not move
    std::function<void(const FlowStep&)> onAbrirRequest;
    std::function<void(const FlowStep&)> onQuitar;
    std::function<void(const FlowStep&, const std::string&)> onColor;
    std::function<void(const FlowStep&, const CampoArrastrado&)> onSoltarCampo;
    std::function<void(const FlowStep&)> onCopiar;
    std::function<void(const FlowStep&)> onDuplicar;
    std::function<void(const FlowStep&)> onPegar;
    std::map<std::string, std::string> etiquetasMenu;  // "copiar", "duplicar", "pegar", "quitar"
};

class FlowCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardTooltipMs = 700;
    static constexpr int kPortTooltipMs = 250;

    explicit FlowCanvas(AppState& state, QWidget* parent = nullptr);
    ~FlowCanvas() override;

    // A rebuild: the transform and the focus key stay.
    void setInputs(FlowCanvasInputs inputs);
    const FlowCanvasInputs& inputs() const { return in_; }

    const CanvasTransform& vista() const { return vista_; }
    void setVista(const CanvasTransform& vista);
    void zoom(double factor);
    void ajustar();
    void centrar(QPointF canvasPoint);
    QString zoomText() const;

    const FlowGraph& graph() const { return graph_; }
    const FlowPuertos& ports() const { return ports_; }
    QSizeF contentSize() const { return content_; }
    QSizeF canvasSize() const;
    const std::optional<FlowFoco>& foco() const { return foco_; }
    // The tooltip that the pointer's wait will show (or shows).
    QString pendingTooltip() const { return tooltip_; }
    FlowMinimap* minimap() const { return minimap_; }
    FlowZoomBar* zoomBar() const { return zoomBar_; }
    // The viewport point of a canvas point, for callers that aim the pointer.
    QPoint viewportPoint(QPointF canvas) const { return vista_.toViewport(canvas).toPoint(); }
    // The card the viewport point is over; none over the background.
    const FlowNode* nodeAt(QPointF viewport) const;
    // Paints the whole canvas plane (no overlays) at scale 1 into an image.
    QImage renderPlane() const;
    // The entries of a card's context menu as they would open now.
    std::vector<std::pair<QString, QString>> menuEntries(const FlowNode& node) const;
    // Carries out a menu value as if chosen on that card.
    void elegirMenu(const FlowNode& node, const QString& value);

Q_SIGNALS:
    void vistaChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct PortHit {
        const FlowNode* node;
        FlowPuerto port;
        bool input;
    };
    std::optional<PortHit> portAt(QPointF viewport) const;
    bool overOpenButton(const FlowNode& node, QPointF viewport) const;
    NodoVista vistaDe(const FlowNode& node) const;
    void setFoco(std::optional<FlowFoco> foco);
    void hover(QPointF viewport);
    void placeOverlays();
    void vistaMoved();
    bool acceptsCampo(const FlowNode& node) const;
    void openMenu(const FlowNode& node, QPoint at);
    void paintPlane(QPainter& p, const QRectF& visible) const;

    AppState& state_;
    FlowCanvasInputs in_;
    FlowGraph graph_;
    FlowPuertos ports_;
    QSizeF content_;
    CanvasTransform vista_;
    std::optional<FlowFoco> foco_;
    std::optional<QPointF> ancla_;
    std::optional<std::string> hovered_;
    std::optional<std::string> glow_;

    // Pointer gesture.
    enum class Gesture { none, card, pan, port, open };
    Gesture gesture_ = Gesture::none;
    std::string pressedStep_;
    QPointF pressPos_;
    QPointF lastPos_;
    bool moved_ = false;

    QTimer tooltipTimer_;
    QString tooltip_;
    QPoint tooltipAt_;
    QTimer pulseTimer_;
    QElapsedTimer pulseClock_;

    FlowMinimap* minimap_;
    FlowZoomBar* zoomBar_;
};

// The overview in the lower right corner; a press or drag centres the view there.
class FlowMinimap : public QWidget {
    Q_OBJECT
public:
    explicit FlowMinimap(FlowCanvas& canvas);
    void refresh();
    double k() const { return k_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    FlowCanvas& canvas_;
    double k_ = 0;
};

// Zoom out, the percentage (fit when tapped), zoom in.
class FlowZoomBar : public QWidget {
    Q_OBJECT
public:
    explicit FlowZoomBar(FlowCanvas& canvas);
    void refresh();
    QString percentText() const;
    QWidget* percent() const { return percent_; }
    QWidget* zoomIn() const { return in_; }
    QWidget* zoomOut() const { return out_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FlowCanvas& canvas_;
    QWidget* out_;
    QWidget* percent_;
    QWidget* in_;
};

}  // namespace tolvex
