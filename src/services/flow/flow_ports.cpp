/*
 * Works out which variables each step reads and which it gives, and links them with cables from
 * producer to consumer. `puertosDe` collects both sides, keeps as candidates the producers that
 * run before the consumer, and chooses one origin for each name read. The question of what runs
 * before what is answered on integer positions: `FlowAncestry` holds the predecessor lists and
 * `FlowReach` a table computed from them. A `FlowReach` points back to its ancestry, so the
 * ancestry must stay in place while it is used.
 */
#include "services/flow/flow_ports.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/text_util.h"

namespace tolvex {

namespace {

// The same reference syntax as variable resolution.
const QRegularExpression& portsReferencePattern() {
    // The name may not contain braces, so in "{{a{{b}}" only b is matched. Being static, the
    // pattern is built once.
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([^{}]+?)\s*\}\})"));
    return re;
}

// Names come in order of appearance and repeats are kept. A reference with only blanks, such as
// "{{ }}", is matched but trims to an empty name and is dropped.
std::vector<std::string> portsVarsIn(const QString& text) {
    std::vector<std::string> out;
    if (!text.contains(QStringLiteral("{{"))) return out;
    auto it = portsReferencePattern().globalMatch(text);
    while (it.hasNext()) {
        std::string name = trimmed(it.next().captured(1).toStdString());
        if (esVariableReal(name)) out.push_back(std::move(name));
    }
    return out;
}

// A shared empty list that lets the lookups below return a reference for an id without ports.
const std::vector<FlowPuerto>& portsNone() {
    static const std::vector<FlowPuerto> none;
    return none;
}

}  // namespace

const std::vector<FlowPuerto>& FlowPuertos::entradasDe(const std::string& id) const {
    auto it = entradas.find(id);
    return it == entradas.end() ? portsNone() : it->second;
}

const std::vector<FlowPuerto>& FlowPuertos::salidasDe(const std::string& id) const {
    auto it = salidas.find(id);
    return it == salidas.end() ? portsNone() : it->second;
}

// Follows `stepOrder`, so the result is in flow order whatever order the port map has.
std::vector<FlowPuerto> FlowPuertos::huerfanas() const {
    std::vector<FlowPuerto> out;
    for (const std::string& id : stepOrder)
        for (const FlowPuerto& p : entradasDe(id))
            if (p.origen == FlowOrigen::nadie) out.push_back(p);
    return out;
}

// A name that starts with '$', as in "{{$x}}", is not treated as a variable and gets no port.
bool esVariableReal(const std::string& name) { return !name.empty() && name[0] != '$'; }

std::vector<std::string> varsEn(const std::optional<std::string>& text) {
    if (!text || text->find("{{") == std::string::npos) return {};
    return portsVarsIn(QString::fromStdString(*text));
}

// Joins all the searched parts into one text so that the pattern runs once. The separators between
// parts also keep a brace at the end of one from forming a reference with the start of the next. A
// null request reads nothing.
std::vector<std::string> varsDeRequestData(const RequestData* data) {
    if (!data) return {};
    std::string text = data->url;
    for (const KeyValue& h : data->headers) {
        if (h.disabled) continue;
        text += " " + h.key + " " + h.value;
    }
    for (const auto& param : data->auth.params) text += " " + param.second;
    text += " ";
    const Body& body = data->body;
    auto entries = [](const std::vector<KeyValue>& rows) {
        std::string out;
        // Two rows a, 1 and b, 2 become "a=1&b=2".
        for (size_t i = 0; i < rows.size(); ++i) out += (i ? "&" : "") + rows[i].key + "=" + rows[i].value;
        return out;
    };
    // Only the part of the body that the mode selects is searched. Any mode not named here, apart
    // from "none", reads the raw text.
    if (body.mode == "formdata")
        text += entries(body.formdata);
    else if (body.mode == "urlencoded")
        text += entries(body.urlencoded);
    else if (body.mode == "graphql")
        text += body.graphqlQuery + " " + body.graphqlVariables;
    else if (body.mode != "none")
        text += body.raw;
    if (text.find("{{") == std::string::npos) return {};
    // The limit applies to the joined text, so the URL, headers and auth values use it up before
    // the body does. It counts UTF-16 units, and a reference cut in two by it is not found.
    QString all = QString::fromStdString(text);
    // Long bodies: only the start is searched, so a huge payload cannot stall the view.
    if (all.size() > 16384) all.truncate(16384);
    return portsVarsIn(all);
}

