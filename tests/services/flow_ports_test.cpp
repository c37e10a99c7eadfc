// Ports and variable flow: references in texts and requests, what steps consume and produce,
// which steps run before, and the origin and cables of every input port.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/json.h"
#include "services/flow/flow_ports.h"
#include "support/flow_engine_script.h"
#include "support/python_probe.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Target and scope are fixed because these tests look at names and the secret flag. "body.id"
// holds no reference, so such a capture adds no input port to its step.
FlowCapture portsCapture(const std::string& variable, bool secret = false) {
    return FlowCapture{variable, "body.id", "environment", secret};
}

// The request of a sending step is looked up by its request id in this table.
struct PortsRequests {
    std::map<std::string, RequestData> byId;
    // The returned function keeps a pointer to this table, so the table must outlive it. An id
    // that is not in the table passes null on, which yields no names.
    FlowVarsDeRequest lookup() const {
        return [this](const FlowStep& s) {
            auto it = byId.find(s.requestId);
            return varsDeRequestData(it == byId.end() ? nullptr : &it->second);
        };
    }
};

// The set moves into the closure, so the result can outlive the call. The step is ignored: a name
// is available to all steps or to none.
FlowDisponible portsEnv(std::set<std::string> names) {
    return [names = std::move(names)](const FlowStep&, const std::string& n) { return names.count(n) > 0; };
}

}  // namespace

