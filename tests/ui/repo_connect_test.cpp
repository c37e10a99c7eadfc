// The team repository connection: the controller's flows over a real application state, real
// repositories and a bare repository served by `git http-backend` on loopback (through the host
// git program and through libgit2), and the dialog built over them offscreen.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "core/paths.h"
#include "core/platform_probes.h"
#include "services/storage/storage.h"
#include "services/storage/user_stores.h"
#include "support/flow_fixture.h"
#include "support/git_fixture.h"
#include "support/git_http_backend.h"
#include "support/loopback_server.h"
#include "support/tls_server.h"
#include "ui/dialogs/repo_connect_controller.h"
#include "ui/dialogs/repo_connect_dialog.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"

using namespace tolvex;

namespace {

// Records what the flows asked of the screen and answers from a script.
class RepoConnectScriptPort : public RepoConnectPort {
public:
    QCoro::Task<bool> confirmRemoteChange(std::string folder, std::string current, std::string typed) override {
        remoteQuestions.push_back({folder, current, typed});
        co_return replaceRemote;
    }
    QCoro::Task<bool> startLocal() override {
        ++startLocalCalls;
        co_return startLocalWorks;
    }
    void connected(std::optional<std::string> previousRoot) override { connectedFrom.push_back(previousRoot); }
    void closeDialog() override { ++closed; }

    struct RemoteQuestion {
        std::string folder, current, typed;
    };
    std::vector<RemoteQuestion> remoteQuestions;
    bool replaceRemote = false;
    int startLocalCalls = 0;
    bool startLocalWorks = true;
    std::vector<std::optional<std::string>> connectedFrom;
    int closed = 0;
};

// A bare repository with one branch "main", served over smart HTTP with basic authentication.
class RepoConnectTest : public test::FlowFixture {
protected:
    void SetUp() override {
        // The stored connection of this test's own (empty) data folder, not a previous case's.
        ConnectionStore::load();
        test::setGitIdentity();
        seeded.seed("main", "collections/.keep", "");
        bare = served.path().toStdString() + "/team.git";
        test::git(served.path().toStdString(), {"clone", "-q", "--bare", seeded.url(), bare});
        backend.requireLogin("me", "tok en ");
        backend.mount(server.server());
        ASSERT_TRUE(server.start());
        url = server.url("/team.git");
        // libgit2 sends no credentials over plain http: its test goes through TLS.
        ASSERT_TRUE(tls.makeCertificate());
        backend.mount(tls.server());
        ASSERT_TRUE(tls.start());
    }
    void TearDown() override {
        controller.reset();
        state.gitState().dispose();
    }
    RepoConnectController& make() {
        controller = std::make_unique<RepoConnectController>(state, port);
        return *controller;
    }
    // The typed values of a working connection: spaces around the user name and the address
    // are trimmed, the secret's trailing space belongs to it.
    RepoConnectController& typed(const std::string& folder) {
        RepoConnectController& c = make();
        c.url = "  " + url + " ";
        c.user = " me ";
        c.secret = "tok en ";
        c.bearer = false;
        c.path = folder;
        return c;
    }
    std::string scratch(const std::string& name) const { return scratchDir.path().toStdString() + "/" + name; }

    test::BareRemote seeded;
    QTemporaryDir served;
    QTemporaryDir scratchDir;
    std::string bare;
    test::GitHttpBackend backend{served.path().toStdString()};
    test::LoopbackServer server;
    test::TlsServer tls;
    std::string url;
    RepoConnectScriptPort port;
    std::unique_ptr<RepoConnectController> controller;
};

}  // namespace

