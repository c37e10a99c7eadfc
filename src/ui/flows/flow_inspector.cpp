/*
 * Shows one step of a flow as an editable form, built from sections stacked in a scrolling column.
 * mostrar() takes in the flow, the step and the callbacks; a change of step, kind or final state
 * rebuilds the column through construir(), and anything else goes through actualizar(), which
 * rebuilds only the sections whose shape key changed and then refreshes the values of the
 * controls. An edit never writes to step_: the control fills a PasoCambios, cambiar() lays it over
 * the step and hands the result to onCambio, and the form catches up when mostrar() is called
 * again. The section builders rely on enObra_ being set while they run, because that is how their
 * controls register refreshers.
 */
#include "ui/flows/flow_inspector.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "core/text_util.h"
#include "l10n/l10n.h"
#include "services/assertions.h"
#include "state/app_state.h"
#include "ui/flows/flow_pane_controller.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"

namespace tolvex {

namespace {

QString inspectorQs(const std::string& s) { return QString::fromStdString(s); }

// A text of blanks alone counts as blank too, which matters for loop sources and capture names.
bool inspectorBlank(const std::string& s) { return trimmed(s).empty(); }

// The order here is the order of the operator list in the condition form. An operator missing from
// this table shows there as "equals".
constexpr const char* kInspectorOps[] = {"equals", "notEquals", "contains", "notContains", "exists",
                                         "notExists", "gt", "lt", "matches"};

bool inspectorKnownOp(const std::string& op) {
    for (const char* o : kInspectorOps)
        if (op == o) return true;
    return false;
}

}  // namespace

// The text holds middle dots outside ASCII, so its users read it with fromUtf8.
const char* const kInspectorTargetHint = "data.token · header:Location · status · time · regex:id=(\\d+)";

// One block of the form. The host stays in the column for as long as the section lives and keeps
// its place, while the body inside it is thrown away and built again when the shape changes. The
// section does not own its widgets: Qt's parent chain does.
struct FlowInspector::Seccion {
    QWidget* host = nullptr;
    QWidget* body = nullptr;
    // Returns a key for which controls the body needs, not for the values in them. A value put
    // into this key would rebuild the body, and lose the cursor, at each keystroke that changes
    // it.
    std::function<std::string()> forma;
    std::function<void(QVBoxLayout*)> build;
    // The key the current body was built for. It starts without a value, which differs from an
    // empty key too, so a section without a shape function is still built on the first pass and
    // then never again by actualizar().
    std::optional<std::string> hecha;
    // These hold raw pointers to controls in the body, so they must be dropped whenever the body
    // is.
    std::vector<Refresco> refrescos;
};

FlowInspector::FlowInspector(AppState& state, FlowUiPort& port, QWidget* parent)
    : QScrollArea(parent), state_(state), port_(port) {
    setObjectName(QStringLiteral("flowInspector"));
    // The body takes the width of the viewport; with the horizontal bar off, whatever does not fit
    // that width cannot be scrolled to.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_ = new QWidget;
    col_ = new QVBoxLayout(body_);
    col_->setContentsMargins(12, 10, 12, 20);
    col_->setSpacing(0);
    setWidget(body_);
    transparentScroll(this);
}

// Lowers the flag behind alive_, so that code still holding it can tell that the inspector is
// gone.
FlowInspector::~FlowInspector() { *alive_ = false; }

QString FlowInspector::t(const char* en, const char* es) const { return tr2(this, en, es); }

// Stores the new state before anything is built or refreshed, because the shape functions,
// refreshers and handlers read flow_, step_, callbacks_ and campos_ when they run, not when they
// were made.
void FlowInspector::mostrar(const Flow& flow, const FlowStep& step, FlowInspectorCallbacks callbacks) {
    flow_ = flow;
    step_ = step;
    callbacks_ = std::move(callbacks);
    // The requests are looked up again when the field menu acts: a reload may replace them.
    campos_ = mapaDeCampos(requestsCandidatas(state_, flow_, step_));
    // Only what decides the set of sections goes into this key. Renaming a step leaves it the
    // same, so the name field survives its own edit with focus and cursor in place; turning the
    // step into a final one adds "\|final" and rebuilds the column.
    const std::string built = step.id + "|" + flowStepKindName(step.kind) + (step.esFinal() ? "|final" : "");
    if (construidoPara_ != built) {
        construidoPara_ = built;
        construir();
    } else {
        // The same set of sections still fits. Handlers need no reconnecting, since they look up
        // callbacks_ when they are used.
        actualizar();
    }
}

// Throws the column away and registers the sections that suit the step, from top to bottom. The
// calls below only register: no body exists until actualizar() runs at the end.
void FlowInspector::construir() {
    ++construcciones_;
    // The choice of list mode belongs to the step shown before, so it must not carry over to this
    // one.
    listaElegida_ = false;
    for (auto& s : secciones_) {
        // A control inside the host may be the one whose signal led here, so the host is hidden
        // and detached now and deleted only once control is back in the event loop.
        s->host->hide();
        s->host->setParent(nullptr);
        s->host->deleteLater();
    }
    // Drops the refreshers while the controls they point to still exist. The loop after it empties
    // the layout of what is left, such as the closing stretch; deleting a layout item does not
    // delete a widget.
    secciones_.clear();
    while (QLayoutItem* item = col_->takeAt(0)) delete item;

    navegacion();
    nombre();
    datos();
    if (step_.esSubflujo()) deSubflujo();
    if (step_.envia()) {
        deRequest();
        capturas();
    }
    if (step_.kind == FlowStepKind::condicion) deCondicion();
    if (step_.kind == FlowStepKind::seleccion) deSeleccion();
    if (step_.kind == FlowStepKind::bucle) deBucle();
    if (step_.kind == FlowStepKind::espera) deEspera();
    if (step_.kind == FlowStepKind::calculo) deCalculo();
    // A final step has no exits to choose: deFinal() uses onOk to hold its outcome, so salidas()
    // is left out for it.
    if (step_.esFinal()) deFinal();
    if (!step_.esFinal()) salidas();
    quitar();
    col_->addStretch(1);
    actualizar();
}

// Brings the sections in line with the stored state in two stages: a new body where the shape key
// differs from the one last built, then the refreshers of the section. A section that was just
// built is refreshed as well, which is what fills controls created empty, such as the position
// caption.
void FlowInspector::actualizar() {
    for (auto& s : secciones_) {
        // A section without a shape function gets an empty key on each pass, so its body stays
        // once built.
        const std::string forma = s->forma ? s->forma() : std::string();
        if (s->hecha != forma) {
            if (s->body) {
                // The control that asked for this change may be inside: it goes on the next turn.
                s->body->hide();
                // Without a parent the old body leaves the host's layout at once, so the new one
                // does not share the space with it until the deletion.
                s->body->setParent(nullptr);
                s->body->deleteLater();
            }
            // The old refreshers point into the body that is about to be deleted; running one
            // after that would touch freed controls.
            s->refrescos.clear();
            s->body = new QWidget(s->host);
            auto* inner = new QVBoxLayout(s->body);
            inner->setContentsMargins(0, 0, 0, 0);
            inner->setSpacing(0);
            s->host->layout()->addWidget(s->body);
            // From here until the build returns, refrescar() adds to this section. Builders must
            // therefore create their controls during the build itself and not later from a
            // handler.
            enObra_ = s.get();
            s->build(inner);
            enObra_ = nullptr;
            s->hecha = forma;
        }
        // Runs on each pass, rebuilt or not, so a refresher has to be cheap and must leave a
        // control alone when it already shows the right value, or typing would be disturbed.
        for (const Refresco& r : s->refrescos) r();
    }
}

// Adds an empty host at the end of the column, so the order of the calls is the order on screen.
// The sections are held by unique_ptr, which keeps the returned reference and enObra_ valid when
// the vector grows.
FlowInspector::Seccion& FlowInspector::seccion(std::function<std::string()> forma, std::function<void(QVBoxLayout*)> build) {
    auto s = std::make_unique<Seccion>();
    s->host = new QWidget(body_);
    auto* l = new QVBoxLayout(s->host);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    s->forma = std::move(forma);
    s->build = std::move(build);
    col_->addWidget(s->host);
    secciones_.push_back(std::move(s));
    return *secciones_.back();
}

// Outside a build there is no section to own the refresher, and it is dropped without a word: the
// control would then keep its first value.
void FlowInspector::refrescar(Refresco r) {
    if (enObra_) enObra_->refrescos.push_back(std::move(r));
}

void FlowInspector::cambiar(const FlowStep& changed) {
    // A copy: the owner shows the saved step again, which replaces the callbacks while this runs.
    if (const auto onCambio = callbacks_.onCambio) onCambio(changed);
}

// Callers set only the fields they touch, and the rest comes from step_ as it is at that moment.
// Several edits in a row therefore build on each other only if the owner shows the saved step in
// between.
void FlowInspector::cambiar(const PasoCambios& c) { cambiar(pasoCon(step_, c)); }

// Puts a small upper-case label above a control, with a fixed gap after it. Adding the control to
// the layout also gives it a parent, which is why the builders can create controls without one.
void FlowInspector::campo(QVBoxLayout* into, const QString& label, QWidget* control) {
    const TextStyle eyebrow = dsEyebrow(this, Vx::of(this).textFaint);
    auto* head = new QLabel(label.toUpper());
    head->setFont(eyebrow.font);
    QPalette pal = head->palette();
    pal.setColor(QPalette::WindowText, eyebrow.color);
    head->setPalette(pal);
    into->addWidget(head);
    into->addSpacing(5);
    into->addWidget(control);
    into->addSpacing(14);
}

// A one-line field bound to a value by two functions: value() is read at the build and at each
// refresh, and onEdit gets the text as it is typed, with no separate save step.
QLineEdit* FlowInspector::texto(const QString& name, std::function<std::string()> value,
                                std::function<void(const std::string&)> onEdit, const QString& hint, bool mono) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    e->setFont(mono ? monoStyle(this, std::nullopt, 12).font : uiFont(12.5));
    // The application style's padding decides the height a field needs; rows must not squeeze it.
    e->ensurePolished();
    e->setMinimumHeight(std::max(30, e->sizeHint().height()));
    e->setText(inspectorQs(value()));
    e->setCursorPosition(e->text().size());
    // textEdited fires for the user's typing but not for setText, so filling the field from a
    // refresh does not come back as an edit.
    connect(e, &QLineEdit::textEdited, this, [onEdit](const QString& s) { onEdit(s.toStdString()); });
    refrescar([e, value] {
        const QString v = inspectorQs(value());
        // While the user types, the saved value comes back equal to the text and the field is left
        // alone. Setting it anyway would clear the selection and the undo history and move the
        // cursor to the end.
        if (e->text() == v) return;
        const QSignalBlocker block(e);
        e->setText(v);
        e->setCursorPosition(v.size());
    });
    return e;
}

