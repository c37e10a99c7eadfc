// The MCP panel, its controller and the two dialogs of the MCP server, driven offscreen against
// the real server on an ephemeral port, with the reference SDK client as the agent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <fstream>

#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"
#include "support/pane_fixture.h"
#include "support/peer_process.h"
#include "support/wait.h"
#include "ui/mcp/mcp_dialogs.h"
#include "ui/mcp/mcp_panel.h"
#include "ui/widgets/inline_copy_button.h"
#include "ui/mcp/mcp_panel_controller.h"
#include "ui/mcp/mcp_panel_parts.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/toast.h"

namespace tolvex {
namespace {

// A port nobody listens on right now.
int mcpPanelFreePort() {
    // Binding to port 0 makes the system pick an unused port. The probe's destructor closes the
    // socket on return, so the server can then bind that number. Nothing holds the port in
    // between, so callers store it and start the server at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// McpService is one shared instance for the whole process, so state left on it would leak from one
// test to the next. The fixture therefore resets the configuration before each test, and
// afterwards stops the server and clears the service's hooks.
class McpPanelTest : public test::PaneFixture {
protected:
    void SetUp() override {
        // The reset runs before the window is built, so a port or policy stored by an earlier test
        // can't show up in this one.
        AppConfig::resetForTests();
        openAndShow(1100, 900);
    }
    void TearDown() override {
        // Teardown goes from the outside in: first the overlays, then the panel, then the server
        // that the panel's controller may have started. The hooks sit on the shared service and
        // would outlive this fixture, so they are cleared too.
        closeOverlays();
        // The pointer is null in tests that never called showPanel, and deleting null does
        // nothing. Otherwise the panel goes here, while the state and the window it was built on
        // still exist.
        delete panel_.data();
        // Stopping is a task, so it is run to its end here; otherwise the next test could meet a
        // server that still holds its port.
        if (McpService::instance().running()) test::runTask(McpService::instance().stop());
        McpService::instance().confirmHook = nullptr;
        McpService::instance().noticeHook = nullptr;
        McpService::instance().oauthApproveHook = nullptr;
    }

    McpPanel* showPanel() {
        // The window is the panel's parent, and panel_ only watches it. Tests that call this must
        // look widgets up after it returns, since the pump lets pending events settle first.
        panel_ = new McpPanel(state, &window);
        panel_->resize(380, 1400);
        panel_->show();
        test::pump();
        return panel_;
    }
    template <typename T>
    T* inTop(const char* name) {
        // The search covers just the topmost overlay, so a widget of the same name in the panel
        // behind it is not found. The result is null when no overlay is open, or when no child has
        // both the name and the type T.
        OverlayRoute* route = top();
        return route ? route->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString topLabel(const char* name) {
        auto* l = inTop<QLabel>(name);
        // A missing label reads as empty text, so a comparison fails with a message instead of
        // crashing on a null pointer.
        return l ? l->text() : QString();
    }
    QString boxText(QWidget* box) {
        // A dynamic_cast of null gives null, so the result of inTop can be passed in unchecked. A
        // missing box and a widget of another type both read as empty text.
        auto* b = dynamic_cast<McpTextBox*>(box);
        return b ? b->text() : QString();
    }
    // The visible texts of the panel's activity rows, top to bottom.
    std::vector<QString> activityTexts() {
        std::vector<QString> out;
        // isHidden reports the widget's own flag and not that of its ancestors, so a text inside a
        // hidden row still counts as not hidden. That is why the parent row is asked as well.
        for (auto* line : panel_->findChildren<McpLine*>(QStringLiteral("mcpActivityText")))
            if (!line->isHidden() && !line->parentWidget()->isHidden()) out.push_back(line->text());
        return out;
    }
    // Runs the SDK peer with a bearer token and the calls; its JSON line.
    Json runSdkPeer(const std::string& token, const Json& calls) {
        QProcess node;
        node.setWorkingDirectory(test::peersDir());
        // The script takes three arguments in this order: the server's base URL, the bearer token,
        // and the calls as one compact JSON array.
        node.start(QStringLiteral("node"), {test::peersDir() + QStringLiteral("/mcp_sdk_token_client.mjs"),
                                             QString::fromStdString(McpService::instance().baseUrl()),
                                             QString::fromStdString(token), QString::fromStdString(compactJson(calls))});
        // The state is polled, for up to two minutes, instead of calling waitForFinished. That
        // call would block this thread's event loop while the peer is waiting for answers from the
        // server in this same process.
        EXPECT_TRUE(test::waitUntil([&] { return node.state() == QProcess::NotRunning; }, 120000));
        const std::string out = node.readAllStandardOutput().toStdString();
        EXPECT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
        const auto parsed = tryDecode(out);
        // ASSERT macros work just in functions that return void, so failures are recorded with
        // EXPECT here. When the output is not JSON the caller receives an empty object.
        EXPECT_TRUE(parsed.has_value()) << out;
        return parsed.value_or(Json::object());
    }

    // QPointer turns null by itself when the panel is destroyed elsewhere, for example by its
    // parent window, so TearDown can't delete it twice.
    QPointer<McpPanel> panel_;
};

bool mcpPanelHasSdk() {
    // Both halves are needed: node on the search path and the SDK package installed under the
    // peers directory. Looking for package.json answers this without starting a process.
    return !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&
           QFileInfo::exists(test::peersDir() + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json"));
}

// ---- the confirmation and approval dialogs ----

TEST_F(McpPanelTest, ConfirmationShowsVerbNoteAndIconPerTool) {
    // noteStart is compared as a prefix, so the rest of the note may change freely. red says
    // whether the dialog should carry an icon colour of its own.
    struct Case {
        std::string tool;
        QString verb;
        QString noteStart;
        bool red;
    };
    // delete_flow and run_flow expect their own tool name as the verb, so the lead reads "requests
    // to run_flow:", while the other four have worded verbs. The note does not follow the verb:
    // run_flow shares the "change is written" note with the saving tools, and run_request has a
    // separate one about real traffic.
    const std::vector<Case> cases = {
        {"delete_flow", "delete_flow", "Destructive action", true},
        {"delete_request", "DELETE this", "Destructive action", true},
        {"run_flow", "run_flow", "The change is written", false},
        {"run_request", "SEND this request", "A real HTTP request", false},
        {"create_collection", "CREATE this", "The change is written", false},
        {"set_variable", "SAVE a variable", "The change is written", false},
    };
    for (const Case& c : cases) {
        // capture starts the dialog and keeps its future answer. The value may be read once done
        // is true, which is why each round taps a button and waits before comparing.
        auto answer = test::capture(showMcpConfirm(&window, c.tool, "POST https://x.test/a\nEnv: prod"));
        test::pump();
        auto* dialog = inTop<DsDialog>("mcpConfirmDialog");
        ASSERT_NE(dialog, nullptr) << c.tool;
        EXPECT_EQ(dialog->title(), QStringLiteral("Claude wants to make a change"));
        EXPECT_EQ(topLabel("mcpConfirmLead"), QStringLiteral("Claude (via MCP) requests to ") + c.verb + ":");
        EXPECT_TRUE(topLabel("mcpConfirmNote").startsWith(c.noteStart)) << c.tool;
        EXPECT_EQ(boxText(inTop<QWidget>("mcpConfirmDescription")), QStringLiteral("POST https://x.test/a\nEnv: prod"));
        // The colour is optional, and its absence is the expected result for the tools that are
        // not destructive. When present it is 0xAARRGGBB: FF is full opacity, EF the red part, 44
        // and 44 green and blue.
        EXPECT_EQ(dialog->iconColor().has_value(), c.red) << c.tool;
        if (c.red) EXPECT_EQ(dialog->iconColor()->rgba(), 0xFFEF4444u);
        inTop<DsButton>("mcpAllowOnce")->tap();
        ASSERT_TRUE(test::waitUntil([&] { return answer->done; }));
        EXPECT_EQ(*answer->value, McpDecision::allowOnce);
    }
}

TEST_F(McpPanelTest, DialogsSpeakSpanish) {
    // The language goes in before the dialogs are created, so that their texts are looked up in
    // Spanish.
    L10nScope::install(lookupL10n("es"));
    auto decision = test::capture(showMcpConfirm(&window, "delete_request", "DELETE /a"));
    test::pump();
    EXPECT_EQ(inTop<DsDialog>("mcpConfirmDialog")->title(), QStringLiteral("Claude quiere hacer un cambio"));
    EXPECT_EQ(topLabel("mcpConfirmLead"), QStringLiteral("Claude (vía MCP) pide BORRAR esto:"));
    EXPECT_TRUE(topLabel("mcpConfirmNote").startsWith(QStringLiteral("Acción destructiva")));
    EXPECT_EQ(inTop<DsButton>("mcpAllowSession")->label(), QStringLiteral("Permitir en esta sesión"));
    inTop<DsButton>("mcpDeny")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return decision->done; }));
    EXPECT_EQ(*decision->value, McpDecision::deny);

    auto approval = test::capture(showMcpOAuthApprove(&window, "Agente", "http://127.0.0.1:9/cb"));
    test::pump();
    EXPECT_EQ(inTop<DsDialog>("mcpOAuthDialog")->title(), QStringLiteral("Autorizar conexión MCP"));
    // The client's name is put between quotes as the client gave it; the sentence around it is
    // what gets translated.
    EXPECT_EQ(topLabel("mcpOAuthLead"), QStringLiteral("\"Agente\" quiere conectarse a Tolvex por el servidor MCP."));
    inTop<DsButton>("mcpOAuthReject")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return approval->done; }));
    EXPECT_FALSE(*approval->value);
    // English is put back by hand because TearDown does not touch the language, and the other
    // tests compare English texts.
    L10nScope::install(lookupL10n("en"));
}