TEST(RepoConnectPicking, CloneFolderCandidates) {
    setStringsLocale("en");
    QTemporaryDir tmp;
    const std::string base = tmp.path().toStdString();
    auto dir = [&](const std::string& name) {
        QDir().mkpath(QString::fromStdString(base + "/" + name));
        return base + "/" + name;
    };
    auto file = [&](const std::string& relative) { test::writeTextFile(base + "/" + relative, "x"); };

    // Absent and empty folders are used as typed.
    EXPECT_EQ(pickCloneFolder(base + "/absent").value(), base + "/absent");
    EXPECT_EQ(pickCloneFolder(dir("empty")).value(), base + "/empty");
    // A hidden file makes a folder non-empty.
    dir("hidden");
    file("hidden/.DS_Store");
    EXPECT_EQ(pickCloneFolder(base + "/hidden").value(), base + "/hidden-repo");
    // A folder holding ".git" is used unchanged.
    dir("repo/.git");
    file("repo/notes.txt");
    EXPECT_EQ(pickCloneFolder(base + "/repo").value(), base + "/repo");
    // The counter starts at 2: "-repo" taken (non-empty, no ".git"), "-repo2" absent.
    dir("busy");
    file("busy/a.json");
    dir("busy-repo");
    file("busy-repo/b.json");
    EXPECT_EQ(pickCloneFolder(base + "/busy").value(), base + "/busy-repo2");
    dir("busy-repo2/.git");
    dir("busy-repo3");
    file("busy-repo2/c");
    EXPECT_EQ(pickCloneFolder(base + "/busy").value(), base + "/busy-repo2");
    // A regular file in the way counts as taken.
    file("plain");
    EXPECT_EQ(pickCloneFolder(base + "/plain").value(), base + "/plain-repo");

    // A folder that cannot be examined is an error, not a guess.
    std::filesystem::create_symlink(base + "/loop", base + "/loop");
    const auto loop = pickCloneFolder(base + "/loop");
    ASSERT_FALSE(loop.ok());
    EXPECT_EQ(loop.error().rfind("Couldn't examine the folder " + base + "/loop", 0), 0u) << loop.error();
    dir("full");
    file("full/x");
    std::filesystem::create_symlink(base + "/full-repo", base + "/full-repo");
    EXPECT_FALSE(pickCloneFolder(base + "/full").ok());
}

TEST(RepoConnectPicking, TestResultTexts) {
    setStringsLocale("en");
    EXPECT_EQ(connectionOkText(""), "Connection OK · empty repo (first use)");
    EXPECT_EQ(connectionOkText("  \n"), "Connection OK · empty repo (first use)");
    EXPECT_EQ(connectionOkText("a\trefs/heads/main\nb\trefs/heads/dev\nc\trefs/heads/x\n"),
              "Connection OK · 3 branch(es) visible");
    setStringsLocale("es");
    EXPECT_EQ(connectionOkText("a\trefs/heads/main"), "Conexión OK · 1 rama(s) visibles");
}

TEST_F(RepoConnectTest, FieldsStartFromTheStoredConnectionAndSettings) {
    RepoConnectController& fresh = make();
    EXPECT_EQ(fresh.url, "");
    EXPECT_EQ(fresh.path, joinPath(appDataDir(), "workspace"));
    EXPECT_FALSE(fresh.bearer);
    EXPECT_TRUE(fresh.autoFetch);
    EXPECT_FALSE(fresh.gitProgram.has_value());

    ASSERT_TRUE(ConnectionStore::save(false, true, scratch("team"), "https://git.example.com/equipo/apis.git", "s3 ",
                                      "ana"));
    AppConfig::setGitBinaryPath(std::string("/opt/git/bin/git"));
    RepoConnectController& stored = make();
    EXPECT_EQ(stored.url, "https://git.example.com/equipo/apis.git");
    EXPECT_EQ(stored.user, "ana");
    EXPECT_EQ(stored.secret, "s3 ");
    EXPECT_EQ(stored.path, scratch("team"));
    EXPECT_TRUE(stored.bearer);
    EXPECT_FALSE(stored.autoFetch);
    EXPECT_EQ(stored.gitProgram.value_or(""), "/opt/git/bin/git");
}

