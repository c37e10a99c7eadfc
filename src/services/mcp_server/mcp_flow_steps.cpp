// Flow steps from an agent's JSON list: per-kind defaults, the checks of each step, then the
// references between steps (cases, jumps, inputs).
#include "services/mcp_server/mcp_flow_steps.h"

#include <algorithm>
#include <optional>

#include "core/ids.h"
#include "core/text_util.h"
#include "models/model_json.h"
#include "services/mcp_server/mcp_request_fields.h"
#include "state/app_state.h"

namespace tolvex::mcp {

namespace {

// Must stay in step with `flowStepKindFromName`: a kind found here is converted below and
// dereferenced without another test.
constexpr const char* kStepKinds[] = {"request", "fin", "condicion", "seleccion", "subflujo", "bucle", "espera", "calculo"};
constexpr const char* kNotAStep = ", que no es ninguno de los pasos de este flujo. Ids válidos: ";

// The texts joined with ", ", as the refusal texts list what is valid.
template <typename Texts>
std::string flowArgJoined(const Texts& texts) {
    // The separator goes in only once something has been written, so one text stays bare and an
    // empty list gives an empty text.
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : ", ") + std::string(text);
    return out;
}

template <size_t N>
bool flowArgOneOf(const char* const (&names)[N], const std::string& value) {
    // The comparison is exact, so "Fin" does not pass for "fin"; callers trim the value
    // beforehand.
    return std::any_of(std::begin(names), std::end(names), [&](const char* name) { return value == name; });
}

// A list under `key`: none when absent or null; a value of another kind fails the whole call.
const Json* flowArgList(const Json& object, const char* key, int number) {
    // The returned pointer refers into `object`, so the object must outlive its use. `number` is
    // the step's position counted from 1 and serves only the error text.
    const Json& value = jsonMember(object, key);
    if (value.is_null()) return nullptr;
    if (!value.is_array())
        throw ArgTypeError("Paso " + std::to_string(number) + ": el argumento " + inQuotes(key) +
                           " debe ser una lista (llegó " + jsonKindName(value) + ").");
    return &value;
}

// Nothing is converted: a position sent as the text "120" throws, while a missing or null one
// leaves the step without that coordinate.
std::optional<double> flowArgNumber(const Json& object, const char* key, int number) {
    const Json& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_number())
        throw ArgTypeError("Paso " + std::to_string(number) + ": el argumento " + inQuotes(key) +
                           " debe ser un número (llegó " + jsonKindName(value) + ").");
    return value.get<double>();
}

// A part read by the flow model's strict reader; its type failure fails the whole call too.
template <typename Read>
auto flowArgStrict(int number, Read read) -> decltype(read()) {
    // Only `ModelFormatError` is translated, which adds the step number to its message; other
    // exceptions pass through unchanged.
    try {
        return read();
    } catch (const ModelFormatError& error) {
        throw ArgTypeError("Paso " + std::to_string(number) + ": " + error.what());
    }
}

// An exit given as an object, else the kind's default.
FlowNext flowArgExit(const Json& step, const char* key, FlowAction fallback, int number) {
    const Json& value = jsonMember(step, key);
    // None of the fallbacks passed in is `ir`, so a default exit needs no target and passes the
    // jump check in `pasosDesdeArgs`.
    if (!value.is_object()) return FlowNext{fallback, std::nullopt};
    return flowArgStrict(number, [&] { return FlowNext::fromJson(value); });
}

// The condition given as an object; none for anything else or an empty one.
std::optional<FlowCondition> flowArgCondition(const Json& step, int number) {
    const Json& value = jsonMember(step, "condition");
    if (!value.is_object()) return std::nullopt;
    FlowCondition condition = flowArgStrict(number, [&] { return FlowCondition::fromJson(value); });
    // Folding an empty condition into none lets the callers refuse both cases with a single test.
    if (condition.vacia()) return std::nullopt;
    return condition;
}

// A missing list gives an empty vector, which a request step accepts and a "calculo" step refuses.
std::vector<FlowCapture> flowArgCaptures(const Json& step, int number) {
    std::vector<FlowCapture> captures;
    if (const Json* list = flowArgList(step, "captures", number))
        for (const Json& element : *list) captures.push_back(FlowCapture::fromJson(asMap(element)));
    return captures;
}

