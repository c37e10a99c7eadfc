// The lane layout of the history view on histories made with the git CLI, read through the
// host-git backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "services/git/git_graph.h"
#include "support/git_fixture.h"
#include "support/git_repo_fixture.h"
#include "support/run_task.h"

using namespace tolvex;

namespace {

using Segs = std::vector<GraphSeg>;

struct GraphRowCase {
    std::string subject;
    int lane;
    int color;
    bool isMerge;
    Segs through;
    Segs incoming;
    Segs outgoing;
};

class GitGraphTest : public test::GitRepoTest {
protected:
    void emptyCommit(const std::string& subject) { test::git(repo(), {"commit", "-q", "--allow-empty", "-m", subject}); }

    // The backend's log, put in the given order of subjects (any order with children first).
    std::vector<GitCommit> logInOrder(const std::vector<std::string>& subjects) {
        const std::vector<GitCommit> log = test::runTask(api.log());
        std::vector<GitCommit> out;
        for (const std::string& subject : subjects) {
            auto it = std::find_if(log.begin(), log.end(), [&](const GitCommit& c) { return c.subject == subject; });
            EXPECT_NE(it, log.end()) << subject;
            if (it != log.end()) out.push_back(*it);
        }
        return out;
    }

    static void expectRows(const CommitGraph& graph, const std::vector<GraphRowCase>& expected) {
        ASSERT_EQ(graph.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const GraphRow& row = graph.rows[i];
            const GraphRowCase& want = expected[i];
            SCOPED_TRACE(want.subject);
            EXPECT_EQ(row.lane, want.lane);
            EXPECT_EQ(row.color, want.color);
            EXPECT_EQ(row.isMerge, want.isMerge);
            EXPECT_EQ(row.through, want.through);
            EXPECT_EQ(row.incoming, want.incoming);
            EXPECT_EQ(row.outgoing, want.outgoing);
        }
    }
};

}  // namespace

TEST(GitGraphRules, EmptyListHasOneLane) {
    const CommitGraph graph = buildCommitGraph({});
    EXPECT_TRUE(graph.rows.empty());
    EXPECT_EQ(graph.lanes, 1);
}

TEST(GitGraphRules, SegmentsAreValues) {
    const GraphSeg a{0, 1, 2};
    EXPECT_EQ(a, (GraphSeg{0, 1, 2}));
    EXPECT_NE(a, (GraphSeg{1, 0, 2}));
    EXPECT_NE(a, (GraphSeg{0, 1, 3}));
    EXPECT_EQ(std::hash<GraphSeg>()(a), std::hash<GraphSeg>()(GraphSeg{0, 1, 2}));
    const std::unordered_set<GraphSeg> set{a, GraphSeg{0, 1, 2}, GraphSeg{1, 0, 2}};
    EXPECT_EQ(set.size(), 2u);

    GraphRow row;
    row.lane = 1;
    row.through = {{3, 3, 0}};
    row.outgoing = {{1, 2, 1}};
    EXPECT_EQ(row.maxLane(), 3);
}

TEST_F(GitGraphTest, LinearHistoryStaysInLaneZero) {
    emptyCommit("one");
    emptyCommit("two");
    emptyCommit("three");
    const CommitGraph graph = buildCommitGraph(test::runTask(api.log()));
    expectRows(graph, {
                          {"three", 0, 0, false, {}, {}, {{0, 0, 0}}},
                          {"two", 0, 0, false, {}, {{0, 0, 0}}, {{0, 0, 0}}},
                          {"one", 0, 0, false, {}, {{0, 0, 0}}, {}},
                      });
    EXPECT_EQ(graph.lanes, 1);
}

