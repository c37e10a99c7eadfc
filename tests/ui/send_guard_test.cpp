// The send guard and send-and-download against a real loopback server: the production
// confirmation (tag or name), its "don't ask again", a declined send that sends and writes
// nothing, the file names offered and the toasts.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>

#include "support/exec_workspace.h"
#include "support/flow_fixture.h"
#include "ui/dialogs/send_guard.h"

using namespace tolvex;
using test::choose;
using test::finish;
using test::getRequest;

namespace {

// Runs the guarded flows against a server that counts its requests, with ScriptedDialogs in place
// of real dialogs. A test queues the answers before it starts a flow and afterwards reads the
// recorded questions, the file calls and `hits` to see how far the flow got.
class SendGuard : public ::testing::Test, public test::ExecWorkspace {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        server.server().Get("/hit", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(R"({"ok":true})", "application/json");
        });
        server.server().Get("/png", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
        });
        // The server library names a type for every body: an unknown one stands for none.
        server.server().Get("/bare", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content("raw", "application/x-tolvex-unknown");
        });
        ASSERT_TRUE(server.start());
        AppScope::install(window, state);
        window.resize(900, 600);
        window.show();
    }
    // Each tab is disposed while the state still lists it, and only then is the list emptied. Both
    // happen before the fixture's members are destroyed.
    void TearDown() override {
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
    }
    // A workspace with one request to `path` and the environment named and tagged as given.
    std::shared_ptr<RequestTab> openWith(const std::string& envName, std::optional<std::string> kind,
                                         const std::string& path = "/hit") {
        environment.name = envName;
        environment.kind = std::move(kind);
        const std::string id = addRequest("Call", getRequest(url(path)));
        open();
        return tab(id);
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }

    // Atomic because the route handlers run on the server's threads while the tests read the count
    // on their own.
    std::atomic<int> hits{0};
    QWidget window;
    test::ScriptedDialogs dialogs;
    QTemporaryDir out;
};

}  // namespace

TEST_F(SendGuard, ProductionIsSaidByTheTagOrTheName) {
    struct Case {
        const char* name;
        std::optional<std::string> kind;
        bool asks;
    };
    // Either sign is enough. The name is searched for "prod" anywhere and in any case, so
    // "preprod" and "Production EU" both ask, and a tag of "none" or "qa" does not cancel that.
    // The tag "prod" asks even for a neutral name such as "Payments".
    const std::vector<Case> cases = {
        {"Production EU", std::nullopt, true},
        {"preprod", std::nullopt, true},
        {"Payments", std::string("prod"), true},
        {"prod-mirror", std::string("none"), true},
        {"prod-mirror", std::string("qa"), true},
        {"Staging", std::nullopt, false},
        {"Payments", std::string("qa"), false},
        {"Payments", std::nullopt, false},
    };
    for (const Case& c : cases) {
        Environment env;
        env.name = c.name;
        env.kind = c.kind;
        state.setEnvironments({env});
        // The selection points into the state's own list, so it is made after setEnvironments()
        // and repeated in each round, because the list has been replaced.
        state.setSelectedEnv(&state.environments().front());
        EXPECT_EQ(needsProdConfirmation(state), c.asks) << c.name << " " << c.kind.value_or("-");
    }
    // With no environment selected there is nothing to confirm.
    state.setSelectedEnv(nullptr);
    EXPECT_FALSE(needsProdConfirmation(state));
}

