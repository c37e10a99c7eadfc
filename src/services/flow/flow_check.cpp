/*
 * Walks the steps of a flow once, adding a finding for each rule a step breaks, then appends
 * subflow errors and unreachable-step warnings and puts errors ahead of warnings. The lookups are
 * prepared before the walk: an id index, the graph with its ancestry and reach, and the
 * loop-return answers. The id index and the loop answers share one convention, that the last step
 * with a repeated id stands for it. Messages are made only when a finding needs one, through
 * makers that flowCheckTexts binds to one language.
 */
#include "services/flow/flow_check.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/text_util.h"
#include "l10n/l10n.h"
#include "services/flow/flow_layout.h"
#include "services/flow/flow_ports.h"

namespace tolvex {

FlowTextos flowCheckTexts(const L10n& l) {
    using S = const std::string&;
    FlowTextos t;
    t.saltoRoto = [&l](S n) { return l.flujosRevisarSaltoRoto(n); };
    t.sinCondicion = [&l](S n) { return l.flujosRevisarSinCondicion(n); };
    t.sinCasos = [&l](S n) { return l.flujosRevisarSinCasos(n); };
    t.casoRoto = [&l](S n, S v) { return l.flujosRevisarCasoRoto(n, v); };
    t.bucleSinNada = [&l](S n) { return l.flujosRevisarBucleSinNada(n); };
    t.bucleSinVariable = [&l](S n) { return l.flujosRevisarBucleSinVariable(n); };
    t.bucleSinRetorno = [&l](S n) { return l.flujosRevisarBucleSinRetorno(n); };
    t.calcSinExpresion = [&l](S n) { return l.flujosRevisarCalcSinExpresion(n); };
    t.calcSinDestino = [&l](S n) { return l.flujosRevisarCalcSinDestino(n); };
    t.esperaRara = [&l](S n, S w) { return l.flujosRevisarEsperaRara(n, w); };
    t.esperaSinCuanto = [&l](S n) { return l.flujosRevisarEsperaSinCuanto(n); };
    t.sinRequest = [&l](S n) { return l.flujosRevisarSinRequest(n); };
    t.inputRoto = [&l](S n, S v) { return l.flujosRevisarInputRoto(n, v); };
    t.inputNoCaptura = [&l](S n, S v, S src) { return l.flujosRevisarInputNoCaptura(n, v, src); };
    t.inputInalcanzable = [&l](S n, S v, S src) { return l.flujosRevisarInputInalcanzable(n, v, src); };
    t.subflujoRoto = [&l](S n) { return l.flujosRevisarSubflujoRoto(n); };
    t.subflujoRecursivo = [&l](S n) { return l.flujosRevisarSubflujoRecursivo(n); };
    t.subflujoAnidado = [&l](S n) { return l.flujosRevisarSubflujoAnidado(n); };
    t.subflujoVacio = [&l](S n) { return l.flujosRevisarSubflujoVacio(n); };
    t.inalcanzable = [&l](S n) { return l.flujosRevisarInalcanzable(n); };
    return t;
}

namespace {

using CheckIndex = std::unordered_map<std::string, const FlowStep*>;

// A rule counts as soon as it is present, whatever it holds, while an expression counts only if it
// is not blank. A condition with no rule and an expression of two spaces is therefore as missing
// as no condition at all.
bool checkConditionMissing(const FlowStep& s) {
    return !s.condition || (!s.condition->rule && (!s.condition->expr || isBlank(*s.condition->expr)));
}

// Whether the body of each loop leads back to its loop step, for all loops at once. Exits are
// followed by id (a repeated id stands for its last step): `ir` to its target, `siguiente` to
// the step after, and every case of every step; jumps to missing ids lead nowhere. The body of a
// loop comes back exactly when the step its `onOk` leads to lies on one cycle with the loop step
// (that exit joins them), so one pass over the components answers every loop.
class CheckLoopReturns {
public:
    CheckLoopReturns(const Flow& flow, const CheckIndex& porId) : flow_(flow), porId_(porId) {
        // Later steps overwrite earlier ones: ids a, b, a give a = 2 and b = 1, and position 0
        // gets no outgoing edges. The porId index must be built the same way, since walkBack reads
        // steps through it while destination counts from position_.
        for (size_t i = 0; i < flow.steps.size(); ++i) position_[flow.steps[i].id] = i;
        // One node per id, at the position of its last step.
        std::vector<std::vector<int>> successors(flow.steps.size());
        for (const auto& [id, at] : position_) {
            const FlowStep& t = flow.steps[at];
            // A target that is absent or not in the flow adds no edge, so each successor is a
            // valid index into flow.steps.
            auto follow = [&, from = static_cast<int>(at)](const std::optional<std::string>& target) {
                if (!target) return;
                if (auto it = position_.find(*target); it != position_.end())
                    successors[from].push_back(static_cast<int>(it->second));
            };
            follow(destination(t, t.onOk));
            follow(destination(t, t.onFail));
            for (const FlowCase& c : t.cases) follow(c.stepId);
        }
        component_ = flowComponents(successors);
    }

