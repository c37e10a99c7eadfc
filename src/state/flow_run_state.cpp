#include "state/flow_run_state.h"

#include "core/worker_pool.h"
#include "services/http/http_service.h"

namespace tolvex {

FlowRunState::~FlowRunState() {
    if (cancel_) cancel_->cancel();
}

std::shared_ptr<CancelSignal> FlowRunState::iniciar(const Flow& flow) {
    archivar();
    flujoId_ = flow.id;
    flujoNombre_ = flow.name;
    dropRecords();
    corriendo_ = true;
    descartarPasos_ = false;
    cancel_ = std::make_shared<CancelSignal>();
    auto signal = cancel_;
    notifyListeners();
    return signal;
}

// The current run's records move into the history (a copy of a long run would cost as much as
// freeing it); the caller starts the next run right after.
void FlowRunState::archivar() {
    if (!flujoId_ || pasos_.empty()) return;
    FlowRunEntry entry;
    entry.nombre = flujoNombre_.value_or("");
    entry.cuando = currentDateTime();
    entry.pasos = std::move(pasos_);
    entry.resultado = std::move(resultado_);
    entry.error = std::move(error_);
    pasos_.clear();
    resultado_.reset();
    error_.reset();
    historial_.insert(historial_.begin(), std::move(entry));
    if (historial_.size() <= kMaxHistorial) return;
    std::vector<FlowRunEntry> dropped(std::make_move_iterator(historial_.begin() + kMaxHistorial),
                                      std::make_move_iterator(historial_.end()));
    historial_.erase(historial_.begin() + kMaxHistorial, historial_.end());
    releaseOnWorker(std::move(dropped));
}

// A run of ten thousand steps holds twice as many records (each step, and again in its result):
// freeing them takes tens of milliseconds, which a worker spends instead of this frame.
void FlowRunState::dropRecords() {
    releaseOnWorker(std::move(pasos_));
    releaseOnWorker(std::move(resultado_));
    error_.reset();
}

void FlowRunState::agregarPaso(const FlowStepRun& paso) {
    if (descartarPasos_) return;
    pasos_.push_back(paso);
    notifyListeners();
}

void FlowRunState::terminar(FlowRun run) {
    if (descartarPasos_) return;
    resultado_ = std::move(run);
    notifyListeners();
}

void FlowRunState::fallar(std::string text) {
    if (descartarPasos_) return;
    error_ = std::move(text);
    notifyListeners();
}

void FlowRunState::detener() {
    corriendo_ = false;
    cancel_.reset();
    descartarPasos_ = false;
    notifyListeners();
}

void FlowRunState::cancelar() {
    if (cancel_) cancel_->cancel();
    notifyListeners();
}

void FlowRunState::limpiar() {
    if (corriendo_ && cancel_) {
        cancel_->cancel();
        descartarPasos_ = true;
    }
    releaseOnWorker(std::move(historial_));
    dropRecords();
    flujoId_.reset();
    flujoNombre_.reset();
    notifyListeners();
}

void FlowRunState::olvidar(const std::string& flowId) {
    if (flujoId_ != flowId) return;
    dropRecords();
    flujoId_.reset();
    flujoNombre_.reset();
    corriendo_ = false;
    if (cancel_) {
        cancel_->cancel();
        cancel_.reset();
        // The cancelled run may still report a step before it stops.
        descartarPasos_ = true;
    }
    notifyListeners();
}

void FlowRunState::seleccionar(const std::optional<std::string>& flowId, const std::optional<std::string>& stepId) {
    if (flowId == selFlujo_ && stepId == selPaso_) return;
    selFlujo_ = flowId;
    selPaso_ = stepId;
    notifyListeners();
}

std::optional<std::string> FlowRunState::seleccionDe(const std::string& flowId) const {
    return selFlujo_ == flowId ? selPaso_ : std::nullopt;
}

void FlowRunState::recordarEntradas(const std::string& flowId, FlowVars values) {
    entradas_[flowId] = std::move(values);
}

FlowVars FlowRunState::entradasDe(const std::string& flowId) const {
    auto it = entradas_.find(flowId);
    return it == entradas_.end() ? FlowVars{} : it->second;
}

std::vector<FlowStepRun> FlowRunState::pasosDe(const std::string& flowId) const {
    return flujoId_ == flowId ? pasos_ : std::vector<FlowStepRun>{};
}

}  // namespace tolvex