TEST_F(McpPanelTest, ConfirmationAnswersAndClosingDenies) {
    const std::vector<std::pair<const char*, McpDecision>> buttons = {
        {"mcpDeny", McpDecision::deny}, {"mcpAllowSession", McpDecision::allowSession}, {"mcpAllowOnce", McpDecision::allowOnce}};
    // An answer closes the dialog, so each button gets a dialog of its own. Session and once are
    // told apart here because both allow the call but return different decisions.
    for (const auto& [button, decision] : buttons) {
        auto answer = test::capture(showMcpConfirm(&window, "update_request", "PUT /a"));
        test::pump();
        inTop<DsButton>(button)->tap();
        ASSERT_TRUE(test::waitUntil([&] { return answer->done; }));
        EXPECT_EQ(*answer->value, decision) << button;
    }

    // A click outside and Escape leave it open; its close button denies.
    auto closed = test::capture(showMcpConfirm(&window, "update_request", "PUT /a"));
    test::pump();
    QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(top(), Qt::Key_Escape);
    test::pump();
    // Two things are checked, because a dialog could stay on screen although its answer was
    // already given: the dialog is still there, and the task is still pending.
    ASSERT_NE(inTop<DsDialog>("mcpConfirmDialog"), nullptr);
    EXPECT_FALSE(closed->done);
    // Closing must finish the task with a decision, so that whoever awaits the dialog is not left
    // hanging; that decision is deny.
    top()->findChild<DsCloseX*>()->tap();
    ASSERT_TRUE(test::waitUntil([&] { return closed->done; }));
    EXPECT_EQ(*closed->value, McpDecision::deny);
}

