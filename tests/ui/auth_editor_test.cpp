// The authorisation editor on a real workspace: types and their fields over one shared record,
// option rows, masked fields, and "Get token" against a Python http.server token endpoint whose
// view of the posted form is compared with curl's.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "core/json.h"
#include "models/collection.h"
#include "support/exec_workspace.h"
#include "support/peer_process.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/request/auth_editor.h"
#include "ui/request/request_editor.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"

namespace tolvex {
namespace {

using test::pump;

QString authFieldText(QWidget* w) {
    if (auto* v = qobject_cast<VarTextField*>(w)) return v->text();
    if (auto* s = qobject_cast<SecretLineField*>(w)) return s->edit()->text();
    return QStringLiteral("<no field>");
}

void authType(QWidget* w, const QString& text) {
    if (auto* v = qobject_cast<VarTextField*>(w)) {
        v->edit()->setFocus();
        v->edit()->selectAll();
        QTest::keyClicks(v->edit(), text);
    } else if (auto* s = qobject_cast<SecretLineField*>(w)) {
        s->edit()->setFocus();
        s->edit()->selectAll();
        QTest::keyClicks(s->edit(), text);
    }
}

// Picks the entry of a dropdown by its position, as a click in its menu does.
void authPick(DsDropdownBase* menu, int index) {
    ASSERT_NE(menu, nullptr);
    menu->choose(index);
    pump();
}

class AuthEditorTest : public ::testing::Test, public test::ExecWorkspace {
protected:
    static void SetUpTestSuite() {
        const QString python = test::pythonWithModule("http.server");
        if (python.isEmpty()) {
            skip_ = "no python3";
            return;
        }
        peer_ = std::make_unique<test::PeerProcess>();
        if (!peer_->start(python, {test::peersDir() + "/oauth_token_server.py"})) skip_ = peer_->error();
    }
    static void TearDownTestSuite() { peer_.reset(); }

    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        environment.values.push_back(EnvVar{"tokenHost", tokenUrl(""), true, false});
        KeyValue clientRow;
        clientRow.key = "clientId";
        clientRow.value = "my client";
        collection.variables.push_back(clientRow);
        RequestData r;
        r.url = "http://127.0.0.1:1/x";
        itemId = addRequest("Auth", r);
        open();
        window.resize(900, 800);
        AppScope::install(window, state);
        window.show();
    }
    void TearDown() override {
        delete editor;
        editor = nullptr;
        pump();
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pump();
    }

    static std::string tokenUrl(const std::string& path) {
        return peer_ ? "http://127.0.0.1:" + std::to_string(peer_->port()) + path : std::string();
    }

    // What the token endpoint recorded of the last POST.
    static Json lastPost() {
        QProcess curl;
        curl.start("curl", {"-s", QString::fromStdString(tokenUrl("/last"))});
        curl.waitForFinished(20000);
        return Json::parse(curl.readAllStandardOutput().toStdString());
    }

    AuthEditor* mountAuth(const std::shared_ptr<RequestTab>& tab) {
        delete editor;
        tab->editorSection = 1;
        editor = new RequestEditor(state, tab, &window);
        editor->setGeometry(0, 0, 880, 780);
        editor->show();
        pump();
        auto* page = qobject_cast<AuthPage*>(editor->page(1));
        EXPECT_NE(page, nullptr);
        return page ? page->editor() : nullptr;
    }

    std::shared_ptr<RequestTab> openTab() { return state.openRequest(liveCollection(), liveItem(itemId)); }

    static inline std::string skip_;
    static inline std::unique_ptr<test::PeerProcess> peer_;
    std::string itemId;
    QWidget window;
    RequestEditor* editor = nullptr;
};

TEST_F(AuthEditorTest, TypesShareOneRecordAndKeepTheirParameters) {
    auto tab = openTab();
    tab->request.auth.type = "digest";  // a type outside the seven
    tab->request.auth.setParam("username", "kept");
    AuthEditor* ed = mountAuth(tab);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->typeMenu()->shownLabel(), "Inherit from parent");
    EXPECT_EQ(ed->field("username"), nullptr);
    EXPECT_EQ(tab->request.auth.type, "digest");  // unchanged until the user picks
    EXPECT_FALSE(tab->dirty());

