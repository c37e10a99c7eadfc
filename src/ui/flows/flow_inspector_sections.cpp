// The inspector's data between steps: the extraction-target field with its field menu, the
// captures editor and the data section with each input's source menu.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/text_util.h"
#include "services/flow/flow_layout.h"
#include "services/flow/flow_ports.h"
#include "state/app_state.h"
#include "ui/flows/flow_inspector.h"
#include "ui/flows/flow_pane_controller.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/response/panel_widgets.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

QString sectionsQs(const std::string& s) { return QString::fromStdString(s); }

// The ports of the flow as the data section and the source menu see them.
struct InspectorPorts {
    // Kept beside the ports because a cable names its source only by step id, and the data section
    // looks that id up here before showing a name.
    FlowGraph graph;
    FlowPuertos puertos;
};

// Lays the flow out first, since the ports are worked out from that graph. The first collection
// serves as fallback for deciding which variables are defined, or null when there are no
// collections. Nothing is cached, so each call reflects the flow it is given.
InspectorPorts inspectorPortsOf(AppState& state, const Flow& flow) {
    InspectorPorts out;
    out.graph = layoutFlow(flow);
    const Collection* fallback = state.collections().empty() ? nullptr : &state.collections().front();
    AppState* st = &state;
    out.puertos = puertosDe(flow, out.graph, [st](const FlowStep& s) { return varsDeRequest(*st, s); },
                            flowVariableDefined(state, fallback));
    return out;
}

// The last binding of a variable wins when there are several, and null means the input is
// automatic. The pointer leads into the step's own list, so it must not be kept across a change to
// the step.
const FlowInput* inspectorBinding(const FlowStep& step, const std::string& variable) {
    const FlowInput* found = nullptr;
    for (const FlowInput& in : step.inputs)
        if (in.variable == variable) found = &in;
    return found;
}

// These words go into the section key of datos, not onto the screen, so they are not translated;
// each origin needs its own word, or a change between two of them would leave the key the same.
const char* inspectorOrigenName(FlowOrigen o) {
    switch (o) {
    case FlowOrigen::paso: return "paso";
    case FlowOrigen::entorno: return "entorno";
    case FlowOrigen::literal: return "literal";
    case FlowOrigen::nadie: return "nadie";
    }
    return "";
}

}  // namespace

QWidget* FlowInspector::objetivo(const QString& name, const QString& hint, std::function<std::string()> value,
                                 std::function<void(const std::string&)> onEdit) {
    // Built without a parent; the caller takes ownership by adding the row to a layout.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    QLineEdit* field = texto(name, value, onEdit, hint, true);
    h->addWidget(field, 1);
    // The menu button exists only when the saved examples gave some fields. Without them the
    // target is typed by hand.
    if (!campos_.empty()) {
        DsIconButton::Options o{t("Fields from the saved response", "Campos de la respuesta guardada"), 14, 26};
        // Created with an empty action and given the real one below, because the action needs a
        // guarded pointer to the button itself as the menu's anchor.
        auto* button = new DsIconButton(VxIcons::square_list(), DsAction(), o, row);
        button->setObjectName(name + QStringLiteral("Fields"));
        button->setAction([this, b = QPointer<DsIconButton>(button), onEdit]() -> QCoro::Task<void> {
            return elegirCampo(b, onEdit);
        });
        h->addWidget(button);
    }
    return row;
}