TEST_F(McpPanelTest, OAuthApprovalShowsWhereTheCodeGoes) {
    auto answer = test::capture(showMcpOAuthApprove(&window, "Claude Code", "http://127.0.0.1:33418/callback"));
    test::pump();
    auto* dialog = inTop<DsDialog>("mcpOAuthDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Authorize MCP connection"));
    EXPECT_EQ(topLabel("mcpOAuthLead"), QStringLiteral("\"Claude Code\" wants to connect to Tolvex through the MCP server."));
    // The box holds the full redirect address and also spells out its port: 33418 in the URL
    // appears again as "port 33418".
    const QString where = boxText(inTop<QWidget>("mcpOAuthRedirect"));
    EXPECT_TRUE(where.contains(QStringLiteral("http://127.0.0.1:33418/callback"))) << where.toStdString();
    EXPECT_TRUE(where.contains(QStringLiteral("port 33418"))) << where.toStdString();
    // The searched text starts with a blank line, so this also checks that the note is split into
    // paragraphs.
    EXPECT_TRUE(topLabel("mcpOAuthNote").contains(QStringLiteral("\n\nThe authorization is saved")));
    inTop<DsButton>("mcpOAuthAuthorize")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return answer->done; }));
    EXPECT_TRUE(*answer->value);

    // The first round uses the reject button and the second the close button. Both must give
    // false, so closing the dialog can't be taken as consent.
    for (const bool closeIt : {false, true}) {
        auto refused = test::capture(showMcpOAuthApprove(&window, "x", "http://localhost/cb"));
        test::pump();
        if (closeIt) top()->findChild<DsCloseX*>()->tap();
        else inTop<DsButton>("mcpOAuthReject")->tap();
        ASSERT_TRUE(test::waitUntil([&] { return refused->done; }));
        EXPECT_FALSE(*refused->value);
    }
}