// The same binding as texto() for several lines. The height is fixed from the font: with a line
// spacing of 18 and 3 lines it is 18 * 3 + 16 = 70 pixels.
QPlainTextEdit* FlowInspector::textoLargo(const QString& name, std::function<std::string()> value,
                                          std::function<void(const std::string&)> onEdit, int lines) {
    auto* e = new QPlainTextEdit;
    e->setObjectName(name);
    e->setFont(uiFont(12.5));
    // Tab moves on to the next control, as in the one-line fields, and does not put a tab into the
    // text.
    e->setTabChangesFocus(true);
    e->setFixedHeight(e->fontMetrics().lineSpacing() * lines + 16);
    e->setPlainText(inspectorQs(value()));
    e->moveCursor(QTextCursor::End);
    // textChanged also fires when the program sets the text. So it is connected after the first
    // fill, and the refresher below has to block signals; otherwise showing a step would report an
    // edit.
    connect(e, &QPlainTextEdit::textChanged, this, [e, onEdit] { onEdit(e->toPlainText().toStdString()); });
    refrescar([e, value] {
        const QString v = inspectorQs(value());
        if (e->toPlainText() == v) return;
        const QSignalBlocker block(e);
        e->setPlainText(v);
        e->moveCursor(QTextCursor::End);
    });
    return e;
}

