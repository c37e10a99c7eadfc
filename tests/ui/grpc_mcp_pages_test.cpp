// The gRPC page over .proto fixtures that protoc accepts (or rejects, for the broken one), and the
// MCP page asking the reference server over stdio for its names, with its time-out and the
// confirmation and environment of a server command.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "core/spawn.h"
#include "support/exec_workspace.h"
#include "support/peer_process.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/request/grpc_mcp_pages.h"
#include "ui/request/request_editor.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"

namespace tolvex {
namespace {

using test::pump;

// Declaration order counts here, since the menu assertions list services and rpcs in this order.
// Single has one rpc, so picking it can settle the method too; Multi has one rpc for each of the
// four streaming combinations, so each stream mark can be checked.
constexpr const char* kMultiProto = R"(syntax = "proto3";
package demo.v1;
message Ping { string text = 1; }
service Single { rpc Only (Ping) returns (Ping); }
service Multi {
  rpc Unary (Ping) returns (Ping);
  rpc Watch (Ping) returns (stream Ping);
  rpc Upload (stream Ping) returns (Ping);
  rpc Chat (stream Ping) returns (stream Ping);
}
)";

// The parent folders are made first because QFile::open creates no directories. The ASSERT leaves
// just this helper when it fails, so the calling test goes on with the file missing.
void writeProtoFile(const std::string& root, const std::string& rel, const std::string& text) {
    const QString path = QString::fromStdString(root + "/" + rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// protoc's verdict on a workspace .proto: true when it compiles.
std::optional<bool> protocAccepts(const std::string& root, const std::string& rel) {
    // No verdict comes back when protoc is not installed or does not finish within 30 seconds.
    // Callers pass the result they expect to value_or, so the check then passes instead of failing
    // on a machine without protoc.
    if (QStandardPaths::findExecutable("protoc").isEmpty()) return std::nullopt;
    QProcess p;
    // The include root is the workspace itself, so the name is resolved relative to it. The
    // descriptor goes to /dev/null: just the exit code is of interest.
    p.start("protoc", {"-I", QString::fromStdString(root), "--descriptor_set_out=/dev/null", QString::fromStdString(rel)});
    if (!p.waitForFinished(30000)) return std::nullopt;
    return p.exitCode() == 0;
}

// A missing menu gives an empty list, so a comparison fails with a readable difference instead of
// dereferencing null.
QStringList menuLabels(DsDropdownBase* menu) { return menu ? menu->itemLabels() : QStringList(); }

// Each test writes its files or variables first and mounts a page after that, because mounting is
// what opens the workspace and builds the editor. Pages are driven through their menus and fields,
// and the outcome is read back from the request held by the tab.
class ProtoMcpPagesTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    // The locale is set before any page exists, since the tests compare literal English texts. The
    // scope goes on the window before the editor is made as its child.
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        window.resize(900, 700);
        AppScope::install(window, state);
        window.show();
    }
    void TearDown() override {
        // The editor holds the state and the tab, so it goes before the tabs are disposed of and
        // the list is cleared. Clearing the pointer keeps it from dangling once the object is
        // deleted.
        delete editor;
        editor = nullptr;
        // The callback is static and outlives the test, while some tests give it a lambda that
        // refers to a local list. Left in place, it would point at a dead variable.
        McpPage::confirmCommand = nullptr;
        // Allowed commands are remembered beyond a single page, so an answer given in one test
        // could otherwise suppress the question in the next.
        McpPage::forgetAllowedCommands();
        pump();
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pump();
    }

    // Adds the request, opens the workspace, opens a tab on the live item and casts the editor's
    // page 0 to the wanted type. A wrong page type gives null and a recorded failure, so callers
    // still assert on the pointer before using it.
    template <typename P>
    P* mountFirst(RequestData r) {
        const std::string id = addRequest("Call", std::move(r));
        open();
        tab = state.openRequest(liveCollection(), liveItem(id));
        tab->editorSection = 0;
        editor = new RequestEditor(state, tab, &window);
        editor->setGeometry(0, 0, 880, 680);
        editor->show();
        pump();
        auto* p = qobject_cast<P*>(editor->page(0));
        EXPECT_NE(p, nullptr);
        return p;
    }

    // Waits until the file list exists and no contract is being parsed, as both are produced after
    // the page is built. An empty list counts as finished; an absent one does not. Tests may
    // therefore dereference protoFiles() straight away, provided the wait did not run out.
    GrpcPage* mountGrpc(GrpcData g = {}) {
        RequestData r;
        r.url = "127.0.0.1:1";
        r.grpc = g;
        GrpcPage* page = mountFirst<GrpcPage>(std::move(r));
        if (page) test::waitUntil([page] { return page->protoFiles().has_value() && !page->parsing(); }, 20000);
        return page;
    }

    // The URL doubles as the server's command line: with the transport these tests start from, it
    // is text such as "node x" and not an address. Mounting starts no query, so there is nothing
    // to wait for.
    McpPage* mountMcp(const std::string& url, McpData m = {}) {
        RequestData r;
        r.url = url;
        r.mcp = m;
        return mountFirst<McpPage>(std::move(r));
    }

    std::shared_ptr<RequestTab> tab;
    QWidget window;
    // Owned by the window as its child, but deleted by hand in TearDown so that it goes first.
    RequestEditor* editor = nullptr;
};

TEST_F(ProtoMcpPagesTest, OnlyHiddenProtosCountAsNone) {
    // Three ways to be hidden: inside .git, inside another dot folder, and a dot file in a visible
    // folder. The contents are valid, so it is the path that keeps them out.
    writeProtoFile(root.path(), ".git/a.proto", kMultiProto);
    writeProtoFile(root.path(), ".protos/b.proto", kMultiProto);
    writeProtoFile(root.path(), "api/.c.proto", kMultiProto);
    EXPECT_EQ(protocAccepts(root.path(), ".protos/b.proto").value_or(true), true);
    GrpcPage* page = mountGrpc();
    ASSERT_NE(page, nullptr);
    // The list is present but empty, which means the search ended and found nothing.
    EXPECT_TRUE(page->protoFiles()->empty());
    EXPECT_EQ(page->noFilesText(), "No .proto files in the repo — commit one next to your collections");
    EXPECT_EQ(page->contractMenu(), nullptr);
}

TEST_F(ProtoMcpPagesTest, ContractServiceAndMethodWithStreamMarks) {
    writeProtoFile(root.path(), "protos/demo.proto", kMultiProto);
    writeProtoFile(root.path(), "a.proto", "syntax = \"proto3\";\nmessage A { int32 x = 1; }\n");
    writeProtoFile(root.path(), "broken.proto", "syntax = \"proto3\";\nmessage { oops\n");
    ASSERT_EQ(protocAccepts(root.path(), "protos/demo.proto").value_or(true), true);
    // The fallback is false here because rejection is the expected verdict.
    EXPECT_EQ(protocAccepts(root.path(), "broken.proto").value_or(false), false);
    // A link that loops back to the workspace and one to a file outside it: never followed.
    std::filesystem::create_directory_symlink(root.path(), root.path() + "/loop");
    QTemporaryDir outside;
    writeProtoFile(outside.path().toStdString(), "out.proto", kMultiProto);
    std::filesystem::create_symlink(outside.path().toStdString() + "/out.proto", root.path() + "/linked.proto");

    GrpcPage* page = mountGrpc();
    ASSERT_NE(page, nullptr);
    // The paths are sorted and relative to the root. The broken file is listed too, since nothing
    // is parsed before it is chosen. Following the links would have added linked.proto or paths
    // beginning with loop/.
    EXPECT_EQ(*page->protoFiles(), (std::vector<std::string>{"a.proto", "broken.proto", "protos/demo.proto"}));
    EXPECT_EQ(page->contractMenu()->shownLabel(), "Pick a .proto from the repo…");
    EXPECT_EQ(page->serviceMenu(), nullptr);

    // A parse error shows under the contract in words.
    page->contractMenu()->choose(2);
    QTRY_VERIFY_WITH_TIMEOUT(!page->parsing() && page->parseError().has_value(), 20000);
    EXPECT_TRUE(page->parseError()->startsWith("proto broken.proto:2:")) << page->parseError()->toStdString();
    EXPECT_EQ(page->serviceMenu(), nullptr);

    // Files start at entry 1, after a leading entry that is no file: 1 is a.proto, 2 broken.proto
    // and 3 protos/demo.proto. Choosing a good contract after the broken one must bring the
    // service menu back.
    page->contractMenu()->choose(3);
    QTRY_VERIFY_WITH_TIMEOUT(!page->parsing() && page->serviceMenu(), 20000);
    EXPECT_EQ(tab->request.grpc->proto, "protos/demo.proto");
    // Services carry their package and keep the order of the file; sorted by name, Multi would
    // come before Single.
    EXPECT_EQ(menuLabels(page->serviceMenu()), (QStringList{"—", "demo.v1.Single", "demo.v1.Multi"}));

    // A service with one rpc picks it by itself.
    page->serviceMenu()->choose(1);
    pump();
    EXPECT_EQ(tab->request.grpc->service, "demo.v1.Single");
    EXPECT_EQ(tab->request.grpc->method, "Only");
    ASSERT_NE(page->methodMenu(), nullptr);
    EXPECT_EQ(page->methodMenu()->shownLabel(), "Only");

    // Two or more: the method is emptied and the menu starts with "—".
    page->serviceMenu()->choose(1);  // "—" is gone: Multi is now entry 1
    pump();
    EXPECT_EQ(tab->request.grpc->service, "demo.v1.Multi");
    EXPECT_EQ(tab->request.grpc->method, "");
    EXPECT_EQ(menuLabels(page->methodMenu()),
              (QStringList{"—", "Unary", "Watch  · server stream", "Upload  · client stream", "Chat  · bidi"}));
    EXPECT_FALSE(page->streamingNoteShown());
    // With no method chosen the "—" entry is still there at 0, so entry 4 is Chat, the fourth rpc.
    page->methodMenu()->choose(4);
    pump();
    EXPECT_EQ(tab->request.grpc->method, "Chat");
    EXPECT_TRUE(page->streamingNoteShown());
    EXPECT_TRUE(tab->dirty());

    // The same contract again empties service and method.
    page->contractMenu()->choose(3);
    // Service and method are checked before the wait for the parse, as they must be empty at once
    // and not just when the new menu appears.
    pump();
    EXPECT_EQ(tab->request.grpc->service, "");
    EXPECT_EQ(tab->request.grpc->method, "");
    QTRY_VERIFY_WITH_TIMEOUT(!page->parsing() && page->serviceMenu(), 20000);
    EXPECT_EQ(page->serviceMenu()->shownLabel(), "—");
}

TEST_F(ProtoMcpPagesTest, DeadlineTlsAndAMissingContract) {
    // Some .proto has to exist, otherwise there would be no contract menu to look at. This one
    // declares nothing, which does not matter because it is not picked.
    writeProtoFile(root.path(), "a.proto", "syntax = \"proto3\";\n");
    GrpcData g;
    g.proto = "gone.proto";
    g.service = "x.Y";
    GrpcPage* page = mountGrpc(g);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->contractMenu()->shownLabel(), "Pick a .proto from the repo…");
    ASSERT_TRUE(page->parseError().has_value());
    EXPECT_EQ(*page->parseError(), "The .proto does not exist in the repo: gone.proto");
    EXPECT_EQ(tab->request.grpc->service, "x.Y");  // kept until the user picks

