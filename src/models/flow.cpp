/*
 * Converts flows, their steps and the parts of a step to and from JSON. Flow::fromJson walks the
 * step list and calls FlowStep::fromJson, which pairs the read mode with a label of the step in a
 * FlowFieldReader and passes it to the helpers. A strict read throws ModelFormatError at the first
 * field the reader refuses, while a lenient one goes on with defaults; fields read with textAt are
 * not refused in either mode. Name tables serve both directions, and a step's kind is derived from
 * its request id when no known kind is stored.
 */
#include "models/flow.h"

#include <array>
#include <utility>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

// These names are the stored form, so changing one makes existing files hold an unknown kind. The
// first row is also what flowNameIn falls back to. The array size must match the rows: a spare
// slot would hold a null name, which flowValueIn cannot compare.
constexpr std::array<std::pair<FlowStepKind, const char*>, 8> kStepKindNames{{
    {FlowStepKind::request, "request"},
    {FlowStepKind::fin, "fin"},
    {FlowStepKind::condicion, "condicion"},
    {FlowStepKind::seleccion, "seleccion"},
    {FlowStepKind::subflujo, "subflujo"},
    {FlowStepKind::bucle, "bucle"},
    {FlowStepKind::espera, "espera"},
    {FlowStepKind::calculo, "calculo"},
}};
// The first row, siguiente, is the fallback when writing, and flowReadNext uses the same action
// for a name it does not know.
constexpr std::array<std::pair<FlowAction, const char*>, 4> kActionNames{{
    {FlowAction::siguiente, "siguiente"},
    {FlowAction::ir, "ir"},
    {FlowAction::parar, "parar"},
    {FlowAction::fallar, "fallar"},
}};
// An unknown name has no fallback when read here: FlowInput::deJson drops the whole input.
constexpr std::array<std::pair<FlowInputOrigen, const char*>, 3> kOrigenNames{{
    {FlowInputOrigen::paso, "paso"},
    {FlowInputOrigen::entorno, "entorno"},
    {FlowInputOrigen::literal, "literal"},
}};

template <typename E, size_t N>
const char* flowNameIn(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [v, name] : table)
        if (v == value) return name;
    return table[0].second;
}

template <typename E, size_t N>
std::optional<E> flowValueIn(const std::array<std::pair<E, const char*>, N>& table, std::string_view name) {
    // The comparison is exact, so "Fin" or " fin" finds nothing.
    for (const auto& [v, n] : table)
        if (name == n) return v;
    return std::nullopt;
}

// What a field had to be; named in the error text of a strict read.
enum class FlowExpected { List, Object, Number, Text };

// Reads the fields of one step (or one part read on its own) in one mode. A value of the wrong
// type is refused: a strict read throws, naming the step and the field; a lenient read returns
// and the caller keeps the field's default.
class FlowFieldReader {
public:
    // The label serves the error text only. It is empty for a part read on its own, and the
    // message then begins with the field.
    FlowFieldReader(FlowReadMode mode, std::string step) : mode_(mode), step_(std::move(step)) {}

    // Callers must still return a default after this call, because it comes back in lenient mode.
    // A strict read in English of a text in "veces" throws, for instance: step 2 "Login" (s2):
    // "retry.veces" must be a number.
    void refuse(const std::string& field, FlowExpected expected) const {
        if (mode_ == FlowReadMode::Lenient) return;
        const auto l10n = str();
        const char* what = nullptr;
        // Every enumerator needs a case here: without one `what` stays null, and it must not be
        // null when the message is put together.
        switch (expected) {
            case FlowExpected::List: what = l10n->pick("must be a list", "debe ser una lista"); break;
            case FlowExpected::Object: what = l10n->pick("must be an object", "debe ser un objeto"); break;
            case FlowExpected::Number: what = l10n->pick("must be a number", "debe ser un número"); break;
            case FlowExpected::Text: what = l10n->pick("must be a text", "debe ser un texto"); break;
        }
        std::string text = step_.empty() ? std::string() : step_ + ": ";
        text += "\"" + field + "\" " + what;
        throw ModelFormatError(text);
    }

