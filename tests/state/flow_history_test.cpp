// Undo and redo of a flow: whole snapshots per save, at most 60 to go back to.
#include <gtest/gtest.h>

#include "services/flow/flow_edit.h"
#include "state/flow_history.h"

using namespace tolvex;

namespace {

Flow historyFlow(const std::string& name) {
    Flow f;
    f.id = "fl-1";
    f.name = name;
    FlowStep s;
    s.id = "s1";
    s.name = "Step";
    f.steps = {s};
    return f;
}

std::string historyName(const std::optional<Json>& snapshot) {
    return snapshot ? snapshot->value("name", std::string("?")) : std::string("(none)");
}

}  // namespace

TEST(FlowHistoryTest, OnlyChangedSavesAreUndoPoints) {
    FlowHistory h;
    EXPECT_FALSE(h.deshacer("fl-1"));
    EXPECT_FALSE(h.puedeDeshacer("fl-1"));
    EXPECT_FALSE(h.rehacer("fl-1"));

    // The first save of a flow without history only starts one.
    h.registrar(historyFlow("v0"));
    EXPECT_FALSE(h.puedeDeshacer("fl-1"));
    h.registrar(historyFlow("v0"));
    EXPECT_FALSE(h.puedeDeshacer("fl-1"));

    // A moved node is a change.
    Flow moved = historyFlow("v0");
    moved.steps[0].x = 10.0;
    h.registrar(moved);
    EXPECT_TRUE(h.puedeDeshacer("fl-1"));
    const auto back = h.deshacer("fl-1");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->at("steps").at(0).contains("x"));
    // Sowing again does not reset an existing history.
    h.sembrar(historyFlow("other"));
    EXPECT_TRUE(h.puedeRehacer("fl-1"));
}

TEST(FlowHistoryTest, TheSixtyFirstUndoPointDropsTheOldest) {
    FlowHistory h;
    h.sembrar(historyFlow("v0"));
    for (int i = 1; i <= 61; ++i) h.registrar(historyFlow("v" + std::to_string(i)));
    std::vector<std::string> reached;
    while (auto s = h.deshacer("fl-1")) reached.push_back(historyName(s));
    ASSERT_EQ(reached.size(), 60u);
    EXPECT_EQ(reached.front(), "v60");
    EXPECT_EQ(reached.back(), "v1");  // v0 can no longer be reached
    // Redo walks all the way forward again, past the bound of the undo stack.
    int redone = 0;
    std::string last;
    while (auto s = h.rehacer("fl-1")) {
        ++redone;
        last = historyName(s);
    }
    EXPECT_EQ(redone, 60);
    EXPECT_EQ(last, "v61");
}

TEST(FlowHistoryTest, UndoRedoAndTheSavesThatFollowThem) {
    FlowHistory h;
    Flow flow = historyFlow("a");
    h.sembrar(flow);
    flow.name = "b";
    h.registrar(flow);
    flow.name = "c";
    h.registrar(flow);

    // The editor applies the snapshot and saves again: that save records nothing.
    auto undone = h.deshacer("fl-1");
    ASSERT_TRUE(undone);
    ASSERT_TRUE(aplicarEstado(flow, *undone).ok());
    EXPECT_EQ(flow.name, "b");
    h.registrar(flow);
    EXPECT_TRUE(h.puedeRehacer("fl-1"));
    auto redone = h.rehacer("fl-1");
    ASSERT_TRUE(aplicarEstado(flow, *redone).ok());
    EXPECT_EQ(flow.name, "c");
    h.registrar(flow);
    EXPECT_FALSE(h.puedeRehacer("fl-1"));

    // A new save after an undo empties the redo stack.
    ASSERT_TRUE(aplicarEstado(flow, *h.deshacer("fl-1")).ok());
    flow.name = "d";
    h.registrar(flow);
    EXPECT_FALSE(h.puedeRehacer("fl-1"));
    EXPECT_EQ(historyName(h.deshacer("fl-1")), "b");
    EXPECT_EQ(historyName(h.deshacer("fl-1")), "a");
    EXPECT_FALSE(h.deshacer("fl-1"));

    // Forgetting drops both stacks; the next save starts afresh.
    h.olvidar("fl-1");
    EXPECT_FALSE(h.puedeRehacer("fl-1"));
    flow.name = "e";
    h.registrar(flow);
    EXPECT_FALSE(h.puedeDeshacer("fl-1"));
    // Histories are per flow.
    Flow other = historyFlow("x");
    other.id = "fl-2";
    h.registrar(other);
    other.name = "y";
    h.registrar(other);
    EXPECT_TRUE(h.puedeDeshacer("fl-2"));
    EXPECT_FALSE(h.puedeDeshacer("fl-1"));
}