    QLineEdit* deadline = page->deadlineField();
    EXPECT_EQ(deadline->text(), "");
    EXPECT_EQ(deadline->placeholderText(), "∞");
    deadline->setFocus();
    QTest::keyClicks(deadline, "1500");
    EXPECT_EQ(tab->request.grpc->deadlineMs, 1500);
    deadline->selectAll();
    // The letters replace the selected 1500. Text without a number must not leave the old deadline
    // behind, so the stored value drops to 0.
    QTest::keyClicks(deadline, "abc");
    EXPECT_EQ(tab->request.grpc->deadlineMs, 0);

    // The stored value and the label differ: entry 2 saves "insecure" and shows "TLS (insecure)".
    page->tlsMenu()->choose(2);
    pump();
    EXPECT_EQ(tab->request.grpc->tls, "insecure");
    EXPECT_EQ(page->tlsMenu()->shownLabel(), "TLS (insecure)");
}

// ---- MCP ----

std::string everythingServer() {
    return QString(test::peersDir() + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js").toStdString();
}

TEST_F(ProtoMcpPagesTest, NameFieldFollowsTheOperation) {
    // Tool and resource are filled together to show that they are stored apart: the field changes
    // what it displays with the operation, and switching back finds "echo" intact.
    McpData m;
    m.operation = "tools/call";
    m.tool = "echo";
    m.resource = "demo://r/1";
    McpPage* page = mountMcp("node x", m);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->hintText(),
              "The command that launches the server (the URL bar above), e.g. npx -y @modelcontextprotocol/server-everything");
    ASSERT_TRUE(page->nameFieldShown());
    EXPECT_EQ(page->nameField()->text(), "echo");
    page->operationMenu()->choose(4);  // resources/read
    pump();
    EXPECT_EQ(page->nameField()->text(), "demo://r/1");
    page->operationMenu()->choose(2);  // tools/call
    pump();
    EXPECT_EQ(page->nameField()->text(), "echo");
    page->nameField()->setFocus();
    page->nameField()->selectAll();
    // The trailing space tells the two values apart: the request stores the trimmed "add", while
    // the field keeps "add " so that the text is not rewritten under the user's cursor.
    QTest::keyClicks(page->nameField(), "add ");
    EXPECT_EQ(tab->request.mcp->tool, "add");
    EXPECT_EQ(page->nameField()->text(), "add ");
    page->operationMenu()->choose(1);  // tools/list
    pump();
    EXPECT_FALSE(page->nameFieldShown());
    EXPECT_EQ(page->timeoutField()->placeholderText(), "30000");
    page->transportMenu()->choose(1);
    pump();
    EXPECT_TRUE(page->hintText().startsWith("The MCP endpoint of the server (the URL bar above), e.g. https://"));
}