// The items are fixed when the list is built and a refresh changes only the selected one. A
// section whose items can change must therefore put them in its shape key, as the exits and the
// subflow sections do.
QWidget* FlowInspector::lista(const QString& name, std::vector<std::pair<std::string, QString>> items,
                              std::function<std::string()> value, std::function<void(const std::string&)> onChoose,
                              double height) {
    std::vector<DsDropdownItem<std::string>> shown;
    for (auto& [v, label] : items) shown.push_back({v, label, std::nullopt});
    auto* d = new DsDropdown<std::string>(value(), std::move(shown),
                                          [onChoose](const std::string& v) { onChoose(v); }, height, true);
    d->setObjectName(name);
    refrescar([d, value] {
        const QSignalBlocker block(d);
        d->setValue(value());
    });
    return d;
}

QWidget* FlowInspector::nota(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFont(uiFont(10.5));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Vx::of(this).textFaint);
    l->setPalette(pal);
    return l;
}

DsButton* FlowInspector::botonAnadir(const QString& label, const QString& name, std::function<void()> action,
                                     QWidget* parent) {
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 24;
    auto* b = new DsButton(label, std::move(action), ghost, parent);
    b->setObjectName(name);
    return b;
}

DsIconButton* FlowInspector::botonQuitar(const QString& name, std::function<void()> action, QWidget* parent) {
    auto* b = new DsIconButton(VxIcons::xmark(), std::move(action), DsIconButton::Options{t("Remove", "Quitar"), 12, 22}, parent);
    b->setObjectName(name);
    return b;
}

// The shared part of the shape key for sections that hold an objetivo() control. It changes only
// when campos_ goes from empty to filled or back; a different set of fields alone does not rebuild
// the section.
std::string FlowInspector::formaComun() const { return campos_.empty() ? "sin campos" : "con campos"; }

// Looks the step up by id in the stored flow, and gives -1 if the flow does not hold it. Callers
// must check for that before using the index.
int FlowInspector::indiceDelPaso() const {
    for (size_t i = 0; i < flow_.steps.size(); ++i)
        if (flow_.steps[i].id == step_.id) return static_cast<int>(i);
    return -1;
}

// ---- navigation, name, exits, remove ----

void FlowInspector::navegacion() {
    seccion(nullptr, [this](QVBoxLayout* into) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        DsIconButton::Options prevOpts{t("Previous step", "Paso anterior"), 14, 24};
        // Each button checks at the tap whether it may move; the callback is copied before it runs,
        // since moving the selection shows another step with new callbacks.
        const auto go = [this](int delta) {
            // The position is worked out at the click, because the buttons outlive changes to the
            // flow. With 3 steps and the last one shown, i is 2, and a delta of 1 gives 3, which
            // is not below n, so nothing happens.
            const int i = indiceDelPaso();
            const int n = static_cast<int>(flow_.steps.size());
            if (i < 0 || i + delta < 0 || i + delta >= n) return;
            if (const auto onNavegar = callbacks_.onNavegar) onNavegar(delta);
        };
        auto* prev = new DsIconButton(VxIcons::chevron_up(), [go] { go(-1); }, prevOpts, row);
        prev->setObjectName(QStringLiteral("previous"));
        DsIconButton::Options nextOpts{t("Next step", "Paso siguiente"), 14, 24};
        auto* next = new DsIconButton(VxIcons::chevron_down(), [go] { go(1); }, nextOpts, row);
        next->setObjectName(QStringLiteral("next"));
        auto* caption = new DsLabel({}, 11.5, 400, [](const QWidget* w) { return Vx::of(w).textFaint; }, row);
        caption->setObjectName(QStringLiteral("position"));
        h->addWidget(prev);
        h->addWidget(next);
        h->addSpacing(6);
        h->addWidget(caption, 1);
        into->addWidget(row);
        into->addSpacing(10);
        // The ends of the flow and a missing callback disable the buttons. For the first of 3
        // steps, i is 0: previous is off, next is on since 0 < 2, and the caption reads "Step 1 of
        // 3". A step not in the flow disables both.
        refrescar([this, prev, next, caption] {
            const int i = indiceDelPaso();
            const int n = static_cast<int>(flow_.steps.size());
            const bool canPrev = callbacks_.onNavegar && i > 0;
            const bool canNext = callbacks_.onNavegar && i >= 0 && i < n - 1;
            prev->setEnabled(canPrev);
            next->setEnabled(canNext);
            caption->setText(t("Step ", "Paso ") + QString::number(i + 1) + t(" of ", " de ") + QString::number(n));
        });
    });
}

