// The "Network" dialog: the wait a stored value opens with, Save writing the three settings and
// applying them to sends (a self-signed HTTPS server and a slow loopback server tell), Cancel
// changing nothing, the shared client closed only when the certificate rule changes or on
// "Clear connections", and the window's warning while unverified certificates are allowed.
#include <gtest/gtest.h>

#include <QFile>
#include <QRadioButton>

#include <mutex>
#include <thread>

#include "core/json.h"
#include "services/http/http_service.h"
#include "services/storage/app_config.h"
#include "support/loopback_server.h"
#include "support/run_task.h"
#include "support/shell_commands_fixture.h"
#include "support/tls_server.h"
#include "ui/dialogs/network_settings.h"
#include "ui/shell/shell_banners.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"

using namespace tolvex;
using namespace std::chrono_literals;
using test::pumpEvents;

namespace {

// Checks that the network settings take effect, by looking at the dialog, the stored file,
// HttpService and real requests. Tests open the dialog through the shell's own service, press its
// parts by object name, then read the config file and send to local servers. HttpService is
// static, so its wait, certificate rule, reuse flag and kept connections carry over between tests,
// and TearDown() has to put them back. Kept connections are recognised by the client port that the
// server sees.
TEST(NetworkWaitChoices, AStoredWaitOutsideTheSixOpensAsOneMinute) {
    // Each pair is the stored value and the choice shown. 0 is a choice of its own, no limit,
    // while 45 and -1 match no choice and fall back to 60.
    const std::pair<int, int> cases[] = {{30, 30}, {60, 60}, {120, 120}, {300, 300},
                                         {600, 600}, {0, 0},   {45, 60},   {-1, 60}};
    for (const auto& [stored, shown] : cases) EXPECT_EQ(networkWaitChoiceFor(stored), shown) << stored;
    // The message can be worded without a widget. Whole minutes are given as minutes, so 120 reads
    // "2 minutes".
    EXPECT_EQ(networkSavedMessage(nullptr, 0), QStringLiteral("No wait limit"));
    EXPECT_EQ(networkSavedMessage(nullptr, 120), QStringLiteral("Limit: 2 minutes"));
}

class NetworkSettingsTest : public test::ShellCommandsFixture {
protected:
    void SetUp() override {
        // The opener is replaced by the real one before mount(); the fixture's other services stay
        // as they are.
        services.showNetworkSettings = defaultShellServices(state).showNetworkSettings;
        HttpService::applySettings();
        mount();
        // The reply is the client's own port number. Two equal answers mean both requests used one
        // connection; a new connection normally comes from another port.
        server.server().Get("/port", [this](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Answers after 45 scaled seconds at 100 ms to the second: inside a 60 s wait (6 s),
        // outside a 30 s one (3 s), with a second and a half of margin either way.
        server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(4500ms);
            res.set_content("late", "text/plain");
        });
        // Idle kept connections end soon, so that stopping the server does not wait on them.
        server.server().set_keep_alive_timeout(1);
        ASSERT_TRUE(server.start());
    }
    // Overlays close before the server stops. The settings are then restored one by one, with the
    // test-scaled second set back to 1000 ms, and the client is reset last so that no kept
    // connection reaches the next test.
    void TearDown() override {
        closeOverlays();
        server.stop();
        HttpService::setSecondForTests(1000ms);
        HttpService::setAllowInsecure(false);
        HttpService::setReuseConnections(true);
        HttpService::setNetworkTimeoutSeconds(60);
        HttpService::resetClient();
    }

