// The code dialog and copy as cURL over a real workspace: a bearer token from a secret variable
// masked in the dialog and real on the clipboard, the copied command run by bash against a
// loopback echo server, the breadcrumb's code button, target switching and the copy button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/spawn.h"
#include "support/echo_server.h"
#include "support/exec_workspace.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/dialogs/codegen_dialog.h"
#include "ui/dialogs/flow_hooks.h"
#include "ui/request/request_editor.h"
#include "ui/shell/shell_actions.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Runs the code dialog and the copy-as-cURL flow over one POST request whose bearer token comes
// from a secret variable. The fixture starts an echo server, stores the request with {{base}} and
// {{token}} references and shows a window; each test then opens a tab on that request. Results are
// read from the dialog, the clipboard and the current toast. Overlays, tabs and the breadcrumb
// hook are cleared in TearDown, so one test leaves none of them to the next.
const QString kCodegenMask = QStringLiteral("••••••");
// Holds single quotes, spaces, a dollar sign and double quotes, so a copied command with wrong
// quoting would break or expand $HOME under bash. The "tok-" prefix is what the dialog test
// searches for as proof of a leak.
const std::string kCodegenToken = "tok-'secret' $HOME \"x\"";

class CodegenDialogTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    CodegenDialogTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
    }
    void SetUp() override {
        ASSERT_TRUE(echo.start());
        // The server must be running by now, because its URL is read here. With base set to that
        // URL, {{base}}/anything?q=1 resolves to the loopback server.
        environment.values = {EnvVar{"token", kCodegenToken, true, true}, EnvVar{"base", echo.url(""), true, false}};
        RequestData request = test::getRequest("{{base}}/anything?q=1");
        request.method = "POST";
        request.auth.type = "bearer";
        // The request stores a reference, not the token itself, so both the dialog and the
        // clipboard have to get the value by resolving variables.
        request.auth.setParam("token", "{{token}}");
        request.body.mode = "raw";
        request.body.raw = R"({"hello":"world"})";
        itemId = addRequest("Echo", request);
        open(true);
        AppScope::install(window, state);
        window.resize(1100, 760);
        window.show();
        pumpEvents();
    }
    void TearDown() override {
        // This hook is static and outlives the fixture, so it is cleared here to keep one test's
        // hook out of the next.
        Breadcrumbs::showCodegen = nullptr;
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        // Tabs are disposed while the list still holds them; clearing the list first would leave
        // nothing to call dispose on.
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
    }
    // Starts the dialog's task without waiting for its result, then pumps events so that the
    // dialog can appear. Returns null when no overlay is on top or the top one holds no code
    // dialog body, so callers assert before using it.
    CodegenDialogBody* openDialog(const std::shared_ptr<RequestTab>& t) {
        spawn(showCodegen(&window, t), "test code dialog");
        pumpEvents();
        OverlayRoute* top = OverlayHost::of(&window).top();
        return top ? top->findChild<CodegenDialogBody*>() : nullptr;
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }

    test::EchoServer echo;
    std::string itemId;
    QWidget window;
};

}  // namespace

TEST_F(CodegenDialogTest, TheDialogMasksTheSecretTokenWhileCopyAsCurlCopiesTheRealOne) {
    auto t = tab(itemId);
    CodegenDialogBody* body = openDialog(t);
    ASSERT_NE(body, nullptr);
    // The body's depth inside the dialog is not assumed: if the direct parent is no DsDialog, the
    // loop climbs the parents until it finds one or runs out.
    auto* dialog = qobject_cast<DsDialog*>(body->parentWidget());
    for (QWidget* w = body; w && !dialog; w = w->parentWidget()) dialog = qobject_cast<DsDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Generate code"));
    EXPECT_FALSE(dialog->hasFooter());

    // curl first, every target masked.
    EXPECT_EQ(body->selected(), CodeLang::curl);
    EXPECT_EQ(body->codePane()->objectName(), QStringLiteral("codegen-curl"));
    for (const CodeLang lang : kCodeLangs) {
        body->select(lang);
        SCOPED_TRACE(codegenPaneName(lang).toStdString());
        // Both checks are needed: a snippet could show the mask in one place and still carry the
        // token in another.
        EXPECT_TRUE(body->snippet().contains(kCodegenMask));
        EXPECT_FALSE(body->snippet().contains(QStringLiteral("tok-")));
        EXPECT_EQ(body->codePane()->objectName(), codegenPaneName(lang));
        EXPECT_TRUE(body->codePane()->editor()->isReadOnly());
    }
    EXPECT_EQ(body->findChildren<CodePane*>().size(), 1) << "a change of target replaces the pane";

    // Copy as cURL: the real token, and that command reaches the server through bash.
    QCoro::Task<void> copying = copyAsCurlFlow(&window, t);
    // The flow has to finish before the toast and clipboard are read, since both are its results.
    test::runTask(std::move(copying));
    EXPECT_EQ(toastText(), QStringLiteral("cURL copied to clipboard"));
    const QString command = QApplication::clipboard()->text();
    EXPECT_FALSE(command.contains(kCodegenMask));
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "no bash or curl on this machine";
    QProcess run;
    // The whole command is one argument to -c, so bash parses its quoting as it would a pasted
    // line. With --fail an HTTP error status gives a non-zero exit code, and --show-error keeps
    // the message that --silent would hide.
    run.start(bash, {QStringLiteral("-c"), command + QStringLiteral(" --silent --show-error --fail")});
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    const auto seen = echo.seen();
    // Exactly one request: showing snippets and copying the command must send nothing themselves.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/anything?q=1");
    EXPECT_EQ(seen[0].body, R"({"hello":"world"})");
    // Header names are compared without case. If the header is absent this stays empty and the
    // comparison below fails.
    std::string authorization;
    for (const auto& [name, value] : seen[0].headers)
        if (QString::fromStdString(name).compare(QStringLiteral("authorization"), Qt::CaseInsensitive) == 0)
            authorization = value;
    EXPECT_EQ(authorization, "Bearer " + kCodegenToken);
}

