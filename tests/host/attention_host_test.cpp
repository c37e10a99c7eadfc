// The host's end of the attention channel: its answers through the in-process channel registry,
// the defaults of a notification, and real notifications to python3-dbusmock's notification
// service on a private session bus (its own ctest entry runs it under dbus-run-session).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "host/attention_host.h"
#include "platform/attention_channel.h"
#include "platform/native_views.h"
#include "support/peer_process.h"
#include "support/wait.h"

namespace tolvex {
namespace {

// Calls the host's side as the application would. An empty optional means the method was not
// answered, while a JSON null is the answer of a method that has no result.
std::optional<Json> attentionCall(const std::string& method, const Json& arguments = Json()) {
    return MethodChannels::instance().call(MethodChannels::Side::host, AttentionChannel::kName, method, arguments);
}

TEST(AttentionHost, AnswersItsMethodsAndNothingElse) {
    QWidget window;
    {
        // The inner block ends the host before its window, and lets the check after it see that
        // the handler went with the host.
        AttentionHost host;
        host.setWindow(&window);
        EXPECT_TRUE(MethodChannels::instance().hasHandler(MethodChannels::Side::host, "tolvex/attention"));
        // Null, an object and an array: these three methods must give the same answer whatever
        // arguments come along.
        for (const Json& args : {Json(), Json{{"title", "ignored"}}, Json::array({1})}) {
            for (const char* method : {"bounce", "activate", "requestPermission"}) {
                const auto answer = attentionCall(method, args);
                // This has to be an ASSERT, since the next line dereferences the answer.
                ASSERT_TRUE(answer.has_value()) << method;
                EXPECT_TRUE(answer->is_null()) << method;
            }
        }
        EXPECT_TRUE(window.isVisible()) << "activate shows the window";
        for (const char* method : {"Notify", "BOUNCE", "Activate", "requestpermission", "quit", ""})
            EXPECT_FALSE(attentionCall(method).has_value()) << method;
    }
    EXPECT_FALSE(MethodChannels::instance().hasHandler(MethodChannels::Side::host, "tolvex/attention"));
    // The application's end calls nothing when no host listens.
    RegistryAttentionChannel channel;
    // There is nothing to compare here: the test passes if the call returns although no handler is
    // registered.
    channel.invoke("bounce");
}

TEST(AttentionHost, NotificationDefaults) {
    struct Case {
        Json arguments;
        QString title;
        QString body;
    };
    // A field that is missing or not a string takes its default, one by one: title 5 becomes
    // Tolvex while body b is kept. An empty string is still a string, so an empty title stays
    // empty.
    const std::vector<Case> cases = {
        {Json(), "Tolvex", ""},
        {Json::object(), "Tolvex", ""},
        {Json::array({"a", "b"}), "Tolvex", ""},
        {Json{{"title", 5}, {"body", "b"}}, "Tolvex", "b"},
        {Json{{"title", ""}, {"body", Json::array()}}, "", ""},
        {Json{{"title", "Listo"}, {"body", "GET /users"}}, "Listo", "GET /users"},
    };
    for (const Case& c : cases) {
        const auto [title, body] = AttentionHost::notification(c.arguments);
        EXPECT_EQ(title, c.title) << c.arguments;
        EXPECT_EQ(body, c.body) << c.arguments;
    }
}

TEST(AttentionNotifyBus, PostsOneNotificationPerCall) {
    // On an ordinary session bus the desktop's own service may hold the notification name, and the
    // mock's log would then stay empty.
    if (qEnvironmentVariable("TOLVEX_PRIVATE_SESSION_BUS") != QLatin1String("1"))
        GTEST_SKIP() << "runs in its own ctest entry (host.notifications) on a private bus of dbus-run-session";
    const QString python = test::pythonWithModule("dbusmock");
    if (python.isEmpty()) GTEST_SKIP() << "python3-dbusmock is missing (scripts/bootstrap installs it)";
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("notifications.log"));
    QProcess mock;
    mock.start(python, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-t"),
                        QStringLiteral("notification_daemon"), QStringLiteral("-l"), logPath});
    ASSERT_TRUE(mock.waitForStarted());
    // A started process is not yet reachable on the bus, so the test waits until the service name
    // is registered before it posts.
    ASSERT_TRUE(test::waitUntil(
        [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value(); },
        30000));

    // Reads the whole log anew on each call and gives an empty list while the file can't be
    // opened, so it can be polled early. The section call drops the text before the first space,
    // leaving lines that start with Notify.
    const auto notifyLines = [&] {
        QFile log(logPath);
        QStringList out;
        if (!log.open(QIODevice::ReadOnly)) return out;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral(" Notify "))) out << line.section(QLatin1Char(' '), 1);
        return out;
    };
    {
        AttentionHost host;
        RegistryAttentionChannel channel;
        channel.invoke("notify", Json());
        const Json same = {{"title", "Listo"}, {"body", "GET /users"}};
        channel.invoke("notify", same);
        // Not a method of the channel: nothing is posted.
        channel.invoke("Notify", same);
        channel.invoke("notify", same);
        // Waiting inside the block keeps the host alive until the three posts are in the log.
        ASSERT_TRUE(test::waitUntil([&] { return notifyLines().size() >= 3; }, 30000)) << notifyLines().join('\n').toStdString();
    }
    const QStringList lines = notifyLines();
    // Exactly three: the two equal notifications were not merged, and the call with the capital N
    // added none.
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // The values are the application name, the id to replace, icon, title, body, actions, hints
    // and timeout. Id 0 replaces nothing, which is why equal calls stay separate.
    EXPECT_EQ(lines[0], QStringLiteral("Notify \"Tolvex\" 0 \"tolvex\" \"Tolvex\" \"\" [] {} -1"));
    EXPECT_EQ(lines[1], QStringLiteral("Notify \"Tolvex\" 0 \"tolvex\" \"Listo\" \"GET /users\" [] {} -1"));
    EXPECT_EQ(lines[2], lines[1]);
    mock.terminate();
    mock.waitForFinished(5000);
}

}  // namespace
}  // namespace tolvex