    DsDialog* open() {
        spawn(runShellFlow(services.showNetworkSettings, shell), "network settings");
        pumpEvents();
        OverlayRoute* route = OverlayHost::of(&root).top();
        return route ? route->findChild<DsDialog*>(QStringLiteral("networkDialog")) : nullptr;
    }
    // The dialog is looked up again on each call, so after Save or Cancel the result is null
    // rather than a pointer to a closed dialog.
    DsDialog* dialog() {
        OverlayRoute* route = OverlayHost::of(&root).top();
        return route ? route->findChild<DsDialog*>(QStringLiteral("networkDialog")) : nullptr;
    }
    // A missing part is reported under its name and gives null, also when no dialog is open.
    template <typename T>
    T* part(const char* name) {
        T* w = dialog() ? dialog()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void toggle(const char* name) {
        auto* t = part<DsToggle>(name);
        // A real mouse click at a point inside the toggle exercises its mouse handling, where
        // setting the value would bypass it.
        QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(17, 9));
        pumpEvents();
    }
    void press(const char* name) {
        part<DsButton>(name)->tap();
        pumpEvents();
    }
    static Json storedConfig() {
        // Saves may still be pending when the dialog closes, so they are awaited before the file
        // is read. A file that cannot be opened counts as an empty object.
        AppConfig::waitForSaves();
        QFile f(QString::fromStdString(AppConfig::filePath()));
        if (!f.open(QIODevice::ReadOnly)) return Json::object();
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
    // runTask() returns once the request has finished, so a test can compare the result on the
    // next line.
    static HttpResult get(const std::string& url) {
        PreparedRequest p;
        p.method = "GET";
        p.url = url;
        return test::runTask(HttpService::send(std::move(p)));
    }
    std::string port() {
        const HttpResult r = get(server.url("/port"));
        EXPECT_EQ(r.statusCode, 200) << r.error.value_or("");
        return r.bodyText;
    }

    test::LoopbackServer server;
};

TEST_F(NetworkSettingsTest, ANewUserSeesOneMinuteReuseOnAndCertificatesChecked) {
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(dialog()->title(), QStringLiteral("Network"));
    EXPECT_TRUE(part<QRadioButton>("networkWait60")->isChecked());
    EXPECT_EQ(part<QRadioButton>("networkWait60")->text(), QStringLiteral("1 minute (recommended)"));
    EXPECT_TRUE(part<DsToggle>("networkReuse")->value());
    EXPECT_FALSE(part<DsToggle>("networkInsecure")->value());
    EXPECT_TRUE(part<DsToggle>("networkInsecure")->danger());
    EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("insecureBanner")), nullptr);
}

TEST_F(NetworkSettingsTest, SaveStoresAndAppliesTheWaitWhileCancelChangesNothing) {
    // With 100 ms to the second, a 60 s wait lasts 6 s and a 30 s wait 3 s. The 4.5 s reply of
    // /slow therefore arrives under the first and is late under the second.
    HttpService::setSecondForTests(100ms);
    const Json before = storedConfig();
    ASSERT_NE(open(), nullptr);
    part<QRadioButton>("networkWait30")->click();
    toggle("networkReuse");
    press("networkCancel");
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(storedConfig(), before) << "nothing is written before Save";
    EXPECT_EQ(HttpService::networkTimeoutSeconds(), 60);
    EXPECT_TRUE(HttpService::reuseConnections());
    // Asks the service by its behaviour as well as its getters: the cancelled 30 s choice would
    // have made this request time out.
    const HttpResult inTime = get(server.url("/slow"));
    EXPECT_EQ(inTime.bodyText, "late") << inTime.error.value_or("");

    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(part<QRadioButton>("networkWait60")->isChecked()) << "the cancelled choice is gone";
    part<QRadioButton>("networkWait30")->click();
    press("networkSave");
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(toastText(), QStringLiteral("Limit: 30 seconds"));
    const Json saved = storedConfig();
    // The fallback passed to value() differs from the expected result in these checks, so a key
    // missing from the file fails the test.
    EXPECT_EQ(saved.value("networkTimeoutSeconds", -1), 30);
    EXPECT_EQ(saved.value("reuseConnections", false), true);
    EXPECT_EQ(saved.value("allowInsecure", true), false);
    const HttpResult late = get(server.url("/slow"));
    ASSERT_TRUE(late.error);
    // The message names the 30 seconds of the setting, not the 3 real seconds that passed under
    // the scaled clock.
    EXPECT_EQ(*late.error, coreStr()->httpTiempoAgotado(30));

    ASSERT_NE(open(), nullptr);
    part<QRadioButton>("networkWait0")->click();
    press("networkSave");
    EXPECT_EQ(toastText(), QStringLiteral("No wait limit"));
    // Here 0 is a stored value meaning no limit, so the fallback is -1 to tell it from a missing
    // key.
    EXPECT_EQ(storedConfig().value("networkTimeoutSeconds", -1), 0);
    EXPECT_EQ(HttpService::networkTimeoutSeconds(), 0);
}