TEST_F(CodegenDialogTest, TheBreadcrumbButtonOpensTheDialogOnTheEditedRequest) {
    installFlowHooks();
    auto t = tab(itemId);
    // Edited in the tab, not saved: the dialog shows the edit.
    t->request.url = "{{base}}/edited";
    auto* editor = new RequestEditor(state, t, &window);
    editor->resize(900, 500);
    editor->show();
    pumpEvents();
    auto* button = editor->findChild<DsIconButton*>(QStringLiteral("codegenButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Generate code"));
    button->tap();
    pumpEvents();
    OverlayRoute* top = OverlayHost::of(&window).top();
    ASSERT_NE(top, nullptr);
    auto* body = top->findChild<CodegenDialogBody*>();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->snippet().contains(QString::fromStdString(echo.url("/edited"))));

    // A pill switches the target; the copy button copies what is shown and the dialog stays.
    QTest::mouseClick(body->pills().at(3), Qt::LeftButton);
    // Pills follow the target order curl, jsFetch, nodeAxios, python, so index 3 is python and
    // index 0 is curl.
    EXPECT_EQ(body->selected(), CodeLang::python);
    EXPECT_TRUE(body->pills().at(3)->selected());
    EXPECT_FALSE(body->pills().at(0)->selected());
    auto* copy = body->findChild<DsButton*>(QStringLiteral("codegenCopy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->label(), QStringLiteral("Copy snippet"));
    copy->tap();
    pumpEvents();
    // The button copies the snippet as shown, mask included, unlike copy as cURL, which puts the
    // real token on the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), body->snippet());
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("import requests")));
    EXPECT_EQ(toastText(), QStringLiteral("Code copied"));
    EXPECT_EQ(OverlayHost::of(&window).top(), top);

    // Reopened, it starts at curl again.
    top->close();
    pumpEvents();
    CodegenDialogBody* again = openDialog(t);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->selected(), CodeLang::curl);
    // The editor is deleted before TearDown disposes its tab; as a child of the window it would
    // otherwise outlive that tab.
    delete editor;
}

TEST_F(CodegenDialogTest, EachTargetIsHighlightedByItsLanguage) {
    const struct {
        CodeLang lang;
        const char* language;
        const char* pane;
    } cases[] = {
        {CodeLang::curl, "bash", "codegen-curl"},         {CodeLang::jsFetch, "javascript", "codegen-jsFetch"},
        {CodeLang::nodeAxios, "javascript", "codegen-nodeAxios"}, {CodeLang::python, "python", "codegen-python"},
        {CodeLang::php, "php", "codegen-php"},            {CodeLang::csharp, "csharp", "codegen-csharp"},
        {CodeLang::go, "go", "codegen-go"},               {CodeLang::dartHttp, "dart", "codegen-dartHttp"},
    };
    auto t = tab(itemId);
    CodegenDialogBody* body = openDialog(t);
    ASSERT_NE(body, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane);
        EXPECT_EQ(codegenHighlight(c.lang), c.language);
        EXPECT_EQ(codegenPaneName(c.lang), QString::fromLatin1(c.pane));
        body->select(c.lang);
        EXPECT_TRUE(body->codePane()->grammarActive());
    }
}

TEST_F(CodegenDialogTest, AFileRowOfAFormShowsItsPathInTheCurlSnippet) {
    QTemporaryDir files;
    const std::string path = files.path().toStdString() + "/a b.png";
    test::writeTextFile(path, "png");
    // The item is changed before its tab is opened, so the dialog starts from the form body
    // instead of the raw JSON set by the fixture.
    Item& item = liveItem(itemId);
    item.request->body.mode = "formdata";
    item.request->body.formdata = {KeyValue{.key = "upload", .type = "file", .src = path}};
    auto t = tab(itemId);
    CodegenDialogBody* body = openDialog(t);
    ASSERT_NE(body, nullptr) << toastText().toStdString();
    // For a path /tmp/x/a b.png the snippet must hold upload=@"/tmp/x/a b.png". The @ makes curl
    // send the file's content, and the inner quotes keep the path with its space together.
    EXPECT_TRUE(body->snippet().contains(QString::fromStdString("upload=@\"" + path + "\""))) << body->snippet().toStdString();
}