QCoro::Task<void> FlowInspector::elegirCampo(QWidget* anchor, std::function<void(const std::string&)> onChange) {
    // The anchor's section may be rebuilt and the inspector destroyed while the menu is open, so
    // the flag is copied before the wait. onChange is a by-value parameter for the same reason: it
    // lives in the coroutine, not in the button that started it.
    const auto alive = alive_;
    std::vector<FlowMenuOption> options;
    FlowMenuOption ts;
    // A marker rather than a target. Field options all begin with "json:", so no path can be
    // mistaken for it.
    ts.value = "__ts__";
    ts.label = t("Copy TypeScript interface", "Copiar interfaz de TypeScript");
    ts.detail = t("from the saved example, to paste in the front end", "del ejemplo guardado, para pegar en el front");
    ts.leading = [] {
        return new GlyphLabel(VxIcons::doc_on_doc(), 13, [](const QWidget*) { return QColor::fromRgba(kFixedAmber); });
    };
    options.push_back(ts);
    for (const auto& [code, fields] : campos_)
        for (const SchemaField& f : fields) {
            // The value is the finished target text: a field with path data.id is offered as
            // "json:data.id" and goes to onChange unchanged. The same path under two status codes
            // gives two options with equal values, told apart for the reader by the code in the
            // detail.
            FlowMenuOption o;
            o.value = "json:" + f.path;
            o.label = sectionsQs(f.path);
            o.detail = QString::number(code) + QStringLiteral(" · ") + sectionsQs(f.type) + QStringLiteral(" · ") +
                       sectionsQs(f.sample);
            options.push_back(std::move(o));
        }
    const QString header = t("Fields from the saved response", "Campos de la respuesta guardada");
    const std::optional<std::string> chosen = co_await port_.menu(anchor, header, std::move(options), 380);
    // Must come before any use of a member: after the wait the inspector may no longer exist. A
    // dismissed menu ends here too.
    if (!*alive || !chosen) co_return;
    if (*chosen != "__ts__") {
        onChange(*chosen);
        co_return;
    }
    // Worked out only once it has been asked for, from the flow and step as they are now. When no
    // candidate yields an interface, the clipboard is left alone.
    const std::optional<std::string> text = interfazTs(requestsCandidatas(state_, flow_, step_));
    if (!text) co_return;
    port_.setClipboard(sectionsQs(*text));
    port_.toast(t("Interface copied to clipboard", "Interfaz copiada al portapapeles"));
}

void FlowInspector::capturas() {
    // The key adds the number of captures to formaComun, not their text. Adding or removing a
    // capture therefore changes it, while the row fields read their current text through getters.
    seccion([this] { return formaComun() + "|" + std::to_string(step_.captures.size()); }, [this](QVBoxLayout* into) {
        auto* box = new QWidget;
        auto* rows = new QVBoxLayout(box);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(6);
        // An edited capture keeps its scope: where its value is written is not chosen here.
        const auto setCapture = [this](size_t i, const std::function<void(FlowCapture&)>& edit) {
            // A row's callback holds only an index, which may be past the end once the list has
            // shrunk; such an edit is dropped.
            if (i >= step_.captures.size()) return;
            PasoCambios c;
            // Changes carry the whole capture list, so one edit copies the list, alters one entry
            // and passes everything on. The other captures keep their order and content.
            c.captures = step_.captures;
            edit((*c.captures)[i]);
            cambiar(c);
        };
        // The reading side of the same guard: an index past the end gives a blank capture instead
        // of reading outside the vector.
        const auto at = [this](size_t i) { return i < step_.captures.size() ? step_.captures[i] : FlowCapture{}; };
        for (size_t i = 0; i < step_.captures.size(); ++i) {
            auto* row = new QWidget(box);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            // The getter looks the capture up by position each time rather than holding a copy, so
            // the field can follow a change made elsewhere.
            h->addWidget(texto(QStringLiteral("captureVariable%1").arg(i), [at, i] { return at(i).variable; },
                               [setCapture, i](const std::string& v) { setCapture(i, [&](FlowCapture& c) { c.variable = v; }); },
                               t("Variable name", "Nombre de la variable")),
                         2);
            auto* arrow = new DsLabel(QStringLiteral("←"), 12, 400, [](const QWidget* w) { return Vx::of(w).textFaint; }, row);
            h->addSpacing(4);
            h->addWidget(arrow);
            h->addSpacing(4);
            h->addWidget(objetivo(QStringLiteral("captureTarget%1").arg(i), t("Where to take it from", "De dónde sacarlo"),
                                  [at, i] { return at(i).target; },
                                  [setCapture, i](const std::string& v) { setCapture(i, [&](FlowCapture& c) { c.target = v; }); }),
                         3);
            h->addWidget(botonQuitar(QStringLiteral("captureRemove%1").arg(i), [this, i] {
                if (i >= step_.captures.size()) return;
                PasoCambios c;
                c.captures = step_.captures;
                // Later captures move down one place: removing index 1 of 3 turns the old index 2
                // into 1. The new count changes the section key, so the rows get matching indices
                // again.
                c.captures->erase(c.captures->begin() + static_cast<std::ptrdiff_t>(i));
                cambiar(c);
            }, row));
            rows->addWidget(row);
        }
        const QString addLabel = QStringLiteral("+ ") + t("Save a value", "Guardar un dato");
        rows->addWidget(botonAnadir(addLabel, QStringLiteral("addCapture"), [this] {
            PasoCambios c;
            c.captures = step_.captures;
            // The new capture starts blank and is stored at once; its variable and target are
            // filled in later through the row's fields.
            c.captures->push_back(FlowCapture{});
            cambiar(c);
        }, box), 0, Qt::AlignLeft);
        campo(into, t("Save a value", "Guardar un dato"), box);
    });
}