TEST(FlowPorts, ReferencesInTexts) {
    struct Case {
        std::optional<std::string> text;
        std::vector<std::string> names;
    };
    // A name runs between the braces without any brace inside, and is trimmed. So "{{{x}}}" still
    // gives x from its inner pair, "{{a{b}}" gives nothing, and the unclosed "{{c" is passed over.
    // Blank names and those starting with "$" are dropped after the match.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"no refs", {}},
        {"{{a}} and {{ b }} and {{$guid}} and {{ }} {{c}", {"a", "b"}},
        {"{{{x}}}", {"x"}},
        {"{{ two words }}{{a}}", {"two words", "a"}},
        {"{{a{b}}", {}},
        {"{{\u00f1and\u00fa}}", {"\u00f1and\u00fa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        EXPECT_EQ(varsEn(c.text), c.names);
    }
    EXPECT_FALSE(esVariableReal(""));
    EXPECT_FALSE(esVariableReal("$timestamp"));
    // The dollar sign excludes a name just at its start.
    EXPECT_TRUE(esVariableReal("a$"));
}

TEST(FlowPorts, RequestDataTextAndCut) {
    EXPECT_TRUE(varsDeRequestData(nullptr).empty());
    RequestData r;
    r.url = "{{base}}/users/{{id}}";
    r.headers = {{"X-{{h}}", "{{id}}"}, {"Off", "{{disabled}}"}};
    // A disabled header is not sent, so its reference must be absent from the names.
    r.headers[1].disabled = true;
    r.auth.params = {{"token", "{{tok}}"}};
    r.body.mode = "urlencoded";
    r.body.urlencoded = {{"k", "{{form}}"}};
    // raw is filled while the mode is urlencoded, to show that a body field is read for its own
    // mode and otherwise ignored.
    r.body.raw = "{{raw}}";
    // The order is url, header name and value, auth, then body. id appears twice because
    // duplicates are kept at this level; varsDePaso is where they are merged.
    EXPECT_EQ(varsDeRequestData(&r), (std::vector<std::string>{"base", "id", "h", "id", "tok", "form"}));
    r.body.mode = "graphql";
    r.body.graphqlQuery = "{{q}}";
    r.body.graphqlVariables = "{{v}}";
    EXPECT_EQ(varsDeRequestData(&r).back(), "v");
    r.body.mode = "none";
    // Without a body the last name is the one from auth, which shows that none of the filled body
    // fields leaks in.
    EXPECT_EQ(varsDeRequestData(&r).back(), "tok");
    r.body.mode = "raw";
    EXPECT_EQ(varsDeRequestData(&r).back(), "raw");

    // A reference beyond the first 16384 UTF-16 units is not found; "é" is one unit, two bytes.
    RequestData big;
    big.url = "{{first}}";
    big.body.mode = "raw";
    std::string filler;
    for (int i = 0; i < 16384; ++i) filler += "\u00e9";
    big.body.raw = filler + "{{late}}";
    EXPECT_EQ(varsDeRequestData(&big), (std::vector<std::string>{"first"}));
    // The url takes 9 units, the separator before the body 1 and "{{edge}}" 8, which leaves 16384
    // - 18 = 16366 for the filler. The closing brace is then the last unit kept.
    big.body.raw = std::string(16384 - 9 - 1 - 8, 'x') + "{{edge}}";  // ends exactly at the cut
    EXPECT_EQ(varsDeRequestData(&big), (std::vector<std::string>{"first", "edge"}));
    // One more character pushes the closing brace to unit 16385. The text now ends in "{{edge}",
    // which no longer matches.
    big.body.raw = "y" + big.body.raw;
    EXPECT_EQ(varsDeRequestData(&big), (std::vector<std::string>{"first"}));
}

TEST(FlowPorts, StepConsumesSortedAndOnce) {
    FlowStep s = flowReq("a");
    // What is consumed is the reference in the capture's target. The captured name "out" is
    // something the step produces, so it is missing from the expected list, as are the loop's own
    // names item and i.
    s.captures = {{"out", "{{c}}", "environment", false}};
    s.message = "{{m}}";
    s.wait = "{{w}}";
    // The condition holds a rule and an expression together, and the references of both are
    // gathered.
    s.condition = FlowCondition{AssertRule{}, std::string("{{e}} > 1")};
    s.condition->rule->target = "{{t}}";
    s.condition->rule->value = "{{b}}";
    s.loop = FlowLoop{"{{veces}}", "{{sobre}}", "item", "i"};
    s.cases = {{"{{case}}", "x"}};
    // The lookup returns a duplicate and a "$" name on purpose: varsDePaso has to filter and merge
    // what it is given. Sorting is by character code, so "A" comes before the lower-case names.
    auto req = [](const FlowStep&) { return std::vector<std::string>{"url", "$dyn", "url", "A"}; };
    EXPECT_EQ(varsDePaso(s, req),
              (std::vector<std::string>{"A", "b", "c", "case", "e", "m", "sobre", "t", "url", "veces", "w"}));
    s.kind = FlowStepKind::calculo;  // sends nothing: the request's names are not asked
    // "A" comes from the request alone, so "b" in front shows that the request was left out.
    EXPECT_EQ(varsDePaso(s, req).front(), "b");
}

TEST(FlowPorts, ProducedCapturesAndLoopVariables) {
    FlowStep s = flowOfKind("l", FlowStepKind::bucle);
    // A capture with a blank name is dropped, while " x " keeps its spaces. The two loop names
    // below are trimmed instead, so the expected values differ in that respect.
    s.captures = {portsCapture(" x "), portsCapture("  ")};
    s.loop = FlowLoop{"3", "{{list}}", " item ", " i "};
    std::vector<FlowCapture> p = produceDe(s);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].variable, " x ");
    EXPECT_EQ(p[1], (FlowCapture{"item", "{{list}}", "environment", false}));
    EXPECT_EQ(p[2], (FlowCapture{"i", "3", "environment", false}));
    // With a blank list, the item takes the repeat count "3" as its target, and the empty index
    // name produces nothing. That leaves the capture and the item.
    s.loop = FlowLoop{"3", "  ", "item", ""};
    p = produceDe(s);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].target, "3");
    // Both loop names are blank, so just the capture x remains.
    s.loop = FlowLoop{"3", "", " ", ""};
    EXPECT_EQ(produceDe(s).size(), 1u);
}

