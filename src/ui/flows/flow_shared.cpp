/*
 * Supplies the texts, badges, colours and request lookups that views of flows have in common. The
 * functions read the workspace through AppState and make no changes to it. One painting routine
 * both draws a badge and reports its width, and the badge widget uses it for its size as well as
 * its picture. One table feeds the palette names, the colour lookup and the colour menu. The
 * request picker flattens the collections into options, shows them in a menu and matches the
 * chosen key back to a pair of ids.
 */
#include "ui/flows/flow_shared.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include "l10n/l10n.h"
#include "services/assertions.h"
#include "services/flow/flow_ports.h"
#include "state/app_state.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

std::string textoSalida(const L10n& l, const Flow& flow, const FlowNext& next) {
    switch (next.action) {
    case FlowAction::siguiente: return l.pick("Continue to the next", "Seguir con el siguiente");
    case FlowAction::ir: {
        // The question mark remains when the jump has no target or its target is no longer a step
        // of this flow, giving "Go to: ?".
        std::string name = "?";
        for (const auto& s : flow.steps)
            if (next.stepId && s.id == *next.stepId) {
                name = s.name;
                break;
            }
        return std::string(l.pick("Go to: ", "Ir a: ")) + name;
    }
    case FlowAction::parar: return l.pick("End here (flow succeeded)", "Terminar aquí (el flujo va bien)");
    case FlowAction::fallar: return l.pick("Stop the flow (fail)", "Parar el flujo (falla)");
    }
    return {};
}

// The first label is optional because a switch step has no single success exit; its one fixed
// label is for the case where nothing matches.
std::pair<std::optional<std::string>, std::string> etiquetasSalidas(const FlowStep& step, const L10n& l) {
    switch (step.kind) {
    case FlowStepKind::seleccion: return {std::nullopt, l.pick("If none match", "Si no encaja ninguno")};
    case FlowStepKind::bucle: return {std::string(l.pick("each round", "cada vuelta")), l.pick("when done", "al acabar")};
    case FlowStepKind::espera: return {std::string(l.pick("When done", "Al terminar")), l.pick("On failure", "Si falla")};
    default: return {std::string(l.pick("If it goes well", "Si va bien")), l.pick("On failure", "Si falla")};
    }
}

// Returns a changed copy and leaves the given step alone. The tests ask whether a change is
// present, not what it holds, so an x of 0 or an empty name is applied, while an absent change
// keeps the old value.
FlowStep pasoCon(const FlowStep& step, const PasoCambios& c) {
    FlowStep out = step;
    if (c.captures) out.captures = *c.captures;
    if (c.cases) out.cases = *c.cases;
    if (c.color) out.color = *c.color;
    if (c.condition) out.condition = *c.condition;
    if (c.inputs) out.inputs = *c.inputs;
    if (c.loop) out.loop = *c.loop;
    if (c.message) out.message = *c.message;
    if (c.name) out.name = *c.name;
    if (c.onFail) out.onFail = *c.onFail;
    if (c.onOk) out.onOk = *c.onOk;
    if (c.retry) out.retry = *c.retry;
    if (c.subflowId) out.subflow = *c.subflowId;
    if (c.waitMs) out.wait = *c.waitMs;
    if (c.x) out.x = *c.x;
    if (c.y) out.y = *c.y;
    return out;
}

// Gives "?" when the item is not found, holds no request or has an empty method, so callers can
// paint the result without checking it.
std::string metodoDePaso(AppState& state, const FlowStep& step) {
    const Item* item = state.findItem(step.collectionId, step.requestId);
    if (!item || !item->request || item->request->method.empty()) return "?";
    return item->request->method;
}

std::vector<std::string> varsDeRequest(AppState& state, const FlowStep& step) {
    const Item* item = state.findItem(step.collectionId, step.requestId);
    // A null pointer stands for a missing request; otherwise the pointer leads into the state's
    // own item and is used for this call.
    return varsDeRequestData(item && item->request ? &*item->request : nullptr);
}

// The returned function keeps raw pointers to the state and the fallback collection, so both must
// outlive it.
FlowDisponible flowVariableDefined(AppState& state, const Collection* fallback) {
    AppState* st = &state;
    return [st, fallback](const FlowStep& s, const std::string& name) {
        // The step's collection counts if its request is still found there; otherwise the fallback
        // is used, and without one the name is reported as undefined.
        const Collection* c = st->findItem(s.collectionId, s.requestId) ? st->findCollection(s.collectionId) : nullptr;
        if (!c) c = fallback;
        if (!c) return false;
        // The scope is made at each call, so variables edited after the function was created are
        // taken into account.
        return st->scopeForCollection(*c).lookup(name).has_value();
    };
}