TEST_F(ProtoMcpPagesTest, AskTheReferenceServerForItsTools) {
    if (!QFile::exists(QString::fromStdString(everythingServer())))
        GTEST_SKIP() << "tests/peers has no node_modules (run scripts/bootstrap)";
    // The path comes from a variable, and the quotes around it in the command keep a path with
    // spaces as one argument.
    environment.values.push_back(EnvVar{"server", everythingServer(), true, false});
    McpPage* page = mountMcp("node \"{{server}}\" stdio");
    ASSERT_NE(page, nullptr);
    QStringList asked;
    McpPage::confirmCommand = [&asked](QWidget*, QString shown) -> QCoro::Task<bool> {
        asked << shown;
        co_return true;
    };
    page->askButton()->tap();
    // Before the query starts querying() is false as well, so the wait also needs an error or some
    // names. The limit is long because a real Node process has to start.
    QTRY_VERIFY_WITH_TIMEOUT(!page->querying() && (page->queryError() || !page->foundNames().empty()), 60000);
    ASSERT_FALSE(page->queryError().has_value()) << page->queryError()->toStdString();
    ASSERT_EQ(asked.size(), 1);
    // The user is shown the command as it will run, with the variable filled in and the quotes
    // gone.
    EXPECT_EQ(asked[0].toStdString(), "node " + everythingServer() + " stdio");
    const auto& names = page->foundNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
    ASSERT_EQ(page->chips().size(), names.size());
    // A chip stores the name although no name field shows; the operation stays.
    const auto echo = std::find(names.begin(), names.end(), "echo") - names.begin();
    // Chips follow the order of the names, so the index of "echo" in one list is valid in the
    // other.
    page->chips()[static_cast<size_t>(echo)]->tap();
    pump();
    EXPECT_EQ(tab->request.mcp->tool, "echo");
    EXPECT_EQ(tab->request.mcp->operation, "tools/list");

    // The same command again asks no confirmation.
    test::runTask(page->askServer());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(page->foundNames().empty());
}

