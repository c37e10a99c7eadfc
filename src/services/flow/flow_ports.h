#pragma once
// Variables between steps: what each step consumes ({{name}} references) and produces
// (captures, a loop's item and index), where each consumed variable comes from, and the data
// cables from producing to consuming steps.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "models/request.h"
#include "services/flow/flow_layout.h"

namespace tolvex {

enum class FlowOrigen { paso, entorno, literal, nadie };

struct FlowPuerto {
    std::string variable;
    int indice = 0;
    int total = 0;
    FlowOrigen origen = FlowOrigen::paso;
    bool secreto = false;
    bool operator==(const FlowPuerto&) const = default;
};

struct FlowCable {
    std::string desde;
    std::string hasta;
    std::string variable;
    bool operator==(const FlowCable&) const = default;
};

struct FlowPuertos {
    std::map<std::string, std::vector<FlowPuerto>> entradas;
    std::map<std::string, std::vector<FlowPuerto>> salidas;
    std::vector<FlowCable> cables;
    // Input ports in step order; filled by puertosDe.
    std::vector<std::string> stepOrder;

    const std::vector<FlowPuerto>& entradasDe(const std::string& id) const;
    const std::vector<FlowPuerto>& salidasDe(const std::string& id) const;
    // Every input port whose origin is nadie, over all steps in step order.
    std::vector<FlowPuerto> huerfanas() const;
};

// Names used by the saved request of a sending step.
using FlowVarsDeRequest = std::function<std::vector<std::string>(const FlowStep&)>;
// True when the name resolves outside the flow for that step.
using FlowDisponible = std::function<bool(const FlowStep&, const std::string&)>;

// Names referenced in a text, in order, trimmed; dynamic "$" names left out.
std::vector<std::string> varsEn(const std::optional<std::string>& text);
bool esVariableReal(const std::string& name);
// Names referenced by a request (URL, enabled headers, authorisation values, body), looking at
// no more than the first 16384 UTF-16 units of that text.
std::vector<std::string> varsDeRequestData(const RequestData* data);
// Sorted, without repeats.
std::vector<std::string> varsDePaso(const FlowStep& step, const FlowVarsDeRequest& varsDeRequest);
std::vector<FlowCapture> produceDe(const FlowStep& step);
// Every step from which a chain of edges leads to `stepId`, in discovery order.
std::vector<std::string> quienesCorrenAntes(const FlowGraph& graph, const std::string& stepId);

// The strongly connected components of a graph given by each node's successors: the component
// of every node, numbered so that a component comes before every component that reaches it
// (sinks first). Iterative, so a long chain cannot exhaust the stack.
std::vector<int> flowComponents(const std::vector<std::vector<int>>& successors);

class FlowReach;

// The same question asked for many steps of one graph: the predecessors are indexed once.
class FlowAncestry {
public:
    explicit FlowAncestry(const FlowGraph& graph);
    // Positions (in the graph's node order) of the steps that run before `stepId`, in
    // discovery order; a repeated id stands for its last step.
    std::vector<int> indicesOf(const std::string& stepId) const;
    // The same discovery, stopped once `discovered(position)` holds for a step just discovered.
    std::vector<int> indicesUntil(const std::string& stepId, const std::function<bool(int)>& discovered) const;
    std::vector<std::string> of(const std::string& stepId) const;
    int indexOf(const std::string& stepId) const;  // -1 when no step has that id
    const std::string& idAt(int index) const { return ids_[index]; }
    // Answers for the steps at `sources` which steps they run before, all at once.
    FlowReach reachFrom(const std::vector<int>& sources) const;

private:
    friend class FlowReach;
    std::vector<int> indicesFrom(int start, const std::function<bool(int)>& discovered) const;
    std::vector<std::string> ids_;
    std::unordered_map<std::string, int> index_;
    std::vector<std::vector<int>> pred_;
};

// Whether a step runs before another (a chain of one or more edges leads from it to the other),
// for the sources given to FlowAncestry::reachFrom. Built in one pass over the components of the
// graph, each holding the set of sources that reach it, so a question costs one bit; a graph too
// large for those sets falls back to walking the predecessors of each asked target.
class FlowReach {
public:
    bool before(int source, int target) const;

private:
    friend class FlowAncestry;
    const FlowAncestry* ancestry_ = nullptr;
    std::vector<int> component_;
    std::vector<int> bitOf_;  // per position: its bit among the sources, or -1
    std::size_t words_ = 0;
    std::vector<std::uint64_t> reachedBy_;  // per component, `words_` words
    bool walk_ = false;
    mutable int walkedTarget_ = -1;
    mutable std::vector<char> walked_;
};

FlowPuertos puertosDe(const Flow& flow, const FlowGraph& graph, const FlowVarsDeRequest& varsDeRequest,
                      const FlowDisponible& disponible);

}  // namespace tolvex
