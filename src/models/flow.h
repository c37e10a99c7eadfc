#pragma once
// The flow records: a flow is a named, ordered list of steps that send requests, branch, loop,
// wait, compute values and call other flows. Every record is a plain value with its JSON form;
// the flow file is Flow::toJson with two-space indentation.
//
// Two ways to read. Strict (the default) is for JSON from outside the workspace (the clipboard,
// an agent): a value of the wrong type where a list, object, number or text is required throws
// ModelFormatError naming the step and the field, and nothing is returned. Lenient is for the
// workspace's own files: the same value gives that field's default (an unusable list entry is
// left out), so one damaged step does not hide the rest of the flow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids.h"
#include "core/json.h"
#include "models/assert_rule.h"

namespace tolvex {

enum class FlowReadMode { Strict, Lenient };

// Stored by name; the names are part of the file format.
enum class FlowStepKind { request, fin, condicion, seleccion, subflujo, bucle, espera, calculo };
enum class FlowAction { siguiente, ir, parar, fallar };
enum class FlowInputOrigen { paso, entorno, literal };

const char* flowStepKindName(FlowStepKind kind);
const char* flowActionName(FlowAction action);
const char* flowInputOrigenName(FlowInputOrigen origen);
std::optional<FlowStepKind> flowStepKindFromName(std::string_view name);
std::optional<FlowAction> flowActionFromName(std::string_view name);
std::optional<FlowInputOrigen> flowInputOrigenFromName(std::string_view name);

// The kind of a step object: its "kind" when that names a kind, otherwise inferred from the
// request id (request when "requestId" is not blank, fin when it is). Older files carry no
// "kind", and a request step without a request is stored without one and comes back as fin.
FlowStepKind flowStepKindDeJson(const Json& step);

// One exit of a step.
struct FlowNext {
    FlowAction action = FlowAction::siguiente;
    std::optional<std::string> stepId;  // the target of `ir`; never blank when read

    Json toJson() const;
    static FlowNext fromJson(const Json& object, FlowReadMode mode = FlowReadMode::Strict);
    bool operator==(const FlowNext&) const = default;
};

// A value kept in a variable after a step.
struct FlowCapture {
    std::string variable;
    std::string target;  // an assertion target on the response
    std::string scope = "environment";  // "globals" writes back to the globals, anything else to the environment
    bool secret = false;

    Json toJson() const;
    static FlowCapture fromJson(const Json& object);
    bool operator==(const FlowCapture&) const = default;
};

// The question of a condicion, seleccion or calculo step.
struct FlowCondition {
    std::optional<AssertRule> rule;
    std::optional<std::string> expr;  // trimmed; never blank when read

    bool vacia() const;
    Json toJson() const;
    static FlowCondition fromJson(const Json& object, FlowReadMode mode = FlowReadMode::Strict);
    bool operator==(const FlowCondition&) const = default;
};

// The passes of a bucle step; all texts, which may hold {{name}} references.
struct FlowLoop {
    std::string veces;
    std::string sobre;
    std::string variable;
    std::string indice;

    Json toJson() const;
    static FlowLoop fromJson(const Json& object);
    bool operator==(const FlowLoop&) const = default;
};

struct FlowRetry {
    std::int64_t veces = 0;     // extra attempts after the first
    std::int64_t esperaMs = 0;  // pause before each extra attempt

    Json toJson() const;
    static FlowRetry fromJson(const Json& object, FlowReadMode mode = FlowReadMode::Strict);
    bool operator==(const FlowRetry&) const = default;
};

// A variable that a step takes from somewhere before it runs.
struct FlowInput {
    std::string variable;  // trimmed, never blank
    FlowInputOrigen origen = FlowInputOrigen::entorno;
    std::string ref;  // paso: the step whose capture is taken; literal: the value itself

    Json toJson() const;
    // None for an unusable input (blank variable, unknown origin).
    static std::optional<FlowInput> deJson(const Json& object);
    bool operator==(const FlowInput&) const = default;
};

// One case of a seleccion step.
struct FlowCase {
    std::string value;
    std::string stepId;

    Json toJson() const;
    static FlowCase fromJson(const Json& object);
    bool operator==(const FlowCase&) const = default;
};

struct FlowStep {
    std::string id;
    std::string name;
    std::string collectionId;
    std::string requestId;
    std::string message;  // end message of a final step
    std::vector<FlowCapture> captures;
    std::vector<AssertRule> asserts;
    FlowNext onOk{FlowAction::siguiente, std::nullopt};
    FlowNext onFail{FlowAction::fallar, std::nullopt};
    FlowRetry retry;
    FlowStepKind kind = FlowStepKind::request;
    std::optional<FlowCondition> condition;
    std::vector<FlowCase> cases;
    std::string subflow;  // id of the flow a subflujo step calls
    std::optional<FlowLoop> loop;
    std::string wait;  // milliseconds of an espera step, a number or {{name}} references
    std::vector<FlowInput> inputs;
    std::string color;  // empty, or one of the palette names ("rojo", "azul", ...)
    std::optional<double> x;
    std::optional<double> y;

    // Ends the run and sends nothing: kind fin, or a request step whose request id is blank.
    bool esFinal() const;
    // Sends a request: not final and not one of the kinds that send nothing.
    bool envia() const;
    bool esSubflujo() const { return kind == FlowStepKind::subflujo; }

    // Keys in the file's order, defaults left out.
    Json toJson() const;
    // `position` (1-based, 0 when unknown) only names the step in error texts.
    static FlowStep fromJson(const Json& object, FlowReadMode mode = FlowReadMode::Strict, int position = 0);
    bool operator==(const FlowStep&) const = default;
};

struct Flow {
    std::string id = uuidV4();
    std::string name;
    std::string description;
    std::vector<FlowStep> steps;
    // The flow's file in the workspace's "flows" folder, once saved or loaded; never in JSON.
    std::optional<std::string> path;

    // "id", "name", "description" (only when not empty), "steps".
    Json toJson() const;
    // Strict: throws ModelFormatError naming the step and the field. Lenient never throws.
    static Flow fromJson(const Json& object, FlowReadMode mode = FlowReadMode::Strict);
    bool operator==(const Flow&) const = default;
};

}  // namespace tolvex