TEST_F(GitGraphTest, MergeOpensASecondLaneThatJoinsAtTheForkPoint) {
    emptyCommit("C");
    test::git(repo(), {"checkout", "-q", "-b", "side"});
    emptyCommit("B");
    test::git(repo(), {"checkout", "-q", "main"});
    emptyCommit("A");
    test::git(repo(), {"merge", "-q", "--no-ff", "side", "-m", "M"});

    const auto commits = logInOrder({"M", "A", "B", "C"});
    ASSERT_EQ(commits.front().parents.size(), 2u);
    const CommitGraph graph = buildCommitGraph(commits);
    expectRows(graph, {
                          {"M", 0, 0, true, {}, {}, {{0, 0, 0}, {0, 1, 1}}},
                          {"A", 0, 0, false, {{1, 1, 1}}, {{0, 0, 0}}, {{0, 0, 0}}},
                          {"B", 1, 1, false, {{0, 0, 0}}, {{1, 1, 1}}, {{1, 1, 1}}},
                          {"C", 0, 0, false, {}, {{0, 0, 0}, {1, 0, 1}}, {}},
                      });
    EXPECT_EQ(graph.lanes, 2);

    // The backend's own order (git's topological order) lays out the same lanes.
    const CommitGraph asLogged = buildCommitGraph(test::runTask(api.log()));
    EXPECT_EQ(asLogged.lanes, 2);
    ASSERT_EQ(asLogged.rows.size(), 4u);
    EXPECT_EQ(asLogged.rows.back().incoming, (Segs{{0, 0, 0}, {1, 0, 1}}));
}

TEST_F(GitGraphTest, EveryTipGetsANewColourEvenInAFreedLane) {
    emptyCommit("base");
    test::git(repo(), {"checkout", "-q", "-b", "t1"});
    emptyCommit("T1");
    test::git(repo(), {"checkout", "-q", "-b", "t2", "main"});
    emptyCommit("T2");
    // An unrelated history: its tip comes after the first history has ended.
    test::git(repo(), {"checkout", "-q", "--orphan", "other"});
    emptyCommit("R");
    emptyCommit("X");

    const CommitGraph graph = buildCommitGraph(logInOrder({"T2", "T1", "base", "X", "R"}));
    expectRows(graph, {
                          {"T2", 0, 0, false, {}, {}, {{0, 0, 0}}},
                          {"T1", 1, 1, false, {{0, 0, 0}}, {}, {{1, 1, 1}}},
                          {"base", 0, 0, false, {}, {{0, 0, 0}, {1, 0, 1}}, {}},
                          // Lane 0 is free again, lane 1 trails free: the tip takes lane 0 with colour 2.
                          {"X", 0, 2, false, {}, {}, {{0, 0, 2}}},
                          {"R", 0, 2, false, {}, {{0, 0, 2}}, {}},
                      });
    EXPECT_EQ(graph.lanes, 2);
}

TEST_F(GitGraphTest, DuplicateParentGivesTwoEqualSegmentsInItsOwnLane) {
    emptyCommit("base");
    const std::string base = test::git(repo(), {"rev-parse", "HEAD"});
    const std::string tree = test::git(repo(), {"rev-parse", "HEAD^{tree}"});
    // git commit-tree drops a repeated parent; the object is written as it stands.
    const std::string raw = "tree " + tree + "\nparent " + base + "\nparent " + base +
        "\nauthor T <t@x> 1700000000 +0000\ncommitter T <t@x> 1700000000 +0000\n\ndup\n";
    write("dup-commit.txt", raw);
    const std::string dup = test::git(repo(), {"hash-object", "-t", "commit", "-w", folder.file("dup-commit.txt")});
    test::git(repo(), {"branch", "dup", dup});

    const auto commits = logInOrder({"dup", "base"});
    ASSERT_EQ(commits.front().parents.size(), 2u);
    const CommitGraph graph = buildCommitGraph(commits);
    expectRows(graph, {
                          {"dup", 0, 0, true, {}, {}, {{0, 0, 0}, {0, 0, 0}}},
                          {"base", 0, 0, false, {}, {{0, 0, 0}}, {}},
                      });
    EXPECT_EQ(graph.lanes, 1);
}

TEST(GitGraphRules, ALaneWhoseCommitNeverComesKeepsPassingThrough) {
    // A history cut short: the second parent of the merge is not in the list.
    const std::vector<GitCommit> commits = {
        {"m", "", "", "", "", {"a", "gone"}},
        {"a", "", "", "", "", {"b"}},
        {"b", "", "", "", "", {}},
    };
    const CommitGraph graph = buildCommitGraph(commits);
    ASSERT_EQ(graph.rows.size(), 3u);
    EXPECT_EQ(graph.rows[1].through, (Segs{{1, 1, 1}}));
    EXPECT_EQ(graph.rows[2].through, (Segs{{1, 1, 1}}));
    EXPECT_EQ(graph.lanes, 2);
}
