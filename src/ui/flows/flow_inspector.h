#pragma once
// The step inspector: a scrolling form over one step of a flow (navigation, name, the data it
// takes in and saves, the settings of its kind, its exits, remove). Every change becomes a new
// step handed to the owner, which saves it and shows the stored step again. Showing the same
// step again updates the fields in place, so typing keeps focus and caret; a section whose shape
// changed (a row added, a mode switched) rebuilds itself, and the whole form only when the step's
// id or kind changes.
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/flow.h"
#include "ui/flows/flow_inspector_data.h"
#include "ui/flows/flow_shared.h"

class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tolvex {

class AppState;
class DsButton;
class DsIconButton;
class FlowUiPort;

struct FlowInspectorCallbacks {
    std::function<void(const FlowStep&)> onCambio;
    std::function<void()> onQuitar;
    std::function<void(QWidget*)> onCambiarRequest;  // the Change button, where the picker opens
    std::function<void()> onAbrirRequest;            // empty: the step sends no request
    std::function<void(int)> onNavegar;              // empty: fewer than two steps
};

class FlowInspector : public QScrollArea {
    Q_OBJECT
public:
    FlowInspector(AppState& state, FlowUiPort& port, QWidget* parent = nullptr);
    ~FlowInspector() override;

    void mostrar(const Flow& flow, const FlowStep& step, FlowInspectorCallbacks callbacks);
    const FlowStep& step() const { return step_; }
    // How many times the whole form was built (tests: typing must not rebuild it).
    int construcciones() const { return construcciones_; }
    // A control of the form by its object name ("name", "outcome", "loopMode", ...).
    template <typename T>
    T* control(const QString& name) const {
        return findChild<T*>(name);
    }

    // The field menu of an extraction target, as its button opens it.
    QCoro::Task<void> elegirCampo(QWidget* anchor, std::function<void(const std::string&)> onChange);
    // The source menu of an input variable.
    QCoro::Task<void> elegirOrigen(QWidget* anchor, std::string variable);

private:
    struct Seccion;
    using Refresco = std::function<void()>;

    // ---- form machinery ----
    void construir();
    void actualizar();
    Seccion& seccion(std::function<std::string()> forma, std::function<void(QVBoxLayout*)> build);
    void refrescar(Refresco r);
    void cambiar(const FlowStep& changed);
    void cambiar(const PasoCambios& c);
    // A labelled field: eyebrow label, 5 px, the control, 14 px below.
    void campo(QVBoxLayout* into, const QString& label, QWidget* control);
    QLineEdit* texto(const QString& name, std::function<std::string()> value, std::function<void(const std::string&)> onEdit,
                     const QString& hint = {}, bool mono = false);
    QPlainTextEdit* textoLargo(const QString& name, std::function<std::string()> value,
                               std::function<void(const std::string&)> onEdit, int lines);
    QWidget* lista(const QString& name, std::vector<std::pair<std::string, QString>> items,
                   std::function<std::string()> value, std::function<void(const std::string&)> onChoose, double height = 32);
    // The extraction-target field with the fields button when the field map has any.
    QWidget* objetivo(const QString& name, const QString& hint, std::function<std::string()> value,
                      std::function<void(const std::string&)> onEdit);
    QWidget* nota(const QString& text, QWidget* parent);
    // The ghost "+ ..." button under a list of rows, and a row's remove button.
    DsButton* botonAnadir(const QString& label, const QString& name, std::function<void()> action, QWidget* parent);
    DsIconButton* botonQuitar(const QString& name, std::function<void()> action, QWidget* parent);
    QString t(const char* en, const char* es) const;
    std::string formaComun() const;

    // ---- sections ----
    void navegacion();
    void nombre();
    void datos();
    void deSubflujo();
    void deRequest();
    void capturas();
    void deCondicion();
    void deSeleccion();
    void deBucle();
    void deEspera();
    void deCalculo();
    void deFinal();
    void salidas();
    void quitar();

    // ---- what the sections read ----
    AssertRule reglaMostrada() const;
    FlowLoop bucleMostrado() const;
    bool bucleEnLista() const;
    bool calculoConExpresion() const;
    int indiceDelPaso() const;

    AppState& state_;
    FlowUiPort& port_;
    Flow flow_;
    FlowStep step_;
    FlowInspectorCallbacks callbacks_;
    FlowFieldMap campos_;
    std::optional<std::string> construidoPara_;  // id, kind and ending of the form built
    // The list mode chosen on a loop whose list source is still blank.
    bool listaElegida_ = false;
    QWidget* body_ = nullptr;
    QVBoxLayout* col_ = nullptr;
    std::vector<std::unique_ptr<Seccion>> secciones_;
    Seccion* enObra_ = nullptr;
    int construcciones_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tolvex
