// The gutter of the flow list view: spans, lanes, pieces per row and end marks; and over
// generated flows, that no two spans of one lane overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "services/flow/flow_lanes.h"
#include "support/flow_engine_script.h"

using namespace tolvex;
using namespace tolvex::test;

namespace {

FlowRieles lanesOf(const Flow& flow) { return rielesDe(flow, layoutFlow(flow)); }

std::vector<std::string> lanesRowTexts(const FlowFila& fila) {
    std::vector<std::string> out;
    for (const FlowTramo& t : fila.tramos) out.push_back(t.texto());
    return out;
}

FlowStep lanesStep(const std::string& id, FlowNext ok, FlowNext fail = flowDo(FlowAction::parar)) {
    FlowStep s = flowReq(id);
    s.onOk = std::move(ok);
    s.onFail = std::move(fail);
    return s;
}

}  // namespace

TEST(FlowLanes, EmptyFlow) {
    FlowRieles r = lanesOf(flowOf({}));
    EXPECT_TRUE(r.filas.empty());
    EXPECT_EQ(r.carriles, 1);
    EXPECT_FALSE(r.hayFinales);
}

TEST(FlowLanes, LongJumpLeavesLaneZeroToNeighbours) {
    Flow flow = flowOf({lanesStep("a", flowGo("c")), lanesStep("b", flowDo(FlowAction::siguiente)),
                        lanesStep("c", flowDo(FlowAction::parar))});
    FlowRieles r = lanesOf(flow);
    EXPECT_EQ(r.carriles, 2);
    EXPECT_EQ(lanesRowTexts(r.fila(0)), (std::vector<std::string>{"Tramo(c1 ok abajo)"}));
    EXPECT_EQ(lanesRowTexts(r.fila(1)), (std::vector<std::string>{"Tramo(c1 ok pasa)", "Tramo(c0 ok abajo)"}));
    EXPECT_EQ(lanesRowTexts(r.fila(2)),
              (std::vector<std::string>{"Tramo(c1 ok arriba \u2192\u25CF)", "Tramo(c0 ok arriba \u2192\u25CF)"}));
    EXPECT_TRUE(r.hayFinales);
    EXPECT_TRUE(r.filas[2].terminaBien);
    EXPECT_FALSE(r.filas[2].terminaMal);
}

TEST(FlowLanes, TouchingSpansShareALane) {
    // 0→2 and 2→4 meet in row 2 without colliding.
    Flow flow = flowOf({lanesStep("a", flowGo("c")), lanesStep("b", flowDo(FlowAction::parar)),
                        lanesStep("c", flowGo("e")), lanesStep("d", flowDo(FlowAction::parar)),
                        lanesStep("e", flowDo(FlowAction::parar))});
    FlowRieles r = lanesOf(flow);
    EXPECT_EQ(r.carriles, 2);
    EXPECT_EQ(lanesRowTexts(r.fila(2)),
              (std::vector<std::string>{"Tramo(c1 ok arriba \u2192\u25CF)", "Tramo(c1 ok abajo)"}));
}

TEST(FlowLanes, BackEdgePiecesAndArrowAtTarget) {
    Flow flow = flowOf({lanesStep("a", flowDo(FlowAction::siguiente)), lanesStep("b", flowDo(FlowAction::siguiente)),
                        lanesStep("c", flowDo(FlowAction::siguiente)),
                        lanesStep("d", flowDo(FlowAction::parar), flowGo("b"))});
    FlowRieles r = lanesOf(flow);
    // Neighbour links take lane 0; the failure back edge d→b spans rows 1..3 in lane 1.
    EXPECT_EQ(lanesRowTexts(r.fila(1)),
              (std::vector<std::string>{"Tramo(c1 fail \u21BA abajo \u2192\u25CF)", "Tramo(c0 ok arriba \u2192\u25CF)",
                                        "Tramo(c0 ok abajo)"}));
    EXPECT_EQ(lanesRowTexts(r.fila(2)),
              (std::vector<std::string>{"Tramo(c1 fail \u21BA pasa)", "Tramo(c0 ok arriba \u2192\u25CF)",
                                        "Tramo(c0 ok abajo)"}));
    EXPECT_EQ(lanesRowTexts(r.fila(3)).front(), "Tramo(c1 fail \u21BA arriba)");
    EXPECT_EQ(r.carriles, 2);
}

TEST(FlowLanes, SpansPerKindAndSelectionCasesOnce) {
    Flow kinds = flowOf({lanesStep("a", flowGo("b"), flowGo("b")), lanesStep("b", flowDo(FlowAction::parar))});
    EXPECT_EQ(lanesOf(kinds).fila(0).tramos.size(), 2u);
    FlowStep sel = flowOfKind("s", FlowStepKind::seleccion);
    sel.cases = {{"1", "b"}, {"2", "b"}};
    sel.onFail = flowDo(FlowAction::parar);
    EXPECT_EQ(lanesOf(flowOf({sel, lanesStep("b", flowDo(FlowAction::parar))})).fila(0).tramos.size(), 1u);
}