    // The list under `key`; none when it is missing or null, or refused when it is not a list.
    const Json* list(const Json& object, const std::string& prefix, const char* key) const {
        // The returned pointer refers into `object`, so it is usable only while that document
        // lives unchanged.
        const Json& v = jsonMember(object, key);
        if (v.is_null()) return nullptr;
        if (!v.is_array()) {
            refuse(prefix + key, FlowExpected::List);
            return nullptr;
        }
        return &v;
    }

    // Whether the entry of a list that must hold objects is one; refuses it otherwise.
    bool objectEntry(const Json& entry, const std::string& prefix, const char* key, size_t index) const {
        // The index in the error text counts from 0, as in "captures[0]", whereas the step label
        // counts from 1.
        if (entry.is_object()) return true;
        refuse(prefix + key + "[" + std::to_string(index) + "]", FlowExpected::Object);
        return false;
    }

    std::optional<double> number(const Json& object, const std::string& prefix, const char* key) const {
        const Json& v = jsonMember(object, key);
        // Whole numbers are accepted too and become floating-point values. An absent number stays
        // distinct from 0, which the step coordinates rely on.
        if (v.is_number()) return v.get<double>();
        if (!v.is_null()) refuse(prefix + key, FlowExpected::Number);
        return std::nullopt;
    }

    std::int64_t integer(const Json& object, const std::string& prefix, const char* key) const {
        const Json& v = jsonMember(object, key);
        // Anything but null that truncatedInt cannot turn into an integer is refused. In a lenient
        // read the caller cannot tell such a value from a missing one, as both give 0.
        if (auto n = truncatedInt(v)) return *n;
        if (!v.is_null()) refuse(prefix + key, FlowExpected::Number);
        return 0;
    }

    // A member that must be text when present; none when missing or null.
    std::optional<std::string> text(const Json& object, const std::string& prefix, const char* key) const {
        const Json& v = jsonMember(object, key);
        if (v.is_string()) return v.get<std::string>();
        if (!v.is_null()) refuse(prefix + key, FlowExpected::Text);
        return std::nullopt;
    }

private:
    FlowReadMode mode_;
    std::string step_;
};

// Built from the raw object before its fields are read, so that an error in any of them can name
// the step. Parts without a value are left out: id "a" alone at position 3 gives "step 3 (a)", and
// a position of 0 or less gives no number.
std::string flowStepLabel(const Json& object, int position) {
    const auto l10n = str();
    std::string out = l10n->pick("step", "paso");
    if (position > 0) out += " " + std::to_string(position);
    const std::string name = textAt(object, "name");
    if (!name.empty()) out += " \"" + name + "\"";
    const std::string id = textAt(object, "id");
    if (!id.empty()) out += " (" + id + ")";
    return out;
}

FlowNext flowReadNext(const Json& object, const FlowFieldReader& r, const std::string& prefix) {
    FlowNext next;
    // An unknown or missing action is accepted in both modes, while a "stepId" of the wrong type
    // is refused. A blank target counts as none; any other is stored untrimmed. The prefix, such
    // as "onOk.", serves only to name the field in an error.
    next.action = flowActionFromName(textAt(object, "action")).value_or(FlowAction::siguiente);
    if (auto target = r.text(object, prefix, "stepId"); target && !isBlank(*target)) next.stepId = std::move(target);
    return next;
}

FlowCondition flowReadCondition(const Json& object, const FlowFieldReader& r, const std::string& prefix) {
    FlowCondition c;
    // A rule that is not an object is ignored in both modes; only "expr" can be refused. The
    // expression is stored trimmed, and a blank one leaves it unset.
    if (const Json& rule = jsonMember(object, "rule"); rule.is_object()) c.rule = AssertRule::fromJson(rule);
    if (auto expr = r.text(object, prefix, "expr")) {
        std::string t = trimmed(*expr);
        if (!t.empty()) c.expr = std::move(t);
    }
    return c;
}

FlowRetry flowReadRetry(const Json& object, const FlowFieldReader& r, const std::string& prefix) {
    FlowRetry retry;
    retry.veces = r.integer(object, prefix, "veces");
    retry.esperaMs = r.integer(object, prefix, "esperaMs");
    return retry;
}