// One step built from its object, or the failure text.
Result<FlowStep> flowArgStep(const AppState& app, const Json& o, int number) {
    // Fields common to every kind are read first, then the inputs, then what the kind needs, and
    // the exits last. The first failed check returns, so this order decides which of several
    // mistakes the agent hears about.
    const std::string n = std::to_string(number);
    FlowStep s;
    const std::string collectionId = textAt(o, "collectionId");
    const std::string requestId = textAt(o, "requestId");
    // Kept as an optional because the fallback depends on the kind: "Paso 3" for the third step in
    // general, but "Fin" for an ending.
    const std::optional<std::string> givenName = optTextAt(o, "name");
    const std::string name = givenName.value_or("Paso " + n);
    const std::string prefix = "El paso " + n + " (" + inQuotes(name) + ")";
    const std::string givenId = textAt(o, "id");
    // A blank id gets a fresh one, so no built step has a blank id. A given id is not trimmed
    // here, and references must match it exactly.
    s.id = isBlank(givenId) ? uuidV4() : givenId;
    s.name = name;
    s.x = flowArgNumber(o, "x", number);
    s.y = flowArgNumber(o, "y", number);

    s.color = trimmed(textAt(o, "color"));
    // An empty colour is valid and means none was chosen; only a given one must be in the palette.
    if (!s.color.empty() && !flowArgOneOf(kFlowPalette, s.color))
        return Error{prefix + " tiene color " + inQuotes(s.color) + ", que no es de la paleta. Los válidos: " +
                     flowArgJoined(kFlowPalette) + "."};

    if (const Json* inputs = flowArgList(o, "inputs", number)) {
        for (const Json& element : *inputs) {
            const Json input = asMap(element);
            const std::string variable = trimmed(textAt(input, "variable"));
            const std::string origen = trimmed(textAt(input, "origen"));
            const std::optional<FlowInputOrigen> kind = flowInputOrigenFromName(origen);
            // An unknown origin leaves `kind` empty, so it is refused together with a blank
            // variable, and the text shows both values as received.
            if (variable.empty() || !kind)
                return Error{prefix + " tiene un input inválido: necesita {\"variable\": \"…\", \"origen\": "
                                      "\"paso|entorno|literal\"} (llegó variable " +
                             inQuotes(variable) + ", origen " + inQuotes(origen) + ")."};
            const std::string ref = textAt(input, "ref");
            // Only the presence of `ref` can be tested here. Whether it names a step must wait
            // until the whole list is built, since it may name one that comes later.
            if (*kind == FlowInputOrigen::paso && isBlank(ref))
                return Error{"La entrada " + inQuotes(variable) + " del paso " + n + " (" + inQuotes(name) +
                             ") tiene origen \"paso\" sin \"ref\" con el id del paso que la captura."};
            s.inputs.push_back(FlowInput{variable, *kind, ref});
        }
    }

    // A blank kind counts as none given: the request id decides.
    const std::string kindText = trimmed(textAt(o, "kind"));
    const bool kindGiven = !kindText.empty();
    // This test has to precede the conversion below, which dereferences its result for a given
    // kind.
    if (kindGiven && !flowArgOneOf(kStepKinds, kindText))
        return Error{prefix + " tiene kind " + inQuotes(kindText) + ", que no existe. Los válidos: " +
                     flowArgJoined(kStepKinds) + "."};
    // With no kind, a requestId of "r1" gives a request step and a blank one gives an ending. The
    // local `kind` drives the switch, while `s.kind` is what gets stored; the "fin" case makes the
    // two differ.
    const FlowStepKind kind = kindGiven ? *flowStepKindFromName(kindText)
                              : isBlank(requestId) ? FlowStepKind::fin
                                                   : FlowStepKind::request;
    s.kind = kind;

    // Exits used when the agent gives none: go on after success, fail the flow after failure. The
    // "bucle" and "fin" cases replace them before the exits are read.
    FlowAction okDefault = FlowAction::siguiente;
    FlowAction failDefault = FlowAction::fallar;
    switch (kind) {
        case FlowStepKind::condicion:
        case FlowStepKind::seleccion: {
            s.condition = flowArgCondition(o, number);
            if (!s.condition)
                return Error{prefix + " es de tipo " + inQuotes(kindText) +
                             " y no trae \"condition\". Sin ella no hay nada que evaluar: pon {\"rule\": {\"target\": "
                             "\"status\", \"op\": \"equals\", \"value\": \"200\"}} o {\"expr\": \"…\"} (JS)."};
            // Cases are read for both kinds, so that a "condicion" carrying them can be refused
            // instead of losing them silently. Their targets are checked later, against the full
            // list of ids.
            if (const Json* cases = flowArgList(o, "cases", number))
                for (const Json& element : *cases) s.cases.push_back(FlowCase::fromJson(asMap(element)));
            if (kind == FlowStepKind::seleccion && s.cases.empty())
                return Error{prefix + " es una \"seleccion\" sin \"cases\": no elegiría nunca ninguna rama y todo se "
                                      "iría por onFail. Pon [{\"value\": \"premium\", \"stepId\": \"…\"}]."};
            if (kind == FlowStepKind::condicion && !s.cases.empty())
                return Error{prefix + " es una \"condicion\" y trae \"cases\". Una condición solo tiene dos salidas "
                                      "(onOk y onFail); si querías varias ramas, usa kind \"seleccion\"."};
            break;
        }
        case FlowStepKind::subflujo: {
            s.subflow = trimmed(textAt(o, "subflow"));
            if (s.subflow.empty())
                return Error{prefix + " es de tipo \"subflujo\" y no trae \"subflow\" con el id del flujo al que "
                                      "llama. Los ids salen de list_flows."};
            const Flow* called = app.findFlow(s.subflow);
            if (!called)
                return Error{prefix + " llama al flujo " + inQuotes(s.subflow) +
                             ", que no existe. Los ids salen de list_flows."};
            // Looking one level down is enough: if A calls B and B has a step that calls C, A is
            // refused, so an accepted call leads to a flow that calls no other.
            if (std::any_of(called->steps.begin(), called->steps.end(), [](const FlowStep& step) { return step.esSubflujo(); }))
                return Error{prefix + " llama a " + inQuotes(called->name) +
                             ", que a su vez llama a otro flujo. Solo se permite UN nivel de anidamiento."};
            break;
        }
        case FlowStepKind::bucle: {
            const Json& loop = jsonMember(o, "loop");
            // Anything but an object leaves `s.loop` empty and meets the same refusal as a missing
            // loop.
            if (loop.is_object()) s.loop = FlowLoop::fromJson(loop);
            // One of `sobre` and `veces` is enough; giving both is not refused here.
            if (!s.loop || (isBlank(s.loop->sobre) && isBlank(s.loop->veces)))
                return Error{prefix + " es de tipo \"bucle\" y no trae \"loop\" con qué repetir. Pon {\"sobre\": "
                                      "\"json:items\", \"variable\": \"item\"} para recorrer una lista, o {\"veces\": "
                                      "\"3\", \"variable\": \"vuelta\"} para repetir N veces."};
            if (isBlank(s.loop->variable))
                return Error{prefix + " es un bucle sin \"variable\" en su \"loop\": el cuerpo no podría usar el dato "
                                      "de cada vuelta, que es casi siempre para lo que se itera."};
            // Unlike the other kinds with work to do, a loop without its own `onFail` carries on
            // with the next step after a failure.
            failDefault = FlowAction::siguiente;
            break;
        }
        case FlowStepKind::calculo: {
            // Here the condition supplies the value to store, rather than a test that picks an
            // exit.
            s.condition = flowArgCondition(o, number);
            if (!s.condition)
                return Error{prefix + " es de tipo \"calculo\" y no trae \"condition\" con el origen del valor. Pon "
                                      "{\"rule\": {\"target\": \"json:total\"}} para sacarlo de la última respuesta, o "
                                      "{\"expr\": \"vars.a + vars.b\"} (JS)."};
            s.captures = flowArgCaptures(o, number);
            // `all_of` is true for an empty list, so missing captures and captures with only blank
            // variables are refused alike. One named variable is enough to pass.
            if (std::all_of(s.captures.begin(), s.captures.end(), [](const FlowCapture& c) { return isBlank(c.variable); }))
                return Error{prefix + " es un \"calculo\" sin \"captures\": el valor no se guardaría en ninguna "
                                      "variable y el paso no tendría ningún efecto. Pon [{\"variable\": \"total\"}] (el "
                                      "\"target\" de estas capturas se ignora: el origen es la condition)."};
            break;
        }
        case FlowStepKind::espera: {
            // Stays a text because it may hold a variable such as {{retry_after}}, so its content
            // is not checked as a number here.
            s.wait = trimmed(textAt(o, "wait"));
            if (s.wait.empty())
                return Error{prefix + " es de tipo \"espera\" y no trae \"wait\" con los milisegundos. Pon {\"wait\": "
                                      "\"3000\"}, o una variable: {\"wait\": \"{{retry_after}}\"}."};
            break;
        }
        case FlowStepKind::fin: {
            // Replaces the numbered name set earlier, but only when the agent gave none.
            s.name = givenName.value_or("Fin");
            s.message = textAt(o, "message");
            // Without a kind the step stays a request step with no request, final all the same.
            if (!kindGiven) s.kind = FlowStepKind::request;
            // Either result stops the flow unless the agent gave that exit as an object.
            okDefault = failDefault = FlowAction::parar;
            break;
        }
        case FlowStepKind::request: {
            // Reached only when the kind was given as "request": with no kind, a blank requestId
            // has already been taken as an ending.
            if (isBlank(requestId))
                return Error{prefix + " dice kind \"request\" pero no trae requestId. Si querías un desenlace, usa "
                                      "kind \"fin\"."};
            // The lookup needs both ids, so a valid requestId under the wrong collectionId is
            // refused too.
            if (!app.findItem(collectionId, requestId))
                return Error{"El paso " + n + " apunta a una request que no existe (collectionId " + inQuotes(collectionId) +
                             ", requestId " + inQuotes(requestId) + "). Los ids salen de list_requests."};
            s.collectionId = collectionId;
            s.requestId = requestId;
            Result<std::vector<AssertRule>> asserts = assertsFromArgs(jsonMember(o, "asserts"));
            // The failure text of the assertions does not know its step, so the number is added
            // here.
            if (!asserts) return Error{"Paso " + n + ": " + asserts.error()};
            s.asserts = std::move(*asserts);
            s.captures = flowArgCaptures(o, number);
            // A retry that is not an object is ignored, whereas an object with a field of the
            // wrong type makes the whole call fail.
            if (const Json& retry = jsonMember(o, "retry"); retry.is_object())
                s.retry = flowArgStrict(number, [&] { return FlowRetry::fromJson(retry); });
            break;
        }
    }
    // Read after the switch because the defaults are settled there. For a loop with no exits
    // given, both become `siguiente`; for an ending, both become `parar`.
    s.onOk = flowArgExit(o, "onOk", okDefault, number);
    s.onFail = flowArgExit(o, "onFail", failDefault, number);
    return s;
}

}  // namespace