TEST(FlowLanes, OnlyEndsAndSelfJumps) {
    FlowRieles ends = lanesOf(flowOf({lanesStep("a", flowDo(FlowAction::parar), flowDo(FlowAction::fallar))}));
    EXPECT_EQ(ends.carriles, 1);
    EXPECT_TRUE(ends.hayFinales);
    EXPECT_TRUE(ends.filas[0].terminaBien);
    EXPECT_TRUE(ends.filas[0].terminaMal);
    FlowRieles self = lanesOf(flowOf({lanesStep("a", flowGo("a"), flowGo("a"))}));
    EXPECT_TRUE(self.fila(0).tramos.empty());
    EXPECT_FALSE(self.hayFinales);
}

TEST(FlowLanes, NoTwoSpansOfOneLaneOverlapOnGeneratedFlows) {
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        const int n = 2 + static_cast<int>(rng() % 40);
        std::vector<FlowStep> steps;
        auto randomExit = [&]() -> FlowNext {
            switch (rng() % 4) {
                case 0: return flowDo(FlowAction::siguiente);
                case 1: return flowGo("s" + std::to_string(rng() % n));
                case 2: return flowDo(FlowAction::parar);
                default: return flowGo("s" + std::to_string(rng() % n));
            }
        };
        for (int i = 0; i < n; ++i) {
            FlowStep s = lanesStep("s" + std::to_string(i), randomExit(), randomExit());
            if (rng() % 6 == 0) {
                s.kind = FlowStepKind::seleccion;
                for (int c = 0, k = 1 + static_cast<int>(rng() % 3); c < k; ++c)
                    s.cases.push_back({std::to_string(c), "s" + std::to_string(rng() % n)});
            }
            steps.push_back(std::move(s));
        }
        Flow flow = flowOf(std::move(steps));
        FlowRieles r = lanesOf(flow);
        ASSERT_EQ(r.filas.size(), static_cast<size_t>(n));
        // Rebuild each span from its pieces: it starts at a piece running down and ends at the
        // next piece running up in the same lane; within a lane no row may hold two pieces
        // except one span ending and another starting there.
        for (int lane = 0; lane < r.carriles; ++lane) {
            bool open = false;
            for (int row = 0; row < n; ++row) {
                int ups = 0, downs = 0, passes = 0;
                for (const FlowTramo& t : r.fila(row).tramos) {
                    if (t.carril != lane) continue;
                    if (!t.sentido) ++passes;
                    else if (*t.sentido) ++ups;
                    else ++downs;
                }
                SCOPED_TRACE("round " + std::to_string(round) + " lane " + std::to_string(lane) + " row " +
                             std::to_string(row));
                ASSERT_LE(ups, 1);
                ASSERT_LE(downs, 1);
                ASSERT_LE(passes, 1);
                if (open) {
                    ASSERT_EQ(ups + passes, 1);
                    ASSERT_EQ(ups == 1 ? downs <= 1 : downs == 0, true);
                    open = passes == 1 || downs == 1;
                } else {
                    ASSERT_EQ(ups + passes, 0);
                    open = downs == 1;
                }
                if (lane > 0) continue;
                // Lane 0 holds only links between neighbouring rows.
                ASSERT_EQ(passes, 0);
            }
            ASSERT_FALSE(open);
        }
    }
}