TEST_F(SendGuard, DeclinedConfirmationSendsNothingAndDownloadWritesNothing) {
    auto tab = openWith("Payments", "prod");
    dialogs.answers.push_back(choose("cancel"));
    EXPECT_FALSE(finish(sendGuarded(&window, tab)));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    const FlowQuestion& q = dialogs.questions[0];
    EXPECT_EQ(q.title, QStringLiteral("You're about to send to PRODUCTION"));
    EXPECT_EQ(q.message, QStringLiteral("Active environment: \"Payments\""));
    EXPECT_EQ(q.checkLabel, QStringLiteral("Don't ask again this session"));
    // Cancel comes first and the confirming button second, in the danger style.
    ASSERT_EQ(q.buttons.size(), 2u);
    EXPECT_EQ(q.buttons[1].label, QStringLiteral("Send to prod"));
    EXPECT_EQ(q.buttons[1].variant, DsButtonVariant::danger);

    // A response from before stays on the tab; declining send-and-download must not save it.
    HttpResult old;
    old.statusCode = 200;
    old.setBodyBytes("old");
    tab->result = std::make_shared<const HttpResult>(std::move(old));
    dialogs.answers.push_back(FlowAnswer{});  // dismissed
    finish(sendAndDownload(&window, tab));
    // The count covers both declined flows. An empty fileCalls shows that the second one stopped
    // before it even offered a file name.
    EXPECT_EQ(hits.load(), 0);
    EXPECT_TRUE(dialogs.fileCalls.empty());
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

TEST_F(SendGuard, DontAskAgainCountsOnlyWithSendToProd) {
    auto tab = openWith("Production EU", std::nullopt);
    // The second argument ticks the checkbox. Together with cancel the tick is dropped, so the
    // next send has to ask again, which makes two questions in all.
    dialogs.answers.push_back(choose("cancel", true));
    EXPECT_FALSE(finish(sendGuarded(&window, tab)));
    EXPECT_FALSE(state.skipProdConfirm());

    dialogs.answers.push_back(choose("send", true));
    EXPECT_TRUE(finish(sendGuarded(&window, tab)));
    EXPECT_EQ(hits.load(), 1);
    EXPECT_TRUE(state.skipProdConfirm());
    EXPECT_EQ(dialogs.questions.size(), 2u);

    // No more questions for the rest of the run, whatever the environment or the tab.
    Environment other;
    other.name = "prod-us";
    state.setEnvironments({other});
    state.setSelectedEnv(&state.environments().front());
    EXPECT_TRUE(finish(sendGuarded(&window, tab)));
    EXPECT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(hits.load(), 2);
}

TEST_F(SendGuard, WithoutProductionNothingIsAskedAndABusyTabIsLeftAlone) {
    auto tab = openWith("Staging", std::nullopt);
    EXPECT_TRUE(finish(sendGuarded(&window, tab)));
    EXPECT_EQ(hits.load(), 1);
    EXPECT_TRUE(dialogs.questions.empty());
    ASSERT_TRUE(tab->result);
    EXPECT_EQ(tab->result->statusCode, 200);

    // Set by hand to stand for a send in progress: the guarded send has to return false without
    // reaching the server, so the count stays at 1.
    tab->sending = true;
    EXPECT_FALSE(finish(sendGuarded(&window, tab)));
    tab->sending = false;
    EXPECT_EQ(hits.load(), 1);
}

TEST_F(SendGuard, SendAndDownloadOffersTheNameOfTheMediaTypeAndWritesTheBody) {
    struct Case {
        const char* path;
        const char* offered;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"/png", "response.png", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"/bare", "response.bin", "raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Removes the request of the previous case, so the workspace opened next holds only the
        // one under test.
        collection.items.clear();
        auto tab = openWith("Staging", std::nullopt, c.path);
        const std::string target = out.filePath(QString::fromLatin1(c.offered)).toStdString();
        // The scripted save dialog returns this path. The name offered to it is recorded
        // separately and checked below.
        dialogs.files.push_back(target);
        finish(sendAndDownload(&window, tab));
        ASSERT_EQ(dialogs.fileCalls.size(), 1u);
        EXPECT_EQ(dialogs.fileCalls[0].first, NativeDialogs::Kind::saveFile);
        EXPECT_EQ(dialogs.fileCalls[0].second, c.offered);
        EXPECT_EQ(test::readTextFile(target), c.body);
        EXPECT_EQ(toastText(), QStringLiteral("Response saved to ") + QString::fromStdString(target));
        // Cleared so that the next case again finds exactly one call, at index 0.
        dialogs.fileCalls.clear();
    }
}

TEST_F(SendGuard, NoResponseOrAFailedWriteIsSaid) {
    // Port 9 on loopback refuses the connection: the exchange fails.
    environment.name = "Staging";
    const std::string id = addRequest("Down", getRequest("http://127.0.0.1:9/x"));
    open();
    auto down = tab(id);
    finish(sendAndDownload(&window, down));
    EXPECT_EQ(toastText(), QStringLiteral("No response to save"));
    EXPECT_TRUE(dialogs.fileCalls.empty());

    const std::string okId = addRequest("Up", getRequest(url("/hit")));
    // The workspace was opened before this request was added. The collection has to be saved, the
    // disk cache dropped and the workspace reloaded before tab() can find the new id.
    ASSERT_TRUE(Storage::saveCollection(root.path(), collection).ok());
    Storage::resetDiskCache();
    test::runTask(state.reloadWorkspace());
    auto up = tab(okId);
    // A regular file stands where the target path needs a directory, so the write fails whatever
    // permissions the test runs with.
    const std::string blocker = out.filePath("file").toStdString();
    test::writeTextFile(blocker, "x");
    dialogs.files.push_back(blocker + "/inside.json");
    finish(sendAndDownload(&window, up));
    // Only the beginning is compared, because the rest describes the particular failure.
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Error saving: "))) << toastText().toStdString();
}