    // loopStep must be the element inside flow.steps and not a copy, because its address decides
    // whether the component answer applies. A loop whose success exit leads to itself returns at
    // once; one with no destination, or with a jump to a missing id, does not return.
    bool comesBack(const FlowStep& loopStep) const {
        const std::optional<std::string> first = destination(loopStep, loopStep.onOk);
        if (!first) return false;
        if (*first == loopStep.id) return true;
        const auto to = position_.find(*first);
        if (to == position_.end()) return false;
        // Take a loop step at 0 whose next step, at 1, jumps back to it: the edges 0 to 1 and 1 to
        // 0 put both in one component, so the loop returns. If the step at 1 leads nowhere, the
        // components differ and it does not.
        const size_t self = position_.at(loopStep.id);
        // The loop step is the one its id stands for: its own exit joins the two.
        if (&flow_.steps[self] == &loopStep) return component_[to->second] == component_[self];
        return walkBack(loopStep, *first);
    }

private:
    // Gives the id an exit leads to, without checking that a jump's target exists; callers look it
    // up. The next step is counted from the last position of the id: with ids a, b, a, siguiente
    // on the first a looks at 2 + 1 = 3, past the end, and gives nothing.
    std::optional<std::string> destination(const FlowStep& t, const FlowNext& exit) const {
        switch (exit.action) {
            case FlowAction::ir: return exit.stepId;
            case FlowAction::siguiente: {
                auto it = position_.find(t.id);
                if (it == position_.end() || it->second + 1 >= flow_.steps.size()) return std::nullopt;
                return flow_.steps[it->second + 1].id;
            }
            default: return std::nullopt;
        }
    }

    // An earlier step with a repeated id: its own exits are not the id's, so the walk is done.
    bool walkBack(const FlowStep& loopStep, const std::string& first) const {
        // A depth-first walk over ids. Skipping visited ids is what ends it when the body holds a
        // cycle that does not pass through the loop step.
        std::vector<std::string> stack{first};
        std::unordered_set<std::string> visited;
        while (!stack.empty()) {
            std::string id = std::move(stack.back());
            stack.pop_back();
            if (id == loopStep.id) return true;
            if (!visited.insert(id).second) continue;
            auto it = porId_.find(id);
            if (it == porId_.end()) continue;
            const FlowStep& t = *it->second;
            if (auto d = destination(t, t.onOk)) stack.push_back(*d);
            if (auto d = destination(t, t.onFail)) stack.push_back(*d);
            for (const FlowCase& c : t.cases) stack.push_back(c.stepId);
        }
        return false;
    }