TEST_F(RepoConnectTest, ConnectionTestThroughBothBackends) {
    for (const bool hostGit : {true, false}) {
        SCOPED_TRACE(hostGit ? "host git" : "libgit2");
        // A git program that cannot be found sends the test through libgit2, which takes the
        // allow-insecure setting for the loopback server's own certificate.
        VxPlatform::resetForTests(hostGit ? "git" : "/nonexistent/git");
        ASSERT_EQ(RepoConnectController::hostGit(), hostGit);
        RepoConnectController& c = typed(scratch("unused"));
        if (!hostGit) {
            c.url = tls.url("/team.git");
            AppConfig::setAllowInsecure(false);
            run(c.testConnection());
            ASSERT_TRUE(c.testResult().has_value());
            EXPECT_FALSE(c.testResult()->ok) << "a self-signed certificate needs the setting";
            AppConfig::setAllowInsecure(true);
        }
        run(c.testConnection());
        EXPECT_FALSE(c.testing());
        ASSERT_TRUE(c.testResult().has_value());
        EXPECT_TRUE(c.testResult()->ok) << c.testResult()->text;
        EXPECT_EQ(c.testResult()->text, "Connection OK · 1 branch(es) visible");
        ASSERT_FALSE(backend.usersSeen().empty());
        EXPECT_EQ(backend.usersSeen().back(), "me");

        // The secret without its trailing space is another password.
        c.secret = "tok en";
        run(c.testConnection());
        ASSERT_TRUE(c.testResult().has_value());
        EXPECT_FALSE(c.testResult()->ok);
        EXPECT_EQ(c.testResult()->text.rfind("Invalid or expired credentials", 0), 0u) << c.testResult()->text;

        // An empty address asks for one and reaches no server.
        const int before = backend.arrived();
        c.url = "   ";
        run(c.testConnection());
        EXPECT_EQ(c.testResult()->text, "Enter the repo URL");
        EXPECT_FALSE(c.testResult()->ok);
        EXPECT_EQ(backend.arrived(), before);
    }
    // The test saves nothing.
    EXPECT_FALSE(fileExists(joinPath(appDataDir(), "connection.json")));
}

TEST_F(RepoConnectTest, ConnectingClonesOpensAndKeepsTheTokenInTheKeychain) {
    const std::optional<std::string> previous = state.rootPath();
    const std::string typedFolder = scratch("team");
    RepoConnectController& c = typed(typedFolder);
    c.bearer = false;
    c.autoFetch = false;
    c.gitProgram = std::nullopt;
    AppConfig::setGitBinaryPath(std::string("/old/git"));
    run(c.connect());
    ASSERT_FALSE(c.error().has_value()) << *c.error();
    EXPECT_EQ(port.closed, 1);
    ASSERT_EQ(port.connectedFrom.size(), 1u);
    EXPECT_EQ(port.connectedFrom[0], previous);
    // The clone went to the typed folder and is the workspace now.
    EXPECT_EQ(test::git(typedFolder, {"remote", "get-url", "origin"}), url);
    EXPECT_EQ(state.rootPath().value_or(""), typedFolder);
    EXPECT_FALSE(AppConfig::gitBinaryPath().has_value());
    // The record holds the trimmed values; the secret is in the keychain, not the file.
    const std::string record = test::readTextFile(joinPath(appDataDir(), "connection.json"));
    EXPECT_EQ(record.find("tok en"), std::string::npos);
    EXPECT_EQ(keychain.items.at(ConnectionStore::kKeychainItem), "tok en ");
    EXPECT_EQ(ConnectionStore::username(), "me");
    EXPECT_EQ(ConnectionStore::remoteUrl(), url);
    EXPECT_FALSE(ConnectionStore::autoFetch());
    EXPECT_FALSE(ConnectionStore::secretInFile());
    // A later start reads the secret back from the keychain.
    ConnectionStore::load();
    EXPECT_EQ(ConnectionStore::secret(), "");
    run(ConnectionStore::loadSecret());
    EXPECT_EQ(ConnectionStore::secret(), "tok en ");
}

TEST_F(RepoConnectTest, WithoutAKeychainTheTokenStaysInTheOwnerOnlyFile) {
    keychain.failing = true;
    RepoConnectController& c = typed(scratch("team"));
    run(c.connect());
    ASSERT_FALSE(c.error().has_value()) << *c.error();
    EXPECT_TRUE(ConnectionStore::secretInFile());
    const std::string file = joinPath(appDataDir(), "connection.json");
    EXPECT_NE(test::readTextFile(file).find("tok en "), std::string::npos);
    EXPECT_EQ(test::fileMode(file), 0600);
}