// ---- the controller ----

TEST_F(McpPanelTest, PortEditorTable) {
    // The range is 1024 to 65535 with both ends included, and the table tests one step past each
    // end. Outer spaces are trimmed, so " 2048 " gives 2048. A sign is refused even where the
    // number would fit, as in "+2048", and 99999999999, which does not fit an int, gives no port
    // instead of a wrapped one.
    const std::vector<std::pair<QString, std::optional<int>>> cases = {
        {"1023", std::nullopt}, {"1024", 1024},         {"65535", 65535},       {"65536", std::nullopt},
        {"80.5", std::nullopt}, {" 2048 ", 2048},       {"abc", std::nullopt},  {"+2048", std::nullopt},
        {"-2048", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(McpPanelController::parsePort(text), port) << text.toStdString();

    // This controller is built directly on the state, without widgets, so the port rules are
    // tested apart from the editor that is opened further down.
    McpPanelController c(state);
    AppConfig::setMcpPort(9100);
    for (const char* bad : {"1023", "65536", "80.5"}) {
        test::runTask(c.applyPortText(QString::fromLatin1(bad)));
        ASSERT_TRUE(c.error().has_value()) << bad;
        // The controller holds its message in Spanish whatever the window's language is. The panel
        // translates it for display, which the English label at the end of this test shows.
        EXPECT_EQ(*c.error(), "Puerto inválido: usa un número 1024–65535.");
        EXPECT_EQ(AppConfig::mcpPort(), 9100);
    }
    // Cancelled or blank: nothing changes, not even the error.
    test::runTask(c.applyPortText(std::nullopt));
    test::runTask(c.applyPortText(QStringLiteral("   ")));
    // The error still present is the one from "80.5", the last refused text. Clearing it here
    // would hide the reason although no valid port was entered.
    EXPECT_TRUE(c.error().has_value());
    // A stopped server only stores the port.
    test::runTask(c.applyPortText(QStringLiteral(" 1024 ")));
    EXPECT_FALSE(c.error().has_value());
    EXPECT_EQ(AppConfig::mcpPort(), 1024);
    EXPECT_FALSE(c.running());
    EXPECT_EQ(c.addressLine(), "127.0.0.1:1024 · JSON-RPC");

    // The address line opens the editor with the shown port; its answer goes through the rules.
    McpPanel* panel = showPanel();
    // The panel works with its own controller, not with c, so the error awaited below must come
    // from this editor.
    QTest::mouseClick(panel->findChild<McpAddressLine*>(), Qt::LeftButton, {}, QPoint(4, 4));
    test::pump();
    auto* field = inTop<QLineEdit>("promptField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("1024"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("1024–65535"));
    field->setText(QStringLiteral("80.5"));
    QTest::keyClick(field, Qt::Key_Return);
    // Pressing Return gives no result back to the test, so it polls the controller until the
    // refused text shows up as an error.
    ASSERT_TRUE(test::waitUntil([&] { return panel->controller().error().has_value(); }));
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("mcpError"))->text(),
              QStringLiteral("Invalid port: use a number 1024–65535."));
    EXPECT_EQ(AppConfig::mcpPort(), 1024);
}

TEST_F(McpPanelTest, StartStopAndATakenPort) {
    McpPanel* panel = showPanel();
    McpPanelController& c = panel->controller();
    EXPECT_FALSE(panel->statusDot()->on());
    const int port = mcpPanelFreePort();
    AppConfig::setMcpPort(port);
    // toggle starts a stopped server and stops a running one. The same call therefore does both
    // jobs in this test, and the order of the calls matters.
    test::runTask(c.toggle());
    ASSERT_TRUE(c.running()) << c.error().value_or("");
    EXPECT_FALSE(c.busy());
    test::pump();
    EXPECT_EQ(panel->findChild<McpLine*>(QStringLiteral("mcpStatusTitle"))->text(), QStringLiteral("Server running"));
    EXPECT_EQ(panel->findChild<DsButton*>(QStringLiteral("mcpToggle"))->label(), QStringLiteral("Stop"));
    EXPECT_EQ(panel->findChild<McpAddressLine*>()->text(), QStringLiteral("127.0.0.1:%1 · JSON-RPC").arg(port));
    // First shown stopped: steady once on.
    EXPECT_TRUE(panel->statusDot()->on());
    EXPECT_FALSE(panel->statusDot()->pulsing());

    // A restart onto a taken port leaves the server stopped, says why and keeps the new port.
    QTcpServer holder;
    // The holder listens until the test ends, so the port stays taken both for the restart and for
    // the later start from stopped. It gets a different number than the running server, which
    // still holds its own port.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int taken = holder.serverPort();
    test::runTask(c.applyPortText(QString::number(taken)));
    EXPECT_FALSE(c.running());
    ASSERT_TRUE(c.error().has_value());
    // With a start position of 0, rfind can match at the very beginning or not at all, so a result
    // of 0 means the message has this prefix. The reason that follows the colon is left unchecked.
    EXPECT_EQ(c.error()->rfind("Puerto " + std::to_string(taken) + " ocupado: ", 0), 0u) << *c.error();
    EXPECT_EQ(AppConfig::mcpPort(), taken);
    test::pump();
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("mcpError"))->text().toStdString(), *c.error());

    // Start on a taken port, then on a free one; stop clears the error.
    test::runTask(c.toggle());
    EXPECT_FALSE(c.running());
    EXPECT_TRUE(c.error().has_value());
    // The port is read from the configuration when the server starts, so storing a new one is
    // enough for the next toggle.
    AppConfig::setMcpPort(mcpPanelFreePort());
    test::runTask(c.toggle());
    EXPECT_TRUE(c.running());
    EXPECT_FALSE(c.error().has_value());
    test::runTask(c.toggle());
    EXPECT_FALSE(c.running());
    test::pump();
    EXPECT_EQ(panel->findChild<McpLine*>(QStringLiteral("mcpStatusTitle"))->text(), QStringLiteral("Server stopped"));

    // A dot first shown running pulses.
    McpStatusDot pulsing(true, 9, true);
    EXPECT_TRUE(pulsing.pulsing());
}