// The set removes repeats and sorts the names; the port indices given in `puertosDe` follow that
// order.
std::vector<std::string> varsDePaso(const FlowStep& step, const FlowVarsDeRequest& varsDeRequest) {
    std::set<std::string> names;
    auto add = [&names](const std::vector<std::string>& found) { names.insert(found.begin(), found.end()); };
    if (step.envia() && varsDeRequest) {
        // The callback's names did not pass through the text search, so they are filtered here.
        for (const std::string& n : varsDeRequest(step))
            if (esVariableReal(n)) names.insert(n);
    }
    if (step.condition) {
        add(varsEn(step.condition->expr));
        if (step.condition->rule) {
            add(varsEn(step.condition->rule->target));
            add(varsEn(step.condition->rule->value));
        }
    }
    for (const FlowCase& c : step.cases) add(varsEn(c.value));
    for (const FlowCapture& c : step.captures) add(varsEn(c.target));
    add(varsEn(step.message));
    if (step.loop) {
        add(varsEn(step.loop->sobre));
        add(varsEn(step.loop->veces));
    }
    add(varsEn(step.wait));
    return {names.begin(), names.end()};
}

std::vector<FlowCapture> produceDe(const FlowStep& step) {
    std::vector<FlowCapture> out;
    for (const FlowCapture& c : step.captures)
        if (!isBlank(c.variable)) out.push_back(c);
    if (step.loop) {
        const FlowLoop& loop = *step.loop;
        // The loop variable takes its value from `sobre`, or from `veces` when `sobre` is blank: a
        // loop with only a count of "3" lists "3" as its source. The index below is tied to
        // `veces` in both cases.
        if (!isBlank(loop.variable))
            out.push_back({trimmed(loop.variable), isBlank(loop.sobre) ? loop.veces : loop.sobre, "environment", false});
        if (!isBlank(loop.indice)) out.push_back({trimmed(loop.indice), loop.veces, "environment", false});
    }
    return out;
}

FlowAncestry::FlowAncestry(const FlowGraph& graph) {
    ids_.reserve(graph.nodos.size());
    for (const FlowNode& n : graph.nodos) {
        // With a repeated id the last position wins, as in `layoutFlow`. Earlier ones keep their
        // slot, so positions stay equal to node indices, but no edge leads to or from them.
        index_[n.paso.id] = static_cast<int>(ids_.size());
        ids_.push_back(n.paso.id);
    }
    pred_.resize(ids_.size());
    // Edges are read only after every node has its position, since an edge may name any node.
    // Those with an unknown end are skipped.
    for (const FlowEdge& e : graph.aristas) {
        const int from = indexOf(e.desde), to = indexOf(e.hasta);
        if (from >= 0 && to >= 0) pred_[to].push_back(from);
    }
}

int FlowAncestry::indexOf(const std::string& stepId) const {
    auto it = index_.find(stepId);
    return it == index_.end() ? -1 : it->second;
}

std::vector<int> FlowAncestry::indicesOf(const std::string& stepId) const {
    return indicesUntil(stepId, [](int) { return false; });
}

std::vector<int> FlowAncestry::indicesUntil(const std::string& stepId, const std::function<bool(int)>& discovered) const {
    return indicesFrom(indexOf(stepId), discovered);
}

// Walks the predecessors depth first and lists each step once, in the order met. When `discovered`
// answers true the walk stops, with that step already in the list. A negative start gives an empty
// list.
std::vector<int> FlowAncestry::indicesFrom(int start, const std::function<bool(int)>& discovered) const {
    std::vector<int> out;
    if (start < 0) return out;
    std::vector<char> seen(ids_.size(), 0);
    // The walk begins at the predecessors, not at the start itself, so the start appears in the
    // result only when it lies on a cycle.
    std::vector<int> stack(pred_[start].begin(), pred_[start].end());
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        // A step can be pushed several times before it is popped, so the test belongs here. If 3
        // follows 1 and 2, and 2 follows 1, the stack goes 1 2, then 1 1, and the second 1 is
        // skipped.
        if (seen[id]) continue;
        seen[id] = 1;
        out.push_back(id);
        if (discovered(id)) break;
        stack.insert(stack.end(), pred_[id].begin(), pred_[id].end());
    }
    return out;
}

