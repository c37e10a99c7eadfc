// Collection runs through the application state: tree order, iterations, waits on the
// application clock, cancellation, the shared variable maps and what the run writes back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QStandardPaths>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/json.h"
#include "core/paths.h"
#include "models/model_json.h"
#include "services/postman_export.h"
#include "services/runner/run_result.h"
#include "support/echo_server.h"
#include "support/exec_workspace.h"
#include "support/peer_process.h"

using namespace tolvex;

namespace {

// What the callbacks of one run saw.
struct RunSeen {
    std::vector<std::string> started;       // item names, in order
    std::vector<std::int64_t> startedAtMs;  // on the fake clock
    // Filled from onResult. A cancelled request has a start but no result, so this can stay
    // shorter than `started`; `drive` compares the two sizes to tell a wait from a request in
    // flight.
    std::vector<std::string> resultNames;
    std::vector<std::pair<int, int>> progress;
    // Empty until the run's coroutine has its return value, which makes it the mark by which
    // `drive` knows that a run has ended.
    std::optional<std::vector<RunResult>> results;
};

// Runs collections against a local server, with the application's waits on a fake clock. A test
// fills `collection` and `environment`, calls open(), starts runs with startRun and then lets
// `drive` turn the event loop until they end. Items added before open() are copies, so later steps
// go through liveCollection() or state lookups.
class CollectionRunTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        // Sends the X-Seen header back as the body, so a test script can check what a variable in
        // that header resolved to.
        server.server().Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("X-Seen"), "text/plain");
        });
        server.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1].str());
        });
        // Holds its answer until the test lets it go, so a request can be cancelled in flight.
        server.server().Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            // Runs on a server thread while the test thread turns the event loop. The 20-second
            // limit lets the handler end even if nobody releases it.
            std::unique_lock lock(holdLock_);
            held_ = true;
            holdCv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            res.set_content("late", "text/plain");
        });
        ASSERT_TRUE(server.start());
        // `base` is what the {{base}} in request() resolves to. The last flag marks a variable as
        // secret, as it does for `token`.
        environment.values = {EnvVar{"base", url(""), true, false}, EnvVar{"token", "s3cret", true, true}};
    }
    // A test that stops at a failed assertion may leave the /hold handler waiting; this lets it
    // answer now instead of sitting out its time limit.
    void TearDown() override { releaseHold(); }

    void releaseHold() {
        std::lock_guard lock(holdLock_);
        // The flag stays set for the rest of the test, so a later request to /hold is answered
        // without waiting.
        released_ = true;
        holdCv_.notify_all();
    }
    bool held() {
        std::lock_guard lock(holdLock_);
        return held_;
    }

    static RequestData request(const std::string& path, std::string test = {}) {
        RequestData r = test::getRequest("{{base}}" + path);
        r.test = std::move(test);
        return r;
    }

    // Starts a run whose callbacks fill `seen`.
    QCoro::Task<void> startRun(RunSeen& seen, RunOptions options, const Collection* target = nullptr) {
        // The lambda captures nothing on purpose: coroutine parameters are kept in the coroutine's
        // frame, while captures would die with the lambda object when startRun returns. The
        // reference parameters are not copied, so the collection and `seen` must outlive the run.
        auto task = [](AppState& s, const Collection& c, RunOptions o, RunSeen& out, test::FakeClock& clk)
            -> QCoro::Task<void> {
            // The test's own callback is moved out before the wrapper takes its place, and is
            // called after the recording, so it already finds the current item in `seen`.
            auto start = std::move(o.onItemStart);
            o.onItemStart = [&out, &clk, start](const Item& item) {
                out.started.push_back(item.name);
                out.startedAtMs.push_back(clk.nowMs());
                if (start) start(item);
            };
            auto result = std::move(o.onResult);
            o.onResult = [&out, result](const RunResult& r) {
                out.resultNames.push_back(r.name);
                if (result) result(r);
            };
            // Unlike the other two callbacks this one is replaced, not wrapped: an onProgress
            // passed in the options is not called.
            o.onProgress = [&out](int done, int total) { out.progress.emplace_back(done, total); };
            out.results = co_await s.runCollection(c, std::move(o));
        };
        return task(state, target ? *target : liveCollection(), std::move(options), seen, clock);
    }

    // Drives the runs to their ends; whenever a run waits between two requests, moves the
    // clock by `stepMs` and counts one wait. Blocks for events in between (a heartbeat bounds
    // each block), so a request in flight costs no polling delay. The number of waits.
    int drive(std::vector<RunSeen*> runs, int stepMs, const std::function<void()>& onTurn = {}) {
        int waits = 0;
        const auto allDone = [&] {
            return std::all_of(runs.begin(), runs.end(), [](RunSeen* r) { return r->results.has_value(); });
        };
        // Real time, not the fake clock. A change made on a server thread, such as held_, raises
        // no Qt event here; the 50 ms tick ends the blocking call below so that `onTurn` and the
        // time limit are looked at again.
        QTimer heartbeat;
        heartbeat.start(50);
        QElapsedTimer spent;
        spent.start();
        // The 60-second limit turns a stuck run into a failed expectation after the loop instead
        // of a hang.
        while (!allDone() && spent.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (allDone()) break;
            // Called before the clock is moved, so a test can act while a run is still inside its
            // wait.
            if (onTurn) onTurn();
            // Between a result and the next start a run with a delay can only be in its wait
            // (other timers of the process may be pending too, so the clock alone cannot say).
            const bool waiting = std::any_of(runs.begin(), runs.end(), [](RunSeen* r) {
                // With two starts and two results the run is between requests; with two starts and
                // one result a request is in flight and the clock must stand still. Before the
                // first start nothing counts as a wait.
                return !r->results && !r->started.empty() && r->resultNames.size() == r->started.size();
            });
            if (waiting && clock.pendingTimers() > 0) {
                // `stepMs` should cover the delay of the run: with a smaller step the same wait
                // would need several turns and be counted each time. Two runs waiting at the same
                // moment share one step and one count.
                clock.advance(stepMs);
                ++waits;
                continue;
            }
            // Nothing to advance, so block until a network event or the heartbeat arrives.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        EXPECT_TRUE(allDone()) << "a run did not finish";
        return waits;
    }

    // Reads the file anew on each call, so it shows what has been written so far, not what the
    // state holds in memory. An environment that is missing or has no path gives an empty string.
    std::string storedEnvironmentFile() {
        const Environment* env = state.findEnvironment(environment.id);
        return env && env->path ? test::readTextFile(*env->path) : std::string{};
    }

    // Guards both flags below, which the server thread and the test thread share.
    std::mutex holdLock_;
    std::condition_variable holdCv_;
    bool held_ = false;
    bool released_ = false;
};