void FlowInspector::datos() {
    // What is drawn depends on the ports and on which variables hold a binding; a fixed value's
    // text is updated in place.
    const auto forma = [this] {
        const InspectorPorts ports = inspectorPortsOf(state_, flow_);
        std::string key;
        for (const FlowPuerto& p : ports.puertos.entradasDe(step_.id)) {
            key += "in:" + p.variable + ":" + inspectorOrigenName(p.origen);
            for (const FlowCable& c : ports.puertos.cables)
                if (c.hasta == step_.id && c.variable == p.variable) key += "<" + c.desde;
            // Only the kind of binding enters the key, not its ref. Otherwise each letter typed
            // into a fixed value would alter the key and cost the field its focus.
            if (const FlowInput* b = inspectorBinding(step_, p.variable)) key += std::string(":") + flowInputOrigenName(b->origen);
            key += "\x1e";
        }
        for (const FlowPuerto& p : ports.puertos.salidasDe(step_.id))
            key += "out:" + p.variable + (p.secreto ? ":s" : "") + "\x1e";
        // Source labels show step names, so a rename anywhere in the flow has to change the key.
        for (const FlowStep& s : flow_.steps) key += s.id + "\x1f" + s.name + "\x1e";
        return key;
    };
    seccion(forma, [this](QVBoxLayout* into) {
        const InspectorPorts ports = inspectorPortsOf(state_, flow_);
        const std::vector<FlowPuerto>& inputs = ports.puertos.entradasDe(step_.id);
        const std::vector<FlowPuerto>& outputs = ports.puertos.salidasDe(step_.id);
        // A step with neither inputs nor outputs gets no data section at all, not even its
        // heading.
        if (inputs.empty() && outputs.empty()) return;
        auto* box = new QWidget;
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        const auto faint = [](const QWidget* w) { return Vx::of(w).textFaint; };
        const QFont mono = monoStyle(this, std::nullopt, 11).font;
        for (const FlowPuerto& port : inputs) {
            const std::string var = port.variable;
            // An input that nothing fills is drawn in amber, both arrow and name, to stand out
            // from the muted ones.
            const bool nobody = port.origen == FlowOrigen::nadie;
            const auto color = [nobody](const QWidget* w) {
                return nobody ? QColor::fromRgba(kFixedAmber) : Vx::of(w).textMuted;
            };
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("input:") + sectionsQs(var));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            h->addWidget(new GlyphLabel(VxIcons::arrow_down_circle(), 11, color, row));
            h->addSpacing(5);
            auto* name = new QLabel(sectionsQs(var), row);
            name->setFont(mono);
            QPalette pal = name->palette();
            pal.setColor(QPalette::WindowText, color(this));
            name->setPalette(pal);
            h->addWidget(name);
            h->addSpacing(6);
            QString source;
            switch (port.origen) {
            case FlowOrigen::paso: {
                // Several cables can bring the same variable from one step, so each source is
                // named once: cables from s1, s1 and s2 give two names joined by a comma. A source
                // missing from the graph or the flow shows as "?".
                std::vector<std::string> seen;
                for (const FlowCable& c : ports.puertos.cables) {
                    if (c.hasta != step_.id || c.variable != var) continue;
                    if (std::find(seen.begin(), seen.end(), c.desde) != seen.end()) continue;
                    seen.push_back(c.desde);
                    const FlowNode* node = ports.graph.porId(c.desde);
                    std::string stepName = "?";
                    if (node)
                        for (const FlowStep& s : flow_.steps)
                            if (s.id == c.desde) stepName = s.name;
                    if (!source.isEmpty()) source += QStringLiteral(", ");
                    source += sectionsQs(stepName);
                }
                break;
            }
            case FlowOrigen::entorno: source = t("from the environment or collection", "del ambiente o la colección"); break;
            case FlowOrigen::literal: source = t("fixed value set on the step", "valor fijado en el paso"); break;
            case FlowOrigen::nadie: source = t("nothing fills it", "no la llena nadie"); break;
            }
            auto* sourceLabel = new DsLabel(source, 10.5, 400, faint, row);
            sourceLabel->setObjectName(QStringLiteral("inputSource:") + sectionsQs(var));
            h->addWidget(sourceLabel, 1);
            const FlowInput* binding = inspectorBinding(step_, var);
            // The pin marks an explicit binding of whichever kind. An automatic input has none,
            // even when its source reads the same.
            if (binding) {
                auto* pin = new GlyphLabel(VxIcons::pin_fill(), 9, faint, row);
                pin->setObjectName(QStringLiteral("inputPin:") + sectionsQs(var));
                h->addWidget(pin);
                h->addSpacing(2);
            }
            DsIconButton::Options o{t("Where this input comes from", "De dónde sale esta entrada"), 11, 20};
            auto* menu = new DsIconButton(VxIcons::chevron_down(), DsAction(), o, row);
            menu->setObjectName(QStringLiteral("inputMenu:") + sectionsQs(var));
            // The variable is captured by value because the loop's port reference ends with this
            // build, while the button lives on.
            menu->setAction([this, b = QPointer<DsIconButton>(menu), var]() -> QCoro::Task<void> { return elegirOrigen(b, var); });
            h->addWidget(menu);
            lines->addWidget(row);
            // The origin label alone is not enough to show the field: the step must hold a literal
            // binding, whose ref is the text being edited.
            if (binding && binding->origen == FlowInputOrigen::literal) {
                auto* valueRow = new QWidget(box);
                auto* vh = new QHBoxLayout(valueRow);
                vh->setContentsMargins(16, 0, 0, 0);
                vh->addWidget(texto(QStringLiteral("inputValue:") + sectionsQs(var),
                                    [this, var] {
                                        // Looked up on each read, since an edit replaces the
                                        // binding and a stored pointer would dangle. If the
                                        // binding has gone, the field reads as empty.
                                        const FlowInput* b = inspectorBinding(step_, var);
                                        return b ? b->ref : std::string();
                                    },
                                    [this, var](const std::string& v) {
                                        // fijarInput drops every earlier binding of the variable
                                        // before appending this one, so typing does not pile up
                                        // duplicates.
                                        cambiar(fijarInput(step_, var, FlowInput{var, FlowInputOrigen::literal, v}));
                                    },
                                    t("value", "valor"), true));
                lines->addWidget(valueRow);
                lines->addSpacing(6);
            }
        }
        // Outputs are read-only here: they get no menu and no field, and a secret one is labelled
        // as a credential.
        for (const FlowPuerto& port : outputs) {
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("output:") + sectionsQs(port.variable));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(0);
            const auto muted = [](const QWidget* w) { return Vx::of(w).textMuted; };
            h->addWidget(new GlyphLabel(VxIcons::arrow_up_circle(), 11, muted, row));
            h->addSpacing(5);
            auto* name = new QLabel(sectionsQs(port.variable), row);
            name->setFont(mono);
            QPalette pal = name->palette();
            pal.setColor(QPalette::WindowText, Vx::of(this).textMuted);
            name->setPalette(pal);
            h->addWidget(name);
            h->addSpacing(6);
            h->addWidget(new DsLabel(port.secreto ? t("credential: not versioned", "credencial: no se versiona")
                                                  : t("saved by this step", "lo guarda este paso"),
                                     10.5, 400, faint, row),
                         1);
            lines->addWidget(row);
        }
        campo(into, t("Data", "Datos"), box);
    });
}

