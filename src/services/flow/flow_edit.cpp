/*
 * Turns flows and steps into JSON text and back, and copies steps between flows with their links
 * kept consistent. Writing wraps the data in an envelope; reading picks one of the accepted
 * shapes, decodes it strictly and turns a format exception into an Error. Pasting steps takes two
 * calls in order: readStepsClipboard keeps the ids it finds, then clonarPasos replaces them and
 * rewires the exits, cases and inputs that refer to them.
 */
#include "services/flow/flow_edit.h"

#include <map>
#include <set>

#include "core/ids.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

// key names the member that carries the payload, which lets whole flows and step lists share one
// envelope shape.
Json flowEnvelope(const char* kind, const char* key, Json payload) {
    Json out = Json::object();
    out["kind"] = kind;
    out["version"] = kFlowEnvelopeVersion;
    out[key] = std::move(payload);
    return out;
}

Error clipboardNotJson() {
    return Error{str()->pick("The clipboard text is not JSON", "El texto del portapapeles no es JSON")};
}

Error clipboardEmpty() { return Error{str()->pick("The clipboard is empty", "El portapapeles está vacío")}; }

struct ClipboardWants {
    const char* noneEn;  // nothing usable
    const char* noneEs;
    const char* notEn;  // follows the name of an envelope of another kind
    const char* notEs;
};
constexpr ClipboardWants kWantsFlow{"The clipboard has no flow", "En el portapapeles no hay un flujo", "not a flow",
                                    "no un flujo"};
constexpr ClipboardWants kWantsSteps{"The clipboard has no flow steps", "En el portapapeles no hay pasos de un flujo",
                                     "not flow steps", "no pasos de un flujo"};

// Why a value of neither accepted shape was refused; an envelope of another kind is named.
Error clipboardRefused(const Json& value, const ClipboardWants& wants) {
    const Json& kind = jsonMember(value, "kind");
    // A single step has a kind as well, so the name of a step kind is not taken for an envelope
    // and gets the general message. A flow envelope read where steps are wanted gives: The
    // clipboard holds "tolvex.flow", not flow steps.
    if (kind.is_string() && !flowStepKindFromName(kind.get<std::string>())) {
        const std::string named = "\"" + kind.get<std::string>() + "\", ";
        return Error{str()->pick("The clipboard holds " + named + wants.notEn,
                                 "El portapapeles tiene " + named + wants.notEs)};
    }
    return Error{str()->pick(wants.noneEn, wants.noneEs)};
}

// An exit of a copy: jumps follow the copied steps, stay on existing ones, else fall back.
FlowNext rewireExit(const FlowNext& exit, FlowAction fallback, const std::map<std::string, std::string>& newIds,
                    const std::set<std::string>& existing) {
    // newIds is searched before existing because both hold the id when steps are pasted into the
    // flow they came from. Copy A and B there, with A jumping to B, and the copy of A jumps to the
    // copy of B; copy A alone and its copy jumps to the original B. A jump without a step id takes
    // the fallback too.
    if (exit.action != FlowAction::ir) return exit;
    if (exit.stepId) {
        if (auto it = newIds.find(*exit.stepId); it != newIds.end()) return {FlowAction::ir, it->second};
        if (existing.count(*exit.stepId)) return exit;
    }
    return {fallback, std::nullopt};
}

}  // namespace

std::string flujoAJson(const Flow& flow) {
    return prettyJson(flowEnvelope(kFlowEnvelopeKind, "flow", flow.toJson()));
}

std::string pasosAJson(const std::vector<FlowStep>& steps) {
    Json list = Json::array();
    for (const FlowStep& s : steps) list.push_back(s.toJson());
    return prettyJson(flowEnvelope(kStepsEnvelopeKind, "steps", std::move(list)));
}

Result<Flow> readFlowClipboard(std::string_view text) {
    if (isBlank(text)) return clipboardEmpty();
    const std::optional<Json> value = tryDecode(text);
    if (!value) return clipboardNotJson();
    // Points into value, which must therefore stay alive and unchanged until fromJson has read it.
    const Json* object = nullptr;
    if (const Json& inner = jsonMember(*value, "flow"); textAt(*value, "kind") == kFlowEnvelopeKind && inner.is_object())
        object = &inner;
    else if (jsonMember(*value, "steps").is_array())
        object = &*value;
    if (!object) return clipboardRefused(*value, kWantsFlow);
    try {
        Flow read = Flow::fromJson(*object);
        Flow out;  // a fresh id
        out.name = std::move(read.name);
        out.description = std::move(read.description);
        out.steps = std::move(read.steps);
        return out;
    } catch (const ModelFormatError& e) {
        return Error{e.what()};
    }
}