TEST(FlowPorts, RunBeforeIncludesCycles) {
    FlowStep a = flowReq("a"), b = flowReq("b"), c = flowReq("c");
    b.onOk = flowGo("a");
    c.onOk = flowDo(FlowAction::parar);
    Flow flow = flowOf({a, b, c});
    FlowGraph g = layoutFlow(flow);
    std::vector<std::string> before = quienesCorrenAntes(g, "a");
    // The search order is not under test here, so it is sorted away. a is in its own list because
    // a leads to b and b leads back to a.
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(quienesCorrenAntes(g, "c").empty());  // b jumps back instead of going on
}

TEST(FlowPorts, OriginsAndCables) {
    PortsRequests reqs;
    // {{$guid}} gives no port, so six names remain, which is the total checked on each port below.
    reqs.byId["req-use"].url = "{{token}}/{{$guid}}/{{id}}/{{env}}/{{lit}}/{{late}}/{{none}}";
    FlowStep p1 = flowReq("p1"), p2 = flowReq("p2"), use = flowReq("use"), after = flowReq("after");
    p1.captures = {portsCapture("token"), portsCapture("id"), portsCapture("lit")};
    // id is captured by two earlier steps, once as a secret. The flag shows on p2's output port,
    // while the input port of use stays without it.
    p2.captures = {portsCapture("id", true)};
    after.captures = {portsCapture("late")};
    // An explicit input overrides the search: lit is a literal although p1 captures it, so it gets
    // no cable. late names a step that runs after use, so nobody supplies it. The input "unused"
    // matches no reference and creates no port.
    use.inputs = {FlowInput{"lit", FlowInputOrigen::literal, "5"}, FlowInput{"late", FlowInputOrigen::paso, "after"},
                  FlowInput{"unused", FlowInputOrigen::literal, "x"}};
    Flow flow = flowOf({p1, p2, use, after});
    FlowPuertos ports = puertosDe(flow, layoutFlow(flow), reqs.lookup(), portsEnv({"env"}));

    const std::vector<FlowPuerto>& in = ports.entradasDe("use");
    std::vector<std::string> names;
    std::vector<FlowOrigen> origins;
    for (const FlowPuerto& p : in) {
        names.push_back(p.variable);
        origins.push_back(p.origen);
        EXPECT_EQ(p.total, 6);
        EXPECT_FALSE(p.secreto);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"env", "id", "late", "lit", "none", "token"}));
    EXPECT_EQ(origins, (std::vector<FlowOrigen>{FlowOrigen::entorno, FlowOrigen::paso, FlowOrigen::nadie,
                                                FlowOrigen::literal, FlowOrigen::nadie, FlowOrigen::paso}));
    EXPECT_EQ(in[3].indice, 3);
    // Cables follow the order the steps were found before the consumer (p2 first: it is
    // use's direct predecessor).
    EXPECT_EQ(ports.cables, (std::vector<FlowCable>{{"p2", "use", "id"}, {"p1", "use", "id"}, {"p1", "use", "token"}}));
    std::vector<std::string> orphans;
    for (const FlowPuerto& p : ports.huerfanas()) orphans.push_back(p.variable);
    EXPECT_EQ(orphans, (std::vector<std::string>{"late", "none"}));

    ASSERT_EQ(ports.salidasDe("p1").size(), 3u);
    // The fields are name, index, total, origin and secret flag: lit is the third of p1's three
    // captures, hence index 2 of 3.
    EXPECT_EQ(ports.salidasDe("p1")[2], (FlowPuerto{"lit", 2, 3, FlowOrigen::paso, false}));
    EXPECT_TRUE(ports.salidasDe("p2")[0].secreto);
    // A step without ports gives an empty list, so callers need no check beforehand.
    EXPECT_TRUE(ports.entradasDe("p1").empty());
}