TEST_F(McpPanelTest, PolicyChangesAreWrittenToTheSettingsFile) {
    McpPanel* panel = showPanel();
    auto* exec = panel->findChild<McpPolicySeg*>(QStringLiteral("mcpPolicy-exec"));
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(exec->currentIndex(), 0) << "ask by default";
    // Segments are numbered from 0 in the order shown: 0 is ask and 3 is block. A real click is
    // sent to the middle of the segment to cover the path from mouse to setting; the write policy
    // below goes straight through the controller.
    QTest::mouseClick(exec, Qt::LeftButton, {}, exec->segmentRect(3).center());
    EXPECT_EQ(AppConfig::mcpExecPolicy(), "block");
    panel->controller().setPolicy("write", "session");
    // Saving may still be under way when the setter returns. Without this wait the file could be
    // read before the new policies are in it.
    AppConfig::waitForSaves();
    const Json stored = Json::parse(test::readTextFile(AppConfig::filePath()));
    EXPECT_EQ(stored["mcpExecPolicy"], "block");
    EXPECT_EQ(stored["mcpWritePolicy"], "session");
    test::pump();
    // The control is looked up again instead of reusing exec, because several controls of this
    // name can exist after a change. Hidden ones are skipped, as they may still show the old
    // choice.
    for (auto* seg : panel->findChildren<McpPolicySeg*>(QStringLiteral("mcpPolicy-exec")))
        if (!seg->isHidden()) EXPECT_EQ(seg->currentIndex(), 3);

    // A value that is none of the four highlights nothing.
    AppConfig::setMcpWritePolicy("sometimes");
    McpPolicySeg odd({{"ask", "Ask"}, {"block", "Block"}}, AppConfig::mcpWritePolicy(), {});
    // The index must be -1 and not 0, since 0 would present ask as the chosen policy while the
    // stored value says something else.
    EXPECT_EQ(odd.currentIndex(), -1);
}

