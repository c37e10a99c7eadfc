#pragma once
// What the flow pane does, without its widgets: every edit of a flow tab's flow (adding steps,
// single-step edits, clipboard, keys, undo and redo) and its runs. Each edit builds a new step
// list, saves it at once through the application state (one undo entry) and asks the view to
// rebuild. Questions, menus, toasts and the clipboard go through a small port, so the logic runs
// offscreen with a scripted port in tests.
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/flow.h"
#include "models/flow_run.h"
#include "services/flow/flow_edit.h"
#include "ui/flows/flow_shared.h"
#include "ui/widgets/drag_campo.h"

class QWidget;

namespace tolvex {

class AppState;
class L10n;

struct FlowMenuOption {
    std::string value;
    QString label;
    QString detail;
    bool selected = false;
    std::function<QWidget*()> leading;  // optional view before the texts
};

// The questions the pane asks and the system services it uses. `anchor` is the view a menu opens
// at (none: the pane itself).
class FlowUiPort {
public:
    virtual ~FlowUiPort() = default;
    virtual QCoro::Task<std::optional<QString>> prompt(QString title, QString hint, QString initial) = 0;
    virtual QCoro::Task<std::optional<std::string>> menu(QWidget* anchor, QString header,
                                                         std::vector<FlowMenuOption> options, double width = 264) = 0;
    virtual QCoro::Task<bool> confirm(QString title, QString message) = 0;
    virtual QCoro::Task<std::optional<RequestElegida>> pickRequest(QWidget* anchor) = 0;
    // The run parameters dialog; none when dismissed (or not offered).
    virtual QCoro::Task<std::optional<FlowVars>> runParameters(Flow flow, FlowVars remembered) = 0;
    virtual void toast(const QString& text) = 0;
    virtual void setClipboard(const QString& text) = 0;
    virtual QString clipboard() = 0;
};

// What a key of the pane asks for.
enum class FlowKeyAction { copiar, cortar, pegar, duplicar, deshacer, rehacer, eliminar, subir, bajar, anterior, siguiente, soltar };
// The key map: one key with exactly these modifiers (Control or Meta stand for the command key).
std::optional<FlowKeyAction> flowKeyAction(int key, Qt::KeyboardModifiers modifiers);

class FlowPaneController : public QObject {
    Q_OBJECT
public:
    FlowPaneController(AppState& state, std::string flowId, FlowUiPort& port, QObject* parent = nullptr);
    ~FlowPaneController() override;

    const std::string& flowId() const { return flowId_; }
    // The live flow; none once it was deleted.
    const Flow* flow() const;
    // This flow is the one running: every change is refused.
    bool bloqueado() const;
    std::optional<FlowStep> seleccionado() const;
    int indiceDe(const std::string& stepId) const;
    void seleccionar(const std::optional<std::string>& stepId);
    // The step running now: only while this flow runs, a step was reported and no result came.
    std::optional<std::string> pasoCorriendo() const;

    // Called after every save: the tab turns permanent and shows the current name.
    std::function<void()> onGuardado;

    // ---- history and runs ----
    void deshacer(bool rehacer = false);
    QCoro::Task<void> correr(bool pedirEntradas = false);
    void cancelar();

    // ---- adding steps (always appended, not selected) ----
    QCoro::Task<void> anadirPaso(QWidget* anchor = nullptr);
    QCoro::Task<void> anadirDecision(FlowStepKind kind);
    QCoro::Task<void> anadirBucle();
    QCoro::Task<void> anadirEspera();
    QCoro::Task<void> anadirCalculo();
    QCoro::Task<void> anadirSubflujo(QWidget* anchor = nullptr);
    QCoro::Task<void> anadirFinal();

    // ---- single-step edits ----
    void quitar(int index);
    void reemplazar(int index, const FlowStep& step);
    void mover(int index, int delta);
    void reorganizar();
    QCoro::Task<void> renombrarPaso(int index);
    QCoro::Task<void> elegirSalida(QWidget* anchor, int index, bool exito = false);
    QCoro::Task<void> editarCondicion(int index);
    QCoro::Task<void> anadirCaptura(int index);
    void quitarCaptura(int index, const FlowCapture& capture);
    void ciclarReintentos(int index);
    // The canvas callbacks that find their step by id (nothing when it is gone).
    void moverA(const FlowStep& step, QPointF point);
    void colorear(const FlowStep& step, const std::string& color);
    void soltarCampo(const FlowStep& step, const CampoArrastrado& campo);
    void abrirRequest(const FlowStep& step);

    // ---- selection, keys and clipboard ----
    void copiar(bool cortar = false);
    void pegar();
    void duplicar();
    void navegar(int delta);
    void moverSeleccionado(int delta);
    void eliminarSeleccionado();
    void conSeleccion(const FlowStep& step, const std::function<void()>& action);
    void ejecutar(FlowKeyAction action);

    // Texts of the language in force.
    QString t(const char* en, const char* es) const;

Q_SIGNALS:
    // The view should rebuild (its own state changed, beyond the workspace and run notifications).
    void rebuild();

private:
    // Stores the steps in the flow and saves; false (with a toast) when the save failed.
    bool guardar(std::vector<FlowStep> steps);
    bool guardarFlujo(Flow flow);
    // Appends a new step, unless the view that asked is gone.
    void anadir(FlowStep step);
    // Asks the new step's name; a cancelled or blank answer adds nothing.
    QCoro::Task<void> anadirConNombre(QString title, std::function<void(FlowStep&)> fill);
    // Copies get fresh ids, a suffix on a taken name and a shifted place.
    CloneStepsOptions opcionesDeCopia() const;
    // The index of the step with this id now, -1 when gone: edits that waited for an answer act
    // on the step they started with, wherever it is now.
    int indiceVivo(const std::string& stepId) const;
    std::shared_ptr<const L10n> l10n() const;

    AppState& state_;
    std::string flowId_;
    FlowUiPort& port_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A new step with the defaults every added step starts from.
FlowStep nuevoPaso();
// "1 step" or N + " steps", in the language of `es`.
QString textoPasos(size_t count, bool es);

}  // namespace tolvex