    authPick(ed->typeMenu(), 3);  // Basic Auth
    EXPECT_EQ(tab->request.auth.type, "basic");
    EXPECT_TRUE(tab->dirty());
    EXPECT_EQ(authFieldText(ed->field("username")), "kept");
    authType(ed->field("password"), "s3cret");
    EXPECT_EQ(tab->request.auth.param("password"), "s3cret");
    // The password is masked until revealed.
    auto* pw = qobject_cast<SecretLineField*>(ed->field("password"));
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(pw->edit()->echoMode(), QLineEdit::Password);
    pw->revealButton()->tap();
    EXPECT_EQ(pw->edit()->echoMode(), QLineEdit::Normal);

    // To bearer and back: the record kept both.
    authPick(ed->typeMenu(), 2);
    auto* token = qobject_cast<SecretLineField*>(ed->field("token"));
    ASSERT_NE(token, nullptr) << "the bearer token is a masked field";
    authType(token, "abc");
    authPick(ed->typeMenu(), 3);
    EXPECT_EQ(authFieldText(ed->field("password")), "s3cret");
    EXPECT_EQ(tab->request.auth.param("token"), "abc");

    // The OAuth 2.0 password grant shares user name and password with Basic Auth.
    authPick(ed->typeMenu(), 5);
    EXPECT_EQ(ed->field("username"), nullptr);
    ASSERT_NE(qobject_cast<SecretLineField*>(ed->field("accessToken")), nullptr);
    EXPECT_EQ(ed->option("grant_type")->shownLabel(), "Client Credentials");
    authPick(ed->option("grant_type"), 1);
    pump();
    EXPECT_EQ(tab->request.auth.param("grant_type"), "password");
    EXPECT_EQ(authFieldText(ed->field("username")), "kept");
    authPick(ed->option("grant_type"), 0);
    pump();
    EXPECT_EQ(ed->field("username"), nullptr);
    EXPECT_EQ(tab->request.auth.param("password"), "s3cret");

    // API key: the value is masked; a stored place outside the options shows as Header and stays.
    tab->request.auth.setParam("in", "cookie");
    authPick(ed->typeMenu(), 4);
    ASSERT_NE(qobject_cast<SecretLineField*>(ed->field("value")), nullptr);
    EXPECT_EQ(ed->option("in")->shownLabel(), "Header");
    EXPECT_EQ(tab->request.auth.param("in"), "cookie");

    // Inherit shows the default note; OAuth 1.0a its fields.
    authPick(ed->typeMenu(), 0);
    EXPECT_EQ(ed->inheritNote(), "Uses the folder/collection's authentication.");
    authPick(ed->typeMenu(), 6);
    EXPECT_NE(qobject_cast<SecretLineField*>(ed->field("consumerSecret")), nullptr);
    EXPECT_NE(qobject_cast<VarTextField*>(ed->field("realm")), nullptr);
}

TEST_F(AuthEditorTest, AStoredGrantOutsideTheTwoIsStillSent) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    auto tab = openTab();
    Auth& a = tab->request.auth;
    a.type = "oauth2";
    a.setParam("grant_type", "urn:custom");
    a.setParam("accessTokenUrl", tokenUrl("/noexp"));
    AuthEditor* ed = mountAuth(tab);
    EXPECT_EQ(ed->option("grant_type")->shownLabel(), "Client Credentials");
    EXPECT_EQ(ed->field("username"), nullptr);
    test::runTask(ed->getToken());
    const Json seen = lastPost();
    ASSERT_TRUE(seen["form"].is_array());
    EXPECT_EQ(seen["form"][0], Json::array({"grant_type", "urn:custom"}));
}