// Meant for steps that send no request: pintarInsignia() handles the others before coming here.
// The default would label any remaining kind as an end step.
InsigniaLabel insigniaLabel(const FlowStep& step, const QColor& primary, const QColor& textFaint, const L10n& l) {
    const QColor amber = QColor::fromRgba(kFixedAmber);
    const auto text = [&l](const char* en, const char* es) { return QString::fromUtf8(l.pick(en, es)); };
    switch (step.kind) {
    case FlowStepKind::condicion: return {text("IF", "SI"), amber};
    case FlowStepKind::seleccion: return {text("SWITCH", "SEGÚN"), amber};
    case FlowStepKind::subflujo: return {QStringLiteral("SUB"), primary};
    case FlowStepKind::bucle: return {text("LOOP", "BUCLE"), amber};
    case FlowStepKind::espera: return {text("WAIT", "ESPERA"), amber};
    case FlowStepKind::calculo: return {QStringLiteral("CALC"), amber};
    default: return {text("END", "FIN"), textFaint};
    }
}

// Returns the width of the badge so that the caller can place what follows it. A sending step gets
// its method badge, any other a tinted pill at the left of the box, centred in height.
double pintarInsignia(QPainter& p, const QRectF& box, AppState& state, const FlowStep& step, double size,
                      const QWidget* context) {
    if (step.envia()) {
        const QString method = QString::fromStdString(metodoDePaso(state, step));
        MethodBadge::paint(p, box, method, size, context);
        QFont f = uiFont(size, 700);
        // The method badge paints itself, so its width is measured here from the upper case text.
        return QFontMetricsF(f).horizontalAdvance(method.toUpper());
    }
    const InsigniaLabel label = insigniaLabel(step, accentOf(context), Vx::of(context).textFaint, *L10nScope::of(context));
    const QFont font = uiFont(size - 1, 700);
    const QFontMetricsF fm(font);
    // The extra 10 leaves 5 on each side of the centred text: a label 30 wide makes a pill of 40.
    // In a box 20 high, a pill 14 high starts 3 below the top.
    const double w = fm.horizontalAdvance(label.text) + 10;
    const double h = fm.height() + 2;
    const QRectF pill(box.left(), box.center().y() - h / 2, w, h);
    // Saving the painter keeps the font, pen, brush and render hint set below from reaching the
    // caller's later drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = label.color;
    fill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(pill, 4, 4);
    p.setFont(font);
    p.setPen(label.color);
    p.drawText(pill, Qt::AlignCenter, label.text);
    p.restore();
    return w;
}

namespace {

class FlowBadgeView : public QWidget {
public:
    FlowBadgeView(AppState& state, FlowStep step, double size, QWidget* parent)
        : QWidget(parent), state_(state), step_(std::move(step)), size_(size) {
        // Clicks pass through to the widget beneath, so a badge does not block the row or card it
        // sits on.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override {
        // The width is known after painting, so the badge is painted once into a one pixel image
        // that is thrown away. The 200 by 20 box sets its place, not its width; a result of 40.2
        // becomes 41 + 1 = 42.
        QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&scratch);
        const double w = pintarInsignia(p, QRectF(0, 0, 200, 20), state_, step_, size_, this);
        return {static_cast<int>(std::ceil(w)) + 1, static_cast<int>(std::ceil(QFontMetricsF(uiFont(size_)).height())) + 3};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        pintarInsignia(p, QRectF(rect()), state_, step_, size_, this);
    }

private:
    AppState& state_;
    // The step is a copy, so a badge for an edited step needs a new widget; the state is a
    // reference and must outlive this one.
    FlowStep step_;
    double size_;
};

// A colour known by name, with one shade for light themes and one for dark, both as 0xAARRGGBB.
// Steps refer to the name, so renaming an entry leaves steps that use the old name without a
// colour.
struct PaletteEntry {
    const char* name;
    QRgb light;
    QRgb dark;
};

const PaletteEntry kFlowPalette[] = {
    {"rojo", 0xFFD32F2F, 0xFFE57373},  {"naranja", 0xFFF57C00, 0xFFFFB74D}, {"ambar", 0xFFFFA000, 0xFFFFD54F},
    {"verde", 0xFF388E3C, 0xFF81C784}, {"cian", 0xFF0097A7, 0xFF4DD0E1},    {"azul", 0xFF1976D2, 0xFF64B5F6},
    {"morado", 0xFF7B1FA2, 0xFFBA68C8}, {"rosa", 0xFFC2185B, 0xFFF06292},
};

// Walks folders depth first and adds an option for each item that is not a folder. A request in
// "Admin" inside "Users" of collection "API" gets the detail "API · Users / Admin"; an empty
// folder adds nothing.
void collectRequests(const Collection& c, const std::vector<Item>& items, const QString& path,
                     std::vector<RequestOpcion>& out) {
    for (const Item& item : items) {
        if (item.isFolder()) {
            const QString name = QString::fromStdString(item.name);
            collectRequests(c, item.items, path.isEmpty() ? name : path + QStringLiteral(" / ") + name, out);
            continue;
        }
        QString detail = QString::fromStdString(c.name);
        if (!path.isEmpty()) detail += QStringLiteral(" · ") + path;
        // A missing request or empty method is listed as GET here, unlike the "?" that
        // metodoDePaso() gives.
        const QString method =
            QString::fromStdString(item.request && !item.request->method.empty() ? item.request->method : "GET");
        out.push_back({claveRequest(c.id, item.id), c.id, item.id, QString::fromStdString(item.name), detail, method});
    }
}

}  // namespace