// The entries of an object list under `key`, each read by `read`.
template <typename T, typename Read>
std::vector<T> flowReadObjects(const Json& object, const FlowFieldReader& r, const char* key, Read read) {
    // In a lenient read an entry that is not an object is left out and the later ones move up:
    // [{...}, 5, {...}] gives two elements. A strict read throws at index 1 instead. A missing
    // list gives an empty vector in both modes.
    std::vector<T> out;
    const Json* list = r.list(object, "", key);
    if (!list) return out;
    out.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
        const Json& entry = (*list)[i];
        if (r.objectEntry(entry, "", key, i)) out.push_back(read(entry));
    }
    return out;
}

FlowStep flowReadStep(const Json& o, const FlowFieldReader& r) {
    // The fields are checked in the order of this function, so a strict read of a step with
    // several wrong fields reports the first in this order, not the first in the file.
    FlowStep s;
    s.id = textAt(o, "id");
    s.name = textAt(o, "name");
    s.collectionId = textAt(o, "collectionId");
    s.requestId = textAt(o, "requestId");
    s.message = textAt(o, "message");
    // The capture, rule and case readers get no FlowFieldReader. Once an entry is known to be an
    // object, its own fields fall back to defaults even in a strict read.
    s.captures = flowReadObjects<FlowCapture>(o, r, "captures", [](const Json& e) { return FlowCapture::fromJson(e); });
    s.asserts = flowReadObjects<AssertRule>(o, r, "asserts", [](const Json& e) { return AssertRule::fromJson(e); });
    // The step's reader is passed on instead of calling FlowNext::fromJson, so that an error keeps
    // the step label and names "onOk.stepId" in full. For these nested parts a value that is not
    // an object is skipped in both modes; only the fields inside one are checked.
    if (const Json& v = jsonMember(o, "onOk"); v.is_object()) s.onOk = flowReadNext(v, r, "onOk.");
    if (const Json& v = jsonMember(o, "onFail"); v.is_object()) s.onFail = flowReadNext(v, r, "onFail.");
    if (const Json& v = jsonMember(o, "retry"); v.is_object()) s.retry = flowReadRetry(v, r, "retry.");
    s.kind = flowStepKindDeJson(o);
    if (const Json& v = jsonMember(o, "condition"); v.is_object()) s.condition = flowReadCondition(v, r, "condition.");
    s.cases = flowReadObjects<FlowCase>(o, r, "cases", [](const Json& e) { return FlowCase::fromJson(e); });
    s.subflow = textAt(o, "subflow");
    if (const Json& v = jsonMember(o, "loop"); v.is_object()) s.loop = FlowLoop::fromJson(v);
    s.wait = textAt(o, "wait");
    // Unusable inputs are dropped in either mode, as is a value that is not a list.
    for (const Json& e : asList(jsonMember(o, "inputs")))
        if (auto input = FlowInput::deJson(e)) s.inputs.push_back(std::move(*input));
    s.color = textAt(o, "color");
    // A missing coordinate stays unset rather than becoming 0, and toJson then omits it.
    s.x = r.number(o, "", "x");
    s.y = r.number(o, "", "y");
    return s;
}

}  // namespace

const char* flowStepKindName(FlowStepKind kind) { return flowNameIn(kStepKindNames, kind); }
const char* flowActionName(FlowAction action) { return flowNameIn(kActionNames, action); }
const char* flowInputOrigenName(FlowInputOrigen origen) { return flowNameIn(kOrigenNames, origen); }
std::optional<FlowStepKind> flowStepKindFromName(std::string_view name) { return flowValueIn(kStepKindNames, name); }
std::optional<FlowAction> flowActionFromName(std::string_view name) { return flowValueIn(kActionNames, name); }
std::optional<FlowInputOrigen> flowInputOrigenFromName(std::string_view name) { return flowValueIn(kOrigenNames, name); }