TEST_F(McpPanelTest, CopiedSnippetsParseAsTomlOrJson) {
    // tomllib belongs to Python's standard library from 3.11 on, so no package has to be
    // installed. Python serves as an independent judge of the syntax.
    const QString python = test::pythonWithModule("tomllib");
    if (python.isEmpty()) GTEST_SKIP() << "no python3 with tomllib (3.11 or newer)";
    McpPanel* panel = showPanel();
    McpPanelController& c = panel->controller();
    for (const std::string kind : {"codex", "cursor", "gemini", "stdio"}) {
        c.setClientKind(kind);
        test::pump();
        QWidget* box = nullptr;
        // Boxes from an earlier client kind may still be among the children, so the one that is
        // not hidden is taken.
        for (auto* w : panel->findChildren<QWidget*>(QStringLiteral("mcpSnippet")))
            if (!w->isHidden()) box = w;
        ASSERT_NE(box, nullptr) << kind;
        box->findChild<InlineCopyButton*>(QStringLiteral("mcpCopy"))->copy();
        const QString copied = QApplication::clipboard()->text();
        EXPECT_EQ(copied.toStdString(), c.snippet()) << kind;
        ASSERT_NE(currentToast(), nullptr);
        EXPECT_EQ(currentToast()->message(), QStringLiteral("Comando copiado"));

        QProcess py;
        // With -c, the first argument after the script is sys.argv[1], here the client kind. It
        // selects TOML for codex and JSON for the rest; either way the result is printed as JSON,
        // so the checks below need one reader.
        py.start(python, {QStringLiteral("-c"),
                          QStringLiteral("import sys, json, tomllib\n"
                                         "t = sys.stdin.read()\n"
                                         "print(json.dumps(tomllib.loads(t) if sys.argv[1] == 'codex' else json.loads(t)))"),
                          QString::fromStdString(kind)});
        py.write(copied.toUtf8());
        // The script reads its input to the end. Without closing the channel it would keep waiting
        // for more, and the 30 second wait would run out.
        py.closeWriteChannel();
        ASSERT_TRUE(py.waitForFinished(30000));
        ASSERT_EQ(py.exitCode(), 0) << kind << ": " << py.readAllStandardError().toStdString();
        const Json parsed = Json::parse(py.readAllStandardOutput().toStdString());
        // codex and stdio launch the bridge command, while cursor and gemini connect to the
        // server's address. Those last two name the address differently: "url" for cursor and
        // "httpUrl" for gemini.
        if (kind == "codex") {
            EXPECT_EQ(parsed["mcp_servers"]["tolvex"]["args"], Json::array({"mcp"}));
            EXPECT_EQ(parsed["mcp_servers"]["tolvex"]["command"], McpPanelController::bridgeCommand());
        } else if (kind == "stdio") {
            EXPECT_EQ(parsed["mcpServers"]["tolvex"]["command"], McpPanelController::bridgeCommand());
        } else {
            const Json server = parsed["mcpServers"]["tolvex"];
            EXPECT_EQ(server[kind == "cursor" ? "url" : "httpUrl"],
                      "http://127.0.0.1:" + std::to_string(AppConfig::mcpPort()) + "/mcp");
            // No credential is minted in this test, so the header carries the placeholder text
            // where the token would go.
            EXPECT_EQ(server["headers"]["Authorization"], "Bearer <generate the credential>");
        }
    }
    // A bridge path with quotes and backslashes still makes valid snippets.
    const std::string odd = McpPanelController::snippetFor("stdio", 8765, "C:\\a \"b\"\\tolvex", "t");
    EXPECT_EQ(Json::parse(odd)["mcpServers"]["tolvex"]["command"], "C:\\a \"b\"\\tolvex");
}