// The lanes of generated flows against a direct reading of the rules: every lane's intervals
// checked one by one, every row's pieces gathered span by span and ordered by lane.
TEST(FlowLanes, GeneratedFlowsMatchADirectReadingOfTheRules) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 300; ++round) {
        const Flow flow = flowGenerated(rng, 1 + static_cast<int>(rng() % 60));
        const FlowGraph graph = layoutFlow(flow);
        const FlowRieles got = rielesDe(flow, graph);

        std::map<std::string, int> row;
        for (size_t i = 0; i < flow.steps.size(); ++i) row[flow.steps[i].id] = static_cast<int>(i);
        struct Span {
            int arriba, abajo, destino;
            const FlowEdge* edge;
            int lane = 0;
        };
        std::vector<Span> spans;
        std::set<std::string> taken;
        for (const FlowEdge& e : graph.aristas) {
            if (!row.count(e.desde) || !row.count(e.hasta) || row[e.desde] == row[e.hasta]) continue;
            if (!taken.insert(e.clave()).second) continue;
            spans.push_back({std::min(row[e.desde], row[e.hasta]), std::max(row[e.desde], row[e.hasta]), row[e.hasta], &e});
        }
        std::stable_sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) {
            return x.arriba != y.arriba ? x.arriba < y.arriba : x.abajo - x.arriba < y.abajo - y.arriba;
        });
        std::vector<std::vector<std::pair<int, int>>> lanes;
        for (Span& s : spans) {
            const int start = 2 * s.arriba + 1, end = 2 * s.abajo;
            int lane = s.abajo - s.arriba == 1 ? 0 : 1;
            while (lane < static_cast<int>(lanes.size()) &&
                   std::any_of(lanes[lane].begin(), lanes[lane].end(),
                               [&](const std::pair<int, int>& i) { return start < i.second && i.first < end; }))
                ++lane;
            if (lane >= static_cast<int>(lanes.size())) lanes.resize(lane + 1);
            lanes[lane].push_back({start, end});
            s.lane = lane;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(got.carriles, lanes.empty() ? 1 : static_cast<int>(lanes.size()));
        ASSERT_EQ(got.filas.size(), flow.steps.size());
        for (int r = 0; r < static_cast<int>(flow.steps.size()); ++r) {
            std::vector<FlowTramo> want;
            for (const Span& s : spans) {
                if (r < s.arriba || r > s.abajo) continue;
                const std::optional<bool> sentido =
                    r == s.arriba ? std::optional<bool>(false) : r == s.abajo ? std::optional<bool>(true) : std::nullopt;
                want.push_back({s.lane, s.edge->kind, s.edge->retorno, sentido, r == s.destino});
            }
            std::stable_sort(want.begin(), want.end(), [](const FlowTramo& x, const FlowTramo& y) { return x.carril > y.carril; });
            ASSERT_EQ(got.fila(r).tramos, want) << "row " << r;
            // A gutter wide enough for every lane draws exactly those pieces.
            ASSERT_EQ(got.fila(r, got.carriles).tramos, want) << "row " << r;
        }
    }
}

// Lanes past the last visible one are drawn on it: of their pieces each look is drawn once, the
// visible lanes' pieces stay as they are, and the order stays highest lane first.
TEST(FlowLanes, NarrowGutterDrawsEachLookOnceOnItsLastLane) {
    std::mt19937 rng(77);
    for (int round = 0; round < 100; ++round) {
        const Flow flow = flowGenerated(rng, 10 + static_cast<int>(rng() % 50));
        const FlowRieles r = lanesOf(flow);
        for (int visibles : {1, 2, 3, 5}) {
            for (int row = 0; row < static_cast<int>(flow.steps.size()); ++row) {
                std::vector<FlowTramo> want, looks;
                for (const FlowTramo& t : r.fila(row).tramos) {
                    if (t.carril >= visibles - 1 && r.carriles > visibles) {
                        FlowTramo look = t;
                        look.carril = visibles - 1;
                        if (std::find(looks.begin(), looks.end(), look) != looks.end()) continue;
                        looks.push_back(look);
                    }
                    want.push_back(t);
                }
                SCOPED_TRACE("round " + std::to_string(round) + " visible " + std::to_string(visibles) + " row " +
                             std::to_string(row));
                ASSERT_EQ(r.fila(row, visibles).tramos, want);
            }
        }
    }
}

// A flow at the step limit whose every step jumps back to the first: the gutter keeps one span per
// jump (not a piece per row crossed, 50 million of them), and a drawn row stays a handful of pieces.
TEST(FlowLanes, BackJumpsAtTheStepLimitKeepOneSpanPerJump) {
    constexpr int kSteps = 10000;
    std::vector<FlowStep> steps;
    for (int i = 0; i < kSteps; ++i) steps.push_back(lanesStep("b" + std::to_string(i), flowDo(FlowAction::siguiente), flowGo("b0")));
    const FlowRieles r = lanesOf(flowOf(std::move(steps)));
    ASSERT_EQ(r.filas.size(), static_cast<size_t>(kSteps));
    // kSteps - 1 links to the next step and as many jumps back.
    EXPECT_EQ(r.spans.size(), static_cast<size_t>(2 * (kSteps - 1)));
    EXPECT_GE(r.carriles, kSteps - 3);
    EXPECT_EQ(r.carrilDesde.size(), static_cast<size_t>(r.carriles) + 1);
    for (int row : {0, 1, kSteps / 2, kSteps - 1}) {
        SCOPED_TRACE(row);
        EXPECT_LE(r.fila(row, 12).tramos.size(), 40u);
    }
    // All lanes shown: the first row holds every jump back and its own link.
    EXPECT_EQ(r.fila(0).tramos.size(), static_cast<size_t>(kSteps));
    EXPECT_EQ(r.fila(kSteps - 1).tramos.size(), 2u);
}
