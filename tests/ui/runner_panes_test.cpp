// The runner panel, the runner dialog and the console pane over the real run loop against a
// loopback server: the stepper, progress and pass numbers, cancelling, the comparison with the
// previous run, the CSV and JSON exports read back by other readers, the console's filters,
// masking, following and its Copy cURL run by bash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include "core/ids.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "platform/native_dialogs.h"
#include "services/console.h"
#include "services/runner/run_export.h"
#include "support/echo_server.h"
#include "support/exec_workspace.h"
#include "support/python_probe.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/dialogs/runner_dialog.h"
#include "ui/panes/console_pane.h"
#include "ui/panes/runner_panel.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/tree/tree_actions.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using test::getRequest;

namespace {

// Shared setting for panel, dialog and console tests: a loopback server, a top-level window and
// the workspace from ExecWorkspace. The console is cleared around each test, but the run history
// is not, so tests compare it with a count taken beforehand or look only at its newest entries.
class RunnerPanes : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        // Theme and locale are process-wide and an earlier test may have changed them. The
        // expected texts are English, so both are set before a test builds its panels.
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        // Fails until the test lets it pass: a request fixed between two runs.
        server.server().Get("/flaky", [this](const httplib::Request&, httplib::Response& res) {
            // The flag is read when a request arrives, so flipping it between two runs changes the
            // answer without registering the route again.
            res.status = flakyPasses ? 200 : 500;
        });
        ASSERT_TRUE(server.start());
        AppConsole::instance().clear();
        AppScope::install(window, state);
        window.resize(1000, 700);
        window.show();
    }
    // Closes routes from the top down until none is left, which relies on close() taking the route
    // off the stack. The dialog backend is reset here because the one from saveTo() captures this
    // fixture.
    void TearDown() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        NativeDialogs::setBackend({});
        AppConsole::instance().clear();
    }
    // Three requests in a fresh workspace.
    void openThree(const std::string& third = "/ok") {
        // The comma has to pass through slug() into the proposed file name, and the quotes in the
        // second request's name have to survive CSV quoting. The requests are added before open()
        // so that the opened workspace contains them.
        collection.name = "Shop, main";
        addRequest("List", getRequest(url("/ok")));
        addRequest("Get \"one\"", getRequest(url("/ok")));
        addRequest("Flaky", getRequest(url(third)));
        open();
    }
    // Answers every save dialog with `path`, noting the proposed name.
    void saveTo(const std::string& path) {
        NativeDialogs::Backend b;
        // A coroutine lambda reads its captures through the lambda object, not through its own
        // frame, so the backend holding it has to stay installed until the dialog's task has
        // finished.
        b.dialog = [this, path](NativeDialogs::Kind, std::string name) -> QCoro::Task<std::optional<std::string>> {
            proposed = name;
            co_return path;
        };
        NativeDialogs::setBackend(b);
    }
    // Runs the panel to its end.
    void runToEnd(RunnerPanel& panel) {
        // run() has to be under way when spawn() returns, otherwise the wait would see an idle
        // panel and end at once. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        spawn(panel.run(), "test run");
        ASSERT_TRUE(test::waitUntil([&] { return !panel.running(); }, 20000));
    }
    // Advances the fake clock until the run is past its waits.
    bool driveWaits(const std::function<bool()>& done) {
        // The clock moves inside the poll because a run enters its next wait only after the
        // previous request has ended. One advance up front would release a single wait and leave
        // the later ones hanging.
        return test::waitUntil([&] {
            clock.advance(1000);
            return done();
        }, 20000);
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }
    // Reads one column of the result rows from top to bottom and skips detail rows, so an expanded
    // result does not shift the list. The cast requires a table whose model is a
    // RunnerResultsModel.
    static QStringList column(const QTableView* table, int col) {
        QStringList out;
        const auto* m = static_cast<const RunnerResultsModel*>(table->model());
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->kindAt(r) == RunnerResultsModel::RowKind::result) out << m->index(r, col).data().toString();
        return out;
    }

    bool flakyPasses = false;
    std::string proposed;
    QWidget window;
    QTemporaryDir out;
};

}  // namespace