FlowStepKind flowStepKindDeJson(const Json& step) {
    // A known name wins over the request id; an unknown one is treated like a missing one. Without
    // it, {"requestId": "r1"} is a request and {} is fin. This rule must stay in step with
    // FlowStep::toJson, which writes no "kind" for those two.
    if (auto kind = flowStepKindFromName(textAt(step, "kind"))) return *kind;
    return isBlank(textAt(step, "requestId")) ? FlowStepKind::fin : FlowStepKind::request;
}

// ---- FlowNext ----

Json FlowNext::toJson() const {
    Json out = Json::object();
    out["action"] = flowActionName(action);
    if (stepId) out["stepId"] = *stepId;
    return out;
}

FlowNext FlowNext::fromJson(const Json& object, FlowReadMode mode) {
    // With neither label nor prefix, an error names the bare field, "stepId". Otherwise the part
    // is read exactly as it is inside a step.
    return flowReadNext(object, FlowFieldReader(mode, {}), "");
}

// ---- FlowCapture ----

Json FlowCapture::toJson() const {
    Json out = Json::object();
    out["variable"] = variable;
    out["target"] = target;
    out["scope"] = scope;
    if (secret) out["secret"] = true;
    return out;
}

FlowCapture FlowCapture::fromJson(const Json& object) {
    FlowCapture c;
    c.variable = textAt(object, "variable");
    c.target = textAt(object, "target");
    c.scope = textAt(object, "scope", "environment");
    c.secret = isJsonTrue(jsonMember(object, "secret"));
    return c;
}

// ---- FlowCondition ----

bool FlowCondition::vacia() const { return !rule && (!expr || isBlank(*expr)); }

Json FlowCondition::toJson() const {
    Json out = Json::object();
    if (rule) out["rule"] = rule->toJson();
    if (expr) out["expr"] = *expr;
    return out;
}

FlowCondition FlowCondition::fromJson(const Json& object, FlowReadMode mode) {
    return flowReadCondition(object, FlowFieldReader(mode, {}), "");
}

// ---- FlowLoop ----

Json FlowLoop::toJson() const {
    // A loop with nothing filled in gives {}. FlowStep::toJson still writes that object, and
    // reading it back yields a loop that is present but empty.
    Json out = Json::object();
    if (!veces.empty()) out["veces"] = veces;
    if (!sobre.empty()) out["sobre"] = sobre;
    if (!variable.empty()) out["variable"] = variable;
    if (!indice.empty()) out["indice"] = indice;
    return out;
}

FlowLoop FlowLoop::fromJson(const Json& object) {
    // The values are matched by position and must follow the declaration order of the members. As
    // they are all texts, a swap would compile without complaint.
    return {textAt(object, "veces"), textAt(object, "sobre"), textAt(object, "variable"), textAt(object, "indice")};
}

// ---- FlowRetry ----

Json FlowRetry::toJson() const {
    Json out = Json::object();
    out["veces"] = veces;
    out["esperaMs"] = esperaMs;
    return out;
}

FlowRetry FlowRetry::fromJson(const Json& object, FlowReadMode mode) {
    return flowReadRetry(object, FlowFieldReader(mode, {}), "");
}

// ---- FlowInput ----

Json FlowInput::toJson() const {
    Json out = Json::object();
    out["variable"] = variable;
    out["origen"] = flowInputOrigenName(origen);
    if (!ref.empty()) out["ref"] = ref;
    return out;
}

std::optional<FlowInput> FlowInput::deJson(const Json& object) {
    // An input is usable only as an object with a variable that is not blank and a known origin
    // name; a missing "origen" reads as an empty text and matches none. The variable is stored
    // trimmed, while "ref" is taken as it stands and may be empty.
    if (!object.is_object()) return std::nullopt;
    FlowInput input;
    input.variable = trimmed(textAt(object, "variable"));
    if (input.variable.empty()) return std::nullopt;
    const auto origen = flowInputOrigenFromName(textAt(object, "origen"));
    if (!origen) return std::nullopt;
    input.origen = *origen;
    input.ref = textAt(object, "ref");
    return input;
}

// ---- FlowCase ----

Json FlowCase::toJson() const {
    Json out = Json::object();
    out["value"] = value;
    out["stepId"] = stepId;
    return out;
}