QCoro::Task<void> FlowInspector::elegirOrigen(QWidget* anchor, std::string variable) {
    const auto alive = alive_;
    const FlowGraph graph = layoutFlow(flow_);
    // A step is offered as a source only if it is in this list and its captures include the
    // variable, so the menu does not propose a value from a step that comes later or never
    // produces it.
    const std::vector<std::string> before = quienesCorrenAntes(graph, step_.id);
    std::vector<FlowMenuOption> options;
    FlowMenuOption automatic;
    automatic.value = "auto";
    automatic.label = t("Automatic (by name)", "Automático (por nombre)");
    automatic.detail = t("the latest capture wins; otherwise the environment", "la última captura gana; si no hay, el ambiente");
    options.push_back(automatic);
    for (const FlowStep& s : flow_.steps) {
        if (std::find(before.begin(), before.end(), s.id) == before.end()) continue;
        const std::vector<FlowCapture> made = produceDe(s);
        if (std::none_of(made.begin(), made.end(), [&](const FlowCapture& c) { return c.variable == variable; })) continue;
        FlowMenuOption o;
        o.value = "paso:" + s.id;
        o.label = t("From step \"", "Del paso \"") + sectionsQs(s.name) + QStringLiteral("\"");
        options.push_back(std::move(o));
    }
    FlowMenuOption env;
    env.value = "entorno";
    env.label = t("From the environment (ignores captures)", "Del entorno (ignora capturas)");
    options.push_back(env);
    FlowMenuOption literal;
    literal.value = "literal";
    literal.label = t("Fixed value…", "Valor fijo…");
    options.push_back(literal);
    const QString header = t("Where this input comes from", "De dónde sale esta entrada");
    const std::optional<std::string> chosen = co_await port_.menu(anchor, header, std::move(options), 300);
    if (!*alive || !chosen) co_return;
    // Left empty for "auto". fijarInput then only removes the variable's bindings, which is what
    // makes the input automatic again.
    std::optional<FlowInput> binding;
    if (*chosen == "entorno") {
        binding = FlowInput{variable, FlowInputOrigen::entorno, ""};
    } else if (*chosen == "literal") {
        // A fixed value chosen again keeps its text.
        const FlowInput* now = inspectorBinding(step_, variable);
        binding = FlowInput{variable, FlowInputOrigen::literal,
                            now && now->origen == FlowInputOrigen::literal ? now->ref : std::string()};
    } else if (chosen->rfind("paso:", 0) == 0) {
        // Five is the length of "paso:", so "paso:s1" binds to "s1".
        binding = FlowInput{variable, FlowInputOrigen::paso, chosen->substr(5)};
    }
    // Reads step_ after the wait, so edits made to the step while the menu was open are kept.
    cambiar(fijarInput(step_, variable, binding));
}

}  // namespace tolvex
