// The layered graph of a flow: edges and ends, back edges, layers, unreachable steps and the
// order within layers.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/json.h"
#include "core/text_util.h"
#include "services/flow/flow_layout.h"
#include "services/flow/flow_ports.h"
#include "support/flow_engine_script.h"
#include "support/python_probe.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

// Writes an edge as clave() plus " back" for a retorno edge, in the order of g.aristas and without
// merging equal ones. A comparison therefore checks build order and duplicates too: a step a that
// jumps to itself on success reads "a|a|ok back".
std::vector<std::string> layoutEdgeTexts(const FlowGraph& g) {
    std::vector<std::string> out;
    for (const FlowEdge& e : g.aristas) out.push_back(e.clave() + (e.retorno ? " back" : ""));
    return out;
}

// Writes an end as step id, exit kind and verdict: "a|fail|badly" is step a leaving through onFail
// with bien false. An exit listed here leads to no further step, so it has no edge in g.aristas.
std::vector<std::string> layoutEndTexts(const FlowGraph& g) {
    std::vector<std::string> out;
    for (const FlowEnd& e : g.finales)
        out.push_back(e.pasoId + "|" + flowEdgeKindName(e.kind) + (e.bien ? "|well" : "|badly"));
    return out;
}

// The failure exit defaults to fallar, so a step built with two arguments adds an "id|fail|badly"
// end besides what its ok exit gives. Tests that want the failure exit to be a good end pass
// parar.
FlowStep layoutStep(const std::string& id, FlowNext ok, FlowNext fail = flowDo(FlowAction::fallar)) {
    FlowStep s = flowReq(id);
    s.onOk = std::move(ok);
    s.onFail = std::move(fail);
    return s;
}

}  // namespace

TEST(FlowLayout, EmptyFlowGivesEmptyLists) {
    FlowGraph g = layoutFlow(flowOf({}));
    EXPECT_TRUE(g.nodos.empty());
    EXPECT_TRUE(g.aristas.empty());
    EXPECT_TRUE(g.finales.empty());
    // An id that no node has gives null, so a caller must know the step is there before it reads
    // through the pointer.
    EXPECT_EQ(g.porId("a"), nullptr);
}