TEST_F(RepoConnectTest, AFolderWithAnotherOriginAsksBeforeItIsRewritten) {
    const std::string folder = scratch("mine");
    test::git(scratchDir.path().toStdString(), {"init", "-q", "-b", "main", folder});
    test::git(folder, {"remote", "add", "origin", "https://elsewhere.example/other.git"});
    test::writeTextFile(folder + "/local.json", "{}");
    test::git(folder, {"add", "-A"});
    test::git(folder, {"commit", "-q", "-m", "local"});

    RepoConnectController& c = typed(folder);
    run(c.connect());
    ASSERT_EQ(port.remoteQuestions.size(), 1u);
    EXPECT_EQ(port.remoteQuestions[0].folder, folder);
    EXPECT_EQ(port.remoteQuestions[0].current, "https://elsewhere.example/other.git");
    EXPECT_EQ(port.remoteQuestions[0].typed, url);
    // Declined: nothing changed and the dialog is ready again.
    EXPECT_FALSE(c.busy());
    EXPECT_FALSE(c.error().has_value());
    EXPECT_EQ(port.closed, 0);
    EXPECT_EQ(test::git(folder, {"remote", "get-url", "origin"}), "https://elsewhere.example/other.git");
    EXPECT_FALSE(fileExists(joinPath(appDataDir(), "connection.json")));

    // Accepted: the remote is re-pointed and the repository adopts what the remote holds.
    port.replaceRemote = true;
    run(c.connect());
    ASSERT_FALSE(c.error().has_value()) << *c.error();
    EXPECT_EQ(port.remoteQuestions.size(), 2u);
    EXPECT_EQ(test::git(folder, {"remote", "get-url", "origin"}), url);
    EXPECT_EQ(state.rootPath().value_or(""), folder);

    // The same address (credentials in it do not count) asks nothing.
    port.remoteQuestions.clear();
    RepoConnectController& again = typed(folder);
    run(again.connect());
    EXPECT_TRUE(port.remoteQuestions.empty());
}

TEST_F(RepoConnectTest, FailuresEndTheBusyStateAndReport) {
    // A remote that refuses the credentials; the git program choice is saved all the same.
    AppConfig::setGitBinaryPath(std::string("/old/git"));
    RepoConnectController& c = typed(scratch("team"));
    c.secret = "wrong";
    c.useSystemGit();
    run(c.connect());
    EXPECT_FALSE(c.busy());
    ASSERT_TRUE(c.error().has_value());
    EXPECT_FALSE(c.error()->empty());
    EXPECT_EQ(port.closed, 0);
    EXPECT_FALSE(AppConfig::gitBinaryPath().has_value());
    EXPECT_FALSE(fileExists(joinPath(appDataDir(), "connection.json")));

    // A folder that cannot be examined.
    const std::string loop = scratch("loop");
    std::filesystem::create_symlink(loop, loop);
    c.secret = "tok en ";
    c.path = loop;
    c.gitProgram = std::string("/chosen/git");
    run(c.connect());
    EXPECT_FALSE(c.busy());
    ASSERT_TRUE(c.error().has_value());
    EXPECT_EQ(c.error()->rfind("Couldn't examine the folder", 0), 0u) << *c.error();
    EXPECT_EQ(AppConfig::gitBinaryPath().value_or(""), "/chosen/git");
}

TEST_F(RepoConnectTest, TheOpenWorkspaceDecidesBetweenCloningAndConnectingAsIs) {
    // Not a repository: "Start local" is offered, the folder field stays.
    test::TempWorkspace plain;
    openFolder(plain.path());
    RepoConnectController& c = make();
    run(c.readWorkspace());
    EXPECT_FALSE(c.workspaceIsRepo());
    EXPECT_FALSE(c.connectAsIs());

    // A repository without upstream connects as it is, in its own folder.
    test::TempWorkspace local;
    test::git(local.path(), {"init", "-q", "-b", "main"});
    openFolder(local.path());
    RepoConnectController& asIs = make();
    run(asIs.readWorkspace());
    EXPECT_TRUE(asIs.workspaceIsRepo());
    EXPECT_TRUE(asIs.connectAsIs());
    EXPECT_EQ(asIs.path, local.path());

    // Connecting it pushes its commit into the remote and keeps the folder.
    test::writeTextFile(local.path() + "/collections/mine.txt", "x");
    test::git(local.path(), {"add", "-A"});
    test::git(local.path(), {"commit", "-q", "-m", "mine"});
    asIs.url = url;
    asIs.user = "me";
    asIs.secret = "tok en ";
    run(asIs.connect());
    ASSERT_FALSE(asIs.error().has_value()) << *asIs.error();
    EXPECT_EQ(state.rootPath().value_or(""), local.path());
    EXPECT_NE(test::git(bare, {"log", "--format=%s", "main"}).find("mine"), std::string::npos);

    // With an upstream it is a plain repository: neither offer.
    RepoConnectController& connected = make();
    run(connected.readWorkspace());
    EXPECT_TRUE(connected.workspaceIsRepo());
    EXPECT_FALSE(connected.connectAsIs());
}