QWidget* insigniaPaso(QWidget* context, AppState& state, const FlowStep& step, double size) {
    // The context becomes the Qt parent and so owns the badge.
    return new FlowBadgeView(state, step, size, context);
}

const std::vector<std::string>& paletaNombres() {
    // Built on the first call and kept for the whole program, so the returned reference stays
    // valid. The names follow the table's order, which is also the order of the swatches in the
    // menu.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& e : kFlowPalette) out.emplace_back(e.name);
        return out;
    }();
    return names;
}

std::optional<QColor> colorDePaleta(const std::string& name, bool dark) {
    for (const auto& e : kFlowPalette)
        if (name == e.name) return QColor::fromRgba(dark ? e.dark : e.light);
    // An unknown name is no error; the caller gets no colour and decides what to draw.
    return std::nullopt;
}

std::optional<QColor> colorDePaso(const QWidget* context, const std::string& name) {
    return colorDePaleta(name, isDarkOf(context));
}

DsMenuItem menuItemColores(const QWidget* context, const std::string& current) {
    DsMenuItem item;
    // The item itself cannot be chosen; the choices are the swatches it carries.
    item.enabled = false;
    for (const auto& name : paletaNombres())
        item.swatches.push_back({*colorDePaso(context, name), QVariant(QString::fromStdString("color:" + name)),
                                 name == current, false});
    // The last swatch has an invalid colour and the bare prefix as its value, which stands for
    // having no palette colour.
    item.swatches.push_back({QColor(), QVariant(QStringLiteral("color:")), false, true});
    return item;
}

std::string nombreDeSubflujo(AppState& state, const FlowStep& step, const L10n& l) {
    for (const Flow& f : state.flows())
        if (f.id == step.subflow) return f.name;
    return l.pick("that flow no longer exists", "ese flujo ya no existe");
}

// An expression wins over a rule. A rule reads like "status equals 200", with the value left off
// for operators that need none, and a switch step shows just the target.
std::string textoCondicion(const FlowStep& step, const L10n& l) {
    if (!step.condition || step.condition->vacia()) return l.pick("no condition", "sin condición");
    if (step.condition->expr) return *step.condition->expr;
    // Relies on a condition that is not empty having a rule whenever it has no expression.
    const AssertRule& rule = *step.condition->rule;
    if (step.kind == FlowStepKind::seleccion) return rule.target;
    std::string out = rule.target + " " + assertOpWords(rule.op, l.isEs());
    if (assertOpNeedsValue(rule.op)) out += " " + rule.value;
    return out;
}

std::vector<FlowAviso> revisarConTextos(const Flow& flow, AppState& state, const L10n& l10n) {
    // The checker reaches the workspace through these two functions. They capture the state by
    // reference and the pointer returned leads into its flow list, so they are meant for the
    // duration of this call.
    const FlowLookup buscar = [&state](const std::string& id) -> const Flow* {
        for (const Flow& f : state.flows())
            if (f.id == id) return &f;
        return nullptr;
    };
    const FlowExisteRequest existe = [&state](const FlowStep& s) {
        return state.findItem(s.collectionId, s.requestId) != nullptr;
    };
    return revisarFlujo(flow, buscar, existe, flowCheckTexts(l10n));
}

// Joins the two ids as in "c1|r9". The key is not split again: elegirRequest() finds the ids by
// comparing keys.
std::string claveRequest(const std::string& collectionId, const std::string& itemId) {
    return collectionId + "|" + itemId;
}

std::vector<RequestOpcion> opcionesDeRequest(AppState& state) {
    std::vector<RequestOpcion> out;
    for (const Collection& c : state.collections()) collectRequests(c, c.items, {}, out);
    return out;
}

QCoro::Task<std::optional<RequestElegida>> elegirRequest(QWidget* context, AppState& state) {
    // The list lives in the coroutine across the wait, so the answer is matched against the
    // options that were shown even if the workspace changes meanwhile. After the wait neither the
    // context nor the state is touched.
    const std::vector<RequestOpcion> found = opcionesDeRequest(state);
    if (found.empty() || !context) co_return std::nullopt;
    std::vector<MenuOption<QString>> options;
    for (const auto& o : found) {
        const QString method = o.method;
        // The badge factory holds its own copy of the method, because the menu may call it after
        // this loop has ended.
        options.push_back({QString::fromStdString(o.key), o.label, o.detail, [method] { return new MethodBadge(method, 10); }, false});
    }
    const auto chosen = co_await showSearchableMenu<QString>(context, std::move(options), QString(),
                                                             tr2(context, "Pick a request", "Elegir request"), 380);
    if (!chosen) co_return std::nullopt;
    for (const auto& o : found)
        if (QString::fromStdString(o.key) == *chosen) co_return RequestElegida{o.collectionId, o.itemId};
    co_return std::nullopt;
}

}  // namespace tolvex
