#pragma once
// A flow tab's pane for now: the node canvas of the tab's flow, wired to the application state.
// Edits are stored in the workspace's flow and saved at once; selection lives in the flow run
// state; the canvas follows the workspace and the run as they change.
#include <QWidget>

#include <string>

#include "ui/widgets/drag_campo.h"

namespace tolvex {

class AppState;
class FlowCanvas;
struct FlowStep;

class FlowTabCanvas : public QWidget {
    Q_OBJECT
public:
    FlowTabCanvas(AppState& state, std::string flowId, QWidget* parent = nullptr);

    FlowCanvas* canvas() const { return canvas_; }
    const std::string& flowId() const { return flowId_; }
    void rebuild();

    // The canvas callbacks, reachable for tests.
    void mover(const FlowStep& step, QPointF point);
    void pintar(const FlowStep& step, const std::string& color);
    void soltarCampo(const FlowStep& step, const CampoArrastrado& campo);
    void abrirRequest(const FlowStep& step);
    void copiar(const FlowStep& step);

private:
    // Replaces the step with the same id and saves; false when the step or the flow is gone.
    bool reemplazar(const FlowStep& step);

    AppState& state_;
    std::string flowId_;
    FlowCanvas* canvas_;
    QWidget* empty_;
};

}  // namespace tolvex