TEST(FlowLayout, EdgesAndEndsTable) {
    struct Case {
        const char* name;
        Flow flow;
        std::vector<std::string> edges;
        std::vector<std::string> ends;
    };
    // A final step is left through onOk alone: its onFail, here a jump to a, gives neither an edge
    // nor an end. onOk settles just how the flow ends, badly for fallar and well for a jump, which
    // is not followed either.
    FlowStep finFails = flowOfKind("f", FlowStepKind::fin);
    finFails.onOk = flowDo(FlowAction::fallar);
    finFails.onFail = flowGo("a");
    FlowStep finJumps = flowOfKind("f", FlowStepKind::fin);
    finJumps.onOk = flowGo("a");
    FlowStep sel = flowOfKind("s", FlowStepKind::seleccion);
    // Two cases to b must give two equal edges. The case to a step outside the flow gives nothing
    // at all, unlike a plain jump to a missing step, which is a bad end ("a|ok|badly").
    sel.cases = {{"1", "b"}, {"2", "b"}, {"3", "missing"}};
    sel.onOk = flowGo("s");  // not used by a selection
    sel.onFail = flowDo(FlowAction::parar);
    FlowStep blankRequest = flowReq("r");
    // A request id made of spaces counts as no request, which makes the step final: one ok end and
    // no failure end.
    blankRequest.requestId = "  ";
    // The lists follow the order of the steps and, within a step, ok before fail. In "loop back"
    // both exits of b close a cycle, one to l and one to itself, so b has no end and just the
    // failure of l remains.
    const std::vector<Case> cases = {
        {"one request", flowOf({layoutStep("a", flowDo(FlowAction::siguiente))}), {}, {"a|ok|well", "a|fail|badly"}},
        {"one fin", flowOf({flowOfKind("f", FlowStepKind::fin)}), {}, {"f|ok|well"}},
        {"blank request is final", flowOf({blankRequest}), {}, {"r|ok|well"}},
        {"fin failing", flowOf({flowReq("a"), finFails}), {"a|f|ok"}, {"a|fail|badly", "f|ok|badly"}},
        {"fin jumping", flowOf({flowReq("a"), finJumps}), {"a|f|ok"}, {"a|fail|badly", "f|ok|well"}},
        {"jump to missing step", flowOf({layoutStep("a", flowGo("zz"), flowDo(FlowAction::parar))}), {},
         {"a|ok|badly", "a|fail|well"}},
        {"self jump", flowOf({layoutStep("a", flowGo("a"))}), {"a|a|ok back"}, {"a|fail|badly"}},
        {"selection cases", flowOf({sel, flowReq("b")}), {"s|b|ok", "s|b|ok"},
         {"s|fail|well", "b|ok|well", "b|fail|badly"}},
        {"loop back", flowOf({layoutStep("l", flowDo(FlowAction::siguiente)), layoutStep("b", flowGo("l"), flowGo("b"))}),
         {"l|b|ok", "b|l|ok back", "b|b|fail back"}, {"l|fail|badly"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlowGraph g = layoutFlow(c.flow);
        EXPECT_EQ(layoutEdgeTexts(g), c.edges);
        EXPECT_EQ(layoutEndTexts(g), c.ends);
    }
}

// Taken as a forward edge, the jump from b to l would put each of the two below the other and no
// layer would fit. Left out of the layering, it lets l stay at 0 and b take 0 + 1 = 1.
TEST(FlowLayout, BackEdgeKeepsLoopStartInLowerLayer) {
    FlowGraph g = layoutFlow(flowOf({layoutStep("l", flowDo(FlowAction::siguiente)), layoutStep("b", flowGo("l"))}));
    ASSERT_NE(g.porId("l"), nullptr);
    EXPECT_EQ(g.porId("l")->capa, 0);
    EXPECT_EQ(g.porId("b")->capa, 1);
    EXPECT_FALSE(g.porId("l")->inalcanzable);
}

TEST(FlowLayout, SelectionCasesToOneTargetAreBothBackEdges) {
    FlowStep sel = flowOfKind("s", FlowStepKind::seleccion);
    // The two cases share one clave. If just the first edge of that key were marked, the second
    // would stay forward and close a cycle with a to s.
    sel.cases = {{"1", "a"}, {"2", "a"}};
    FlowGraph g = layoutFlow(flowOf({layoutStep("a", flowDo(FlowAction::siguiente)), sel}));
    EXPECT_EQ(layoutEdgeTexts(g), (std::vector<std::string>{"a|s|ok", "s|a|ok back", "s|a|ok back"}));
}

TEST(FlowLayout, UnreachableMarks) {
    // c is entered only by a back edge; d only by the onFail of a final step; e by nothing.
    FlowStep fin = flowOfKind("f", FlowStepKind::fin);
    // d is named here, but the failure exit of a final step gives no edge, so d still has nothing
    // entering it.
    fin.onFail = flowGo("d");
    Flow flow = flowOf({layoutStep("a", flowGo("c")), layoutStep("b", flowDo(FlowAction::parar)),
                        layoutStep("c", flowGo("a")), fin, flowReq("d"), flowReq("e")});
    FlowGraph g = layoutFlow(flow);
    std::vector<bool> marks;
    for (const FlowNode& n : g.nodos) marks.push_back(n.inalcanzable);
    // The marks follow the list a, b, c, f, d, e. A step is marked when it is not the first and no
    // edge has it as target. a jumps over b, and c goes back to a instead of on to f, so b and f
    // are marked. e gets an edge from d and stays unmarked although d is marked: the mark looks at
    // incoming edges, not at a path from the start.
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false, true, true, false}));
}