TEST_F(RunnerPanes, StepperStaysWithinOneAndAHundredAndLocksWhileRunning) {
    openThree();
    // The panel has the window as parent but lives on the stack. It is destroyed when the test
    // ends, before the fixture's window, so the parent does not delete it a second time.
    RunnerPanel panel(state, &window);
    EXPECT_FALSE(panel.minusButton()->isEnabled());
    EXPECT_FALSE(panel.runButton()->isEnabled()) << "nothing to run before a collection is picked";
    // The stepper starts at its lower bound of 1, so 99 taps reach 100 and the other 21 must
    // change nothing.
    for (int i = 0; i < 120; ++i) panel.plusButton()->tap();
    EXPECT_EQ(panel.iterations(), 100);
    EXPECT_FALSE(panel.plusButton()->isEnabled());
    EXPECT_TRUE(panel.minusButton()->isEnabled());
    panel.setIterations(1);
    panel.selectCollection(collection.id);
    // With this delay the run waits on the fake clock, so it cannot finish while the locked
    // controls are being checked.
    panel.delayField()->setText(QStringLiteral("1000"));
    spawn(panel.run(), "test run");
    EXPECT_FALSE(panel.plusButton()->isEnabled());
    EXPECT_FALSE(panel.minusButton()->isEnabled());
    EXPECT_FALSE(panel.delayField()->isEnabled());
    EXPECT_EQ(panel.runButton()->label(), "Cancel");
    panel.cancel();
    // Time keeps moving after the cancel, so a run held in its delay can still reach its end.
    ASSERT_TRUE(driveWaits([&] { return !panel.running(); }));

    // Surrounding spaces are ignored and text that is no number gives 0, but a negative number
    // comes back unchanged: the parser does not clamp.
    EXPECT_EQ(parseRunDelay(QStringLiteral(" 250 ")), 250);
    EXPECT_EQ(parseRunDelay(QStringLiteral("abc")), 0);
    EXPECT_EQ(parseRunDelay(QStringLiteral("-5")), -5);
}

TEST_F(RunnerPanes, ProgressAndPassNumbersOfTwoIterations) {
    openThree();
    RunnerPanel panel(state, &window);
    panel.selectCollection(collection.id);
    panel.setIterations(2);
    panel.delayField()->setText(QStringLiteral("1000"));
    spawn(panel.run(), "test run");
    // The total is not known until the first result arrives. From then on it is requests times
    // iterations, here 3 * 2 = 6.
    EXPECT_EQ(panel.statusText(), "Running 0/0…");
    // The wait before the second request holds the run on the fake clock.
    ASSERT_TRUE(test::waitUntil([&] { return panel.shown().size() == 1; }));
    EXPECT_EQ(panel.statusText(), "Running 1/6…");
    ASSERT_TRUE(driveWaits([&] { return !panel.running(); }));
    EXPECT_EQ(column(panel.table(), RunnerResultsModel::colPass),
              QStringList({"1", "1", "1", "2", "2", "2"}));
    EXPECT_EQ(panel.statusText(), "6 run · 6 OK · 0 with issues");
    // The first pass fills indexes 0 to 2, so index 3 is the first request again, now with its
    // pass number in the name.
    EXPECT_EQ(panel.shown().at(3).name, "List · it. 2");
}

TEST_F(RunnerPanes, CancelStopsAtTwoOfSixAndRecordsACancelledRun) {
    openThree();
    RunnerPanel panel(state, &window);
    panel.selectCollection(collection.id);
    panel.setIterations(2);
    panel.delayField()->setText(QStringLiteral("1000"));
    const size_t before = RunHistory::instance().runs().size();
    spawn(panel.run(), "test run");
    ASSERT_TRUE(test::waitUntil([&] { return panel.shown().size() == 1; }));
    // One advance releases only the wait before the second request. The third then waits on the
    // clock, so the cancel below lands at exactly 2 of 6.
    clock.advance(1000);
    ASSERT_TRUE(test::waitUntil([&] { return panel.shown().size() == 2; }));
    panel.runButton()->tap();  // Cancel
    ASSERT_TRUE(driveWaits([&] { return !panel.running(); }));
    EXPECT_TRUE(panel.statusText().startsWith("Stopped at 2/6")) << panel.statusText().toStdString();
    // The history is capped: once it holds kMaxRuns records a new one pushes out an old one and
    // the size stays the same, hence the minimum.
    ASSERT_EQ(RunHistory::instance().runs().size(), std::min<size_t>(before + 1, RunHistory::kMaxRuns));
    EXPECT_TRUE(RunHistory::instance().runs().back().cancelled());
    const auto choices = panel.runChoices();
    ASSERT_FALSE(choices.empty());
    // The choices are listed newest first, so the run just cancelled is at the front, and it is
    // also the marked one.
    EXPECT_TRUE(choices.front().label.endsWith(" · cancelled")) << choices.front().label.toStdString();
    EXPECT_TRUE(choices.front().label.startsWith("Shop, main · "));
    EXPECT_TRUE(choices.front().marked);
}