void FlowInspector::nombre() {
    // The badge follows the step's request method.
    seccion([this] { return metodoDePaso(state_, step_); }, [this](QVBoxLayout* into) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(insigniaPaso(row, state_, step_, 9));
        h->addWidget(texto(QStringLiteral("name"), [this] { return step_.name; }, [this](const std::string& v) {
            PasoCambios c;
            c.name = v;
            cambiar(c);
        }), 1);
        campo(into, t("Name", "Nombre"), row);
    });
}

// The key holds the id and name of each step, since they make up the "Go to" entries. The control
// characters keep the parts apart: without them, id "a" with name "bc" would give the same key as
// id "ab" with name "c". Renaming the shown step rebuilds this section too, but not the name
// field, which lives in another one.
void FlowInspector::salidas() {
    seccion([this] {
        std::string key;
        for (const FlowStep& s : flow_.steps) key += s.id + "\x1f" + s.name + "\x1e";
        return key;
    }, [this](QVBoxLayout* into) {
        // The first label is optional: without it the step gets only the second exit, bound to
        // onFail.
        const auto [okLabel, failLabel] = etiquetasSalidas(step_, *L10nScope::of(this));
        std::vector<std::pair<std::string, QString>> items = {
            {"siguiente", t("Continue to the next", "Seguir con el siguiente")},
            {"parar", t("End here (flow succeeded)", "Terminar aquí (el flujo va bien)")},
            {"fallar", t("Stop the flow (fail)", "Parar el flujo (falla)")},
        };
        for (const FlowStep& s : flow_.steps)
            if (s.id != step_.id) items.push_back({"ir:" + s.id, t("Go to: ", "Ir a: ") + inspectorQs(s.name)});
        // Turns an exit into the value of a list entry. A jump to step "s2" becomes "ir:s2", while
        // the other actions use their own name, which has to match the values in the items above.
        const auto valueOf = [](const FlowNext& n) -> std::string {
            if (n.action == FlowAction::ir) return "ir:" + n.stepId.value_or("");
            return flowActionName(n.action);
        };
        // The way back from the list value: "ir:s2" loses its first three characters and becomes a
        // jump to "s2". The prefix keeps a step whose id is "parar" apart from the action of that
        // name. Any other unknown value means going on to the next step.
        const auto parse = [](const std::string& v) {
            if (v.rfind("ir:", 0) == 0) return FlowNext{FlowAction::ir, v.substr(3)};
            if (v == "parar") return FlowNext{FlowAction::parar, std::nullopt};
            if (v == "fallar") return FlowNext{FlowAction::fallar, std::nullopt};
            return FlowNext{FlowAction::siguiente, std::nullopt};
        };
        if (okLabel)
            campo(into, inspectorQs(*okLabel),
                  lista(QStringLiteral("onOk"), items, [this, valueOf] { return valueOf(step_.onOk); },
                        [this, parse](const std::string& v) {
                            PasoCambios c;
                            c.onOk = parse(v);
                            cambiar(c);
                        }));
        campo(into, inspectorQs(failLabel),
              lista(QStringLiteral("onFail"), items, [this, valueOf] { return valueOf(step_.onFail); },
                    [this, parse](const std::string& v) {
                        PasoCambios c;
                        c.onFail = parse(v);
                        cambiar(c);
                    }));
    });
}

void FlowInspector::quitar() {
    seccion(nullptr, [this](QVBoxLayout* into) {
        DsButton::Options opts;
        opts.variant = DsButtonVariant::danger;
        opts.icon = VxIcons::trash();
        opts.fullWidth = true;
        opts.height = 30;
        // The callback is copied before the call, because removing the step can make the owner
        // show another one and so replace callbacks_ while it runs.
        auto* b = new DsButton(t("Remove step", "Quitar paso"), [this] {
            if (const auto onQuitar = callbacks_.onQuitar) onQuitar();
        }, opts);
        b->setObjectName(QStringLiteral("remove"));
        into->addSpacing(16);
        into->addWidget(b);
    });
}

// ---- the sections of each kind ----