TEST_F(RepoConnectTest, StartLocalClosesOnlyWhenItWorked) {
    RepoConnectController& c = make();
    port.startLocalWorks = false;
    run(c.startLocal());
    EXPECT_FALSE(c.busy());
    EXPECT_EQ(port.closed, 0);
    port.startLocalWorks = true;
    run(c.startLocal());
    EXPECT_EQ(port.startLocalCalls, 2);
    EXPECT_EQ(port.closed, 1);
}

TEST_F(RepoConnectTest, ChoosingTheFolderAndTheGitProgram) {
    RepoConnectController& c = make();
    dialogs.files = {std::string("/picked/folder"), std::nullopt, std::string("/usr/local/bin/git")};
    run(c.chooseFolder());
    EXPECT_EQ(c.path, "/picked/folder");
    run(c.chooseGitProgram());  // cancelled
    EXPECT_FALSE(c.gitProgram.has_value());
    run(c.chooseGitProgram());
    EXPECT_EQ(c.gitProgram.value_or(""), "/usr/local/bin/git");
    ASSERT_EQ(dialogs.fileCalls.size(), 3u);
    EXPECT_EQ(dialogs.fileCalls[0].first, NativeDialogs::Kind::pickFolder);
    EXPECT_EQ(dialogs.fileCalls[2].first, NativeDialogs::Kind::pickFile);
    EXPECT_EQ(dialogs.fileCalls[2].second, "Git binary");
    // Nothing is saved before connecting.
    EXPECT_FALSE(AppConfig::gitBinaryPath().has_value());
}

TEST_F(RepoConnectTest, TheLocalDataOfThePreviousWorkspaceIsOfferedOnce) {
    test::TempWorkspace before;
    ASSERT_TRUE(Storage::ensureLayout(before.path()).ok());
    test::writeTextFile(before.path() + "/collections/shop.json", "{}");
    test::writeTextFile(before.path() + "/environments/dev.json", "{}");
    test::writeTextFile(before.path() + "/environments/.hidden", "{}");
    openFolder(before.path());
    RepoConnectController& c = typed(scratch("team"));
    run(c.connect());
    ASSERT_EQ(port.connectedFrom.size(), 1u);
    ASSERT_EQ(port.connectedFrom[0].value_or(""), before.path());

    dialogs.answers.push_back(test::choose("copy"));
    run(offerLocalMerge(&root, &state, port.connectedFrom[0]));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, "Your local data");
    EXPECT_TRUE(dialogs.questions[0].message.startsWith("You have 2 items (collections and environments)"));
    EXPECT_TRUE(fileExists(scratch("team") + "/collections/shop.json"));
    EXPECT_EQ(toastText(), "2 items copied into the repo.");

    // Declining copies nothing; the same folder, no folder or nothing to copy asks nothing.
    dialogs.answers.push_back(FlowAnswer{});
    run(offerLocalMerge(&root, &state, port.connectedFrom[0]));
    EXPECT_EQ(dialogs.questions.size(), 2u);
    run(offerLocalMerge(&root, &state, state.rootPath()));
    run(offerLocalMerge(&root, &state, std::nullopt));
    test::TempWorkspace empty;
    run(offerLocalMerge(&root, &state, empty.path()));
    EXPECT_EQ(dialogs.questions.size(), 2u);
}

TEST_F(RepoConnectTest, TheDialogFollowsTheController) {
    test::TempWorkspace local;
    test::git(local.path(), {"init", "-q", "-b", "main"});
    openFolder(local.path());
    auto* shown = new QWidget(&root);
    shown->resize(560, 700);
    auto* body = new RepoConnectDialogBody(state, &root, shown);
    shown->show();
    ASSERT_TRUE(test::waitUntil([&] { return body->controller().connectAsIs(); }));
    test::pumpEvents();
    // Connect-as-is: no "Start local", the folder as one read-only line, the other primary label.
    EXPECT_FALSE(body->startLocalRow()->isVisible());
    EXPECT_FALSE(body->pathField()->isVisible());
    EXPECT_EQ(body->primaryButton()->label(), "Connect this repo");
    EXPECT_EQ(body->secretField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(body->gitRow()->isVisibleTo(shown), RepoConnectController::hostGit());

    // Typing reaches the controller; a test shows its result line and holds the buttons meanwhile.
    QTest::keyClicks(body->urlField(), QString::fromStdString(url));
    QTest::keyClicks(body->userField(), "me");
    body->secretField()->clear();
    QTest::keyClicks(body->secretField(), "tok en ");
    EXPECT_EQ(body->controller().url, url);
    // A click anywhere on a check row toggles its flag.
    auto* bearerRow = body->findChild<QWidget*>(QStringLiteral("repoBearer"));
    ASSERT_NE(bearerRow, nullptr);
    QTest::mouseClick(bearerRow, Qt::LeftButton, {}, QPoint(bearerRow->width() - 4, bearerRow->height() / 2));
    EXPECT_TRUE(body->controller().bearer);
    QTest::mouseClick(bearerRow, Qt::LeftButton, {}, QPoint(bearerRow->width() - 4, bearerRow->height() / 2));
    EXPECT_FALSE(body->controller().bearer);
    body->testButton()->tap();
    EXPECT_TRUE(body->controller().testing());
    EXPECT_FALSE(body->primaryButton()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !body->controller().testing(); }, 20000));
    test::pumpEvents();
    EXPECT_TRUE(body->testLine()->isVisible());
    EXPECT_EQ(body->testLine()->text(), "✓ Connection OK · 1 branch(es) visible");
    EXPECT_TRUE(body->primaryButton()->isEnabled());
    delete shown;
}