// The client's time-out (30 s when the request sets none) runs on the clock; a server that
// never answers ends in the time-out's text and leaves the names found before.
TEST_F(ProtoMcpPagesTest, AServerThatNeverAnswersTimesOut) {
    const QString python = test::pythonWithModule("json");
    if (python.isEmpty()) GTEST_SKIP() << "no python3";
    const std::string fake = python.toStdString() + " \"" + test::peersDir().toStdString() + "/mcp_fake_stdio.py\"";
    McpPage* page = mountMcp(fake + " silent");
    ASSERT_NE(page, nullptr);
    McpPage::confirmCommand = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
    // Spawned and not run to its end, because the test has to look at the page while the query is
    // pending and then move the clock itself.
    spawn(page->askServer(), "ask");
    QTRY_VERIFY_WITH_TIMEOUT(page->querying(), 20000);
    EXPECT_EQ(page->askButton()->label(), "Asking…");
    EXPECT_FALSE(page->askButton()->isEnabled());
    // Fake seconds pass while the real ones do: the time-out fires once its timer exists.
    QTRY_VERIFY_WITH_TIMEOUT((clock.advance(1000), !page->querying()), 20000);
    ASSERT_TRUE(page->queryError().has_value());
    // This text is Spanish even under the English locale set in SetUp. The 30000 is the default,
    // as the request sets no time-out.
    EXPECT_NE(page->queryError()->indexOf("timeout de 30000 ms esperando al server"), -1)
        << page->queryError()->toStdString();
    EXPECT_EQ(page->askButton()->label(), "Ask the server");
}