void FlowInspector::deSubflujo() {
    // Offers the other flows, leaving out the current one so that it cannot be picked to call
    // itself. If the chosen flow is not among them, an entry with a blank id goes to the front to
    // say so. The shape function and the build both use it, so the key always describes the items
    // shown.
    const auto opciones = [this] {
        std::vector<std::pair<std::string, QString>> items;
        for (const Flow& f : state_.flows())
            if (f.id != flow_.id) items.push_back({f.id, inspectorQs(f.name)});
        const bool found = std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.first == step_.subflow; });
        if (!found) items.insert(items.begin(), {"", t("that flow no longer exists", "ese flujo ya no existe")});
        return items;
    };
    seccion([opciones] {
        std::string key;
        for (const auto& [id, name] : opciones()) key += id + "\x1f" + name.toStdString() + "\x1e";
        return key;
    }, [this, opciones](QVBoxLayout* into) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        const auto items = opciones();
        // Only the entry for a missing flow has a blank id, and it goes first, so the first item
        // tells whether the chosen flow was found. Keeping the answer in the lambda is sound: if
        // it changes, the items change, and with them the key, which rebuilds the list.
        const bool found = items.empty() || !items.front().first.empty();
        v->addWidget(lista(QStringLiteral("subflow"), items, [this, found] { return found ? step_.subflow : std::string(); },
                           [this](const std::string& id) {
                               PasoCambios c;
                               c.subflowId = id;
                               cambiar(c);
                           }));
        v->addWidget(nota(t("Its steps run here, inside the same run, sharing variables.",
                            "Sus pasos corren aquí dentro, en la misma corrida, y comparten las variables."),
                          box));
        campo(into, t("Flow to call", "Flujo que se llama"), box);
    });
}

void FlowInspector::deRequest() {
    seccion([this] {
        const Item* item = state_.findItem(step_.collectionId, step_.requestId);
        // For a request named "Login" with an open callback the key is "1Login\|open". The leading
        // digit tells a request with an empty name, "1", from one that was not found, "0".
        return (item ? "1" + item->name : std::string("0")) + (callbacks_.onAbrirRequest ? "|open" : "");
    }, [this](QVBoxLayout* into) {
        // Looked up again here and not kept between passes, so the section holds no pointer into
        // the collections; the label takes a copy of the name.
        const Item* item = state_.findItem(step_.collectionId, step_.requestId);
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        DsLabel* name;
        if (item)
            name = new DsLabel(inspectorQs(item->name), 12.5, 400, [](const QWidget* w) { return Vx::of(w).text; }, row);
        else
            name = new DsLabel(t("request no longer exists", "la request ya no existe"), 12.5, 400,
                               [](const QWidget*) { return QColor::fromRgba(kFixedRed); }, row);
        name->setObjectName(QStringLiteral("requestName"));
        h->addWidget(name, 1);
        if (item && callbacks_.onAbrirRequest) {
            DsIconButton::Options o{t("Open the request", "Abrir la request"), 14, 24};
            auto* open = new DsIconButton(VxIcons::arrow_up_right_square(), [this] {
                if (const auto open = callbacks_.onAbrirRequest) open();
            }, o, row);
            open->setObjectName(QStringLiteral("openRequest"));
            h->addWidget(open);
        }
        DsButton::Options ghost;
        ghost.variant = DsButtonVariant::ghost;
        ghost.height = 24;
        auto* change = new DsButton(t("Change", "Cambiar"), nullptr, ghost, row);
        change->setObjectName(QStringLiteral("changeRequest"));
        // The action needs the button it belongs to, so it is set once the button exists. The
        // QPointer turns null if the button is deleted, so the lambda never holds a dangling
        // pointer.
        change->setAction([this, b = QPointer<DsButton>(change)] {
            if (const auto change = callbacks_.onCambiarRequest) change(b);
        });
        h->addWidget(change);
        campo(into, QStringLiteral("Request"), row);

        std::vector<std::pair<std::string, QString>> retries = {{"0", t("no retries", "sin reintentos")},
                                                                {"1", t("1 retry", "1 reintento")}};
        for (int n = 2; n <= 5; ++n) retries.push_back({std::to_string(n), QString::number(n) + t(" retries", " reintentos")});
        campo(into, t("Retries", "Reintentos"),
              lista(QStringLiteral("retries"), retries, [this] { return std::to_string(step_.retry.veces); },
                    [this](const std::string& v) {
                        PasoCambios c;
                        // The text comes from the entries "0" to "5" above, so the conversion
                        // cannot fail. The wait between attempts is not part of this form and is
                        // carried over as it was.
                        c.retry = FlowRetry{std::stoll(v), step_.retry.esperaMs};
                        cambiar(c);
                    }));
    });
}

// The rule the forms display, also when the step has none or has an expression in its place: then
// it is "status" compared with "equals", and an empty value. Showing this default does not store
// it; the condition form stores it with the first edit.
AssertRule FlowInspector::reglaMostrada() const {
    if (step_.condition && step_.condition->rule) return *step_.condition->rule;
    AssertRule rule;
    rule.target = "status";
    rule.op = "equals";
    return rule;
}