FlowCase FlowCase::fromJson(const Json& object) { return {textAt(object, "value"), textAt(object, "stepId")}; }

// ---- FlowStep ----

bool FlowStep::esFinal() const {
    // A request step whose request id is blank counts as final just like fin, the same equivalence
    // that flowStepKindDeJson applies when it derives the kind.
    return kind == FlowStepKind::fin || (kind == FlowStepKind::request && isBlank(requestId));
}

bool FlowStep::envia() const {
    // Must come before the switch: a request step without a request id would otherwise reach the
    // default and yield true.
    if (esFinal()) return false;
    // A kind added to the enumeration falls into the default and yields true until it is listed
    // here.
    switch (kind) {
        case FlowStepKind::condicion:
        case FlowStepKind::seleccion:
        case FlowStepKind::subflujo:
        case FlowStepKind::bucle:
        case FlowStepKind::espera:
        case FlowStepKind::calculo: return false;
        default: return true;
    }
}

Json FlowStep::toJson() const {
    Json out = Json::object();
    auto listOf = [](const auto& items) {
        Json list = Json::array();
        for (const auto& item : items) list.push_back(item.toJson());
        return list;
    };
    // Leaves out empty texts, which read back as empty anyway; "id" and "name" do not go through
    // it and are always written.
    auto putText = [&](const char* key, const std::string& value) {
        if (!value.empty()) out[key] = value;
    };
    out["id"] = id;
    out["name"] = name;
    putText("collectionId", collectionId);
    putText("requestId", requestId);
    putText("message", message);
    if (!captures.empty()) out["captures"] = listOf(captures);
    if (!asserts.empty()) out["asserts"] = listOf(asserts);
    out["onOk"] = onOk.toJson();
    out["onFail"] = onFail.toJson();
    // With `veces` at 0 or below nothing is written, so an `esperaMs` set beside it is not stored
    // either.
    if (retry.veces > 0) out["retry"] = retry.toJson();
    // request and fin are told apart by the request id when read back.
    if (kind != FlowStepKind::request && kind != FlowStepKind::fin) out["kind"] = flowStepKindName(kind);
    if (condition) out["condition"] = condition->toJson();
    if (!cases.empty()) out["cases"] = listOf(cases);
    putText("subflow", subflow);
    if (loop) out["loop"] = loop->toJson();
    putText("wait", wait);
    if (!inputs.empty()) out["inputs"] = listOf(inputs);
    putText("color", color);
    // Stored as floating-point numbers, so a whole value keeps its fraction (64.0).
    if (x) out["x"] = *x;
    if (y) out["y"] = *y;
    return out;
}

FlowStep FlowStep::fromJson(const Json& object, FlowReadMode mode, int position) {
    return flowReadStep(object, FlowFieldReader(mode, flowStepLabel(object, position)));
}

// ---- Flow ----

Json Flow::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    if (!description.empty()) out["description"] = description;
    Json list = Json::array();
    for (const auto& s : steps) list.push_back(s.toJson());
    out["steps"] = std::move(list);
    return out;
}

Flow Flow::fromJson(const Json& object, FlowReadMode mode) {
    Flow f;
    f.id = textAt(object, "id");
    f.name = textAt(object, "name");
    f.description = textAt(object, "description");
    // This reader has no step label, since it checks only the list and its entries; each step gets
    // a reader of its own. Hence a strict error about an entry reads "steps[1]", while one inside
    // that entry begins with "step 2".
    const FlowFieldReader r(mode, {});
    const Json* steps = r.list(object, "", "steps");
    if (!steps) return f;
    f.steps.reserve(steps->size());
    for (size_t i = 0; i < steps->size(); ++i) {
        const Json& entry = (*steps)[i];
        // A strict read throws at the first entry that is not an object, so no partial flow is
        // returned; a lenient one drops that entry and reads the rest.
        if (r.objectEntry(entry, "", "steps", i))
            f.steps.push_back(FlowStep::fromJson(entry, mode, static_cast<int>(i) + 1));
    }
    return f;
}

}  // namespace tolvex