TEST_F(RunnerPanes, ARequestFixedSinceThePreviousRunIsShownAsFixed) {
    openThree("/flaky");
    // The workspace is already open, so the rule goes on the item that liveItem() finds;
    // `collection` only supplies the id.
    liveItem(collection.items[2].id).request->asserts.push_back(AssertRule{"status", "equals", "200", false});
    RunnerPanel panel(state, &window);
    panel.selectCollection(collection.id);
    runToEnd(panel);
    EXPECT_FALSE(panel.failuresLink()->isHidden());
    EXPECT_EQ(column(panel.table(), RunnerResultsModel::colStatus), QStringList({"200", "200", "500"}));
    // The failed row opens its detail: the masked URL and the link to the request.
    panel.toggleExpanded(2);
    // The detail is a row of its own, inserted right below its result: three results plus one
    // detail make 4 rows, with the detail at index 3.
    ASSERT_EQ(panel.model()->rowCount(), 4);
    EXPECT_EQ(panel.model()->kindAt(3), RunnerResultsModel::RowKind::detail);
    EXPECT_TRUE(panel.model()->index(3, 0).data().toString().endsWith("Open request"));
    // The failed assert reads in the window's language; the run keeps the words it stored.
    EXPECT_TRUE(panel.model()->detailLines(panel.shown().at(2)).contains("✗ status equals 200 — actual value: 500"));
    // The stored name is Spanish whatever the window's language is. The model words the assert
    // anew for display, which is why the line above is in English.
    EXPECT_EQ(panel.shown().at(2).tests.at(0).name, "status es igual a 200");
    {
        L10nScope::install(lookupL10n("es"));
        RunnerPanel spanish(state, &window);
        spanish.selectCollection(collection.id);
        runToEnd(spanish);
        ASSERT_EQ(spanish.shown().size(), 3u);
        EXPECT_TRUE(spanish.model()->detailLines(spanish.shown().at(2)).contains("✗ status es igual a 200 — valor actual: 500"));
        // English has to be back before the first panel runs again, because the texts checked from
        // here on are English.
        L10nScope::install(lookupL10n("en"));
    }

    flakyPasses = true;
    runToEnd(panel);
    // The third request ended in 500 in both runs so far and now gives 200, while the other two
    // stay at 200, so exactly one change is counted.
    EXPECT_EQ(panel.summaryText(), "1 fixed");
    // Row 2 is right whether or not the detail opened earlier is still there, since a detail row
    // sits below its result.
    const QModelIndex flaky = panel.model()->index(2, RunnerResultsModel::colRequest);
    EXPECT_EQ(flaky.data(RunnerResultsModel::DeltaRole).toInt(), static_cast<int>(RunDelta::arreglada));
    EXPECT_TRUE(panel.runsLink()->text().contains("Runs ("));

    // Viewing the earlier run shows its results; the newest entry goes back to the latest.
    const auto choices = panel.runChoices();
    ASSERT_GE(choices.size(), 2u);
    // A choice carries the index that chooseRun() expects. Its position in the list is a different
    // number and must not be passed instead.
    panel.chooseRun(choices[1].index);
    EXPECT_EQ(panel.shown().at(2).status, 500);
    EXPECT_TRUE(panel.runsLink()->text().contains("Viewing an earlier run"));
    panel.chooseRun(choices[0].index);
    EXPECT_EQ(panel.shown().at(2).status, 200);
}