void FlowInspector::deCondicion() {
    const auto opShown = [this] {
        const std::string op = reglaMostrada().op;
        return inspectorKnownOp(op) ? op : std::string("equals");
    };
    // Every change stores a rule made of the shown parts with the changed one, enabled (an
    // operator this form does not know shows, and is stored, as "equals").
    const auto store = [this, opShown](const std::function<void(AssertRule&)>& edit) {
        // Starts from the whole shown rule, so changing one part keeps the others. An expected
        // value stays in the rule when the operator changes to one that needs none, and is there
        // again on the way back.
        AssertRule rule = reglaMostrada();
        rule.op = opShown();
        edit(rule);
        rule.disabled = false;
        PasoCambios c;
        c.condition = FlowCondition{rule, std::nullopt};
        cambiar(c);
    };
    // The expected-value field exists only for operators that need one, so the key changes when
    // the operator crosses that line. Moving between two operators that both need a value keeps
    // the body and only refreshes it.
    seccion([this, opShown] { return formaComun() + (assertOpNeedsValue(opShown()) ? "|value" : ""); },
            [this, opShown, store](QVBoxLayout* into) {
        campo(into, t("What to look at", "Qué mirar"),
              objetivo(QStringLiteral("target"), QString::fromUtf8(kInspectorTargetHint),
                       [this] { return reglaMostrada().target; },
                       [store](const std::string& v) { store([&](AssertRule& r) { r.target = v; }); }));
        std::vector<std::pair<std::string, QString>> ops;
        const bool spanish = L10nScope::of(this)->isEs();
        for (const char* o : kInspectorOps) ops.push_back({o, QString::fromStdString(assertOpWords(o, spanish))});
        campo(into, t("Comparison", "Comparación"),
              lista(QStringLiteral("operator"), ops, opShown,
                    [store](const std::string& v) { store([&](AssertRule& r) { r.op = v; }); }));
        if (assertOpNeedsValue(opShown()))
            campo(into, t("Expected value", "Valor esperado"),
                  texto(QStringLiteral("expected"), [this] { return reglaMostrada().value; },
                        [store](const std::string& v) { store([&](AssertRule& r) { r.value = v; }); }, {}, true));
    });
}

void FlowInspector::deSeleccion() {
    seccion([this] {
        // The number of cases is in the key but their contents are not: adding or removing a case
        // rebuilds the rows, while typing in one leaves them in place.
        std::string key = formaComun() + "|" + std::to_string(step_.cases.size()) + "|";
        for (const FlowStep& s : flow_.steps) key += s.id + "\x1f" + s.name + "\x1e";
        return key;
    }, [this](QVBoxLayout* into) {
        campo(into, t("What to look at", "Qué mirar"),
              objetivo(QStringLiteral("target"), QString::fromUtf8(kInspectorTargetHint),
                       [this] { return reglaMostrada().target; }, [this](const std::string& v) {
                           AssertRule rule;
                           rule.target = v;
                           PasoCambios c;
                           c.condition = FlowCondition{rule, std::nullopt};
                           cambiar(c);
                       }));
        std::vector<std::pair<std::string, QString>> targets = {{"", t("pick a step…", "elegir paso…")}};
        for (const FlowStep& s : flow_.steps)
            if (s.id != step_.id) targets.push_back({s.id, inspectorQs(s.name)});
        auto* box = new QWidget;
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        // An edit replaces the whole list of cases, so this copies it, changes one entry and
        // reports the copy. The index dates from the build, hence the check against the list as it
        // is now. edit runs before this returns, which is why the callers may capture their
        // arguments by reference.
        const auto setCase = [this](size_t i, const std::function<void(FlowCase&)>& edit) {
            if (i >= step_.cases.size()) return;
            PasoCambios c;
            c.cases = step_.cases;
            edit((*c.cases)[i]);
            cambiar(c);
        };
        for (size_t i = 0; i < step_.cases.size(); ++i) {
            auto* row = new QWidget(box);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            QLineEdit* value = texto(QStringLiteral("caseValue%1").arg(i),
                                     [this, i] { return i < step_.cases.size() ? step_.cases[i].value : std::string(); },
                                     [setCase, i](const std::string& v) { setCase(i, [&](FlowCase& fc) { fc.value = v; }); },
                                     t("value", "valor"), true);
            value->setFixedWidth(84);
            h->addWidget(value);
            h->addWidget(lista(QStringLiteral("caseTarget%1").arg(i), targets,
                               [this, i, targets] {
                                   // A case that points to a step not on offer, be it one that is
                                   // gone or the selection step itself, shows as "pick a step…".
                                   // Only the display changes: the stored id stays until the user
                                   // chooses.
                                   const std::string id = i < step_.cases.size() ? step_.cases[i].stepId : std::string();
                                   const bool known = std::any_of(targets.begin(), targets.end(),
                                                                  [&](const auto& e) { return e.first == id; });
                                   return known ? id : std::string();
                               },
                               [setCase, i](const std::string& id) { setCase(i, [&](FlowCase& fc) { fc.stepId = id; }); },
                               28),
                         1);
            h->addWidget(botonQuitar(QStringLiteral("caseRemove%1").arg(i), [this, i] {
                if (i >= step_.cases.size()) return;
                PasoCambios c;
                c.cases = step_.cases;
                // The handler is tied to a position, not to a case. Removing index 1 from a, b, c
                // leaves a, c; the count in the key drops from 3 to 2, and the rebuild gives c a
                // row with handlers for index 1.
                c.cases->erase(c.cases->begin() + static_cast<std::ptrdiff_t>(i));
                cambiar(c);
            }, row));
            rows->addWidget(row);
        }
        rows->addWidget(botonAnadir(t("+ Add case", "+ Añadir caso"), QStringLiteral("addCase"), [this] {
            PasoCambios c;
            c.cases = step_.cases;
            // The new case starts out blank, and the larger count in the key makes its row appear
            // once the saved step is shown.
            c.cases->push_back(FlowCase{});
            cambiar(c);
        }, box), 0, Qt::AlignLeft);
        campo(into, t("Cases", "Casos"), box);
    });
}