TEST_F(McpPanelTest, MintedTokenServesTheSdkClientUntilRevoked) {
    if (!mcpPanelHasSdk()) GTEST_SKIP() << "node or the MCP SDK peer (tests/peers, npm) is missing";
    McpPanel* panel = showPanel();
    McpPanelController& c = panel->controller();
    EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("mcpOAuthEmpty")), nullptr);
    AppConfig::setMcpPort(mcpPanelFreePort());
    test::runTask(c.toggle());
    ASSERT_TRUE(c.running()) << c.error().value_or("");
    // The cursor snippet includes the Authorization header, so the token can be searched for in
    // it.
    c.setClientKind("cursor");
    c.mintCredential();
    ASSERT_TRUE(c.minted().has_value());
    // The token is copied out, because it is compared after the second mint and used again once
    // access has been revoked.
    const std::string token = *c.minted();
    c.mintCredential();
    EXPECT_EQ(*c.minted(), token) << "once per panel";
    EXPECT_NE(c.snippet().find("Bearer " + token), std::string::npos);
    test::pump();
    EXPECT_EQ(panel->findChild<McpLine*>(QStringLiteral("mcpOAuthLine"))->text(), QStringLiteral("Authorized · PKCE"));
    EXPECT_EQ(panel->findChild<McpLine*>(QStringLiteral("mcpOAuthTitle"))->text(), QStringLiteral("Authorized clients"))
        << "no client's name is made up";

    // With writes blocked, create_collection is refused without a dialog. Under ask, the peer
    // would wait for an answer that nobody in this test gives.
    panel->controller().setPolicy("write", "block");
    const Json seen = runSdkPeer(token, Json::array({Json{{"name", "list_collections"}},
                                                     Json{{"name", "create_collection"}, {"arguments", Json{{"name", "n"}}}}}));
    ASSERT_FALSE(seen.contains("error")) << seen;
    // This is the sum of the three group counts tested in ActivityRowsAndOAuthLines: 14 + 3 + 26 =
    // 43. Adding or removing a tool changes both places.
    EXPECT_EQ(seen["tools"], 43);
    ASSERT_EQ(seen["calls"].size(), 2u);
    // The refusal arrives as a normal tool result marked isError, not as a failed connection. That
    // is why the peer's output has no "error" although the call was blocked.
    EXPECT_TRUE(seen["calls"][1]["isError"].get<bool>());
    test::pump();
    const auto texts = activityTexts();
    ASSERT_GE(texts.size(), 3u);
    // Rows run from newest to oldest: the last call made comes first and the peer's connection,
    // logged before both calls, comes third.
    EXPECT_EQ(texts[0], QStringLiteral("create_collection · blocked"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("list_collections · ")));
    EXPECT_EQ(texts[2], QStringLiteral("connection · panel-peer"));
    const auto rows = McpPanelController::activityRows(McpService::instance().activity(), L10nEn());
    EXPECT_TRUE(rows[0].refused);
    EXPECT_EQ(rows[0].badge, QStringLiteral("write"));
    EXPECT_EQ(rows[1].badge, QStringLiteral("read"));
    EXPECT_EQ(rows[2].badge, QStringLiteral("auth"));

    // Revoking: the card goes, the snippet keeps the token, the server refuses it from now on.
    panel->findChild<DsButton*>(QStringLiteral("mcpRevoke"))->tap();
    EXPECT_TRUE(AppConfig::mcpAccessTokens().empty());
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Access revoked"));
    test::pump();
    EXPECT_NE(c.snippet().find("Bearer " + token), std::string::npos);
    // Starting from false means that a panel without a visible mint button fails the check as
    // well.
    bool mintDisabled = false;
    for (auto* b : panel->findChildren<DsButton*>(QStringLiteral("mcpMint")))
        if (!b->isHidden()) mintDisabled = b->label() == QStringLiteral("Credential generated ✓") && !b->interactive();
    EXPECT_TRUE(mintDisabled);
    // No calls are needed, since connecting with the revoked token is already refused. The server
    // is still running, so the 401 is about the token and not about a closed port.
    const Json refused = runSdkPeer(token, Json::array());
    ASSERT_TRUE(refused.contains("error")) << refused;
    EXPECT_EQ(refused["status"], 401) << refused;
}