// What our Get token posts equals what curl posts for the same client and scope.
TEST_F(AuthEditorTest, GetTokenPostsWhatCurlPostsAndStoresTheToken) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    if (QStandardPaths::findExecutable("curl").isEmpty()) GTEST_SKIP() << "curl is not installed";
    auto tab = openTab();
    Auth& a = tab->request.auth;
    a.type = "oauth2";
    a.setParam("accessTokenUrl", "{{tokenHost}}/token");
    a.setParam("clientId", "{{clientId}}");
    a.setParam("clientSecret", "s&cret");
    a.setParam("scope", "read write");
    a.setParam("headerPrefix", "Custom");
    AuthEditor* ed = mountAuth(tab);
    ed->tokenButton()->tap();
    EXPECT_TRUE(ed->fetching());
    ed->tokenButton()->tap();  // a second press while the first runs starts nothing
    QTRY_VERIFY_WITH_TIMEOUT(!ed->fetching(), 20000);
    ASSERT_TRUE(ed->lastFetchOk()) << ed->statusMessage().value_or("").toStdString();
    EXPECT_EQ(ed->statusMessage().value_or(""), "Token obtained (will renew automatically on expiry)");
    const Json ours = lastPost();
    EXPECT_EQ(ours["path"], "/token");
    EXPECT_EQ(ours["contentType"], "application/x-www-form-urlencoded");
    EXPECT_EQ(ours["accept"], "application/json");

    // Credentials in the Basic header are form-encoded first (RFC 6749, section 2.3.1); curl is
    // handed them so.
    QProcess curl;
    curl.start("curl", {"-s", "-u", "my+client:s%26cret", "--data-urlencode", "grant_type=client_credentials",
                        "--data-urlencode", "scope=read write", QString::fromStdString(tokenUrl("/token"))});
    ASSERT_TRUE(curl.waitForFinished(20000));
    const Json theirs = lastPost();
    EXPECT_EQ(ours["form"], theirs["form"]);
    EXPECT_EQ(ours["authorization"], theirs["authorization"]);

    EXPECT_EQ(a.param("accessToken"), "tok-3600");
    EXPECT_EQ(a.param("expiresIn"), "3600");
    EXPECT_EQ(a.param("tokenFetchedAt"), std::to_string(clock.nowMs() / 1000));
    EXPECT_EQ(a.param("headerPrefix"), "Custom");  // a prefix the user typed stays
    EXPECT_EQ(ed->tokenCounter(), 1);
    EXPECT_EQ(authFieldText(ed->field("accessToken")), "tok-3600");
    EXPECT_TRUE(tab->dirty());
    // A plain http:// token URL is named as such.
    EXPECT_TRUE(ed->warning().has_value());

    // Saved, the token stays out of the workspace file and comes back from the user's store.
    ASSERT_TRUE(state.saveTab(*tab));
    QStringList files;
    std::function<void(const QString&)> walk = [&](const QString& dir) {
        for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (fi.isDir()) walk(fi.filePath());
            else files << fi.filePath();
        }
    };
    walk(QString::fromStdString(root.path()));
    for (const QString& f : files) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("tok-3600")) << f.toStdString();
    }
    Storage::resetDiskCache();
    test::runTask(state.openWorkspace(root.path()));
    EXPECT_EQ(liveItem(itemId).request->auth.param("accessToken"), "tok-3600");
}

TEST_F(AuthEditorTest, TokenAnswersAsTheServerWroteThem) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    auto tab = openTab();
    Auth& a = tab->request.auth;
    a.type = "oauth2";
    a.setParam("clientId", "c");
    a.setParam("expiresIn", "99");
    AuthEditor* ed = mountAuth(tab);

    // Without expires_in: the earlier lifetime stays, the plain message shows.
    a.setParam("accessTokenUrl", tokenUrl("/noexp"));
    test::runTask(ed->getToken());
    EXPECT_EQ(ed->statusMessage().value_or(""), "Token obtained");
    EXPECT_EQ(a.param("accessToken"), "tok-noexp");
    EXPECT_EQ(a.param("expiresIn"), "99");
    EXPECT_EQ(a.param("headerPrefix"), "Bearer");

    // An empty prefix takes the token type exactly as written.
    a.setParam("headerPrefix", "");
    a.setParam("accessTokenUrl", tokenUrl("/lower"));
    test::runTask(ed->getToken());
    EXPECT_EQ(a.param("headerPrefix"), "bearer");
    EXPECT_EQ(a.param("expiresIn"), "60");
    EXPECT_EQ(ed->tokenCounter(), 2);

    // 401: the status and body in red, the record as it was, no change reported.
    tab->markSaved();
    a.setParam("accessTokenUrl", tokenUrl("/denied"));
    const Auth withUrl = a;
    test::runTask(ed->getToken());
    EXPECT_FALSE(ed->lastFetchOk());
    EXPECT_EQ(ed->statusMessage().value_or(""), R"(HTTP 401: {"error": "invalid_client"})");
    EXPECT_EQ(a, withUrl);
    EXPECT_FALSE(tab->dirty());
    auto* status = ed->findChild<QLabel*>(QStringLiteral("authTokenStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor::fromRgba(0xFFEF4444));
}

}  // namespace
}  // namespace tolvex