std::vector<std::string> names(const std::vector<RunResult>& results) {
    std::vector<std::string> out;
    for (const RunResult& r : results) out.push_back(r.name);
    return out;
}

}  // namespace

TEST_F(CollectionRunTest, RunsTheTreeInOrderWithClampedIterations) {
    Item outer = Item::newFolder("Outer");
    Item inner = Item::newFolder("Inner");
    inner.items.push_back(Item::newRequest("B", request("/ok")));
    // The predicate covers a release that came before the wait began as well as spurious wakeups.
    outer.items.push_back(inner);
    outer.items.push_back(Item::newRequest("C", request("/ok")));
    collection.items.push_back(Item::newRequest("A", request("/ok")));
    collection.items.push_back(outer);
    collection.items.push_back(Item::newFolder("Empty"));
    collection.items.push_back(Item::newRequest("D", request("/ok")));
    open();
    // `outer` was copied into the collection, so the run needs the live folder, found by the id
    // both share.
    const Item* outerLive = liveCollection().findFolder(outer.id);
    ASSERT_TRUE(outerLive);

    struct Case {
        int iterations;
        const Item* folder;
        std::vector<std::string> expected;
    };
    // Zero and negative iterations run one pass, and a single pass leaves the names without a
    // suffix. With two passes the folder is run through completely before it starts again: B, C,
    // B, C.
    const Case cases[] = {
        {0, nullptr, {"A", "B", "C", "D"}},
        {1, outerLive, {"B", "C"}},
        {2, outerLive, {"B · it. 1", "C · it. 1", "B · it. 2", "C · it. 2"}},
        {-3, nullptr, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        RunSeen seen;
        auto task = startRun(seen, RunOptions{.folder = c.folder, .iterations = c.iterations});
        drive({&seen}, 1);
        ASSERT_TRUE(seen.results);
        EXPECT_EQ(names(*seen.results), c.expected) << c.iterations;
        EXPECT_EQ(seen.resultNames, c.expected);
        ASSERT_EQ(seen.progress.size(), c.expected.size());
        // The total counts requests over the passes together: two requests in two passes end at
        // (4, 4).
        EXPECT_EQ(seen.progress.back(), std::make_pair(int(c.expected.size()), int(c.expected.size())));
        for (const RunResult& r : *seen.results) {
            EXPECT_TRUE(r.ok()) << r.name << " " << r.error.value_or("");
            EXPECT_EQ(r.method, "GET");
            // rfind with position 0 is a prefix test; it shows that the result carries the
            // resolved URL and not {{base}}.
            EXPECT_EQ(r.url.rfind(url("/ok"), 0), 0u) << r.url;
            EXPECT_EQ(r.collectionId, collection.id);
        }
    }
}

TEST_F(CollectionRunTest, FiveThousandIterationsRunAThousandPasses) {
    addRequest("Ping", request("/ok"));
    open();
    RunSeen seen;
    auto task = startRun(seen, RunOptions{.iterations = 5000});
    drive({&seen}, 1);
    ASSERT_TRUE(seen.results);
    ASSERT_EQ(seen.results->size(), 1000u);
    EXPECT_EQ(seen.results->back().name, "Ping · it. 1000");
    // The limit is applied before the first request: progress starts at 1 of 1000, not 1 of 5000.
    EXPECT_EQ(seen.progress.front(), std::make_pair(1, 1000));
    EXPECT_EQ(seen.progress.back(), std::make_pair(1000, 1000));
}

TEST_F(CollectionRunTest, WaitsBetweenRequestsOnTheClock) {
    addRequest("One", request("/ok"));
    addRequest("Two", request("/ok"));
    addRequest("Three", request("/ok"));
    open();
    struct Case {
        int delayMs;
        int iterations;
        int waits;
    };
    // The expected waits are requests times passes, less one: 3 * 2 - 1 = 5 and 3 * 1 - 1 = 2. A
    // zero or negative delay gives none.
    const Case cases[] = {{200, 2, 5}, {200, 1, 2}, {0, 2, 0}, {-50, 2, 0}};
    for (const Case& c : cases) {
        RunSeen seen;
        auto task = startRun(seen, RunOptions{.iterations = c.iterations, .delayMs = c.delayMs});
        // The step equals the delay, so each wait takes one turn. For delays of zero or less it is
        // 1, since the clock has to move by something if a wait did turn up.
        const int waits = drive({&seen}, std::max(c.delayMs, 1));
        EXPECT_EQ(waits, c.waits) << c.delayMs << " ms, " << c.iterations << " iterations";
        ASSERT_EQ(seen.startedAtMs.size(), size_t(3 * c.iterations));
        // None before the first request; one before each later one, across passes too.
        for (size_t i = 1; i < seen.startedAtMs.size(); ++i)
            EXPECT_EQ(seen.startedAtMs[i] - seen.startedAtMs[i - 1], std::max(c.delayMs, 0)) << i;
    }
}

TEST_F(CollectionRunTest, OkFollowsStatusTestsAndErrors) {
    addRequest("200", request("/status/200"));
    // 399 and 400 stand on either side of the border between a result that is ok and one that is
    // not.
    addRequest("399", request("/status/399"));
    addRequest("400", request("/status/400"));
    addRequest("Failing test", request("/ok", R"(pm.test("passes", function () {});
pm.test("fails", function () { pm.expect(1).to.eql(2); });)"));
    addRequest("Script error", request("/ok", "throw new Error('broken');"));
    // Expects no listener on port 1 of the loopback address, so the connection fails without a
    // response: status 0 and an error.
    addRequest("Refused", test::getRequest("http://127.0.0.1:1/nothing"));
    open();
    RunSeen seen;
    auto task = startRun(seen, {});
    drive({&seen}, 1);
    ASSERT_TRUE(seen.results);
    // Holds pointers into seen.results, which must stay unchanged while the map is in use. A
    // single pass adds no suffix, so the plain names work as keys.
    std::map<std::string, const RunResult*> by;
    for (const RunResult& r : *seen.results) by[r.name] = &r;
    EXPECT_TRUE(by.at("200")->ok());
    EXPECT_TRUE(by.at("399")->ok());
    EXPECT_EQ(by.at("400")->status, 400);
    EXPECT_FALSE(by.at("400")->ok());
    const RunResult& failing = *by.at("Failing test");
    EXPECT_EQ(failing.status, 200);
    EXPECT_FALSE(failing.ok());
    EXPECT_EQ(failing.passed(), 1);
    EXPECT_EQ(failing.failed(), 1);
    ASSERT_EQ(failing.fallidos().size(), 1u);
    EXPECT_EQ(failing.fallidos()[0].name, "fails");
    const RunResult& scriptError = *by.at("Script error");
    // The response had arrived before the script threw, so its status is kept next to the error.
    EXPECT_EQ(scriptError.status, 200);
    ASSERT_TRUE(scriptError.error);
    EXPECT_NE(scriptError.error->find("broken"), std::string::npos) << *scriptError.error;
    const RunResult& refused = *by.at("Refused");
    EXPECT_EQ(refused.status, 0);
    EXPECT_TRUE(refused.error);
    EXPECT_FALSE(refused.ok());
}

TEST_F(CollectionRunTest, CancelEndsTheRunAndKeepsWhatTheFirstRequestSet) {
    const char* kSetsNext = R"(pm.environment.set("next", "from-first");)";
    struct Case {
        const char* what;
        bool inFlight;  // cancelled while the second request is at the server, else during the wait
    };
    const Case cases[] = {{"in flight", true}, {"during the wait", false}};
    addRequest("First", request("/ok", kSetsNext));
    addRequest("Second", request("/hold"));
    // Three more requests that must not start; the comparison of `started` below would show them.
    for (int i = 3; i <= 5; ++i) addRequest("Request " + std::to_string(i), request("/ok"));
    open();
    for (const Case& c : cases) {
        {
            std::lock_guard lock(holdLock_);
            // Cleared so that held() speaks of this case's request and not of the one before.
            held_ = false;
        }
        // A fresh signal for each case, because the old one is still marked as cancelled.
        auto cancel = std::make_shared<CancelSignal>();
        RunSeen seen;
        // Without a delay the second request goes straight to /hold. The other case needs a wait
        // to cancel in, and its 100 ms match the step given to `drive`.
        auto task = startRun(seen, RunOptions{.delayMs = c.inFlight ? 0 : 100, .cancel = cancel});
        drive({&seen}, 100, [&] {
            if (cancel->cancelled) return;
            // The wait is not cut short: the next request still starts, with the cancelled signal.
            if (c.inFlight ? held() : seen.resultNames.size() == 1 && seen.started.size() == 1) cancel->cancel();
        });
        releaseHold();
        ASSERT_TRUE(seen.results) << c.what;
        // "Second" appears among the started items but has no result: a request ended by
        // cancellation is not reported.
        EXPECT_EQ(names(*seen.results), std::vector<std::string>{"First"}) << c.what;
        EXPECT_EQ(seen.resultNames.size(), 1u) << c.what;
        EXPECT_EQ(seen.started, (std::vector<std::string>{"First", "Second"})) << c.what;
        // The run still wrote back what the first request's script set.
        const Environment* env = state.findEnvironment(environment.id);
        ASSERT_TRUE(env);
        EXPECT_EQ(env->asVarMap().at("next"), "from-first") << c.what;
        EXPECT_NE(storedEnvironmentFile().find("from-first"), std::string::npos) << c.what;
    }
}

TEST_F(CollectionRunTest, ScriptChangesReachTheNextRequestAndTheStartEnvironmentOnly) {
    // The first request changes a plain variable, a secret one and adds a name; the second
    // sends what it sees. Meanwhile the user switches to another environment that has a plain
    // variable named like the secret one.
    addRequest("Set", request("/ok", R"(pm.environment.set("seen", "chained");
pm.environment.set("token", "rotated-secret");
pm.environment.unset("base2");)"));
    RequestData second = request("/ok", R"(pm.test("chained", function () {
  pm.expect(pm.response.text()).to.eql("chained");
});)");
    KeyValue header;
    header.key = "X-Seen";
    header.value = "{{seen}}";
    second.headers.push_back(header);
    addRequest("Use", std::move(second));
    // The script of the first request unsets this name, so its value after the run shows how a
    // removal is treated.
    environment.values.push_back(EnvVar{"base2", "kept", true, false});
    Environment other;
    other.name = "other";
    other.values = {EnvVar{"token", "other-plain", true, false}};
    // The second environment has to be on disk before open(), or the state would not find it.
    ASSERT_TRUE(Storage::ensureLayout(root.path()).ok());
    ASSERT_TRUE(Storage::saveEnvironment(root.path(), other).ok());
    open();
    const std::string otherFileBefore = test::readTextFile(*state.findEnvironment(other.id)->path);

    RunSeen seen;
    RunOptions options;
    options.onItemStart = [&](const Item& item) {
        if (item.name == "Use") {
            // Nothing is written before the run ends.
            EXPECT_EQ(storedEnvironmentFile().find("chained"), std::string::npos);
            // The selection changes after the first request has set its variables, so a write-back
            // that went to the selected environment would land in `other`.
            state.selectEnvironment(state.findEnvironment(other.id));
        }
    };
    auto task = startRun(seen, std::move(options));
    drive({&seen}, 1);
    ASSERT_TRUE(seen.results);
    ASSERT_EQ(seen.results->size(), 2u);
    EXPECT_TRUE(seen.results->at(1).ok()) << seen.results->at(1).error.value_or("");

    const Environment* start = state.findEnvironment(environment.id);
    ASSERT_TRUE(start);
    const VarMap after = start->asVarMap();
    EXPECT_EQ(after.at("seen"), "chained");
    EXPECT_EQ(after.at("token"), "rotated-secret");
    EXPECT_EQ(after.at("base2"), "kept");  // an unset name stays in the stored environment
    // The script set a plain string; the variable must still be marked as secret afterwards.
    for (const EnvVar& v : start->values)
        if (v.key == "token") EXPECT_TRUE(v.secret);
    // The secret's new value stays out of the shared file; the other environment is untouched.
    EXPECT_EQ(storedEnvironmentFile().find("rotated-secret"), std::string::npos);
    EXPECT_NE(storedEnvironmentFile().find("chained"), std::string::npos);
    EXPECT_EQ(test::readTextFile(*state.findEnvironment(other.id)->path), otherFileBefore);
    EXPECT_EQ(state.findEnvironment(other.id)->asVarMap().at("token"), "other-plain");
}

TEST_F(CollectionRunTest, TwoRunsEndingTogetherKeepEachOthersChanges) {
    addRequest("Set x", request("/ok", R"(pm.environment.set("x", "from-x");)"));
    // Gives x a stored value, so both runs begin with "old" in their maps.
    environment.values.push_back(EnvVar{"x", "old", true, false});
    Collection second;
    second.name = "Second";
    second.items.push_back(Item::newRequest("Set y", request("/ok", R"(pm.environment.set("y", "from-y");)")));
    ASSERT_TRUE(Storage::ensureLayout(root.path()).ok());
    ASSERT_TRUE(Storage::saveCollection(root.path(), second).ok());
    open();
    const Collection* secondLive = state.findCollection(second.id);
    ASSERT_TRUE(secondLive);

    // Both start with x "old"; the first run ends before the second, whose map still holds the
    // old value of x and must not write it back.
    RunSeen a, b;
    auto first = startRun(a, RunOptions{});
    // One request in two passes with 50 ms between them: this run still has a wait ahead when the
    // first one, which has a single request, is done.
    auto other = startRun(b, RunOptions{.iterations = 2, .delayMs = 50}, secondLive);
    drive({&a, &b}, 50);
    ASSERT_TRUE(a.results && b.results);
    const VarMap after = state.findEnvironment(environment.id)->asVarMap();
    // If the second run had written back its whole map, x would be "old" again.
    EXPECT_EQ(after.at("x"), "from-x");
    EXPECT_EQ(after.at("y"), "from-y");
    EXPECT_NE(storedEnvironmentFile().find("from-x"), std::string::npos);
}

TEST_F(CollectionRunTest, ARequestRemovedDuringTheRunReportsItAndTheRunGoesOn) {
    const std::string gone = addRequest("Gone", request("/ok"));
    addRequest("Stays", request("/ok"));
    // Put at the front because addRequest has already placed "Gone" and "Stays"; the order becomes
    // First, Gone, Stays.
    collection.items.insert(collection.items.begin(), Item::newRequest("First", request("/ok")));
    open();
    RunSeen seen;
    RunOptions options;
    options.onResult = [&](const RunResult& r) {
        // Deletes the item after "First" has its result and before "Gone" has started. The
        // assertion returns from this callback only, not from the test.
        if (r.name == "First") ASSERT_TRUE(state.deleteItem(liveCollection(), liveItem(gone)).ok());
    };
    auto task = startRun(seen, std::move(options));
    drive({&seen}, 1);
    ASSERT_TRUE(seen.results);
    ASSERT_EQ(names(*seen.results), (std::vector<std::string>{"First", "Gone", "Stays"}));
    const RunResult& removed = seen.results->at(1);
    EXPECT_EQ(removed.status, 0);
    // The URL still has its placeholder, because the request was not sent and nothing was
    // resolved.
    EXPECT_EQ(removed.url, "{{base}}/ok");
    EXPECT_EQ(removed.error, "the request is no longer in its collection");
    EXPECT_TRUE(seen.results->at(2).ok());
}

TEST_F(CollectionRunTest, OnlyEmptyFoldersGiveNothingAndSaveNothing) {
    collection.items.push_back(Item::newFolder("Empty"));
    Item nested = Item::newFolder("Nested");
    nested.items.push_back(Item::newFolder("Also empty"));
    collection.items.push_back(nested);
    open();
    const std::string before = storedEnvironmentFile();
    RunSeen seen;
    auto task = startRun(seen, RunOptions{.iterations = 3, .delayMs = 100});
    // Even with three passes and a delay there is no wait, since a wait needs a request before and
    // after it.
    EXPECT_EQ(drive({&seen}, 100), 0);
    ASSERT_TRUE(seen.results);
    EXPECT_TRUE(seen.results->empty());
    EXPECT_TRUE(seen.started.empty());
    EXPECT_TRUE(seen.progress.empty());
    EXPECT_EQ(storedEnvironmentFile(), before);
}

// ---- newman parity ----

namespace {

// One line per executed request: its pass (from 1), name and status, then its tests.
std::string runTrace(const std::vector<std::tuple<int, std::string, std::int64_t, std::vector<TestResult>>>& rows) {
    std::string out;
    for (const auto& [pass, name, status, tests] : rows) {
        // A first pass of Login gives "1 Login 200", followed by an indented line such as "  pass
        // status is 200" for each test. Error texts are left out, as the two runners may word them
        // differently.
        out += std::to_string(pass) + " " + name + " " + std::to_string(status) + "\n";
        for (const TestResult& t : tests) out += std::string("  ") + (t.passed ? "pass " : "FAIL ") + t.name + "\n";
    }
    return out;
}

// The count is missing at first, so pass one stores "1" and "tok-1", and pass two stores "2" and
// "tok-2". The later requests depend on these values, so Login has to run first.
const char* kRunLoginTest = R"(pm.test("status is 200", function () { pm.response.to.have.status(200); });
pm.test("user from the environment", function () {
  pm.expect(pm.response.json().json.user).to.eql(pm.environment.get("user"));
});
var n = Number(pm.environment.get("count") || "0") + 1;
pm.environment.set("count", String(n));
pm.environment.set("token", "tok-" + n);)";

// The page in the URL comes from {{count}}, so this passes only if what Login's script set reaches
// the next request. Both sides are strings.
const char* kRunListTest = R"(pm.test("page follows the count", function () {
  pm.expect(pm.response.json().args.page).to.eql(pm.environment.get("count"));
});
pm.environment.set("lastPage", pm.response.json().args.page);)";

