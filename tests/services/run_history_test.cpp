// Run results, the history of the runner panel's runs and the comparison of two runs.
#include <gtest/gtest.h>

#include "services/runner/run_history.h"

using namespace tolvex;

namespace {

TestResult runTest(bool passed) { return TestResult{passed ? "passes" : "fails", passed, std::nullopt}; }

RunResult runResult(std::string name, std::int64_t status, std::vector<TestResult> tests = {},
                    std::optional<std::string> error = std::nullopt) {
    RunResult r;
    r.name = std::move(name);
    r.status = status;
    r.tests = std::move(tests);
    r.error = std::move(error);
    return r;
}

// A record of requests named by their letter: "A" ok, "a" not ok (status 500).
RunRecord runRecord(const std::string& collection, const std::string& requests, bool cancelled = false) {
    std::vector<RunResult> results;
    for (char c : requests) results.push_back(runResult(std::string(1, char(std::toupper(c))), std::isupper(c) ? 200 : 500));
    return RunRecord(collection, std::move(results), cancelled);
}

}  // namespace

TEST(RunResultOk, StatusTestsAndErrorDecide) {
    struct Case {
        const char* what;
        RunResult result;
        bool ok;
        int passed;
        int failed;
    };
    const Case cases[] = {
        {"199", runResult("r", 199), false, 0, 0},
        {"200 without tests", runResult("r", 200), true, 0, 0},
        {"399", runResult("r", 399), true, 0, 0},
        {"400", runResult("r", 400), false, 0, 0},
        {"0 (no exchange)", runResult("r", 0), false, 0, 0},
        {"200 with a failed test", runResult("r", 200, {runTest(true), runTest(false)}), false, 1, 1},
        {"200 with passing tests", runResult("r", 200, {runTest(true), runTest(true)}), true, 2, 0},
        {"200 with an error", runResult("r", 200, {}, "script broke"), false, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.ok(), c.ok) << c.what;
        EXPECT_EQ(c.result.passed(), c.passed) << c.what;
        EXPECT_EQ(c.result.failed(), c.failed) << c.what;
        EXPECT_EQ(c.result.fallidos().size(), size_t(c.failed)) << c.what;
    }
    const RunResult mixed = runResult("r", 200, {runTest(true), TestResult{"second", false, "expected 2"}});
    ASSERT_EQ(mixed.fallidos().size(), 1u);
    EXPECT_EQ(mixed.fallidos()[0].name, "second");
}

TEST(RunDiff, ClassifiesEachRequestOfTheCurrentRun) {
    struct Case {
        const char* earlier;
        const char* current;
        std::vector<std::pair<std::string, RunDelta>> deltas;
        int arregladas;
        int regresiones;
        bool hayCambios;
    };
    const Case cases[] = {
        // Fixed, broken, unchanged either way.
        {"aBCd", "ABcd",
         {{"A", RunDelta::arreglada}, {"B", RunDelta::igual}, {"C", RunDelta::regresion}, {"D", RunDelta::igual}},
         1, 1, true},
        {"a", "A", {{"A", RunDelta::arreglada}}, 1, 0, true},
        // A request removed since gives nothing; one added is new and alone is no change.
        {"AB", "BC", {{"B", RunDelta::igual}, {"C", RunDelta::nueva}}, 0, 0, false},
        {"", "aB", {{"A", RunDelta::nueva}, {"B", RunDelta::nueva}}, 0, 0, false},
        // Repeated names: only the last result of a name counts, in its first position.
        {"A", "Aab", {{"A", RunDelta::regresion}, {"B", RunDelta::nueva}}, 0, 1, true},
        {"aA", "aA", {{"A", RunDelta::igual}}, 0, 0, false},
        {"A", "aBA", {{"A", RunDelta::igual}, {"B", RunDelta::nueva}}, 0, 0, false},
    };
    for (const Case& c : cases) {
        const RunDiff diff = RunDiff::entre(runRecord("Shop", c.earlier), runRecord("Shop", c.current));
        EXPECT_EQ(diff.deltas(), c.deltas) << c.earlier << " -> " << c.current;
        EXPECT_EQ(diff.arregladas(), c.arregladas) << c.earlier << " -> " << c.current;
        EXPECT_EQ(diff.regresiones(), c.regresiones) << c.earlier << " -> " << c.current;
        EXPECT_EQ(diff.hayCambios(), c.hayCambios) << c.earlier << " -> " << c.current;
        for (const auto& [name, delta] : c.deltas) EXPECT_EQ(diff.deltaOf(name), delta);
    }
    EXPECT_EQ(RunDiff::entre(runRecord("Shop", "A"), runRecord("Shop", "B")).deltaOf("A"), std::nullopt);
}

TEST(RunRecord, CountsOkAndKeepsTheLastResultOfEachName) {
    const RunRecord record = runRecord("Shop", "aAbC", true);
    EXPECT_EQ(record.ok(), 2);
    EXPECT_TRUE(record.cancelled());
    const ResultsByName by = record.porNombre();
    ASSERT_EQ(by.size(), 3u);
    EXPECT_EQ(by.entries()[0].first, "A");
    EXPECT_EQ(by.entries()[0].second, &record.results()[1]);
    EXPECT_EQ(by.entries()[1].first, "B");
    EXPECT_EQ(by.find("C"), &record.results()[3]);
    EXPECT_EQ(by.find("Z"), nullptr);
}

TEST(RunHistory, KeepsTheLastFiveAndFindsTheEarlierRunOfTheSameCollection) {
    RunHistory history;
    std::uint64_t told = 0;
    QObject::connect(&history, &Observable::changed, [&] { ++told; });
    EXPECT_EQ(history.anteriorDe(0), nullptr);

    // A, B, A: the earlier run of the third is the first, whatever lies between.
    history.add(runRecord("A", "A"));
    history.add(runRecord("B", "B"));
    history.add(runRecord("A", "a"));
    EXPECT_EQ(history.changes(), 3u);
    EXPECT_EQ(told, 3u);
    struct Case {
        int index;
        int expected;  // index of the earlier record, or -1 for none
    };
    const Case cases[] = {{-1, -1}, {0, -1}, {1, -1}, {2, 0}, {3, -1}};
    for (const Case& c : cases) {
        const RunRecord* earlier = history.anteriorDe(c.index);
        if (c.expected < 0) EXPECT_EQ(earlier, nullptr) << c.index;
        else EXPECT_EQ(earlier, &history.runs()[size_t(c.expected)]) << c.index;
    }
    // Names are compared exactly.
    history.add(runRecord("a", "A"));
    EXPECT_EQ(history.anteriorDe(3), nullptr);

    // The sixth record pushes out the first, whichever collection it belongs to.
    history.add(runRecord("B", "b"));
    history.add(runRecord("C", "C"));
    ASSERT_EQ(history.runs().size(), 5u);
    EXPECT_EQ(history.changes(), 6u);
    EXPECT_EQ(history.runs()[0].collectionName(), "B");
    EXPECT_EQ(history.runs()[4].collectionName(), "C");
    // The A run at index 1 has lost its earlier run.
    EXPECT_EQ(history.runs()[1].collectionName(), "A");
    EXPECT_EQ(history.anteriorDe(1), nullptr);
    EXPECT_EQ(history.anteriorDe(3), &history.runs()[0]);
    EXPECT_EQ(&RunHistory::instance(), &RunHistory::instance());
}
