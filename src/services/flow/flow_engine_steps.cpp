// The steps that wait, compute, loop and decide.
#include <QRegularExpression>
#include <QString>

#include <exception>
#include <utility>

#include "core/json.h"
#include "core/text_util.h"
#include "services/assertions.h"
#include "services/flow/flow_runner.h"
#include "services/variables.h"

namespace tolvex::flow_detail {

namespace {

// Spanish in both interface languages, as every text of the engine.
std::string flowTextWaitBlank(const FlowStep& s) { return "el paso " + inQuotes(s.name) + " no dice cuánto esperar"; }
// Used for negative values too. The text is the wait after its references were replaced, so the
// message shows what the variable held.
std::string flowTextWaitNotNumber(const FlowStep& s, const std::string& text) {
    return "la espera de " + inQuotes(s.name) + " es " + inQuotes(text) + ", que no es un número de milisegundos";
}
// The limit is spelled out in the message, so it must change together with FlowEngine::kMaxWaitMs.
std::string flowTextWaitAboveCap(const FlowStep& s, const std::string& text) {
    return "la espera de " + inQuotes(s.name) + " es de " + text +
           " ms, más del tope de 600000 (¿la variable trae un timestamp en vez de una duración?)";
}
std::string flowTextCalcWithoutCondition(const FlowStep& s) {
    return "el paso " + inQuotes(s.name) + " no dice qué calcular";
}
std::string flowTextCalcBeforeResponse(const FlowStep& s) {
    return "el cálculo de " + inQuotes(s.name) +
           " mira la respuesta, y todavía no hay ninguna (ponlo después de una petición)";
}
std::string flowTextCalcTargetNotFound(const FlowStep& s, const std::string& target) {
    return "el cálculo de " + inQuotes(s.name) + " no encontró " + inQuotes(target) + " en la respuesta";
}
std::string flowTextCalcExpression(const FlowStep& s) {
    return "no se pudo evaluar el cálculo de " + inQuotes(s.name);
}
std::string flowTextCalcNoCapture(const FlowStep& s) {
    return "el paso " + inQuotes(s.name) + " no guarda el valor en ninguna variable";
}
std::string flowTextLoopNothing(const FlowStep& s) { return "el bucle " + inQuotes(s.name) + " no dice qué repetir"; }
std::string flowTextLoopList(const FlowStep& s, const std::string& sobre) {
    return "el bucle " + inQuotes(s.name) + " no encontró una lista en " + inQuotes(sobre);
}
std::string flowTextLoopCount(const FlowStep& s, const std::string& text) {
    return "el bucle " + inQuotes(s.name) + " repite " + inQuotes(text) + " veces, que no es un número";
}
std::string flowTextDecisionWithoutCondition(const FlowStep& s) {
    return "el paso " + inQuotes(s.name) + " no tiene condición";
}
std::string flowTextDecisionBeforeResponse(const FlowStep& s) {
    return "la condición de " + inQuotes(s.name) +
           " mira la respuesta, y todavía no hay ninguna (ponla después de una petición)";
}
std::string flowTextDecisionExpression(const FlowStep& s) {
    return "no se pudo evaluar la condición de " + inQuotes(s.name);
}

// A non-blank expression takes precedence over the rule wherever a condition is read.
bool flowHasExpr(const FlowCondition& condition) { return condition.expr && !isBlank(*condition.expr); }

// Once this is false and there is no expression, callers dereference condition->rule unchecked, so
// vacia() has to be true for a condition that has neither.
bool flowConditionEmpty(const std::optional<FlowCondition>& condition) { return !condition || condition->vacia(); }

// When both fields are filled, sobre is used and veces is ignored.
bool flowLoopEmpty(const std::optional<FlowLoop>& loop) {
    return !loop || (isBlank(loop->sobre) && isBlank(loop->veces));
}

// The question a decision asked.
std::string flowPregunta(const FlowStep& step) {
    if (flowConditionEmpty(step.condition)) return "(sin condición)";
    const FlowCondition& condition = *step.condition;
    if (flowHasExpr(condition)) return *condition.expr;
    const AssertRule& rule = *condition.rule;
    // A selection compares the target with its cases, so the rule's operator and value play no
    // part in the question.
    if (step.kind == FlowStepKind::seleccion) return rule.target;
    // Trimming removes the trailing space left when the rule has no value.
    return trimmed(rule.target + " " + rule.op + " " + rule.value);
}

// Shows the fields as written, references included: veces "{{n}}" reads "{{n}} vueltas".
std::string flowLoopQuestion(const std::optional<FlowLoop>& loop) {
    if (flowLoopEmpty(loop)) return "(sin nada que repetir)";
    if (!isBlank(loop->sobre)) return "cada uno de " + loop->sobre;
    return loop->veces + " vueltas";
}

}  // namespace

// Waits first and records afterwards, so a wait cut short by Cancel leaves no record.
QCoro::Task<FlowStepEnd> FlowRunner::runEspera(size_t index) {
    const FlowStep& step = stepAt(index);
    const FlowView view = vista(step);
    std::optional<std::string> error = view.error;
    std::int64_t waited = 0;
    if (!error) {
        if (isBlank(step.wait)) {
            error = flowTextWaitBlank(step);
        } else {
            const std::string text = trimmed(flowConVars(step.wait, view.vars()));
            const auto ms = parseInteger(text);
            // Zero is accepted and passes without a pause; 600000 is still accepted and 600001 is
            // not.
            if (!ms || *ms < 0) error = flowTextWaitNotNumber(step, text);
            else if (*ms > FlowEngine::kMaxWaitMs) error = flowTextWaitAboveCap(step, text);
            else waited = *ms;
        }
    }
    if (!error && waited > 0) co_await pause(waited);
    // The result of pause is not used; asking here also catches a cancellation when there was
    // nothing to wait for.
    if (cancelled()) co_return FlowStepEnd::end(FlowOutcome::cancelado);

    const FlowNext& exit = error ? step.onFail : step.onOk;
    FlowStepRun record = newRecord(index);
    // The requested duration, not a measured one.
    record.ms = error ? 0 : waited;
    record.error = error;
    append(std::move(record));
    co_return exitAfterAction(exit, index, error.has_value());
}

// Computes one value and stores it under every named capture of the step; the captures' own
// targets are not read.
QCoro::Task<FlowStepEnd> FlowRunner::runCalculo(size_t index) {
    const FlowStep& step = stepAt(index);
    const FlowView view = vista(step);
    std::optional<std::string> error = view.error;
    std::optional<std::string> value;
    if (!error) {
        if (flowConditionEmpty(step.condition)) {
            error = flowTextCalcWithoutCondition(step);
        } else if (flowHasExpr(*step.condition)) {
            value = co_await evaluate(*step.condition->expr, view.vars());
            if (!value) error = flowTextCalcExpression(step);
        } else if (!lastResponse_) {
            error = flowTextCalcBeforeResponse(step);
        } else {
            value = responseText(step.condition->rule->target);
            if (!value) error = flowTextCalcTargetNotFound(step, step.condition->rule->target);
        }
    }

    FlowStepRun record = newRecord(index);
    if (!error) {
        for (const FlowCapture& capture : step.captures) {
            if (isBlank(capture.variable)) continue;
            keep(step, capture.variable, capture, *value, record.capturado);
        }
        // Empty when the step has no captures or all their names are blank. The calculation then
        // fails although a value was obtained.
        if (record.capturado.empty()) error = flowTextCalcNoCapture(step);
    }
    const FlowNext& exit = error ? step.onFail : step.onOk;
    record.error = error;
    append(std::move(record));
    co_return exitAfterAction(exit, index, error.has_value());
}

// Runs once per arrival at the loop step: onOk leads into the body, which must come back here for
// the next pass, and onFail is the way out, both at the end and on error. The list is worked out
// on the first arrival and kept in loops_, so later changes to the variables or the response do
// not alter a loop under way.
FlowStepEnd FlowRunner::runBucle(size_t index) {
    const FlowStep& step = stepAt(index);
    std::optional<std::string> error;
    auto state = loops_.find(step.id);
    if (state == loops_.end()) {
        const FlowView view = vista(step);
        error = view.error;
        std::optional<std::vector<std::string>> items;
        if (!error) {
            if (flowLoopEmpty(step.loop)) {
                error = flowTextLoopNothing(step);
            } else if (!isBlank(step.loop->sobre)) {
                items = lista(step.loop->sobre, view.vars());
                if (!items) error = flowTextLoopList(step, step.loop->sobre);
            } else {
                // Counting loops get the items "1" to "n". With veces "3", the first pass sets
                // variable to "1" and indice to "0", and its branch reads "vuelta 1 de 3".
                const std::string text = trimmed(flowConVars(step.loop->veces, view.vars()));
                const auto count = parseInteger(text);
                if (!count || *count < 0) {
                    error = flowTextLoopCount(step, text);
                } else if (static_cast<std::uint64_t>(*count) > FlowEngine::kMaxLoopItems) {
                    return FlowStepEnd::end(FlowOutcome::bucle);
                } else {
                    items.emplace();
                    for (std::int64_t n = 1; n <= *count; ++n) items->push_back(std::to_string(n));
                }
            }
        }
        if (items) {
            if (items->size() > FlowEngine::kMaxLoopItems) return FlowStepEnd::end(FlowOutcome::bucle);
            // The size is read before the list is moved into the state. An empty list gets a state
            // as well, which the code below erases at once on its way out.
            const std::uint64_t grant = grantLoop(step, items->size());
            state = loops_.emplace(step.id, FlowLoopState{std::move(*items), 0, grant, 0}).first;
        }
    }

    FlowDecision decision;
    decision.pregunta = flowLoopQuestion(step.loop);
    FlowNext exit;
    // An error can only arise on a first arrival, when no state exists yet.
    if (!error && state != loops_.end() && state->second.vuelta < state->second.items.size()) {
        FlowLoopState& loop = state->second;
        const std::string item = loop.items[loop.vuelta];
        decision.valor = item;
        const std::string variable = trimmed(step.loop->variable);
        if (!variable.empty()) {
            // Written to both maps so that later steps see the item as a plain variable and also
            // through an input of origin paso naming this loop. It bypasses keep, so it is not
            // listed among the captures.
            writeVars()[variable] = item;
            writePorPaso()[step.id][variable] = item;
        }
        const std::string indice = trimmed(step.loop->indice);
        if (!indice.empty()) {
            writeVars()[indice] = std::to_string(loop.vuelta);
            writePorPaso()[step.id][indice] = std::to_string(loop.vuelta);
        }
        // From here vuelta counts the passes begun, which grantLoop uses to tell one pass of a
        // surrounding loop from the next.
        ++loop.vuelta;
        // A number from a counter shared by all loops, so the highest one marks the pass begun
        // most recently.
        loop.lastPass = ++passes_;
        decision.rama = "vuelta " + std::to_string(loop.vuelta) + " de " + std::to_string(loop.items.size());
        exit = step.onOk;
    } else {
        // Dropping the state makes the next arrival start over with a fresh list, as an inner loop
        // needs on each pass of the outer one.
        if (state != loops_.end()) loops_.erase(state);
        decision.rama = error ? "fallo" : "fin del bucle";
        exit = step.onFail;
    }
    // Resolved before the record is built, so siguiente names the step that really follows and
    // stays empty when the run ends.
    const FlowStepEnd end = exitAfterDecision(exit, index);
    decision.siguiente = nameAt(end.next);
    FlowStepRun record = newRecord(index);
    record.decision = std::move(decision);
    record.error = std::move(error);
    append(std::move(record));
    return end;
}

// Raises the step budget for a loop that is starting and returns its grant number, counted from 1,
// or 0 for no grant. A loop without a grant still runs, but on the budget already there.
std::uint64_t FlowRunner::grantLoop(const FlowStep& step, size_t items) {
    if (items == 0) return 0;
    // The pass this start happens in: the granted loop that began a pass most recently.
    const FlowLoopState* around = nullptr;
    for (const auto& [id, state] : loops_) {
        if (state.grant != 0 && (!around || state.lastPass > around->lastPass)) around = &state;
    }
    const std::uint64_t parentGrant = around ? around->grant : 0;
    const size_t parentPass = around ? around->vuelta : 0;
    // A loop never pays for itself: none is granted inside a pass of its own earlier start.
    for (std::uint64_t g = parentGrant; g != 0; g = grants_[g - 1].parentGrant) {
        if (grants_[g - 1].loopId == step.id) return 0;
    }
    // One grant per loop and pass of its parent: restarting a loop by a jump within the same pass
    // adds nothing, and a loop outside any other is paid for once per run.
    if (!grantedIn_.emplace(step.id, parentGrant, parentPass).second) return 0;
    // Enough for each pass to run every step once. In a flow of 5 steps, an outer loop of 3 items
    // adds 15 and an inner one of 2 items adds 10 on each outer pass, 45 in all.
    budget_ += static_cast<std::int64_t>(items * steps_.size());
    grants_.push_back(FlowLoopGrant{step.id, parentGrant, parentPass});
    return grants_.size();
}

// Gives none alike for no response, a target not found, a JSON null and a target that makes
// extract throw; the caller decides whether that is an error.
std::optional<std::string> FlowRunner::responseText(const std::string& target) const {
    if (!lastResponse_) return std::nullopt;
    try {
        const auto got = assertions::extract(trimmed(target), *lastResponse_);
        if (got.found && !got.value.is_null()) return flowValueText(got.value);
    } catch (const std::exception&) {
        // An unusable target finds nothing.
    }
    return std::nullopt;
}

// Finds the list in a variable when sobre is exactly one reference, otherwise in the last
// response. None means there is no list, which fails the loop, whereas an empty array gives an
// empty list and ends it normally.
std::optional<std::vector<std::string>> FlowRunner::lista(const std::string& sobre, const FlowVars& view) const {
    const std::string source = trimmed(sobre);
    std::optional<Json> value;
    const QString text = QString::fromStdString(source);
    const auto single = varPattern().match(text, 0, QRegularExpression::NormalMatch,
                                           QRegularExpression::AnchorAtOffsetMatchOption);
    // The reference must span the whole text: "{{ids}}" names a variable, while "{{ids}}x" is
    // treated as a response target.
    if (single.hasMatch() && single.capturedLength() == text.size()) {
        const auto found = view.find(single.captured(1).trimmed().toStdString());
        // A missing variable does not fall back to the response.
        if (found == view.end()) return std::nullopt;
        value = tryDecode(found->second);
    } else {
        if (!lastResponse_) return std::nullopt;
        try {
            const auto got = assertions::extract(source, *lastResponse_);
            if (!got.found) return std::nullopt;
            // A string in the response may itself hold a JSON array, so it is decoded once more.
            value = got.value.is_string() ? tryDecode(got.value.get<std::string>()) : std::optional<Json>(got.value);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    // Valid JSON of another type is refused too: a variable holding 5 gives no list.
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(value->size());
    for (const Json& element : *value)
        items.push_back(element.is_string() ? element.get<std::string>() : compactJson(element));
    return items;
}

// Evaluates the condition, picks an exit and records question, value, branch and next step. A
// condition takes onOk or onFail; a selection jumps to its first matching case and otherwise uses
// onFail as its default.
QCoro::Task<FlowStepEnd> FlowRunner::runDecision(size_t index) {
    const FlowStep& step = stepAt(index);
    const bool seleccion = step.kind == FlowStepKind::seleccion;
    const FlowView view = vista(step);
    std::optional<std::string> error = view.error;
    std::optional<std::string> valor;
    bool holds = false;
    if (!error) {
        if (flowConditionEmpty(step.condition)) {
            error = flowTextDecisionWithoutCondition(step);
        } else if (flowHasExpr(*step.condition)) {
            valor = co_await evaluate(*step.condition->expr, view.vars());
            if (!valor) error = flowTextDecisionExpression(step);
            else holds = toLowerUnicode(*valor) == "true";
        } else if (!lastResponse_) {
            error = flowTextDecisionBeforeResponse(step);
        } else if (seleccion) {
            // Finding nothing is not an error here: without a value no case is tried and the
            // default branch is taken.
            valor = responseText(step.condition->rule->target);
        } else {
            holds = ruleHolds(*step.condition->rule, *lastResponse_);
        }
    }

    FlowNext exit;
    std::string rama;
    if (error) {
        exit = step.onFail;
        // The same exit as a no, so the branch text and the error are what tell a failed
        // evaluation from a negative answer.
        rama = "fallo";
    } else if (!seleccion) {
        exit = holds ? step.onOk : step.onFail;
        rama = holds ? "sí" : "no";
    } else {
        exit = step.onFail;
        rama = "default";
        if (valor) {
            for (const FlowCase& c : step.cases) {
                // A case whose step no longer exists is passed over even if its value matches, so
                // the chosen jump always resolves. The comparison is exact and case-sensitive,
                // after references in the case are replaced: "{{ok}}" with ok = 200 matches the
                // value 200.
                if (!indexOf(c.stepId) || flowConVars(c.value, view.vars()) != *valor) continue;
                exit = FlowNext{FlowAction::ir, c.stepId};
                // Shows the case as written, not its expanded value.
                rama = "caso " + inQuotes(c.value);
                break;
            }
        }
    }
    const FlowStepEnd end = exitAfterDecision(exit, index);

    FlowDecision decision;
    decision.pregunta = flowPregunta(step);
    decision.valor = valor;
    // A rule yields only a yes or no, so that answer is recorded as the value.
    if (!valor && !error) decision.valor = holds ? "true" : "false";
    decision.rama = std::move(rama);
    decision.siguiente = nameAt(end.next);
    FlowStepRun record = newRecord(index);
    record.decision = std::move(decision);
    record.error = std::move(error);
    append(std::move(record));
    co_return end;
}

}  // namespace tolvex::flow_detail