Result<std::vector<FlowStep>> readStepsClipboard(std::string_view text) {
    if (isBlank(text)) return clipboardEmpty();
    const std::optional<Json> value = tryDecode(text);
    if (!value) return clipboardNotJson();
    // Declared out here because list may point to it until the loop below has finished.
    Json single;
    const Json* list = nullptr;
    if (const Json& steps = jsonMember(*value, "steps"); textAt(*value, "kind") == kStepsEnvelopeKind && steps.is_array())
        list = &steps;
    else if (value->is_array())
        list = &*value;
    else if (!jsonMember(*value, "id").is_null() && !jsonMember(*value, "name").is_null()) {
        // Wrapped as a list of one so that the loop below reads a lone step like the other shapes.
        single = Json::array({*value});
        list = &single;
    }
    if (!list) return clipboardRefused(*value, kWantsSteps);
    std::vector<FlowStep> out;
    try {
        // The number passed on is the place in the list, skipped entries included: in a list of 7
        // and a step, the step is number 2. An entry that cannot be read ends the loop by
        // exception, and the steps read before it are discarded.
        for (size_t i = 0; i < list->size(); ++i) {
            const Json& entry = (*list)[i];
            if (entry.is_object()) out.push_back(FlowStep::fromJson(entry, FlowReadMode::Strict, static_cast<int>(i) + 1));
        }
    } catch (const ModelFormatError& e) {
        return Error{e.what()};
    }
    // Reached for an empty list and for one such as [1, 2] that holds no objects, so a successful
    // result has at least one step.
    if (out.empty()) return Error{str()->pick(kWantsSteps.noneEn, kWantsSteps.noneEs)};
    return out;
}

std::optional<Flow> flujoDeJson(std::string_view text) {
    Result<Flow> read = readFlowClipboard(text);
    if (!read) return std::nullopt;
    return std::move(read).value();
}

std::optional<std::vector<FlowStep>> pasosDeJson(std::string_view text) {
    Result<std::vector<FlowStep>> read = readStepsClipboard(text);
    if (!read) return std::nullopt;
    return std::move(read).value();
}

std::vector<FlowStep> clonarPasos(const std::vector<FlowStep>& pasos, const std::vector<FlowStep>& existentes,
                                  const CloneStepsOptions& options) {
    std::vector<FlowStep> out;
    if (pasos.empty()) return out;
    std::set<std::string> existingIds;
    std::set<std::string> existingNames;
    for (const FlowStep& s : existentes) {
        existingIds.insert(s.id);
        existingNames.insert(s.name);
    }
    // Where two copied steps share an id, the later one is the target, as in every lookup.
    std::map<std::string, std::string> newIds;
    // The ids are drawn before any step is copied, because a jump can point forward to a step
    // later in the list. They are also kept by position, so that two copied steps sharing an id
    // still get different new ones.
    std::vector<std::string> freshIds;
    freshIds.reserve(pasos.size());
    for (const FlowStep& s : pasos) {
        freshIds.push_back(uuidV4());
        newIds[s.id] = freshIds.back();
    }
    // Searches in the same order as rewireExit but has no fallback: an empty result tells the
    // loops below to leave the case or input out.
    auto rewiredRef = [&](const std::string& ref) -> std::optional<std::string> {
        if (auto it = newIds.find(ref); it != newIds.end()) return it->second;
        if (existingIds.count(ref)) return ref;
        return std::nullopt;
    };
    out.reserve(pasos.size());
    for (size_t i = 0; i < pasos.size(); ++i) {
        FlowStep copy = pasos[i];
        copy.id = freshIds[i];
        if (options.sufijo && existingNames.count(copy.name)) copy.name = options.sufijo(copy.name);
        copy.onOk = rewireExit(copy.onOk, FlowAction::siguiente, newIds, existingIds);
        copy.onFail = rewireExit(copy.onFail, FlowAction::fallar, newIds, existingIds);
        std::vector<FlowCase> cases;
        for (const FlowCase& c : copy.cases)
            if (auto target = rewiredRef(c.stepId)) cases.push_back({c.value, *target});
        copy.cases = std::move(cases);
        std::vector<FlowInput> inputs;
        for (const FlowInput& in : copy.inputs) {
            // Only an input whose origin is a step has a step id in ref, so the others are kept
            // untouched.
            if (in.origen != FlowInputOrigen::paso) {
                inputs.push_back(in);
            } else if (auto ref = rewiredRef(in.ref)) {
                inputs.push_back({in.variable, in.origen, *ref});
            }
        }
        copy.inputs = std::move(inputs);
        // The coordinates are optional and shifted separately: 100 with an offset of 40 becomes
        // 140, while an unset one stays unset and does not turn into the offset.
        if (copy.x) *copy.x += options.desplazarX;
        if (copy.y) *copy.y += options.desplazarY;
        out.push_back(std::move(copy));
    }
    return out;
}

Status aplicarEstado(Flow& flow, const Json& snapshot) {
    if (!snapshot.is_object()) return Error{str()->pick("The saved state is not a flow", "El estado guardado no es un flujo")};
    try {
        // Read into a separate flow because fromJson can throw; the moves start only once it has
        // succeeded. After them, pointers and references to the previous steps of flow are no
        // longer valid.
        Flow read = Flow::fromJson(snapshot);
        flow.name = std::move(read.name);
        flow.description = std::move(read.description);
        flow.steps = std::move(read.steps);
        return {};
    } catch (const ModelFormatError& e) {
        return Error{e.what()};
    }
}

}  // namespace tolvex
