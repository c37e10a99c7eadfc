#pragma once
// The "Inspector" dock panel: the step inspector for the step selected in the flow of the active
// tab, or a hint. It owns what the inspector's changes do: store the step and save the flow,
// remove it, change or open its request, and move the selection through the flow.
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/flow.h"

class QLabel;

namespace tolvex {

class AppState;
class FlowInspector;
class FlowUiPort;

class FlowInspectorPanel : public QWidget {
    Q_OBJECT
public:
    // Without a port the panel asks through the design system's menus and pickers.
    explicit FlowInspectorPanel(AppState& state, FlowUiPort* port = nullptr, QWidget* parent = nullptr);
    ~FlowInspectorPanel() override;

    FlowInspector* inspector() const { return inspector_; }
    bool muestraPista() const;
    QLabel* pista() const { return hint_; }
    void refrescar();

    // The inspector's callbacks, reachable for tests.
    void reemplazar(const FlowStep& changed);
    void quitarPaso(const std::string& stepId);
    QCoro::Task<void> cambiarRequest(QWidget* anchor, std::string stepId);
    void abrirRequest(const FlowStep& step);
    void navegar(const std::string& stepId, int delta);

private:
    const Flow* flujoActivo() const;
    bool guardar(Flow flow);

    AppState& state_;
    std::unique_ptr<FlowUiPort> ownPort_;
    FlowUiPort& port_;
    std::string flowId_;
    QLabel* hint_ = nullptr;
    FlowInspector* inspector_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvex
