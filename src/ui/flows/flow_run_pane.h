#pragma once
// The flow run dock panel: the run going on or the last one (its outcome, one row per executed
// step), the runs archived before it, Cancel while running, and a rerun from any executed step of
// a finished run. It keeps nothing of its own: it shows the flow run state and rebuilds whenever
// that state changes.
#include <QStringList>
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/flow_run.h"

class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;
class FlowRunState;
class PanelText;
struct FlowRunEntry;

// One executed step: status sign, name, summary, retry number, end message, captures, error,
// failed tests and the variables in force before it (folded).
class FlowRunStepRow : public QWidget {
    Q_OBJECT
public:
    // `secretNames`: names captured as secret earlier in the run; their values show masked.
    FlowRunStepRow(AppState& state, const FlowStepRun& paso, const std::set<std::string>& secretNames,
                   std::function<void()> retry, QWidget* parent = nullptr);

    bool ok() const { return ok_; }
    QString nombre() const { return nombre_; }
    QString resumen() const { return resumen_; }
    QString reintentoTexto() const { return reintento_; }
    QString mensajeTexto() const { return mensaje_; }
    QString capturasTexto() const { return capturas_; }
    QString errorTexto() const { return error_; }
    QStringList testsFallidos() const { return tests_; }
    QString variablesTexto() const { return variables_; }
    QString variablesToggleTexto() const { return toggle_; }
    DsIconButton* retryButton() const { return retryButton_; }
    bool variablesExpanded() const { return expanded_; }
    void toggleVariables();

private:
    bool ok_ = false;
    bool expanded_ = false;
    QString nombre_, resumen_, reintento_, mensaje_, capturas_, error_, variables_, toggle_;
    QStringList tests_;
    DsIconButton* retryButton_ = nullptr;
    QWidget* varsBody_ = nullptr;
    class GlyphLabel* chevron_ = nullptr;
};

class FlowRunPane : public QWidget {
    Q_OBJECT
public:
    explicit FlowRunPane(AppState& state, QWidget* parent = nullptr);

    // The one-line summary of an executed step.
    static QString mono(const QWidget* context, const FlowStepRun& paso);
    // The outcome text and its colour for the state as it stands.
    static std::pair<QString, QColor> desenlace(const QWidget* context, const FlowRunState& runs);

    // Reruns the current run's flow (as stored now) from that executed step with the variables
    // and per-step captures recorded just before it. Nothing while a run is going or when the
    // workspace no longer has the flow.
    QCoro::Task<void> reintentarDesde(FlowStepRun paso);

    // What the panel shows, for tests.
    bool showsEmptyState() const { return empty_; }
    QString outcomeText() const { return outcome_; }
    QString flowNameText() const { return flowName_; }
    QString errorText() const { return error_; }
    DsButton* cancelButton() const { return cancel_; }
    bool showsSpinner() const { return spinner_; }
    const std::vector<FlowRunStepRow*>& stepRows() const { return rows_; }
    // One text per archived run: "hh:mm:ss · name · N steps", and whether it went well.
    const std::vector<std::pair<bool, QString>>& historyRows() const { return history_; }
    // The lines that say which captures of the run were not saved, and why.
    const QStringList& unsavedTexts() const { return unsaved_; }
    // Rebuilds now (the state's changes rebuild on the next turn of the event loop).
    void rebuildNow();

private:
    void scheduleRebuild();
    QWidget* barra(const FlowRunState& runs);
    QWidget* historyRow(const FlowRunEntry& entry);
    void clearColumn();

    AppState& state_;
    QVBoxLayout* outer_;
    QWidget* body_ = nullptr;
    bool pending_ = false;
    bool empty_ = false;
    bool spinner_ = false;
    QString outcome_, flowName_, error_;
    DsButton* cancel_ = nullptr;
    std::vector<FlowRunStepRow*> rows_;
    std::vector<std::pair<bool, QString>> history_;
    QStringList unsaved_;
};

}  // namespace tolvex