// The table shows what the panel shows while runs recorded elsewhere shift the viewed index and
// finally drop the viewed record, and while a new run replaces the latest results.
TEST_F(RunnerPanes, TheTableNeverOutlivesTheResultsItShows) {
    openThree("/flaky");
    RunnerPanel panel(state, &window);
    panel.selectCollection(collection.id);
    runToEnd(panel);
    flakyPasses = true;
    runToEnd(panel);
    const auto choices = panel.runChoices();
    ASSERT_GE(choices.size(), 2u);
    panel.chooseRun(choices[1].index);
    ASSERT_EQ(panel.shown().at(2).status, 500);
    // Asks the panel anew on each call, so the comparisons set the table's rows against the
    // results the panel holds at that moment.
    const auto names = [&] {
        QStringList out;
        for (const RunResult& r : panel.shown()) out << QString::fromStdString(r.name);
        return out;
    };
    // Adding kMaxRuns records is enough to push out all the records that existed before the loop,
    // the viewed one included. Comparing after each addition covers both the shifts and the moment
    // of the drop.
    for (size_t i = 0; i < RunHistory::kMaxRuns; ++i) {
        RunResult other;
        other.name = "Other " + std::to_string(i);
        other.status = 200;
        RunHistory::instance().add(RunRecord("Elsewhere", {other}, false));
        EXPECT_EQ(column(panel.table(), RunnerResultsModel::colRequest), names()) << i;
    }
    // A new run replaces the latest results the table was showing.
    spawn(panel.run(), "test run");
    // Compared before the event loop gets another turn: the table has to match as soon as the run
    // has started, not only once it has ended.
    EXPECT_EQ(column(panel.table(), RunnerResultsModel::colRequest), names());
    ASSERT_TRUE(test::waitUntil([&] { return !panel.running(); }, 20000));
    EXPECT_EQ(column(panel.table(), RunnerResultsModel::colStatus), QStringList({"200", "200", "200"}));
}

TEST_F(RunnerPanes, CsvExportIsReadBackByPythonAndAFailedWriteSaysSo) {
    openThree("/flaky");
    RunnerPanel panel(state, &window);
    panel.selectCollection(collection.id);
    runToEnd(panel);
    const std::string path = out.filePath(QStringLiteral("r.csv")).toStdString();
    saveTo(path);
    spawn(panel.exportCsv(), "export");
    // The export is a spawned task, so its toast is the sign that it has finished. For CSV the
    // message is the bare path.
    ASSERT_TRUE(test::waitUntil([&] { return toastText() == QString::fromStdString(path); }));
    EXPECT_EQ(proposed, "runner-" + slug("Shop, main") + ".csv");
    // Python is required here: without an interpreter that has both modules the test fails instead
    // of being skipped.
    const std::optional<std::string> python = test::pythonWithModules({"csv", "json"});
    ASSERT_TRUE(python);
    // No argument is passed, so the script takes the path from the first line of its input and
    // strips the line break. Opening with newline='' hands line breaks to the CSV reader
    // untouched.
    const test::PythonRun read = test::runPython(
        *python, "import csv,json,sys\nprint(json.dumps(list(csv.reader(open(sys.argv[1] if len(sys.argv)>1 else "
                 "sys.stdin.readline().strip(), newline='')))))",
        path + "\n");
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const Json rows = Json::parse(read.out);
    // One header row and three results. The status is compared as text because CSV carries no
    // types.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].dump(), R"(["name","method","url","status","ms","tests_passed","tests_total","error"])");
    EXPECT_EQ(rows[2][0], "Get \"one\"");
    EXPECT_EQ(rows[3][3], "500");

    // Quoting: a comma, a quote, a line feed and a lone carriage return each force it.
    EXPECT_EQ(csvField("plain"), "plain");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    // A quote inside the field is doubled and the whole field is wrapped in quotes, so say "hi"
    // ends in three quotes: two for the inner one and one that closes the field.
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField("cr\rhere"), "\"cr\rhere\"");

    // The parent directories do not exist, so the file cannot be opened and the export has to
    // report an error.
    saveTo(out.filePath(QStringLiteral("missing/dir/r.csv")).toStdString());
    spawn(panel.exportCsv(), "export");
    ASSERT_TRUE(test::waitUntil([&] { return toastText().startsWith("Error exporting: "); }));
}