TEST_F(NetworkSettingsTest, AHandEditedWaitOpensAsOneMinuteAndSavesSixty) {
    // Puts a value into the configuration that the dialog itself does not offer.
    AppConfig::setNetworkTimeoutSeconds(45);
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(part<QRadioButton>("networkWait60")->isChecked());
    // Nothing was clicked, yet Save writes 60: it stores the choice on screen, not the value the
    // dialog was opened with.
    press("networkSave");
    EXPECT_EQ(toastText(), QStringLiteral("Limit: 1 minute (recommended)"));
    EXPECT_EQ(storedConfig().value("networkTimeoutSeconds", -1), 60);
}

TEST_F(NetworkSettingsTest, UnverifiedCertificatesFollowSaveNotCancelAndWarnInTheWindow) {
    test::TlsServer tls;
    if (!tls.makeCertificate()) GTEST_SKIP() << "openssl is not available";
    ASSERT_TRUE(tls.start());
    ASSERT_TRUE(get(tls.url("/")).error) << "a self-signed certificate is refused by default";

    ASSERT_NE(open(), nullptr);
    toggle("networkInsecure");
    EXPECT_TRUE(part<DsToggle>("networkInsecure")->value());
    press("networkCancel");
    // The stored setting and the live service are checked separately, since either one could
    // change without the other.
    EXPECT_FALSE(AppConfig::allowInsecure());
    EXPECT_FALSE(HttpService::allowInsecure());
    EXPECT_TRUE(get(tls.url("/")).error) << "Cancel leaves the HTTP service as it was";
    EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("insecureBanner")), nullptr);

    ASSERT_NE(open(), nullptr);
    toggle("networkInsecure");
    press("networkSave");
    EXPECT_TRUE(storedConfig().value("allowInsecure", false));
    const HttpResult accepted = get(tls.url("/"));
    EXPECT_EQ(accepted.bodyText, "secure") << accepted.error.value_or("");
    QWidget* banner = shell->findChild<QWidget*>(QStringLiteral("insecureBanner"));
    ASSERT_NE(banner, nullptr) << "the window warns while unverified certificates are accepted";
    // isVisibleTo() asks whether the banner would show if the shell did, so the result does not
    // depend on the shell being on screen.
    EXPECT_TRUE(banner->isVisibleTo(shell));

    // The banner leads back to the dialog; turning the rule off there removes it.
    banner->findChild<DsButton*>(QStringLiteral("insecureSettings"))->tap();
    pumpEvents();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(part<DsToggle>("networkInsecure")->value());
    toggle("networkInsecure");
    press("networkSave");
    EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("insecureBanner")), nullptr);
    // A certificate is checked during the TLS handshake, so a connection kept from the permissive
    // period would still work. The refusal shows that this connection was not reused.
    EXPECT_TRUE(get(tls.url("/")).error);
}

TEST_F(NetworkSettingsTest, TheSharedClientClosesOnlyWhenTheCertificateRuleChangesOrOnClear) {
    const std::string first = port();
    // The server drops idle connections after one second, so the two requests have to follow each
    // other closely for this to hold.
    EXPECT_EQ(port(), first) << "a kept connection is reused";

    ASSERT_NE(open(), nullptr);
    part<QRadioButton>("networkWait120")->click();
    press("networkSave");
    EXPECT_EQ(port(), first) << "a save that keeps the certificate rule keeps the connection";

    ASSERT_NE(open(), nullptr);
    toggle("networkInsecure");
    press("networkSave");
    const std::string second = port();
    EXPECT_NE(second, first) << "a changed certificate rule opens a new connection";

    ASSERT_NE(open(), nullptr);
    part<QRadioButton>("networkWait300")->click();
    press("networkClear");
    EXPECT_EQ(toastText(), QStringLiteral("Connections closed"));
    ASSERT_NE(dialog(), nullptr) << "the dialog stays open";
    EXPECT_TRUE(part<QRadioButton>("networkWait300")->isChecked()) << "its choices are unchanged";
    // The service still has the 120 saved earlier, although 300 is selected in the open dialog.
    // Clearing connections does not act as a save.
    EXPECT_EQ(HttpService::networkTimeoutSeconds(), 120) << "nothing saved";
    EXPECT_NE(port(), second);
}

}  // namespace