Result<std::vector<FlowStep>> pasosDesdeArgs(const AppState& app, const Json& steps) {
    // Null passes as a missing list; any other kind that is not a list throws before a step is
    // read.
    if (!steps.is_null() && !steps.is_array()) throw ArgTypeError::expected("steps", "una lista", steps);
    std::vector<FlowStep> built;
    for (const Json& element : asList(steps)) {
        // Each element either adds one step or ends the call, so the size plus one is the
        // element's position counted from 1.
        Result<FlowStep> step = flowArgStep(app, asMap(element), static_cast<int>(built.size()) + 1);
        if (!step) return Error{step.error()};
        built.push_back(std::move(*step));
    }

    // Ids in order of first appearance: steps "a", "b", "a" are listed as "a, b" in the refusal
    // texts.
    std::vector<std::string> ids;
    for (const FlowStep& step : built)
        if (std::find(ids.begin(), ids.end(), step.id) == ids.end()) ids.push_back(step.id);
    // Used only now that every step is built, so step 1 may point to step 3. As no id is blank, an
    // empty target never counts as known.
    const auto known = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    const std::string valid = flowArgJoined(ids);

    // The three passes run one after another over the whole list, so a bad case in the last step
    // is reported before a bad jump in the first.
    for (const FlowStep& step : built)
        for (const FlowCase& c : step.cases)
            if (!known(c.stepId))
                return Error{"El caso " + inQuotes(c.value) + " del paso " + inQuotes(step.name) + " va a " +
                             inQuotes(c.stepId) + kNotAStep + valid};
    // Only `ir` exits are checked, since that is the action that names a target. One without a
    // `stepId` is refused too and shown as an empty text.
    for (const FlowStep& step : built)
        for (const FlowNext* exit : {&step.onOk, &step.onFail})
            if (exit->action == FlowAction::ir && !(exit->stepId && known(*exit->stepId)))
                return Error{"El paso " + inQuotes(step.name) + " salta a " + inQuotes(exit->stepId.value_or("")) +
                             kNotAStep + valid};
    // For the other origins `ref` is not a step id, so it is left unchecked.
    for (const FlowStep& step : built)
        for (const FlowInput& input : step.inputs)
            if (input.origen == FlowInputOrigen::paso && !known(input.ref))
                return Error{"La entrada " + inQuotes(input.variable) + " del paso " + inQuotes(step.name) +
                             " viene de " + inQuotes(input.ref) + kNotAStep + valid};
    return built;
}

}  // namespace tolvex::mcp