TEST_F(RunnerPanes, TheTreesRunEntryOpensTheDialogWhichExportsJson) {
    collection.name = "Shop";
    addRequest("Fine", getRequest(url("/ok")));
    // Nothing is expected to listen on port 1, so this exchange fails without an HTTP status. It
    // supplies the one result with issues and the row with an error in the export.
    addRequest("Refused", getRequest("http://127.0.0.1:1/nothing"));
    open();
    // Goes through the tree's hook, as its menu entry does. Without a folder id the whole
    // collection is run and gives the dialog its title.
    treeHooks().showRunner(&window, collection.id, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return OverlayHost::of(&window).top() != nullptr; }));
    // The dialog is built behind the hook, so the body is looked up among the window's descendants
    // once a route is open.
    auto* body = window.findChild<RunnerDialogBody*>();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title(), "Runner · Shop");
    EXPECT_TRUE(body->inSetup());
    EXPECT_TRUE(body->button("Run"));
    EXPECT_FALSE(body->button("JSON")) << "the setup view offers only Cancel and Run";
    spawn(body->run(), "dialog run");
    ASSERT_TRUE(test::waitUntil([&] { return !body->running(); }, 20000));
    EXPECT_EQ(body->statusText(), "2 run · 1 OK · 1 with issues");
    EXPECT_EQ(body->model()->rowCount(), 2) << "the list shows every result as it arrives";
    ASSERT_TRUE(body->button("JSON"));
    ASSERT_TRUE(body->button("Repeat"));
    EXPECT_FALSE(body->button("Stop"));
    EXPECT_FALSE(body->button("Run"));

    const std::string path = out.filePath(QStringLiteral("r.json")).toStdString();
    saveTo(path);
    spawn(body->exportAs("json"), "json");
    ASSERT_TRUE(test::waitUntil([&] { return toastText() == "Results exported"; }));
    EXPECT_EQ(proposed, "runner-Shop.json");
    const Json rows = Json::parse(*readFileText(path));
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> keys;
    // The keys come in the order they have in the file. The expected list is not alphabetical, so
    // this comparison fixes the field order as well as the names.
    for (auto it = rows[0].begin(); it != rows[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "method", "url", "status", "ms", "testsPassed", "testsTotal"}));
    keys.clear();
    for (auto it = rows[1].begin(); it != rows[1].end(); ++it) keys.push_back(it.key());
    // A failed exchange adds an eighth key at the end; a successful row leaves it out instead of
    // writing it empty.
    EXPECT_EQ(keys.back(), "error");
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_NE(readFileText(path)->back(), '\n');
}

TEST_F(RunnerPanes, DialogForAFolderStopsWhereItWas) {
    collection.name = "Shop";
    Item folder = Item::newFolder("Auth");
    // The folder is copied into the collection below, so its requests have to be in place first.
    // The copy keeps the id, which lets folder.id select it later.
    for (int i = 0; i < 3; ++i) folder.items.push_back(Item::newRequest("R" + std::to_string(i), getRequest(url("/ok"))));
    collection.items.push_back(folder);
    open();
    RunnerDialogBody body(state, collection.id, folder.id, &window);
    EXPECT_EQ(body.title(), "Runner · Auth");
    // 100 iterations of the folder's 3 requests make the total of 300 in the status and the
    // progress value.
    body.setIterations(100);
    body.delayField()->setText(QStringLiteral("1000"));
    spawn(body.run(), "dialog run");
    ASSERT_TRUE(test::waitUntil([&] { return body.results().size() == 1; }));
    ASSERT_TRUE(body.button("Stop"));
    // Stopped while the run waits before its second request, so one result stands. The progress
    // bar keeps 1/300 and does not jump to full or to empty.
    body.stop();
    ASSERT_TRUE(driveWaits([&] { return !body.running(); }));
    EXPECT_TRUE(body.statusText().startsWith("Stopped at 1/300")) << body.statusText().toStdString();
    ASSERT_TRUE(body.progress()->value());
    EXPECT_DOUBLE_EQ(*body.progress()->value(), 1.0 / 300);
    EXPECT_EQ(body.model()->subtitle(body.results().front()).left(6), "200 · ");
}