TEST(FlowLayout, BarycentreOrderWithinLayers) {
    // Layer 1: p0, p1, q. Layer 2: x (from p0 and p1, key 0.5), y (from p1, key 1.0) and z (from
    // q, key 2.0). z is listed first to show that the key, not the list, decides.
    FlowStep root = flowOfKind("root", FlowStepKind::seleccion);
    root.cases = {{"1", "p0"}, {"2", "p1"}, {"3", "q"}};
    FlowStep p0 = flowOfKind("p0", FlowStepKind::seleccion);
    p0.cases = {{"1", "x"}};
    p0.onFail = flowDo(FlowAction::parar);
    FlowStep p1 = flowOfKind("p1", FlowStepKind::seleccion);
    // y comes before x here, so the order of the cases alone would put y first. x still lands to
    // its left, because p0 pulls its mean down.
    p1.cases = {{"1", "y"}, {"2", "x"}};
    p1.onFail = flowDo(FlowAction::parar);
    FlowStep q = layoutStep("q", flowGo("z"), flowDo(FlowAction::parar));
    // Both exits stop, since siguiente would link list neighbours: z would lead to w, w to x and x
    // to y, which would change the layers and keys under test.
    FlowStep z = layoutStep("z", flowDo(FlowAction::parar), flowDo(FlowAction::parar));
    FlowStep w = layoutStep("w", flowDo(FlowAction::parar), flowDo(FlowAction::parar));
    FlowStep x = layoutStep("x", flowDo(FlowAction::parar), flowDo(FlowAction::parar));
    FlowStep y = layoutStep("y", flowDo(FlowAction::parar), flowDo(FlowAction::parar));
    FlowGraph g = layoutFlow(flowOf({root, p0, p1, q, z, w, x, y}));
    EXPECT_EQ(g.porId("p0")->capa, 1);
    EXPECT_EQ(g.porId("p1")->capa, 1);
    // p0, p1 and q have root at position 0 as their one predecessor, so their keys tie and the
    // list order decides.
    EXPECT_EQ(g.porId("p0")->posicion, 0);
    EXPECT_EQ(g.porId("p1")->posicion, 1);
    EXPECT_EQ(g.porId("q")->posicion, 2);
    EXPECT_EQ(g.porId("x")->capa, 2);
    EXPECT_EQ(g.porId("y")->capa, 2);
    EXPECT_EQ(g.porId("z")->capa, 2);
    // x: (0 + 1) / 2 = 0.5, y: 1.0, z: 2.0 (from q).
    EXPECT_EQ(g.porId("x")->posicion, 0);
    EXPECT_EQ(g.porId("y")->posicion, 1);
    EXPECT_EQ(g.porId("z")->posicion, 2);
    // w: nothing enters it, so layer 0 after root, keeping list order.
    EXPECT_EQ(g.porId("w")->capa, 0);
    EXPECT_EQ(g.porId("w")->posicion, 1);
    EXPECT_TRUE(g.porId("w")->inalcanzable);
}

