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
    static const QRegularExpression re(QStringLiteral(R"(\{\{\s*([^{}]+?)\s*\}\})"));
    return re;
}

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

std::vector<FlowPuerto> FlowPuertos::huerfanas() const {
    std::vector<FlowPuerto> out;
    for (const std::string& id : stepOrder)
        for (const FlowPuerto& p : entradasDe(id))
            if (p.origen == FlowOrigen::nadie) out.push_back(p);
    return out;
}

bool esVariableReal(const std::string& name) { return !name.empty() && name[0] != '$'; }

std::vector<std::string> varsEn(const std::optional<std::string>& text) {
    if (!text || text->find("{{") == std::string::npos) return {};
    return portsVarsIn(QString::fromStdString(*text));
}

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
        for (size_t i = 0; i < rows.size(); ++i) out += (i ? "&" : "") + rows[i].key + "=" + rows[i].value;
        return out;
    };
    if (body.mode == "formdata")
        text += entries(body.formdata);
    else if (body.mode == "urlencoded")
        text += entries(body.urlencoded);
    else if (body.mode == "graphql")
        text += body.graphqlQuery + " " + body.graphqlVariables;
    else if (body.mode != "none")
        text += body.raw;
    if (text.find("{{") == std::string::npos) return {};
    QString all = QString::fromStdString(text);
    // Long bodies: only the start is searched, so a huge payload cannot stall the view.
    if (all.size() > 16384) all.truncate(16384);
    return portsVarsIn(all);
}

std::vector<std::string> varsDePaso(const FlowStep& step, const FlowVarsDeRequest& varsDeRequest) {
    std::set<std::string> names;
    auto add = [&names](const std::vector<std::string>& found) { names.insert(found.begin(), found.end()); };
    if (step.envia() && varsDeRequest) {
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
        if (!isBlank(loop.variable))
            out.push_back({trimmed(loop.variable), isBlank(loop.sobre) ? loop.veces : loop.sobre, "environment", false});
        if (!isBlank(loop.indice)) out.push_back({trimmed(loop.indice), loop.veces, "environment", false});
    }
    return out;
}

FlowAncestry::FlowAncestry(const FlowGraph& graph) {
    ids_.reserve(graph.nodos.size());
    for (const FlowNode& n : graph.nodos) {
        index_[n.paso.id] = static_cast<int>(ids_.size());
        ids_.push_back(n.paso.id);
    }
    pred_.resize(ids_.size());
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
    std::vector<int> out;
    const int start = indexOf(stepId);
    if (start < 0) return out;
    std::vector<char> seen(ids_.size(), 0);
    std::vector<int> stack(pred_[start].begin(), pred_[start].end());
    while (!stack.empty()) {
        const int id = stack.back();
        stack.pop_back();
        if (seen[id]) continue;
        seen[id] = 1;
        out.push_back(id);
        stack.insert(stack.end(), pred_[id].begin(), pred_[id].end());
    }
    return out;
}

std::vector<std::string> FlowAncestry::of(const std::string& stepId) const {
    std::vector<std::string> out;
    for (int i : indicesOf(stepId)) out.push_back(ids_[i]);
    return out;
}

std::vector<std::string> quienesCorrenAntes(const FlowGraph& graph, const std::string& stepId) {
    return FlowAncestry(graph).of(stepId);
}

FlowPuertos puertosDe(const Flow& flow, const FlowGraph& graph, const FlowVarsDeRequest& varsDeRequest,
                      const FlowDisponible& disponible) {
    FlowPuertos out;
    if (flow.steps.empty()) return out;
    std::unordered_map<std::string, std::vector<FlowCapture>> produce;
    std::vector<std::pair<const FlowStep*, std::vector<std::string>>> consume;
    for (const FlowStep& step : flow.steps) {
        out.stepOrder.push_back(step.id);
        std::vector<FlowCapture> p = produceDe(step);
        if (!p.empty()) produce[step.id] = std::move(p);
        std::vector<std::string> c = varsDePaso(step, varsDeRequest);
        if (!c.empty()) consume.push_back({&step, std::move(c)});
    }

    const FlowAncestry ancestry(graph);
    for (const auto& [step, names] : consume) {
        std::unordered_map<std::string, const FlowInput*> inputs;
        for (const FlowInput& in : step->inputs) inputs[in.variable] = &in;
        const std::vector<int> before = ancestry.indicesOf(step->id);
        std::vector<FlowPuerto>& ports = out.entradas[step->id];
        const int total = static_cast<int>(names.size());
        for (int i = 0; i < total; ++i) {
            const std::string& v = names[i];
            std::vector<std::string> candidates;  // producing step per matching capture
            for (int index : before) {
                const std::string& p = ancestry.idAt(index);
                auto it = produce.find(p);
                if (it == produce.end()) continue;
                for (const FlowCapture& c : it->second)
                    if (c.variable == v) candidates.push_back(p);
            }
            // A named copy: clang 14 refuses to capture a structured binding.
            auto available = [&, consumer = step] { return disponible && disponible(*consumer, v); };
            FlowOrigen origen = FlowOrigen::nadie;
            std::vector<std::string> from;
            auto in = inputs.find(v);
            if (in == inputs.end()) {
                if (!candidates.empty()) {
                    origen = FlowOrigen::paso;
                    from = candidates;
                } else if (available()) {
                    origen = FlowOrigen::entorno;
                }
            } else if (in->second->origen == FlowInputOrigen::literal) {
                origen = FlowOrigen::literal;
            } else if (in->second->origen == FlowInputOrigen::entorno) {
                if (available()) origen = FlowOrigen::entorno;
            } else {
                for (const std::string& c : candidates)
                    if (c == in->second->ref) from.push_back(c);
                if (!from.empty()) origen = FlowOrigen::paso;
            }
            ports.push_back({v, i, total, origen, false});
            for (const std::string& p : from) out.cables.push_back({p, step->id, v});
        }
    }

    for (const FlowStep& step : flow.steps) {
        auto it = produce.find(step.id);
        if (it == produce.end() || out.salidas.count(step.id)) continue;
        const int total = static_cast<int>(it->second.size());
        std::vector<FlowPuerto>& ports = out.salidas[step.id];
        for (int i = 0; i < total; ++i)
            ports.push_back({it->second[i].variable, i, total, FlowOrigen::paso, it->second[i].secret});
    }
    return out;
}

}  // namespace tolvex
