#pragma once
// The current flow run and the run history: what the flow editor and the run pane show. It runs
// nothing itself; the run operation feeds it one executed step at a time. In memory only.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/observable.h"
#include "models/flow.h"
#include "models/flow_run.h"
#include "models/runtime.h"

namespace tolvex {

struct CancelSignal;

// An archived run; a plain value.
struct FlowRunEntry {
    std::string nombre;
    DateTime cuando;  // when the following run started
    std::vector<FlowStepRun> pasos;
    std::optional<FlowRun> resultado;
    std::optional<std::string> error;

    bool ok() const { return !error && resultado && resultado->ok(); }
};

class FlowRunState : public Observable {
    Q_OBJECT
public:
    static constexpr size_t kMaxHistorial = 20;

    using Observable::Observable;
    ~FlowRunState() override;

    // Archives the current run and starts a new one; its cancellation.
    std::shared_ptr<CancelSignal> iniciar(const Flow& flow);
    // The on-step callback of the run. Records that arrive after `limpiar` cancelled the run are
    // dropped: that run is already gone from view.
    void agregarPaso(const FlowStepRun& paso);
    void terminar(FlowRun run);
    void fallar(std::string text);
    void detener();
    void cancelar();
    // Clears what is shown and the history. A run going on is cancelled first, so none goes on
    // out of sight and out of reach of Cancel.
    void limpiar();
    // Drops the current run when it belongs to the flow (cancelling it).
    void olvidar(const std::string& flowId);

    void seleccionar(const std::optional<std::string>& flowId, const std::optional<std::string>& stepId);
    std::optional<std::string> seleccionDe(const std::string& flowId) const;
    const std::optional<std::string>& selFlujo() const { return selFlujo_; }
    const std::optional<std::string>& selPaso() const { return selPaso_; }

    void recordarEntradas(const std::string& flowId, FlowVars values);
    FlowVars entradasDe(const std::string& flowId) const;

    const std::optional<std::string>& flujoId() const { return flujoId_; }
    const std::optional<std::string>& flujoNombre() const { return flujoNombre_; }
    const std::optional<FlowRun>& resultado() const { return resultado_; }
    const std::optional<std::string>& error() const { return error_; }
    bool corriendo() const { return corriendo_; }
    const std::vector<FlowRunEntry>& historial() const { return historial_; }
    const std::vector<FlowStepRun>& pasos() const { return pasos_; }
    std::vector<FlowStepRun> pasosDe(const std::string& flowId) const;
    bool corriendoEs(const std::string& flowId) const { return corriendo_ && flujoId_ == flowId; }
    // The running run's cancellation; none when no run is going.
    const std::shared_ptr<CancelSignal>& cancelSignal() const { return cancel_; }

private:
    void archivar();
    void dropRecords();

    std::optional<std::string> flujoId_;
    std::optional<std::string> flujoNombre_;
    std::vector<FlowStepRun> pasos_;
    std::optional<FlowRun> resultado_;
    std::optional<std::string> error_;
    bool corriendo_ = false;
    bool descartarPasos_ = false;  // the running run was cleared away
    std::shared_ptr<CancelSignal> cancel_;
    std::vector<FlowRunEntry> historial_;  // newest first
    std::optional<std::string> selFlujo_;
    std::optional<std::string> selPaso_;
    std::map<std::string, FlowVars> entradas_;
};

}  // namespace tolvex