std::vector<std::string> FlowAncestry::of(const std::string& stepId) const {
    std::vector<std::string> out;
    for (int i : indicesOf(stepId)) out.push_back(ids_[i]);
    return out;
}

// Gives each node the number of its strongly connected component. A component is numbered once
// everything it leads to is numbered, so the chain 0 to 1 to 2 yields 2, 1, 0. `reachFrom` depends
// on this order.
std::vector<int> flowComponents(const std::vector<std::vector<int>>& successors) {
    // Tarjan's algorithm with an explicit stack of (node, next successor).
    const int n = static_cast<int>(successors.size());
    std::vector<int> component(n, -1), index(n, -1), low(n, 0);
    std::vector<char> onStack(n, 0);
    std::vector<int> stack;
    std::vector<std::pair<int, size_t>> calls;
    int counter = 0, components = 0;
    for (int root = 0; root < n; ++root) {
        if (index[root] >= 0) continue;
        calls.push_back({root, 0});
        while (!calls.empty()) {
            // References into `calls`: pushing a successor may move the element, so the loop
            // restarts right after the push and fetches them again.
            auto& [v, next] = calls.back();
            if (next == 0 && index[v] < 0) {
                index[v] = low[v] = counter++;
                stack.push_back(v);
                onStack[v] = 1;
            }
            if (next < successors[v].size()) {
                const int w = successors[v][next++];
                if (index[w] < 0) {
                    calls.push_back({w, 0});
                } else if (onStack[w]) {
                    // Only nodes still on the stack may lower the value. One already taken off
                    // belongs to a finished component, and counting it would merge two separate
                    // ones.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // Here `v` is the first visited node of its component, and everything above it on the
            // stack belongs to it too. For a cycle 0 to 1 to 0, node 1 gets low 0 and waits, then
            // node 0 takes both off.
            if (low[v] == index[v]) {
                for (;;) {
                    const int w = stack.back();
                    stack.pop_back();
                    onStack[w] = 0;
                    component[w] = components;
                    if (w == v) break;
                }
                ++components;
            }
            // Copied because `v` refers to the element that the next line removes.
            const int done = v;
            calls.pop_back();
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
        }
    }
    return component;
}

// Builds one bit set for each component, telling which sources reach it. Sets are kept per
// component because the members of a cycle are all reached by the same steps.
FlowReach FlowAncestry::reachFrom(const std::vector<int>& sources) const {
    // A bound on the sets' memory (32 MB); a flow at the loader's step limit needs far less.
    constexpr std::size_t kMaxReachWords = std::size_t{4} << 20;
    FlowReach reach;
    reach.ancestry_ = this;
    const std::size_t n = ids_.size();
    // Sources get consecutive bits, so the sets grow with the number of sources and not of steps.
    // Repeated or out-of-range sources take no bit, and -1 marks a step that is not a source.
    reach.bitOf_.assign(n, -1);
    std::size_t bits = 0;
    for (int s : sources)
        if (s >= 0 && static_cast<std::size_t>(s) < n && reach.bitOf_[s] < 0) reach.bitOf_[s] = static_cast<int>(bits++);
    // The predecessor lists are turned round, because the component search walks forward.
    std::vector<std::vector<int>> successors(n);
    for (std::size_t v = 0; v < n; ++v)
        for (int u : pred_[v]) successors[u].push_back(static_cast<int>(v));
    reach.component_ = flowComponents(successors);
    const int count = reach.component_.empty() ? 0 : *std::max_element(reach.component_.begin(), reach.component_.end()) + 1;
    // Rounds up to whole words: 64 sources need 1 word and 65 need 2.
    reach.words_ = (bits + 63) / 64;
    // Above the bound no table is built, and `before` walks the graph for each new target instead.
    if (static_cast<std::size_t>(count) * reach.words_ > kMaxReachWords) {
        reach.walk_ = true;
        return reach;
    }
    std::vector<std::vector<int>> members(count);
    for (std::size_t v = 0; v < n; ++v) members[reach.component_[v]].push_back(static_cast<int>(v));
    reach.reachedBy_.assign(static_cast<std::size_t>(count) * reach.words_, 0);
    std::vector<char> cyclic(count, 0);
    const auto words = [&reach](int c) { return reach.reachedBy_.data() + static_cast<std::size_t>(c) * reach.words_; };
    const auto setOwn = [&reach, &words](int c, int node) {
        // Bit 70, for example, is bit 6 of word 1.
        if (const int bit = reach.bitOf_[node]; bit >= 0) words(c)[bit / 64] |= std::uint64_t{1} << (bit % 64);
    };
    // Components that reach another come after it in the numbering: the highest first.
    for (int c = count - 1; c >= 0; --c) {
        std::uint64_t* mine = words(c);
        if (members[c].size() > 1) cyclic[c] = 1;
        // Each set is the union of the predecessors' sets plus the predecessors' own bits. In a
        // chain A to B to C with A as a source, B gets A's bit directly and C gets it by copying
        // B's set. The predecessors' components have higher numbers, so their sets and `cyclic`
        // marks are already final.
        for (int v : members[c]) {
            for (int u : pred_[v]) {
                const int d = reach.component_[u];
                if (d == c) {
                    // Also reached by a component of one step, when that step leads to itself.
                    cyclic[c] = 1;
                    continue;
                }
                const std::uint64_t* theirs = words(d);
                for (std::size_t k = 0; k < reach.words_; ++k) mine[k] |= theirs[k];
                // A step that is not on a cycle does not reach itself: its own bit joins only here.
                if (!cyclic[d]) setOwn(c, u);
            }
        }
        // On a cycle every member runs before every member, itself included. This waits for the
        // loop above, since an edge to itself is only found there.
        if (cyclic[c])
            for (int v : members[c]) setOwn(c, v);
    }
    return reach;
}

// True when a path of at least one edge leads from `source` to `target`, so a step precedes itself
// only on a cycle. Positions must come from the same ancestry. With the table, a step that was not
// passed as a source gives false.
bool FlowReach::before(int source, int target) const {
    if (source < 0 || target < 0) return false;
    if (walk_) {
        // The last walk is kept, so questions grouped by target cost one walk per target. As this
        // const method writes that cache, one object must not be asked from two threads at once.
        if (walkedTarget_ != target) {
            walked_.assign(ancestry_->ids_.size(), 0);
            for (int i : ancestry_->indicesFrom(target, [](int) { return false; })) walked_[i] = 1;
            walkedTarget_ = target;
        }
        return walked_[source] != 0;
    }
    const int bit = bitOf_[source];
    if (bit < 0) return false;
    const std::uint64_t word = reachedBy_[static_cast<std::size_t>(component_[target]) * words_ + bit / 64];
    return (word >> (bit % 64)) & 1;
}

std::vector<std::string> quienesCorrenAntes(const FlowGraph& graph, const std::string& stepId) {
    return FlowAncestry(graph).of(stepId);
}

FlowPuertos puertosDe(const Flow& flow, const FlowGraph& graph, const FlowVarsDeRequest& varsDeRequest,
                      const FlowDisponible& disponible) {
    FlowPuertos out;
    if (flow.steps.empty()) return out;
    std::unordered_map<std::string, std::vector<FlowCapture>> produce;
    // The pointers aim into `flow.steps`, which does not change during the call.
    std::vector<std::pair<const FlowStep*, std::vector<std::string>>> consume;
    for (const FlowStep& step : flow.steps) {
        out.stepOrder.push_back(step.id);
        std::vector<FlowCapture> p = produceDe(step);
        if (!p.empty()) produce[step.id] = std::move(p);
        std::vector<std::string> c = varsDePaso(step, varsDeRequest);
        if (!c.empty()) consume.push_back({&step, std::move(c)});
    }

    // The producers of each variable, one entry per matching capture, and which of them run
    // before which steps, asked once for the whole flow: a step's candidates are the producers
    // of the variable that run before it.
    const FlowAncestry ancestry(graph);
    std::unordered_map<std::string, std::vector<int>> producersOf;
    std::vector<int> sources;
    for (const auto& [id, captures] : produce) {
        const int at = ancestry.indexOf(id);
        if (at < 0) continue;
        sources.push_back(at);
        for (const FlowCapture& c : captures) producersOf[c.variable].push_back(at);
    }
    const FlowReach reach = ancestry.reachFrom(sources);
    const std::vector<int> noProducers;

    for (const auto& [step, names] : consume) {
        std::unordered_map<std::string, const FlowInput*> inputs;
        // If a step lists the same variable twice in its inputs, the later entry counts.
        for (const FlowInput& in : step->inputs) inputs[in.variable] = &in;
        const int self = ancestry.indexOf(step->id);
        std::vector<std::vector<int>> candidatesOf(names.size());  // producer positions
        std::vector<char> ranked(names.size(), 0);
        std::unordered_set<int> toRank;  // producers whose discovery order decides cable order
        for (size_t i = 0; i < names.size(); ++i) {
            auto found = producersOf.find(names[i]);
            const std::vector<int>& producers = found == producersOf.end() ? noProducers : found->second;
            for (int p : producers)
                if (reach.before(p, self)) candidatesOf[i].push_back(p);
            const auto& c = candidatesOf[i];
            // Compares positions instead of counting, because a step that captures the variable
            // twice appears twice here and still needs no ranking. Variables with an explicit
            // input are not ranked either, since their origin does not depend on the order.
            const bool several = std::any_of(c.begin(), c.end(), [&c](int p) { return p != c.front(); });
            if (several && !inputs.count(names[i])) {
                ranked[i] = 1;
                toRank.insert(c.begin(), c.end());
            }
        }
        // Several steps give a variable: their cables follow the order in which the walk back
        // from the consumer meets them, and the walk stops once it has met them all.
        std::unordered_map<int, size_t> rank;
        if (!toRank.empty()) {
            size_t left = toRank.size();
            // The counter drops only for wanted producers, and each is met once, so it reaches
            // zero at the last of them. All of them lie before this step, so each gets a rank and
            // the `at` calls in the sort find it.
            const std::vector<int> met = ancestry.indicesUntil(step->id, [&](int p) { return toRank.count(p) && --left == 0; });
            for (size_t k = 0; k < met.size(); ++k) rank.emplace(met[k], k);
        }
        std::vector<FlowPuerto>& ports = out.entradas[step->id];
        const int total = static_cast<int>(names.size());
        for (int i = 0; i < total; ++i) {
            const std::string& v = names[i];
            std::vector<int>& candidates = candidatesOf[i];
            // A named copy: clang 14 refuses to capture a structured binding.
            auto available = [&, consumer = step] { return disponible && disponible(*consumer, v); };
            // Stays `nadie` unless a branch below finds a source, and `huerfanas` collects the
            // ports left that way.
            FlowOrigen origen = FlowOrigen::nadie;
            std::vector<std::string> from;
            auto in = inputs.find(v);
            // Without an explicit input, an earlier step takes precedence over the environment: a
            // token that is captured before and also available there gets a cable, and
            // `disponible` is not asked.
            if (in == inputs.end()) {
                if (!candidates.empty()) {
                    origen = FlowOrigen::paso;
                    if (ranked[i])
                        std::stable_sort(candidates.begin(), candidates.end(),
                                         [&rank](int a, int b) { return rank.at(a) < rank.at(b); });
                    for (int p : candidates) from.push_back(ancestry.idAt(p));
                } else if (available()) {
                    origen = FlowOrigen::entorno;
                }
            } else if (in->second->origen == FlowInputOrigen::literal) {
                origen = FlowOrigen::literal;
            } else if (in->second->origen == FlowInputOrigen::entorno) {
                // An explicit choice has no fallback: if the variable is not available, earlier
                // producers are not used in its place.
                if (available()) origen = FlowOrigen::entorno;
            } else {
                // The named step counts only if it is among the candidates, so a reference to one
                // that does not run before this step, or does not give the variable, leaves the
                // port without a source.
                for (int p : candidates)
                    if (ancestry.idAt(p) == in->second->ref) from.push_back(ancestry.idAt(p));
                if (!from.empty()) origen = FlowOrigen::paso;
            }
            ports.push_back({v, i, total, origen, false});
            // One cable for each entry in `from`, so a producer that captures the variable twice
            // gives two.
            for (const std::string& p : from) out.cables.push_back({p, step->id, v});
        }
    }

    for (const FlowStep& step : flow.steps) {
        auto it = produce.find(step.id);
        // `produce` has one entry per id, so a repeated id is handled only the first time;
        // otherwise its ports would be added again.
        if (it == produce.end() || out.salidas.count(step.id)) continue;
        const int total = static_cast<int>(it->second.size());
        std::vector<FlowPuerto>& ports = out.salidas[step.id];
        for (int i = 0; i < total; ++i)
            ports.push_back({it->second[i].variable, i, total, FlowOrigen::paso, it->second[i].secret});
    }
    return out;
}

}  // namespace tolvex