TEST_F(RepoConnectTest, EscapeClosesTheDialogUnlessAConnectionRuns) {
    auto shown = test::capture([](QWidget* at) -> QCoro::Task<bool> {
        co_await showConnectionDialog(at);
        co_return true;
    }(&root));
    test::pumpEvents();
    OverlayRoute* route = OverlayHost::of(&root).top();
    ASSERT_NE(route, nullptr);
    auto* body = route->findChild<RepoConnectDialogBody*>();
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(body->urlField()->hasFocus()) << "no address stored: typing starts in its field";

    // While a connection runs, Escape leaves the dialog open as Close does.
    body->controller().url = url;
    body->controller().user = "me";
    body->controller().secret = "tok en ";
    body->controller().path = scratch("team");
    backend.hold();
    body->primaryButton()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return backend.arrived() > 0; }, 10000));
    QTest::keyClick(body->urlField(), Qt::Key_Escape);
    test::pumpEvents();
    EXPECT_FALSE(shown->done);
    backend.release();
    ASSERT_TRUE(test::waitUntil([&] { return shown->done; }, 20000)) << "the connection closes it";
    test::pumpEvents();

    // Idle, Escape from the address field closes it; nothing typed after it lands there.
    auto again = test::capture([](QWidget* at) -> QCoro::Task<bool> {
        co_await showConnectionDialog(at);
        co_return true;
    }(&root));
    test::pumpEvents();
    route = OverlayHost::of(&root).top();
    ASSERT_NE(route, nullptr);
    body = route->findChild<RepoConnectDialogBody*>();
    ASSERT_NE(body, nullptr);
    body->urlField()->setFocus();
    QTest::keyClick(body->urlField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return again->done; }, 5000));
    EXPECT_EQ(OverlayHost::of(&root).top(), nullptr);
}

TEST_F(RepoConnectTest, TheShownDialogConnectsClosesAndToasts) {
    auto shown = test::capture([](QWidget* at) -> QCoro::Task<bool> {
        co_await showConnectionDialog(at);
        co_return true;
    }(&root));
    test::pumpEvents();
    OverlayRoute* route = OverlayHost::of(&root).top();
    ASSERT_NE(route, nullptr);
    auto* dialog = route->findChild<DsDialog*>(QStringLiteral("repoConnectDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), "Repository connection");
    auto* body = dialog->findChild<RepoConnectDialogBody*>();
    ASSERT_NE(body, nullptr);
    body->controller().url = url;
    body->controller().user = "me";
    body->controller().secret = "tok en ";
    body->controller().path = scratch("team");

    // While the clone waits at the server, nothing closes the dialog.
    backend.hold();
    body->primaryButton()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return backend.arrived() > 0; }, 10000));
    EXPECT_TRUE(body->controller().busy());
    EXPECT_FALSE(body->closeButton()->isEnabled());
    EXPECT_FALSE(body->testButton()->isEnabled());
    auto* cross = dialog->findChild<DsCloseX*>();
    ASSERT_NE(cross, nullptr);
    EXPECT_FALSE(cross->isEnabled());
    backend.release();
    ASSERT_TRUE(test::waitUntil([&] { return shown->done; }, 20000));
    test::pumpEvents();
    EXPECT_EQ(state.rootPath().value_or(""), scratch("team"));
    EXPECT_EQ(toastText(), "Repository connected");
}