const char* kRunHeaderTest = R"(pm.test("token chained", function () {
  pm.expect(pm.response.json().headers["x-token"]).to.eql("tok-" + pm.environment.get("count"));
});)";

// The second test fails on purpose: a 404 is not 200, so the comparison also covers how a failure
// is reported.
const char* kRunMissingTest = R"(pm.test("not found", function () { pm.response.to.have.status(404); });
pm.test("deliberately wrong", function () { pm.expect(pm.response.code).to.eql(200); });)";

}  // namespace

TEST_F(CollectionRunTest, NewmanRunsTheExportedCollectionAlike) {
    const QString newman = test::peersDir() + "/node_modules/.bin/newman";
    if (QStandardPaths::findExecutable("node").isEmpty() || !QFile::exists(newman))
        GTEST_SKIP() << "newman is not installed in tests/peers (run scripts/bootstrap; needs node and npm)";
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());

    RequestData login = test::getRequest("{{base}}/post");
    login.method = "POST";
    login.body.mode = "raw";
    login.body.raw = R"({"user": "{{user}}"})";
    KeyValue json;
    json.key = "Content-Type";
    json.value = "application/json";
    login.headers.push_back(json);
    login.test = kRunLoginTest;
    addRequest("Login", std::move(login));
    Item items = Item::newFolder("Items");
    RequestData list = test::getRequest("{{base}}/get?page={{count}}");
    list.test = kRunListTest;
    items.items.push_back(Item::newRequest("List", std::move(list)));
    RequestData headers = test::getRequest("{{base}}/headers");
    KeyValue token;
    token.key = "X-Token";
    token.value = "{{token}}";
    headers.headers.push_back(token);
    headers.test = kRunHeaderTest;
    items.items.push_back(Item::newRequest("Token", std::move(headers)));
    collection.items.push_back(items);
    RequestData missing = test::getRequest("{{base}}/status/404");
    missing.test = kRunMissingTest;
    addRequest("Missing", std::move(missing));
    collection.name = "Run parity";
    // Replaces the list from SetUp: {{base}} now points at the echo server, and `token` does not
    // exist until Login's script sets it.
    environment.values = {EnvVar{"base", echo.url(""), true, false}, EnvVar{"user", "ana", true, false}};

    // The same collection and environment, exported, through newman.
    test::TempWorkspace out;
    // Exported before open(), so newman starts from the values that the run below also starts
    // from.
    const ExportFile cf = exportCollectionFile(collection);
    const ExportFile ef = exportEnvironmentFile(environment);
    const std::string cPath = joinPath(out.path(), cf.defaultName);
    const std::string ePath = joinPath(out.path(), ef.defaultName);
    const std::string envOut = joinPath(out.path(), "env-out.json");
    const std::string reportPath = joinPath(out.path(), "report.json");
    ASSERT_TRUE(writeFileAtomic(cPath, cf.text));
    ASSERT_TRUE(writeFileAtomic(ePath, ef.text));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Two iterations and a 200 ms delay, the same as in the RunOptions below. The report supplies
    // the executions and the exported environment the final variables.
    p.start(newman, {"run", QString::fromStdString(cPath), "-e", QString::fromStdString(ePath), "-n", "2",
                     "--delay-request", "200", "--export-environment", QString::fromStdString(envOut), "-r", "json",
                     "--reporter-json-export", QString::fromStdString(reportPath), "--color", "off"});
    // Only the end of the process is checked, not its exit code: newman reports failure there when
    // a test fails, and one does by design.
    ASSERT_TRUE(p.waitForFinished(120000)) << "newman did not finish";
    const std::string log = p.readAll().toStdString();
    // A file that was not written is read as empty text, which does not decode; the assertion
    // below then prints newman's output.
    const auto report = tryDecode(readFileText(reportPath).value_or(""));
    const auto theirEnv = tryDecode(readFileText(envOut).value_or(""));
    ASSERT_TRUE(report && theirEnv) << log;

    std::vector<std::tuple<int, std::string, std::int64_t, std::vector<TestResult>>> theirs, ours;
    for (const Json& ex : (*report)["run"]["executions"]) {
        std::vector<TestResult> tests;
        // An assertion in the report carries an "error" key only when it failed.
        for (const Json& a : ex.value("assertions", Json::array()))
            tests.push_back(TestResult{a["assertion"].get<std::string>(), !a.contains("error"), std::nullopt});
        // The report counts iterations from 0, while the run's names count from 1.
        theirs.emplace_back(ex["cursor"]["iteration"].get<int>() + 1, ex["item"]["name"].get<std::string>(),
                            ex["response"].value("code", 0), std::move(tests));
    }

    // The run loop on the same files' records, the delay on the application clock.
    open();
    RunSeen seen;
    auto task = startRun(seen, RunOptions{.iterations = 2, .delayMs = 200});
    // Four requests in two passes make eight sends with seven waits between them.
    EXPECT_EQ(drive({&seen}, 200), 7);
    ASSERT_TRUE(seen.results);
    for (const RunResult& r : *seen.results) {
        // Splits "List · it. 2" into the name "List" and the pass 2. The search runs from the end,
        // so the marker that is cut is the last one in the name.
        const size_t cut = r.name.rfind(" · it. ");
        ASSERT_NE(cut, std::string::npos) << r.name;
        ours.emplace_back(std::stoi(r.name.substr(cut + std::string(" · it. ").size())), r.name.substr(0, cut), r.status, r.tests);
    }
    for (auto& row : ours)
        for (TestResult& t : std::get<3>(row)) t.error.reset();
    EXPECT_EQ(runTrace(ours), runTrace(theirs));
    EXPECT_EQ(ours.size(), 8u);

    // The final environments hold the same names and values.
    VarMap theirValues;
    for (const Json& v : (*theirEnv)["values"]) theirValues[v["key"].get<std::string>()] = jsonText(v["value"]);
    // Compares the whole maps, so an extra or missing name fails as well as a different value.
    EXPECT_EQ(state.findEnvironment(environment.id)->asVarMap(), theirValues);
    EXPECT_EQ(theirValues["count"], "2");
    EXPECT_EQ(theirValues["token"], "tok-2");
}