FlowLoop FlowInspector::bucleMostrado() const { return step_.loop.value_or(FlowLoop{}); }

// The mode is not stored as such: a source with text means list mode. While the source is blank
// the loop alone cannot tell the modes apart, so listaElegida_ remembers that the user picked the
// list.
bool FlowInspector::bucleEnLista() const { return !inspectorBlank(bucleMostrado().sobre) || listaElegida_; }

void FlowInspector::deBucle() {
    // Works on a copy of the shown loop, so a step without one gets a default loop with the first
    // edit and a later edit keeps the fields it does not touch.
    const auto store = [this](const std::function<void(FlowLoop&)>& edit) {
        FlowLoop loop = bucleMostrado();
        edit(loop);
        PasoCambios c;
        c.loop = loop;
        cambiar(c);
    };
    seccion([this] { return formaComun() + (bucleEnLista() ? "|lista" : "|veces"); }, [this, store](QVBoxLayout* into) {
        campo(into, t("What to repeat", "Qué repetir"),
              lista(QStringLiteral("loopMode"),
                    {{"lista", t("Each item of a list", "Cada elemento de una lista")},
                     {"veces", t("A number of rounds", "Un número de vueltas")}},
                    [this] { return std::string(bucleEnLista() ? "lista" : "veces"); },
                    [this, store](const std::string& mode) {
                        // The list mode holds while its source is still blank.
                        listaElegida_ = mode == "lista";
                        // listaElegida_ must be set before store(), because the owner may show the
                        // saved step at once and the shape function reads the flag. Going from 5
                        // rounds to a list clears the count and leaves the source blank; going
                        // back clears the source and, with the count now blank, starts at "3".
                        if (listaElegida_)
                            store([](FlowLoop& l) { l.veces.clear(); });
                        else
                            store([](FlowLoop& l) {
                                l.sobre.clear();
                                if (l.veces.empty()) l.veces = "3";
                            });
                        // The flag is not part of the step, so the form is checked here again even
                        // if the owner did not show the step anew. If it did, the key already
                        // matches and this pass only refreshes.
                        actualizar();
                    }));
        if (bucleEnLista())
            campo(into, t("The list", "La lista"),
                  objetivo(QStringLiteral("loopList"),
                           t("json:items, or a variable holding a list", "json:items, o una variable que tenga una lista dentro"),
                           [this] { return bucleMostrado().sobre; }, [store](const std::string& v) {
                               store([&](FlowLoop& l) {
                                   l.sobre = v;
                                   // Typing in either field clears the other, so an edited loop
                                   // has a list or a number of rounds, not both.
                                   l.veces.clear();
                               });
                           }));
        else
            campo(into, t("How many rounds", "Cuántas vueltas"),
                  texto(QStringLiteral("loopCount"), [this] { return bucleMostrado().veces; }, [store](const std::string& v) {
                      store([&](FlowLoop& l) {
                          l.veces = v;
                          l.sobre.clear();
                      });
                  }, {}, true));
        campo(into, t("Store each round in", "Guardar cada vuelta en"),
              texto(QStringLiteral("loopVariable"), [this] { return bucleMostrado().variable; },
                    [store](const std::string& v) { store([&](FlowLoop& l) { l.variable = v; }); }, {}, true));
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        v->addWidget(texto(QStringLiteral("loopIndex"), [this] { return bucleMostrado().indice; },
                           [store](const std::string& s) { store([&](FlowLoop& l) { l.indice = s; }); }, {}, true));
        v->addWidget(nota(t("The body is whatever hangs off «each round». For it to repeat, it must come back to this step.",
                            "El cuerpo es lo que cuelga de «cada vuelta». Para que repita, tiene que volver a este paso."),
                          box));
        campo(into, t("Store the position in (optional)", "Guardar el número de orden en (opcional)"), box);
    });
}

void FlowInspector::deEspera() {
    seccion(nullptr, [this](QVBoxLayout* into) {
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        // The wait is kept as text because it may name a variable; nothing is parsed or limited in
        // this field.
        v->addWidget(texto(QStringLiteral("waitMs"), [this] { return step_.wait; }, [this](const std::string& s) {
            PasoCambios c;
            c.waitMs = s;
            cambiar(c);
        }, {}, true));
        v->addWidget(nota(t("A number of milliseconds, or a variable holding one. Cap: 10 minutes.",
                            "Un número de milisegundos, o una variable que lo tenga. Tope: 10 minutos."),
                          box));
        campo(into, t("How long to wait (ms)", "Cuánto esperar (ms)"), box);
    });
}

// An expression that is present but blank still counts, which is what lets the mode switch below
// store a single space.
bool FlowInspector::calculoConExpresion() const { return step_.condition && step_.condition->expr.has_value(); }

