/*
 * Computes what the step form shows and edits, with no widgets involved: changed copies of a step,
 * the requests whose responses a step can read, the fields of those responses, and a TypeScript
 * interface drawn from a saved body. requestsCandidatas chooses the requests, and mapaDeCampos and
 * interfazTs take a list of that shape. The lists hold bare pointers obtained from AppState, so
 * nothing here owns an Item. Step edits return a new FlowStep and leave the one passed in
 * untouched.
 */
#include "ui/flows/flow_inspector_data.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/text_util.h"
#include "models/model_json.h"
#include "services/flow/flow_layout.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

// Each level is one edge back, so a request eight edges before the step is still found and one
// nine edges back is not.
constexpr int kInspectorLevelsBack = 8;

const FlowStep* inspectorStepById(const Flow& flow, const std::string& id) {
    for (const FlowStep& s : flow.steps)
        if (s.id == id) return &s;
    return nullptr;
}

std::vector<std::string> inspectorSourcesOf(const FlowGraph& graph, const std::string& id) {
    std::vector<std::string> out;
    for (const FlowEdge& e : graph.aristas)
        if (e.hasta == id) out.push_back(e.desde);
    return out;
}

}  // namespace

// Drops every binding of the variable before appending the new one, so a rebound variable moves to
// the end of the inputs. An empty binding just removes it.
FlowStep fijarInput(const FlowStep& step, const std::string& variable, const std::optional<FlowInput>& binding) {
    FlowStep out = step;
    std::erase_if(out.inputs, [&](const FlowInput& in) { return in.variable == variable; });
    if (binding) out.inputs.push_back(*binding);
    return out;
}

// Walks the graph backwards, breadth first, so nearer requests come first. With A and B sending in
// A -> B -> wait -> step, only B is returned.
std::vector<const Item*> requestsPrevias(AppState& state, const Flow& flow, const std::string& stepId) {
    const FlowGraph graph = layoutFlow(flow);
    std::vector<const Item*> out;
    // Starting with the step itself as visited keeps a loop back to it from listing its own
    // request.
    std::set<std::string> visited{stepId};
    std::vector<std::string> frontier = inspectorSourcesOf(graph, stepId);
    for (int level = 0; level < kInspectorLevelsBack && !frontier.empty(); ++level) {
        std::vector<std::string> next;
        for (const std::string& id : frontier) {
            if (!visited.insert(id).second) continue;
            const FlowStep* s = inspectorStepById(flow, id);
            if (!s) continue;
            if (s->envia()) {
                // A sending step answers for everything before it.
                if (const Item* item = state.findItem(s->collectionId, s->requestId)) out.push_back(item);
                // This path ends even when the request was not found; the other paths in the
                // frontier go on.
                continue;
            }
            const std::vector<std::string> sources = inspectorSourcesOf(graph, id);
            next.insert(next.end(), sources.begin(), sources.end());
        }
        frontier = std::move(next);
    }
    return out;
}

// A sending step reads only its own response, so a missing request gives an empty list, not the
// earlier ones.
std::vector<const Item*> requestsCandidatas(AppState& state, const Flow& flow, const FlowStep& step) {
    if (step.envia()) {
        const Item* own = state.findItem(step.collectionId, step.requestId);
        return own ? std::vector<const Item*>{own} : std::vector<const Item*>{};
    }
    return requestsPrevias(state, flow, step.id);
}

// Merges by status code and path, the earlier candidate winning: 200 with id, name and then 200
// with id, total gives id, name, total.
FlowFieldMap mapaDeCampos(const std::vector<const Item*>& candidates) {
    FlowFieldMap out;
    for (const Item* item : candidates) {
        for (auto& [code, fields] : camposPorCodigo(*item)) {
            auto it = out.find(code);
            if (it == out.end()) {
                out.emplace(code, fields);
                continue;
            }
            for (const SchemaField& f : fields) {
                const bool present = std::any_of(it->second.begin(), it->second.end(),
                                                 [&](const SchemaField& g) { return g.path == f.path; });
                if (!present) it->second.push_back(f);
            }
        }
    }
    return out;
}

// "get user-list" becomes "GetUserList", while "2fa login" would start with a digit and falls back
// to "Respuesta".
std::string nombreTs(const std::string& requestName) {
    std::string out;
    std::string piece;
    const auto flush = [&] {
        if (piece.empty()) return;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(piece[0])));
        for (size_t i = 1; i < piece.size(); ++i) out += static_cast<char>(std::tolower(static_cast<unsigned char>(piece[i])));
        piece.clear();
    };
    for (const char c : requestName) {
        const auto u = static_cast<unsigned char>(c);
        // Only ASCII letters and digits make words: every other byte (accented letters too) splits.
        if (u < 0x80 && std::isalnum(u)) piece += c;
        else flush();
    }
    // The last word has no separator after it to flush it.
    flush();
    if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) return "Respuesta";
    return out;
}

std::optional<std::string> interfazTs(const std::vector<const Item*>& candidates) {
    for (const Item* item : candidates) {
        std::vector<const Json*> withBody;
        for (const Json& ex : item->responsesRaw)
            if (!trimmed(textAt(ex, "body")).empty()) withBody.push_back(&ex);
        if (withBody.empty()) continue;
        // Codes compare as text, so "200" comes before "404"; equal codes keep their saved order.
        std::stable_sort(withBody.begin(), withBody.end(), [](const Json* a, const Json* b) {
            return jsonText(jsonMember(*a, "code")) < jsonText(jsonMember(*b, "code"));
        });
        const std::optional<Json> decoded = _decodificar(textAt(*withBody.front(), "body"));
        // Only the lowest code's body is tried; if it does not decode, the next candidate gets its
        // turn.
        if (!decoded) continue;
        std::string text = "export interface " + nombreTs(item->name) + " ";
        _escribirTipo(*decoded, text, 0);
        text += "\n";
        return text;
    }
    return std::nullopt;
}

FlowStep pasoConRequest(AppState& state, const FlowStep& step, const std::string& collectionId, const Item& item) {
    FlowStep out = step;
    out.collectionId = collectionId;
    out.requestId = item.id;
    const Item* current = state.findItem(step.collectionId, step.requestId);
    // The name follows the request only while it still matches the old one, so a custom name
    // survives.
    if (current && step.name == current->name) out.name = item.name;
    out.subflow.clear();
    out.wait.clear();
    out.loop.reset();
    return out;
}

}  // namespace tolvex