namespace {

// Builds the smallest entry the console tests need. The source is the tag that tapSource() filters
// by, and headers, bodies and log lines stay empty unless a test fills them.
ConsoleEntryInput consoleInput(const std::string& url, const std::string& source, int status = 200) {
    ConsoleEntryInput in;
    in.method = "GET";
    in.url = url;
    in.status = status;
    in.source = source;
    return in;
}

}  // namespace

TEST_F(RunnerPanes, ConsoleFiltersCountAndShowsOnlyTheNoteForBigBodies) {
    open();
    ConsolePane pane(state, &window);
    EXPECT_TRUE(pane.emptyText().startsWith("No requests yet this session."));
    AppConsole::instance().add(consoleInput("http://a/one", "ui"));
    AppConsole::instance().add(consoleInput("http://a/two", "runner", 404));
    AppConsole::instance().add(consoleInput("http://a/three", "mcp"));
    EXPECT_EQ(pane.countText(), "3 request(s)");
    // A filter of blanks matches all entries, yet the count changes from the plain form to "3 of
    // 3".
    pane.filterField()->setText(QStringLiteral("   "));
    EXPECT_EQ(pane.countText(), "3 of 3");
    // The leading space is ignored. None of the URLs contains 404, so the single hit comes from
    // the status of the second entry.
    pane.filterField()->setText(QStringLiteral(" 404"));
    EXPECT_EQ(pane.countText(), "1 of 3");
    pane.filterField()->setText(QStringLiteral("nothing-like-it"));
    EXPECT_EQ(pane.emptyText(), "Nothing matches the filter");
    pane.filterField()->clear();
    // One source is active at a time: tapping another replaces it and tapping the active one again
    // removes the filter. visible() holds entry indexes, so 1 is the runner's entry and 2 the one
    // from mcp.
    pane.tapSource("runner");
    EXPECT_EQ(pane.visible(), std::vector<int>({1}));
    pane.tapSource("mcp");
    EXPECT_EQ(pane.visible(), std::vector<int>({2}));
    pane.tapSource("mcp");
    EXPECT_EQ(pane.visible().size(), 3u);

    // Sizes below 1024 are given in bytes, larger ones in KB with one decimal: 1536 / 1024 = 1.5.
    EXPECT_EQ(ConsolePane::sizeText(std::string(1023, 'x')), "1023 B");
    EXPECT_EQ(ConsolePane::sizeText(std::string(1024, 'x')), "1.0 KB");
    EXPECT_EQ(ConsolePane::sizeText(std::string(1536, 'x')), "1.5 KB");

    for (int size : {10240, 10241}) {
        ConsoleEntryInput in = consoleInput("http://a/big", "ui");
        in.responseBody = std::string(static_cast<size_t>(size), 'x');
        AppConsole::instance().add(in);
        const int entry = static_cast<int>(AppConsole::instance().entries().size()) - 1;
        pane.toggleEntry(entry);
        QWidget* row = pane.openedRow(entry);
        ASSERT_TRUE(row);
        // The limit is inclusive for the text: a body of exactly kBodyViewLimit characters is
        // still shown, and one character more leaves only the note.
        const bool noteOnly = size > ConsolePane::kBodyViewLimit;
        EXPECT_EQ(row->findChild<QLabel*>("console-body-note") != nullptr, noteOnly) << size;
        EXPECT_EQ(row->findChild<QLabel*>("console-body-text") != nullptr, !noteOnly) << size;
    }
}

TEST_F(RunnerPanes, ConsoleFollowsTheEndOnlyWithinSixtyPixels) {
    open();
    ConsolePane pane(state, &window);
    pane.resize(800, 200);
    pane.show();
    for (int i = 0; i < 60; ++i) AppConsole::instance().add(consoleInput("http://a/" + std::to_string(i), "ui"));
    QScrollBar* bar = pane.list()->verticalScrollBar();
    // The scroll range is known only after the list has been laid out, and the test later moves
    // 200 pixels up from the end, so the range has to be larger than that.
    ASSERT_TRUE(test::waitUntil([&] { return bar->maximum() > 200; }));
    // 40 pixels from the end still counts as being at the end, so the next entry pulls the view
    // down. The 200 pixels used further below do not.
    bar->setValue(bar->maximum() - 40);
    AppConsole::instance().add(consoleInput("http://a/next", "ui"));
    EXPECT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }));
    bar->setValue(bar->maximum() - 200);
    const int held = bar->value();
    AppConsole::instance().add(consoleInput("http://a/later", "ui"));
    // A position that must not change gives nothing to wait for. Two rounds of events give a
    // queued scroll the chance to run before the check.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), held);
}