TEST_F(McpPanelTest, ActivityRowsAndOAuthLines) {
    const L10nEs es;
    const L10nEn en;
    std::deque<McpActivity> log;
    EXPECT_TRUE(McpPanelController::activityRows(log, es).empty());
    for (int i = 0; i < 10; ++i) log.push_back({"get_request", "id=" + std::to_string(i) + "\nsecond line", "ok", 0});
    log.push_back({"oauth", "Claude Code", "rechazado", 0});
    log.push_back({"run_request", "GET /", "denegado (sin UI)", 0});
    const auto rows = McpPanelController::activityRows(log, es);
    // Twelve entries go in with the newest at the back, and the six newest come out in reverse
    // order: run_request, oauth, then ids 9, 8, 7 and 6. The detail is cut at its first line
    // break, so "second line" does not appear.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].text, QStringLiteral("run_request · denegado (sin UI)"));
    EXPECT_TRUE(rows[0].refused);
    EXPECT_EQ(rows[0].badge, QStringLiteral("run"));
    EXPECT_EQ(rows[1].text, QStringLiteral("oauth · Claude Code"));
    EXPECT_FALSE(rows[1].refused);
    EXPECT_EQ(rows[1].badge, QStringLiteral("auth"));
    EXPECT_EQ(rows[2].text, QStringLiteral("get_request · id=9"));
    EXPECT_EQ(rows[5].text, QStringLiteral("get_request · id=6"));
    EXPECT_EQ(rows[5].time.size(), 5);

    // The server's own words read in English in an English window; what the client or the tool
    // brought stays as it came.
    const struct {
        // Each entry is written the way the server logs it, in Spanish. "Cliente MCP" is the
        // server's own wording and gets translated, "Codex" is a client's name and stays, and in
        // the quoted case just the words around "Claude Code" change.
        McpActivity entry;
        const char* english;
    } kEnglish[] = {
        {{"conexión", "Cliente MCP", "conectado", 0}, "connection · MCP client"},
        {{"conexión", "Codex", "conectado", 0}, "connection · Codex"},
        {{"oauth", "Conexión de \"Claude Code\"", "autorizado", 0}, "oauth · Connection from \"Claude Code\""},
        {{"create_request", "x", "bloqueado", 0}, "create_request · blocked"},
        {{"run_request", "GET /", "denegado (sin UI)", 0}, "run_request · denied (no UI)"},
        {{"run_request", "GET /", "denegado", 0}, "run_request · denied"},
        {{"(sin nombre)", "", "error", 0}, "(no name) · "},
    };
    for (const auto& c : kEnglish) {
        const auto row = McpPanelController::activityRows({c.entry}, en);
        ASSERT_EQ(row.size(), 1u);
        EXPECT_EQ(row[0].text, QString::fromUtf8(c.english));
    }

    // One client gives a word and several give a number, so 1 reads "Authorized" and 3 reads "3
    // clients". With none, the panel shows its separate empty label.
    EXPECT_EQ(McpPanelController::oauthLine(1, es), "Autorizado · PKCE");
    EXPECT_EQ(McpPanelController::oauthLine(3, es), "3 clientes · PKCE");
    EXPECT_EQ(McpPanelController::oauthLine(1, en), "Authorized · PKCE");
    EXPECT_EQ(McpPanelController::oauthLine(3, en), "3 clients · PKCE");

    const auto groups = McpPanelController::toolGroups(mcp::toolsForUi(), es);
    ASSERT_EQ(groups.size(), 3u);
    // The number in each caption is the count of tools in that group of the real tool table, so a
    // tool that is added or moved to another group changes these texts.
    EXPECT_EQ(groups[0].caption, "Solo lectura · 14");
    EXPECT_EQ(groups[1].caption, "Ejecutan y salen a la red · 3");
    EXPECT_EQ(groups[2].caption, "Modifican workspace, repo o equipo · 26");
    EXPECT_TRUE(std::is_sorted(groups[0].tools.begin(), groups[0].tools.end(),
                               [](const McpToolUi& a, const McpToolUi& b) { return a.name < b.name; }));
    const auto english = McpPanelController::toolGroups(mcp::toolsForUi(), en);
    ASSERT_EQ(english.size(), 3u);
    EXPECT_EQ(english[0].caption, "Read-only · 14");
    EXPECT_EQ(english[1].caption, "Run and reach the network · 3");
    EXPECT_EQ(english[2].caption, "Change the workspace, repo or team · 26");
}

TEST_F(McpPanelTest, SimulateOpensAPreviewOfASend) {
    McpPanel* panel = showPanel();
    // The tick is read before the preview opens, so any activity logged on the way would show as a
    // difference at the end.
    const int tick = McpService::instance().activityTick();
    panel->simulate();
    test::pump();
    ASSERT_NE(inTop<DsDialog>("mcpConfirmDialog"), nullptr);
    EXPECT_EQ(topLabel("mcpConfirmLead"), QStringLiteral("Claude (via MCP) requests to SEND this request:"));
    EXPECT_TRUE(boxText(inTop<QWidget>("mcpConfirmDescription")).startsWith(QStringLiteral("GET ")));
    inTop<DsButton>("mcpAllowOnce")->tap();
    // The pump lets the answer be handled before the tick is compared; otherwise an entry logged
    // late could go unnoticed.
    test::pump();
    EXPECT_EQ(McpService::instance().activityTick(), tick) << "a preview logs nothing";
}

}  // namespace
}  // namespace tolvex