TEST(FlowPorts, ExplicitInputsFromEnvironmentAndStep) {
    PortsRequests reqs;
    reqs.byId["req-use"].url = "{{a}}{{b}}{{c}}";
    FlowStep p = flowReq("p"), use = flowReq("use");
    p.captures = {portsCapture("a"), portsCapture("c")};
    // a is asked of the environment, so p's capture of a is passed over and gives no cable. b is
    // asked there too but is not available, and it stays with nobody. Just c, which names p, gets
    // a cable.
    use.inputs = {FlowInput{"a", FlowInputOrigen::entorno, ""}, FlowInput{"b", FlowInputOrigen::entorno, ""},
                  FlowInput{"c", FlowInputOrigen::paso, "p"}};
    Flow flow = flowOf({p, use});
    FlowPuertos ports = puertosDe(flow, layoutFlow(flow), reqs.lookup(), portsEnv({"a"}));
    const auto& in = ports.entradasDe("use");
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[0].origen, FlowOrigen::entorno);
    EXPECT_EQ(in[1].origen, FlowOrigen::nadie);
    EXPECT_EQ(in[2].origen, FlowOrigen::paso);
    EXPECT_EQ(ports.cables, (std::vector<FlowCable>{{"p", "use", "c"}}));
    EXPECT_TRUE(puertosDe(flowOf({}), layoutFlow(flowOf({})), reqs.lookup(), portsEnv({})).cables.empty());
}

// The reference pattern against python3's re on a corpus of request texts: same names, same
// order (ours trims and drops "$" names, so the script does the same).
TEST(FlowPorts, ReferencePatternAgreesWithPythonRe) {
    const auto python = test::pythonWithModules({"re", "json"});
    if (!python) GTEST_SKIP() << "python3 is not installed";
    // The script trims and filters after matching, since the lazy group alone can still capture a
    // lone blank, as in "{{ }}".
    const std::string script = R"PY(
import sys, json, re
pat = re.compile(r"\{\{\s*([^{}]+?)\s*\}\}")
out = []
for text in json.load(sys.stdin):
    names = [m.group(1).strip() for m in pat.finditer(text)] if "{{" in text else []
    out.append([n for n in names if n and not n.startswith("$")])
print(json.dumps(out))
)PY";
    std::vector<std::string> corpus = {
        "https://{{host}}/api/{{ version }}/users?id={{userId}}&x={{$randomInt}}",
        "Authorization Bearer {{ token }} X-Trace {{trace-id}}",
        "{\"a\": \"{{a}}\", \"nested\": {\"b\": \"{{b}}\"}, \"c\": {{c}}}",
        "{{{triple}}} {{ {inner} }} {{unclosed {{closed}}",
        "{{}} {{ }} {{\t}} {{a b c}} {{ tab\tinside }}",
        "query { user(id: \"{{uid}}\") { name } } {\"v\": \"{{gqlVar}}\"}",
        "k={{k1}}&k2={{ k2 }}&plain=1&emoji={{\u00f1o\u00f1o}}",
        "line1 {{a\nb}} {{ multi\n}} }}{{ x }}{{",
        "no references at all",
        "{{$guid}}{{$timestamp}} {{ $spaced }} {{ok$}}",
    };
    std::mt19937 rng(99);
    // With so few characters and both braces among them, random texts often form whole, nested and
    // broken references. Tabs and newlines try the whitespace around names.
    const std::string alphabet = "ab {}\t$x\n";
    for (int i = 0; i < 200; ++i) {
        std::string t;
        // len is drawn once in the initialiser, giving texts of 0 to 39 characters, the empty one
        // included.
        for (int k = 0, len = static_cast<int>(rng() % 40); k < len; ++k) t += alphabet[rng() % alphabet.size()];
        corpus.push_back(t);
    }
    const auto run = test::runPython(*python, script, Json(corpus).dump());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json theirs = Json::parse(run.out);
    // The sizes must agree before the loop below reads both lists by the same index.
    ASSERT_EQ(theirs.size(), corpus.size());
    for (size_t i = 0; i < corpus.size(); ++i) {
        SCOPED_TRACE(corpus[i]);
        EXPECT_EQ(varsEn(corpus[i]), theirs[i].get<std::vector<std::string>>());
    }
}