TEST_F(RunnerPanes, ConsoleMasksUntilRevealedAndCopiesCurlAsShown) {
    test::EchoServer echo;
    ASSERT_TRUE(echo.start());
    environment.values = {EnvVar{"token", "s3cret", true, true}};
    open();
    ConsolePane pane(state, &window);
    // The secret is put literally into the URL, a header and a log line. Masking therefore has to
    // go by the variable's value and not by a reference to its name.
    ConsoleEntryInput in = consoleInput(echo.url("/anything?key=s3cret"), "ui");
    in.requestHeaders = {{"X-Token", "s3cret"}};
    in.logLines = {"← 200 with s3cret"};
    AppConsole::instance().add(in);
    const ConsoleEntry& entry = AppConsole::instance().entries().back();
    const std::string mask = AppState::kSecretMask;
    EXPECT_EQ(pane.shown(entry.url), echo.url("/anything?key=") + mask);
    pane.resize(900, 400);
    pane.show();
    pane.toggleEntry(0);
    QApplication::processEvents();
    // The opened row survives the view's relayout and makes its line taller.
    ASSERT_TRUE(pane.openedRow(0));
    EXPECT_GT(pane.list()->visualRect(pane.list()->model()->index(0, 0)).height(), 60);
    // Looks up the opened row and its labels on each call, because switching the secrets on or off
    // may rebuild them.
    const auto rowTexts = [&] {
        QStringList all;
        for (QLabel* l : pane.openedRow(0)->findChildren<QLabel*>()) all << l->text();
        return all.join('\n');
    };
    EXPECT_FALSE(rowTexts().contains("s3cret"));
    EXPECT_TRUE(rowTexts().contains("X-Token: " + QString::fromStdString(mask)));

    struct Case {
        bool reveal;
        std::string expected;
    };
    // Each round clears the echo server first, so the single request it has seen belongs to the
    // command just copied.
    for (const Case& c : {Case{false, mask}, Case{true, "s3cret"}}) {
        pane.setShowSecrets(c.reveal);
        EXPECT_EQ(rowTexts().contains("s3cret"), c.reveal);
        echo.clear();
        pane.copyCurl(AppConsole::instance().entries().back());
        const QString command = QApplication::clipboard()->text();
        QProcess bash;
        // Running the text in a shell tests its quoting too. The added flags silence curl and drop
        // the body, leaving the exit code and the recorded request to judge by.
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), command + QStringLiteral(" -s -o /dev/null")});
        ASSERT_TRUE(bash.waitForFinished(20000));
        ASSERT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
        const auto seen = echo.seen();
        ASSERT_EQ(seen.size(), 1u);
        std::string token;
        for (const auto& [k, v] : seen[0].headers)
            if (k == "X-Token") token = v;
        // While the secrets are hidden, the copied command really sends the mask as the header
        // value. A missing header would leave the token empty and fail in both rounds.
        EXPECT_EQ(token, c.expected);
    }
}

TEST_F(RunnerPanes, ClosingThePanelDuringARunRecordsWhatArrivedAsCancelled) {
    openThree();
    // Allocated on the heap because the test itself deletes the panel in the middle of a run.
    auto* panel = new RunnerPanel(state, &window);
    panel->selectCollection(collection.id);
    panel->delayField()->setText(QStringLiteral("1000"));
    // The change counter is used instead of the history's size, which stops growing once the
    // history is full.
    const std::uint64_t before = RunHistory::instance().changes();
    spawn(panel->run(), "test run");
    ASSERT_TRUE(test::waitUntil([&] { return panel->shown().size() == 1; }));
    delete panel;
    // The run's task outlives the panel and is still held by its delay, so the clock has to move
    // before the task can notice the loss and record what it has.
    ASSERT_TRUE(driveWaits([&] { return RunHistory::instance().changes() > before; }));
    const RunRecord& last = RunHistory::instance().runs().back();
    EXPECT_TRUE(last.cancelled());
    EXPECT_EQ(last.results().size(), 1u);
}
