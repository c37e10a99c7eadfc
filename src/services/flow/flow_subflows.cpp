/*
 * Replaces subflow calls with copies of the called flow's steps and tells which calls cannot be
 * replaced. Flattening, counting and warning put every call through the same check, so their
 * answers agree. Flattening takes two passes: the first emits the steps and copies, turns the
 * child's exits into jumps and notes the first copy of each replaced call; the second points jumps
 * aimed at a replaced call to that copy. It has to wait for the first, because a step may jump to
 * a call further down the list.
 */
#include "services/flow/flow_subflows.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/text_util.h"

namespace tolvex {

std::string idAplanado(const std::string& callerId, const std::string& childId) { return callerId + "/" + childId; }

namespace {

// One call being replaced. The pointers borrow the calling step and the called flow, so both must
// outlive the copying; the two exits already have `siguiente` resolved.
struct SubflowCall {
    const FlowStep* caller = nullptr;
    const Flow* hijo = nullptr;
    FlowNext salidaOk;
    FlowNext salidaFallo;
};

// The caller's exit as seen from inside the copy: `siguiente` names the step after the call,
// or ends the run well when the call is the last step.
FlowNext subflowCallerExit(const FlowNext& exit, const Flow& flow, size_t position) {
    if (exit.action != FlowAction::siguiente) return exit;
    // The position counts in the calling flow: a copy that kept `siguiente` would fall into its
    // next sibling instead. The id may belong to another call, which the second pass of
    // aplanarSubflujos then redirects.
    if (position + 1 < flow.steps.size()) return FlowNext{FlowAction::ir, flow.steps[position + 1].id};
    return FlowNext{FlowAction::parar, std::nullopt};
}

// Example: in A, B, C where B calls a flow of x1 and x2 and its good exit is `siguiente`, a
// `siguiente` in x1 becomes a jump to "B/x2" and one in x2 a jump to C. A jump without a target,
// or to an id the child lacks, counts as a good end of the child.
FlowNext subflowChildExit(const FlowNext& exit, const SubflowCall& call, const std::set<std::string>& childIds,
                          size_t j) {
    const auto& steps = call.hijo->steps;
    switch (exit.action) {
        case FlowAction::siguiente:
            if (j + 1 < steps.size()) return FlowNext{FlowAction::ir, idAplanado(call.caller->id, steps[j + 1].id)};
            return call.salidaOk;
        case FlowAction::ir:
            if (exit.stepId && childIds.count(*exit.stepId))
                return FlowNext{FlowAction::ir, idAplanado(call.caller->id, *exit.stepId)};
            return call.salidaOk;
        case FlowAction::parar:
            return call.salidaOk;
        case FlowAction::fallar:
            return call.salidaFallo;
    }
    // Reached only by a value outside the enumerators, which counts as a failure.
    return call.salidaFallo;
}

FlowStep subflowCopy(const FlowStep& child, size_t j, const SubflowCall& call, const std::set<std::string>& childIds) {
    FlowStep copy;
    copy.id = idAplanado(call.caller->id, child.id);
    copy.name = call.caller->name + " \u25B8 " + child.name;
    copy.collectionId = child.collectionId;
    copy.requestId = child.requestId;
    copy.message = child.message;
    copy.captures = child.captures;
    copy.asserts = child.asserts;
    copy.retry = child.retry;
    copy.kind = child.kind;
    copy.condition = child.condition;
    copy.loop = child.loop;
    copy.wait = child.wait;
    copy.color = child.color;
    copy.onOk = subflowChildExit(child.onOk, call, childIds, j);
    copy.onFail = subflowChildExit(child.onFail, call, childIds, j);
    // A case whose target is not in the child is dropped, since its bare id could match a step of
    // the calling flow.
    for (const FlowCase& c : child.cases) {
        if (childIds.count(c.stepId)) copy.cases.push_back(FlowCase{c.value, idAplanado(call.caller->id, c.stepId)});
    }
    // An input fed by a step must name that step's copy, and is dropped when the child has no such
    // step; inputs of other origins pass unchanged.
    for (const FlowInput& in : child.inputs) {
        if (in.origen != FlowInputOrigen::paso) {
            copy.inputs.push_back(in);
        } else if (childIds.count(in.ref)) {
            FlowInput moved = in;
            moved.ref = idAplanado(call.caller->id, in.ref);
            copy.inputs.push_back(std::move(moved));
        }
    }
    return copy;
}

// Whether each called flow calls others in turn, looked at once per called flow.
using SubflowNesting = std::unordered_map<const Flow*, bool>;

// Why the call cannot be flattened, or none; `hijo` is the called flow, or none when missing.
std::optional<FlowSubError> subflowProblem(const Flow& flow, const FlowStep& step, const FlowLookup& buscar,
                                           SubflowNesting& nesting, const Flow*& hijo) {
    const std::string wanted = trimmed(step.subflow);
    hijo = wanted.empty() || !buscar ? nullptr : buscar(wanted);
    if (!hijo) return FlowSubError::noExiste;
    // Tested before nesting: a flow that calls itself also contains a call and would otherwise be
    // reported as anidado.
    if (hijo->id == flow.id) return FlowSubError::recursivo;
    // The called flow's steps are scanned on its first call only; later calls that give the same
    // pointer reuse the answer.
    auto [known, fresh] = nesting.try_emplace(hijo, false);
    if (fresh)
        known->second = std::any_of(hijo->steps.begin(), hijo->steps.end(), [](const FlowStep& s) { return s.esSubflujo(); });
    if (known->second) return FlowSubError::anidado;
    if (hijo->steps.empty()) return FlowSubError::vacio;
    return std::nullopt;
}

FlowSubAviso subflowWarning(FlowSubError problem, const FlowStep& step, const Flow* hijo) {
    return FlowSubAviso{problem, step.id, step.name, hijo ? std::optional<std::string>(hijo->name) : std::nullopt};
}

// Ids missing from the map are left alone, so a jump to a call that was not flattened still names
// that step.
void subflowRedirect(FlowNext& exit, const std::map<std::string, std::string>& reentry) {
    if (exit.action != FlowAction::ir || !exit.stepId) return;
    if (auto it = reentry.find(*exit.stepId); it != reentry.end()) exit.stepId = it->second;
}

}  // namespace

FlowAplanado aplanarSubflujos(const Flow& flow, const FlowLookup& buscar) {
    const bool anyCall = std::any_of(flow.steps.begin(), flow.steps.end(), [](const FlowStep& s) { return s.esSubflujo(); });
    if (!anyCall) return {flow, {}};

    FlowAplanado out;
    SubflowNesting nesting;
    std::vector<FlowStep> result;
    std::vector<bool> own;  // whether the result step is one of the calling flow's own
    std::map<std::string, std::string> reentry;
    for (size_t i = 0; i < flow.steps.size(); ++i) {
        const FlowStep& step = flow.steps[i];
        if (!step.esSubflujo()) {
            result.push_back(step);
            own.push_back(true);
            continue;
        }
        const Flow* hijo = nullptr;
        if (const std::optional<FlowSubError> problem = subflowProblem(flow, step, buscar, nesting, hijo)) {
            out.avisos.push_back(subflowWarning(*problem, step, hijo));
            result.push_back(step);
            own.push_back(true);
            continue;
        }
        SubflowCall call{&step, hijo, subflowCallerExit(step.onOk, flow, i), subflowCallerExit(step.onFail, flow, i)};
        std::set<std::string> childIds;
        for (const FlowStep& c : hijo->steps) childIds.insert(c.id);
        for (size_t j = 0; j < hijo->steps.size(); ++j) {
            result.push_back(subflowCopy(hijo->steps[j], j, call, childIds));
            own.push_back(false);
        }
        // The check above refuses an empty called flow, so there is a first step.
        reentry[step.id] = idAplanado(step.id, hijo->steps.front().id);
    }

    for (size_t k = 0; k < result.size(); ++k) {
        FlowStep& step = result[k];
        // Copies are redirected too, since their exits may carry the caller's jump to another
        // call.
        subflowRedirect(step.onOk, reentry);
        subflowRedirect(step.onFail, reentry);
        // The cases of a copy already name copies of its siblings; only the calling flow's own
        // cases may need redirecting.
        if (!own[k]) continue;
        for (FlowCase& c : step.cases) {
            if (auto it = reentry.find(c.stepId); it != reentry.end()) c.stepId = it->second;
        }
    }

    out.flujo.id = flow.id;
    out.flujo.name = flow.name;
    out.flujo.description = flow.description;
    out.flujo.steps = std::move(result);
    return out;
}

std::size_t pasosAplanados(const Flow& flow, const FlowLookup& buscar) {
    std::size_t count = 0;
    SubflowNesting nesting;
    for (const FlowStep& step : flow.steps) {
        const Flow* hijo = nullptr;
        // Three steps, one of them calling a four-step flow, give 2 + 4 = 6; a refused call stays
        // and counts as one.
        if (step.esSubflujo() && !subflowProblem(flow, step, buscar, nesting, hijo)) count += hijo->steps.size();
        else ++count;
    }
    return count;
}

std::vector<FlowSubAviso> avisosDeSubflujos(const Flow& flow, const FlowLookup& buscar) {
    std::vector<FlowSubAviso> out;
    SubflowNesting nesting;
    for (const FlowStep& step : flow.steps) {
        if (!step.esSubflujo()) continue;
        const Flow* hijo = nullptr;
        if (const std::optional<FlowSubError> problem = subflowProblem(flow, step, buscar, nesting, hijo))
            out.push_back(subflowWarning(*problem, step, hijo));
    }
    return out;
}

std::string flowSubAvisoTexto(const FlowSubAviso& aviso) {
    // Empty for noExiste, whose reason does not use it.
    const std::string nombre = "\"" + aviso.subflujo.value_or("") + "\"";
    std::string reason;
    switch (aviso.tipo) {
        case FlowSubError::noExiste: reason = "ese flujo ya no existe"; break;
        case FlowSubError::recursivo: reason = "el flujo se llama a sí mismo"; break;
        case FlowSubError::anidado: reason = nombre + " llama a su vez a otro subflujo (solo se permite un nivel)"; break;
        case FlowSubError::vacio: reason = nombre + " no tiene pasos"; break;
    }
    return "El paso \"" + aviso.pasoNombre + "\" llama a un subflujo que no se puede ejecutar: " + reason;
}

}  // namespace tolvex