TEST_F(ProtoMcpPagesTest, SecretsReachTheServerThroughItsEnvironmentOnly) {
    const QString python = test::pythonWithModule("json");
    if (python.isEmpty()) GTEST_SKIP() << "no python3";
    // The last flag is what differs from the plain variables in these tests: this value is masked
    // in the question and refused as an argument.
    environment.values.push_back(EnvVar{"apiKey", "k-secret-42", true, true});
    state.setGlobals({EnvVar{"globalOnly", "never", true, false}});
    const std::string fake = python.toStdString() + " \"" + test::peersDir().toStdString() + "/mcp_fake_stdio.py\" echo";
    // A leading NAME=value part becomes an environment variable of the server and not an argument,
    // which is the way a secret may travel.
    McpPage* page = mountMcp("FAKE_TOOL={{apiKey}} " + fake + " {{globalOnly}}");
    ASSERT_NE(page, nullptr);
    QStringList asked;
    McpPage::confirmCommand = [&asked](QWidget*, QString shown) -> QCoro::Task<bool> {
        asked << shown;
        // The list has already grown when this is evaluated: size 1 gives no on the first
        // question, size 2 gives yes on the second.
        co_return asked.size() > 1;  // the first time the user says no
    };
    test::runTask(page->askServer());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("FAKE_TOOL=••••••")) << asked[0].toStdString();
    EXPECT_EQ(asked[0].indexOf("k-secret-42"), -1);
    EXPECT_TRUE(page->foundNames().empty());
    EXPECT_FALSE(page->querying());

    // A refusal is not remembered, so the same command asks again.
    test::runTask(page->askServer());
    ASSERT_FALSE(page->queryError().has_value()) << page->queryError()->toStdString();
    // The secret arrived in the environment; the arguments hold no secret, and a variable of
    // the globals is not part of the query's scope.
    EXPECT_EQ(page->foundNames(), (std::vector<std::string>{"k-secret-42", "echo {{globalOnly}}"}));

    // A secret among the arguments is refused before anything starts.
    tab->request.url = fake + " --key {{apiKey}}";
    test::runTask(page->askServer());
    ASSERT_TRUE(page->queryError().has_value());
    EXPECT_TRUE(page->queryError()->startsWith("A secret can't go in the server's arguments"));
    // Still two questions after the third call: the refusal came before the user was asked.
    EXPECT_EQ(asked.size(), 2);
}

}  // namespace
}  // namespace tolvex