void FlowInspector::deCalculo() {
    seccion([this] { return formaComun() + (calculoConExpresion() ? "|expr" : "|resp"); }, [this](QVBoxLayout* into) {
        auto* source = new QWidget;
        auto* v = new QVBoxLayout(source);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        v->addWidget(lista(QStringLiteral("calcMode"),
                           {{"respuesta", t("From the last response", "De la última respuesta")},
                            {"expresion", t("JavaScript expression", "Expresión JavaScript")}},
                           [this] { return std::string(calculoConExpresion() ? "expresion" : "respuesta"); },
                           [this](const std::string& mode) {
                               PasoCambios c;
                               if (mode == "expresion") {
                                   // A single blank keeps the expression mode until text is typed.
                                   c.condition = FlowCondition{std::nullopt, std::string(" ")};
                               } else {
                                   // Going back to the response stores a rule with an empty target
                                   // and no expression, so the text of the expression is not kept.
                                   AssertRule rule;
                                   rule.target.clear();
                                   c.condition = FlowCondition{rule, std::nullopt};
                               }
                               cambiar(c);
                           }));
        if (calculoConExpresion()) {
            // This value function reads step_.condition unchecked. That holds because it runs only
            // inside texto(), during a build whose key said there is an expression. The refresher
            // that texto() registers would run it later too, so it is replaced right after by one
            // that checks; nothing may register another refresher in between.
            QLineEdit* e = texto(QStringLiteral("expression"), [this] { return trimmed(step_.condition->expr.value_or("")); },
                                 [this](const std::string& s) {
                                     PasoCambios c;
                                     c.condition = FlowCondition{std::nullopt, s};
                                     cambiar(c);
                                 }, {}, true);
            // The field shows the expression trimmed while it stores it as typed: a blank typed at
            // either end must stay in the field.
            enObra_->refrescos.back() = [this, e] {
                const std::string stored = step_.condition && step_.condition->expr ? *step_.condition->expr : "";
                // Typing a space after "vars.a +" stores "vars.a + ". Both sides are equal once
                // trimmed, so the field keeps the space. Comparing the untrimmed texts would cut
                // it off while the user is still typing.
                if (trimmed(e->text().toStdString()) == trimmed(stored)) return;
                const QSignalBlocker block(e);
                e->setText(inspectorQs(trimmed(stored)));
                e->setCursorPosition(e->text().size());
            };
            v->addWidget(e);
            v->addSpacing(-2);
            v->addWidget(nota(t("Sees res (status, body, headers) and vars. E.g. vars.subtotal * 1.16",
                                "Ve res (status, body, headers) y vars. Ej: vars.subtotal * 1.16"),
                              source));
        } else {
            v->addWidget(objetivo(QStringLiteral("target"), QString::fromUtf8(kInspectorTargetHint),
                                  [this] { return reglaMostrada().target; }, [this](const std::string& text) {
                                      AssertRule rule;
                                      rule.target = text;
                                      PasoCambios c;
                                      c.condition = FlowCondition{rule, std::nullopt};
                                      cambiar(c);
                                  }));
        }
        campo(into, t("Where the value comes from", "De dónde sale el valor"), source);
        // Picks the capture to show: the first with a name, or the first one if all are blank, or
        // none. The pointer leads into step_.captures, so it must not be kept past cambiar(),
        // which can replace step_.
        const auto shown = [this]() -> const FlowCapture* {
            for (const FlowCapture& c : step_.captures)
                if (!inspectorBlank(c.variable)) return &c;
            return step_.captures.empty() ? nullptr : &step_.captures.front();
        };
        campo(into, t("Store the value in", "Guardar el valor en"),
              texto(QStringLiteral("calcVariable"), [shown] { return shown() ? shown()->variable : std::string(); },
                    [this, shown](const std::string& v) {
                        const FlowCapture* before = shown();
                        // The edited capture is built afresh and takes over only the secret mark
                        // and the scope. It goes in the first place and the captures from the
                        // second on follow unchanged: x, y with "z" typed becomes z, y.
                        FlowCapture first;
                        first.variable = v;
                        first.secret = before && before->secret;
                        // The value keeps going where it went before (a globals capture stays globals).
                        if (before) first.scope = before->scope;
                        PasoCambios c;
                        c.captures = std::vector<FlowCapture>{first};
                        if (!step_.captures.empty())
                            c.captures->insert(c.captures->end(), step_.captures.begin() + 1, step_.captures.end());
                        cambiar(c);
                    },
                    t("Variable name", "Nombre de la variable"), true));
    });
}

void FlowInspector::deFinal() {
    seccion(nullptr, [this](QVBoxLayout* into) {
        campo(into, t("What to report when it ends here", "Qué contar al acabar aquí"),
              textoLargo(QStringLiteral("message"), [this] { return step_.message; }, [this](const std::string& s) {
                  PasoCambios c;
                  c.message = s;
                  cambiar(c);
              }, 3));
        // The outcome of a final step is kept in onOk: "fallar" reads as a failure and any other
        // action as a success.
        auto* outcome = new DsSegmented<bool>({{false, t("Succeeds", "Va bien"), std::nullopt},
                                               {true, t("Fails", "Falla"), std::nullopt}},
                                              step_.onOk.action == FlowAction::fallar, [this](const bool& fails) {
                                                  PasoCambios c;
                                                  // Success is stored as "parar", and the exit is
                                                  // written without a target step, since the flow ends
                                                  // here.
                                                  c.onOk = FlowNext{fails ? FlowAction::fallar : FlowAction::parar, std::nullopt};
                                                  cambiar(c);
                                              }, 28);
        outcome->setObjectName(QStringLiteral("outcome"));
        // The segments are set from the stored step on each pass, with the signals of the control
        // blocked so that showing a value is not announced as a choice.
        refrescar([this, outcome] {
            const QSignalBlocker block(outcome);
            outcome->setValue(step_.onOk.action == FlowAction::fallar);
        });
        campo(into, t("Outcome", "Desenlace"), outcome);
    });
}

}  // namespace tolvex
