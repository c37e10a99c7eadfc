/*
 * Tests for links that open a workspace, collection or request, and for the links made to share
 * them. handleDeepLink() returns nothing on success and otherwise the message for the user;
 * deepLinkFor() works in the reverse direction. DeepLinkInbox stands in front of the state: it
 * holds a link until start-up is done and no root is being opened, then passes it on, reports a
 * failure and brings the window forward. The work runs as tasks, so a test either runs one to its
 * end with runTask() or waits for its effect with waitUntil().
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "core/spawn.h"
#include "platform/single_instance.h"
#include "state/deep_link_inbox.h"
#include "support/app_state_access.h"
#include "support/tabs_workspace.h"
#include "support/wait.h"

using namespace tolvex;
using test::tabRefs;

namespace {

constexpr const char* kBase = "https://links.tolvex.test";

class DeepLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The port and path matter: links made later keep :8443 but use /abrir in place of /share,
        // and incoming links are accepted on the host without the port.
        AppConfig::setDeepLinkBaseUrl(std::string(kBase) + ":8443/share");
        // The space in the name exercises the encoding of ws, as my%20team.
        EXPECT_TRUE(Storage::ensureLayout(ws.root.path() + "/my team").ok());
        state = ws.open();
    }
    std::optional<std::string> handle(const std::string& link) { return test::runTask(state->handleDeepLink(link)); }

    test::TabsWorkspace ws;
    std::unique_ptr<AppState> state;
};

TEST_F(DeepLinkTest, TheLinkTable) {
    const std::string notFoundWs = "You don't have the workspace \"nope\": fetch changes (🔄) and try again";
    const std::string noCollection = "The collection from the link wasn't found: fetch changes (🔄) and try again";
    const std::string noRequest = "The request from the link wasn't found: fetch changes (🔄) and try again";
    struct Case {
        std::string link;
        std::optional<std::string> message;
        std::string workspace;    // "" root, else the sub-folder open afterwards
        std::string activeTab;    // reference of the active tab afterwards
    };
    // The rows share one state and run in order, so each starts from what the previous one left:
    // after the accepted c1/r2 row, the next four refusals still expect c1/r2. r1 belongs to c1,
    // so asking for it in c2 fails. With the tolvex scheme, the host and path are ignored.
    const std::vector<Case> cases = {
        {"mailto:someone@x.test", "Unrecognized link", "", ""},
        {"http://links.tolvex.test/abrir?col=c1", "Unrecognized link", "", ""},
        {"https://links.tolvex.test/otra?col=c1", "Unrecognized link", "", ""},
        {"https://elsewhere.test/abrir?col=c1", "Unrecognized link", "", ""},
        {"https://links.tolvex.test/abrir?col=c1&item=r1", std::nullopt, "", "c1/r1"},
        {"tolvex://anything/at/all?col=c1&item=r2", std::nullopt, "", "c1/r2"},
        {"TOLVEX:?item=r1&col=c2", noRequest, "", "c1/r2"},
        {"tolvex://open?col=gone&item=r1", noCollection, "", "c1/r2"},
        {"tolvex://open?ws=nope&col=c1", notFoundWs, "", "c1/r2"},
        {"tolvex://open?ws=..%2Fteam", "You don't have the workspace \"../team\": fetch changes (🔄) and try again", "",
         "c1/r2"},
        {"tolvex://open?ws=team", std::nullopt, "team", ""},
        {"tolvex://open?ws=_root&col=c1&item=r1", std::nullopt, "", "c1/r1"},
        // The switch stays done when the request is missing.
        {"tolvex://open?ws=team&col=c9&item=gone", noRequest, "team", ""},
        {"tolvex://open?ws=team&col=c9&item=r9", std::nullopt, "team", "c9/r9"},
        {"tolvex://open?ws=my%20team", std::nullopt, "my team", ""},
        {"tolvex://open", std::nullopt, "my team", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(handle(c.link), c.message) << c.link;
        const std::string expected = c.workspace.empty() ? ws.root.path() : ws.root.path() + "/" + c.workspace;
        EXPECT_EQ(state->activeWorkspacePath(), expected) << c.link;
        EXPECT_EQ(test::activeRef(*state), c.activeTab) << c.link;
    }
}

TEST_F(DeepLinkTest, ACollectionLinkRevealsItInTheTree) {
    // Closed first, so that the collections panel found open below was opened by the link.
    state->cerrarZona(Zona::izquierda);
    EXPECT_EQ(handle("tolvex://open?col=c2"), std::nullopt);
    EXPECT_EQ(state->abiertoEn(Zona::izquierda), Panel::colecciones);
    EXPECT_TRUE(state->workspaceState().isNodeExpanded("c:c2"));
    EXPECT_TRUE(state->tabs().empty());
}

TEST_F(DeepLinkTest, WithoutAnOpenWorkspaceLinksAskForTheRepository) {
    AppState empty;
    EXPECT_EQ(test::runTask(empty.handleDeepLink("tolvex://open?col=c1")),
              "Connect the team repository before opening links");
    setStringsLocale("es");
    EXPECT_EQ(test::runTask(empty.handleDeepLink("tolvex://open?col=c1")),
              "Conecta el repositorio del equipo antes de abrir ligas");
    // The form of the link is checked before the missing workspace, so an unknown scheme gets its
    // own message.
    EXPECT_EQ(test::runTask(empty.handleDeepLink("ftp://x")), "Liga no reconocida");
    setStringsLocale("en");
}

TEST_F(DeepLinkTest, ShareLinksNameTheWorkspaceCollectionAndItem) {
    const Collection shop = *state->collectionById("c1");  // a copy: the switches below replace the tree
    EXPECT_EQ(state->deepLinkFor(shop), std::string(kBase) + ":8443/abrir?ws=_root&col=c1");
    EXPECT_EQ(state->deepLinkFor(shop, state->findRequest("c1", "r2")->item),
              std::string(kBase) + ":8443/abrir?ws=_root&col=c1&item=r2");

    test::runTask(state->switchWorkspace(ws.root.path() + "/my team"));
    Collection fake;
    fake.id = "a&b";
    const std::string link = state->deepLinkFor(fake);
    // The & in the id is written as %26; unescaped, it would end the col value after a.
    EXPECT_EQ(link, std::string(kBase) + ":8443/abrir?ws=my%20team&col=a%26b");
    const QUrlQuery query(QUrl(QString::fromStdString(link)));
    EXPECT_EQ(query.queryItemValue("ws", QUrl::FullyDecoded), "my team");
    EXPECT_EQ(query.queryItemValue("col", QUrl::FullyDecoded), "a&b");

    // A link made here leads back here.
    test::runTask(state->switchWorkspace(ws.teamPath()));
    const std::string nine = state->deepLinkFor(*state->collectionById("c9"), state->findRequest("c9", "r9")->item);
    EXPECT_NE(nine.find("ws=team&col=c9&item=r9"), std::string::npos) << nine;
    test::runTask(state->switchWorkspace(ws.root.path()));
    // The link is followed from the root, so it has to switch to team before it can open c9/r9.
    EXPECT_EQ(handle(nine), std::nullopt);
    EXPECT_EQ(test::activeRef(*state), "c9/r9");

    AppState none;
    // Without an open workspace the link falls back to _root.
    EXPECT_EQ(none.deepLinkFor(shop), std::string(kBase) + ":8443/abrir?ws=_root&col=c1");
}

class DeepLinkInboxTest : public DeepLinkTest {
protected:
    void SetUp() override {
        DeepLinkTest::SetUp();
        // Messages and focus calls are recorded instead of shown. The inbox is destroyed before
        // the state it works on, because members of the derived class go first.
        inbox = std::make_unique<DeepLinkInbox>(
            *state, [this](const std::string& m) { messages.push_back(m); }, [this] { ++focused; });
    }
    std::vector<std::string> messages;
    int focused = 0;
    std::unique_ptr<DeepLinkInbox> inbox;
};

TEST_F(DeepLinkInboxTest, LinksWaitForStartUpAndForTheRootToOpen) {
    // Before start-up has finished, the newest link waits.
    test::runTask(inbox->onDeepLink("tolvex://open?col=c1&item=r1"));
    test::runTask(inbox->onDeepLink("tolvex://open?col=c1&item=r2"));
    // One link is kept: the second replaces the first, so c1/r1 is never opened.
    EXPECT_EQ(inbox->pendingDeepLink, "tolvex://open?col=c1&item=r2");
    EXPECT_TRUE(state->tabs().empty());
    inbox->setReady();
    ASSERT_TRUE(test::waitUntil([&] { return test::activeRef(*state) == "c1/r2"; }));
    EXPECT_FALSE(inbox->pendingDeepLink);
    // The window comes forward once per handled link; the replaced one adds nothing.
    EXPECT_EQ(focused, 1);

    // While a root opens, a link is held and handled once the open is finished.
    test::AppStateAccess::busy(*state) = true;
    test::runTask(inbox->onDeepLink("tolvex://open?ws=team&col=c9&item=r9"));
    state->notifyListeners();  // still busy: nothing happens
    EXPECT_TRUE(inbox->pendingDeepLink);
    test::runTask(state->openWorkspace(ws.root.path()));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeRef(*state) == "c9/r9"; }));
    EXPECT_EQ(focused, 2);
    EXPECT_TRUE(messages.empty());
}

TEST_F(DeepLinkInboxTest, FailuresAreShownAndTheWindowComesForward) {
    inbox->setReady();
    test::runTask(inbox->onDeepLink("tolvex://open?col=gone"));
    EXPECT_EQ(messages, (std::vector<std::string>{"The collection from the link wasn't found: fetch changes (🔄) and try again"}));
    EXPECT_EQ(focused, 1);
}

// A second start hands its link over the local socket; the running one opens the request.
TEST_F(DeepLinkInboxTest, ALinkFromASecondStartOpensTheRequest) {
    inbox->setReady();
    SingleInstance running("tolvex-test-deeplink", nullptr);
    // Has to listen before the handoff, since both instances meet under the same name.
    ASSERT_TRUE(running.listen());
    QObject::connect(&running, &SingleInstance::linkArrived, [this](const QString& link) {
        // The signal handler cannot wait for the task, so it is spawned, and the test polls for
        // its result below.
        spawn(inbox->onDeepLink(link.toStdString()), "deep link");
    });
    SingleInstance second("tolvex-test-deeplink", nullptr);
    ASSERT_TRUE(second.handOff("tolvex://open?ws=team&col=c9&item=r9"));
    ASSERT_TRUE(test::waitUntil([&] { return test::activeRef(*state) == "c9/r9"; }));
    EXPECT_EQ(state->activeWorkspacePath(), ws.teamPath());
}

}  // namespace