    // Both are references, so the flow and the index must outlive this object. The steps must not
    // change meanwhile either, because positions and components are computed once, in the
    // constructor.
    const Flow& flow_;
    const CheckIndex& porId_;
    std::unordered_map<std::string, size_t> position_;
    // Indexed by step position, like flow.steps; equal values mean that the two steps lie on a
    // common cycle.
    std::vector<int> component_;
};

}  // namespace

// A step can give several findings, as one failed rule does not stop the others. Each maker that a
// finding calls must be set, since calling an empty std::function throws.
std::vector<FlowAviso> revisarFlujo(const Flow& flow, const FlowLookup& buscar, const FlowExisteRequest& existeRequest,
                                    const FlowTextos& textos) {
    std::vector<FlowAviso> out;
    if (flow.steps.empty()) return out;
    CheckIndex porId;
    for (const FlowStep& s : flow.steps) porId[s.id] = &s;
    const FlowGraph graph = layoutFlow(flow);
    const FlowAncestry ancestry(graph);
    // The steps that inputs take values from, and which steps each of them runs before.
    std::vector<int> inputSources;
    // Gathered up front so that one reachFrom call serves the inputs of the whole flow. References
    // to missing steps are in the list too; the input check below reports those before it would
    // ask reach about them.
    for (const FlowStep& s : flow.steps)
        for (const FlowInput& in : s.inputs)
            if (in.origen == FlowInputOrigen::paso) inputSources.push_back(ancestry.indexOf(in.ref));
    const FlowReach reach = ancestry.reachFrom(inputSources);
    const CheckLoopReturns loops(flow, porId);

    for (const FlowStep& s : flow.steps) {
        const std::string& n = s.name;
        auto error = [&](std::string message) { out.push_back({FlowGravedad::error, std::move(message), s.id}); };
        auto warning = [&](std::string message) { out.push_back({FlowGravedad::aviso, std::move(message), s.id}); };

        // The exits are judged separately, so a step with both jumps broken gets the same message
        // twice. A jump without a step id is as broken as one to an id the flow lacks.
        for (const FlowNext* exit : {&s.onOk, &s.onFail})
            if (exit->action == FlowAction::ir && (!exit->stepId || !porId.count(*exit->stepId))) error(textos.saltoRoto(n));

        if ((s.kind == FlowStepKind::condicion || s.kind == FlowStepKind::seleccion) && checkConditionMissing(s))
            error(textos.sinCondicion(n));

        if (s.kind == FlowStepKind::seleccion) {
            if (s.cases.empty()) error(textos.sinCasos(n));
            for (const FlowCase& c : s.cases)
                if (!porId.count(c.stepId)) error(textos.casoRoto(n, c.value));
        }

        // The variable is looked at only once there is something to repeat over, so an empty loop
        // gives one error and not a warning about its variable as well. The return check runs in
        // either case.
        if (s.kind == FlowStepKind::bucle) {
            if (!s.loop || (isBlank(s.loop->sobre) && isBlank(s.loop->veces)))
                error(textos.bucleSinNada(n));
            else if (isBlank(s.loop->variable))
                warning(textos.bucleSinVariable(n));
            if (!loops.comesBack(s)) warning(textos.bucleSinRetorno(n));
        }

        // One step can get both errors: it needs something to evaluate and at least one capture
        // with a non-blank variable.
        if (s.kind == FlowStepKind::calculo) {
            if (checkConditionMissing(s)) error(textos.calcSinExpresion(n));
            if (std::none_of(s.captures.begin(), s.captures.end(),
                             [](const FlowCapture& c) { return !isBlank(c.variable); }))
                error(textos.calcSinDestino(n));
        }

        if (s.kind == FlowStepKind::espera) {
            // Text holding {{ is not judged, as it is not a plain number yet. Otherwise the value
            // must lie from 0 to 600000, both included: 600000 passes, while 600001 and text that
            // does not parse are reported.
            const std::string w = trimmed(s.wait);
            if (w.empty()) {
                error(textos.esperaSinCuanto(n));
            } else if (w.find("{{") == std::string::npos) {
                // The same reader as the engine, so the check and a run never disagree.
                const std::optional<std::int64_t> ms = parseInteger(w);
                if (!ms || *ms < 0 || *ms > 600000) error(textos.esperaRara(n, w));
            }
        }

        // An empty existeRequest skips this check instead of failing it.
        if (s.envia() && existeRequest && !existeRequest(s)) error(textos.sinRequest(n));

        // A step input gets at most one error, from the most basic cause on: the source is
        // missing, it does not produce the variable, or it does not run before this step. The
        // first continue also keeps r from being dereferenced when the lookup found nothing.
        for (const FlowInput& in : s.inputs) {
            if (in.origen != FlowInputOrigen::paso) continue;
            auto r = porId.find(in.ref);
            if (r == porId.end()) {
                error(textos.inputRoto(n, in.variable));
                continue;
            }
            const std::vector<FlowCapture> produced = produceDe(*r->second);
            if (std::none_of(produced.begin(), produced.end(),
                             [&](const FlowCapture& c) { return c.variable == in.variable; })) {
                error(textos.inputNoCaptura(n, in.variable, r->second->name));
                continue;
            }
            if (!reach.before(ancestry.indexOf(in.ref), ancestry.indexOf(s.id)))
                error(textos.inputInalcanzable(n, in.variable, r->second->name));
        }
    }

    // Each subflow finding is an error, whatever its type, and carries the id of the calling step
    // like the findings above.
    for (const FlowSubAviso& w : avisosDeSubflujos(flow, buscar)) {
        std::string message;
        switch (w.tipo) {
            case FlowSubError::noExiste: message = textos.subflujoRoto(w.pasoNombre); break;
            case FlowSubError::recursivo: message = textos.subflujoRecursivo(w.pasoNombre); break;
            case FlowSubError::anidado: message = textos.subflujoAnidado(w.pasoNombre); break;
            case FlowSubError::vacio: message = textos.subflujoVacio(w.pasoNombre); break;
        }
        out.push_back({FlowGravedad::error, std::move(message), w.pasoId});
    }

    // Being unreachable is only a warning and hides nothing: the step has been through the checks
    // above like the others.
    for (const FlowNode& node : graph.nodos)
        if (node.inalcanzable) out.push_back({FlowGravedad::aviso, textos.inalcanzable(node.paso.name), node.paso.id});

    // True only for an error against a warning. Equal gravities count as equivalent, so the stable
    // sort keeps their order: warning A, error B, warning C, error D come out as B, D, A, C.
    std::stable_sort(out.begin(), out.end(), [](const FlowAviso& a, const FlowAviso& b) {
        return a.gravedad == FlowGravedad::error && b.gravedad == FlowGravedad::aviso;
    });
    return out;
}

}  // namespace tolvex