// networkx as an independent reader of the same graphs: back edges (by its own DFS in the same
// visiting order), unreachable steps, longest-path layers over the forward edges, and the steps
// from which the step can be reached.
TEST(FlowLayout, AgreesWithNetworkxOnGeneratedFlows) {
    const auto python = test::pythonWithModules({"networkx", "json"});
    if (!python) GTEST_SKIP() << "python3-networkx is not installed";
    // The script gives a step the interval between its entry and exit ticks, and an edge is back
    // when the target's interval encloses the source's. For a to b and b to a, a spans 1 to 5 and
    // b spans 2 to 4, so b to a is back and a to b is forward. Disagreements are gathered as pairs
    // of topic and case name; a case whose forward edges hold a cycle is reported and compared no
    // further.
    const std::string script = R"PY(
import sys, json
import networkx as nx
bad = []
for case in json.load(sys.stdin):
    ids = case["ids"]
    edges = [tuple(e) for e in case["edges"]]  # (from, to, kind) in build order
    g = nx.MultiDiGraph()
    g.add_nodes_from(ids)
    for a, b, k in edges:
        g.add_edge(a, b, key=k)
    # networkx's depth-first search from every step in list order; an edge is a back edge when
    # its target is an ancestor of its source in the search forest (itself included).
    pre, post, clock = {}, {}, 0
    for u, v, label in nx.dfs_labeled_edges(g):
        clock += 1
        if label == "forward":
            pre[v] = clock
        elif label == "reverse":
            post[v] = clock
    back = {(a, b, k) for a, b, k in edges if pre[b] <= pre[a] and post[a] <= post[b]}
    fwd = nx.DiGraph()
    fwd.add_nodes_from(ids)
    fwd.add_edges_from((a, b) for a, b, k in edges if (a, b, k) not in back)
    if not nx.is_directed_acyclic_graph(fwd):
        bad.append(["not a dag", case["name"]])
        continue
    layers = {i: 0 for i in ids}
    for n in nx.topological_sort(fwd):
        for t in fwd.successors(n):
            layers[t] = max(layers[t], layers[n] + 1)
    targets = {b for _, b, _ in edges}
    unreachable = [i for pos, i in enumerate(ids) if pos != 0 and i not in targets]
    before = {}
    for i in ids:
        anc = set(nx.ancestors(g, i))
        # The step itself counts when it lies on a cycle (a self-jump included).
        if any(nx.has_path(g, p, i) for p in g.successors(i)):
            anc.add(i)
        before[i] = sorted(anc)
    ours = case["ours"]
    if sorted(map(tuple, ours["back"])) != sorted(back):
        bad.append(["back", case["name"]])
    if ours["layers"] != [layers[i] for i in ids]:
        bad.append(["layers", case["name"]])
    if ours["unreachable"] != unreachable:
        bad.append(["unreachable", case["name"]])
    if {k: sorted(v) for k, v in ours["before"].items()} != before:
        bad.append(["before", case["name"]])
print(json.dumps(bad))
)PY";
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 rng(2718);
    Json cases = Json::array();
    for (int round = 0; round < 40; ++round) {
        // Thirty rounds of 2 to 61 steps (2 plus 0 to 59), then ten of 500.
        const int n = round < 30 ? 2 + static_cast<int>(rng() % 60) : 500;
        std::vector<FlowStep> steps;
        // Two draws in five go on to the next step, and one each jumps, stops or fails. A jump
        // picks from s0 to s(n-1), so its target exists and may be the step itself.
        auto exit = [&]() -> FlowNext {
            switch (rng() % 5) {
                case 0:
                case 1: return flowDo(FlowAction::siguiente);
                case 2: return flowGo("s" + std::to_string(rng() % n));
                case 3: return flowDo(FlowAction::parar);
                default: return flowDo(FlowAction::fallar);
            }
        };
        for (int i = 0; i < n; ++i) {
            // C++ does not fix which of the two exit() arguments is evaluated first, so the draw
            // that becomes onOk can differ between compilers. The comparison does not depend on
            // it.
            FlowStep s = layoutStep("s" + std::to_string(i), exit(), exit());
            if (rng() % 8 == 0) {
                s.kind = FlowStepKind::seleccion;
                // k is drawn once in the initialiser; drawn in the condition it would change on
                // each pass. The 1 to 3 cases may repeat a target.
                for (int c = 0, k = 1 + static_cast<int>(rng() % 3); c < k; ++c)
                    s.cases.push_back({std::to_string(c), "s" + std::to_string(rng() % n)});
            }
            steps.push_back(std::move(s));
        }
        Flow flow = flowOf(std::move(steps));
        FlowGraph g = layoutFlow(flow);
        Json ids = Json::array(), edges = Json::array(), back = Json::array(), layers = Json::array(),
             unreachable = Json::array(), before = Json::object();
        // ids and layers are filled side by side because the script pairs them by position, and it
        // takes the first id as the start of the flow.
        for (const FlowNode& node : g.nodos) {
            ids.push_back(node.paso.id);
            layers.push_back(node.capa);
            if (node.inalcanzable) unreachable.push_back(node.paso.id);
            before[node.paso.id] = quienesCorrenAntes(g, node.paso.id);
        }
        // The script keeps back edges in a set of (from, to, kind), so two selection cases to one
        // target count once there. Without the same merging here the sorted lists would differ in
        // length.
        std::set<std::string> backKeys;
        for (const FlowEdge& e : g.aristas) {
            edges.push_back(Json::array({e.desde, e.hasta, flowEdgeKindName(e.kind)}));
            if (e.retorno && backKeys.insert(e.clave()).second)
                back.push_back(Json::array({e.desde, e.hasta, flowEdgeKindName(e.kind)}));
        }
        cases.push_back({{"name", "round " + std::to_string(round)},
                         {"ids", ids},
                         {"edges", edges},
                         {"ours", {{"back", back}, {"layers", layers}, {"unreachable", unreachable}, {"before", before}}}});
    }
    const auto run = test::runPython(*python, script, cases.dump());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // An empty list means that no case disagreed; otherwise the output names the topic and the
    // round.
    EXPECT_EQ(trimmed(run.out), "[]");
}