// The ports of generated flows against a direct reading of the rules: each consumer's steps
// that run before it walked one by one, candidates gathered in that order.
TEST(FlowPorts, GeneratedFlowsMatchADirectReadingOfTheRules) {
    std::mt19937 rng(77);
    // No request supplies names, so the ports come from the references in the steps' own fields.
    const FlowVarsDeRequest noRequests = [](const FlowStep&) { return std::vector<std::string>{}; };
    const FlowDisponible env = portsEnv({"b"});
    for (int round = 0; round < 300; ++round) {
        const Flow flow = flowGenerated(rng, 1 + static_cast<int>(rng() % 50));
        const FlowGraph graph = layoutFlow(flow);
        const FlowPuertos got = puertosDe(flow, graph, noRequests, env);

        std::map<std::string, std::vector<FlowCapture>> produce;
        for (const FlowStep& s : flow.steps)
            if (auto p = produceDe(s); !p.empty()) produce[s.id] = p;
        std::map<std::string, std::vector<FlowPuerto>> entradas;
        std::vector<FlowCable> cables;
        for (const FlowStep& s : flow.steps) {
            const std::vector<std::string> names = varsDePaso(s, noRequests);
            // A step that consumes nothing gets no entry in the map. The maps are compared whole,
            // so an empty entry in the result would count as a difference.
            if (names.empty()) continue;
            std::map<std::string, const FlowInput*> inputs;
            // When a step lists a variable twice, the later input replaces the earlier one.
            for (const FlowInput& in : s.inputs) inputs[in.variable] = &in;
            const std::vector<std::string> before = quienesCorrenAntes(graph, s.id);
            for (size_t i = 0; i < names.size(); ++i) {
                const std::string& v = names[i];
                std::vector<std::string> candidates;
                // Candidates keep the order in which the steps were found, and a step that
                // captures v twice is added twice. Both carry over to the cables, which are
                // compared as an ordered list.
                for (const std::string& p : before)
                    for (const FlowCapture& c : produce[p])
                        if (c.variable == v) candidates.push_back(p);
                FlowOrigen origen = FlowOrigen::nadie;
                std::vector<std::string> from;
                const auto in = inputs.find(v);
                // Without an explicit input, an earlier step that produces the name wins over the
                // environment. The environment is asked just when there is no candidate.
                if (in == inputs.end()) {
                    if (!candidates.empty()) origen = FlowOrigen::paso, from = candidates;
                    else if (env(s, v)) origen = FlowOrigen::entorno;
                } else if (in->second->origen == FlowInputOrigen::literal) {
                    origen = FlowOrigen::literal;
                } else if (in->second->origen == FlowInputOrigen::entorno) {
                    // There is no fallback to the candidates: a name missing from the environment
                    // stays with nobody even if an earlier step captures it.
                    if (env(s, v)) origen = FlowOrigen::entorno;
                } else {
                    // The named step must be among the candidates, so it has to run before the
                    // consumer and to produce the name. Otherwise the origin stays nadie and no
                    // cable is drawn.
                    for (const std::string& c : candidates)
                        if (c == in->second->ref) from.push_back(c);
                    if (!from.empty()) origen = FlowOrigen::paso;
                }
                entradas[s.id].push_back({v, static_cast<int>(i), static_cast<int>(names.size()), origen, false});
                for (const std::string& p : from) cables.push_back({p, s.id, v});
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        // ASSERT stops at the first round that differs, so the ports are known to match before the
        // cables are compared.
        ASSERT_EQ(got.entradas, entradas);
        ASSERT_EQ(got.cables, cables);
    }
}
