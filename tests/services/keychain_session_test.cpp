// The real keychain: qtkeychain over the Secret Service of a gnome-keyring started for the test
// in a private D-Bus session. Skips when the machine lacks those programs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include "platform/keychain.h"
#include "platform/keychain_jobs.h"
#include "services/storage/vault_stores.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

constexpr const char* kInsideSession = "TOLVEX_KEYRING_SESSION";
constexpr const char* kSlowBusChild = "TOLVEX_KEYRING_SLOW_BUS";

// The part that runs inside the session, against the process keychain (no in-memory store).
void keyringRoundTrip() {
    Keychain::setInstance(nullptr);
    Keychain& keychain = Keychain::instance();
    const std::string item = "tolvex_session_test_item";
    const Status written = test::runTask(keychain.write(item, "s3cret ñ"));
    if (!written) GTEST_SKIP() << "the keyring did not start: " << written.error();
    const auto read = test::runTask(keychain.read(item));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), std::optional<std::string>("s3cret ñ"));
    ASSERT_TRUE(test::runTask(keychain.remove(item)));
    const auto gone = test::runTask(keychain.read(item));
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone.value(), std::nullopt);
    EXPECT_TRUE(test::runTask(keychain.remove(item))) << "removing a missing item succeeds";

    // The local vault goes to the keychain item, not to its fallback file.
    test::TempDataDir data;
    ASSERT_TRUE(test::runTask(VaultStore::save({{"apiKey", "v1"}})));
    EXPECT_FALSE(VaultStore::inFallbackFile());
    EXPECT_EQ(test::runTask(VaultStore::load()), (std::map<std::string, std::string>{{"apiKey", "v1"}}));
    (void)test::runTask(keychain.remove(VaultStore::kKeychainItem));

    // The program links no qtkeychain: its first job opens the module built beside the
    // application library, whose jobs then reach the same keyring.
    struct Restore {
        KeychainJobStarter linkedIn = installedKeychainJobStarter();
        ~Restore() { installKeychainJobStarter(linkedIn); }
    } restore;
    ASSERT_NE(restore.linkedIn, nullptr);
    installKeychainJobStarter(nullptr);
    ASSERT_TRUE(test::runTask(keychain.write(item, "from the module")));
    EXPECT_NE(installedKeychainJobStarter(), nullptr);
    EXPECT_NE(installedKeychainJobStarter(), restore.linkedIn);
    const auto again = test::runTask(keychain.read(item));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), std::optional<std::string>("from the module"));
    EXPECT_TRUE(test::runTask(keychain.remove(item)));
}

TEST(KeychainSession, SecretServiceStoresReadsAndRemoves) {
    if (qEnvironmentVariable(kInsideSession) == QLatin1String("1")) {
        keyringRoundTrip();
        return;
    }
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (dbus.isEmpty() || daemon.isEmpty()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is missing";
    // A home and runtime folder of its own, set before the session starts, so the keyring is new.
    QTemporaryDir home;
    QTemporaryDir runtime;
    ASSERT_TRUE(home.isValid() && runtime.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QString::fromLatin1(kInsideSession), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The inner run is one case of its own, whatever share of the cases this process runs.
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_BRIEF"})
        env.remove(QString::fromLatin1(name));
    const QString script = QStringLiteral(
        "printf 'session-password' | \"$1\" --foreground --unlock --components=secrets >/dev/null 2>&1 &\n"
        "sleep 1\n"
        "exec \"$2\" --gtest_filter=KeychainSession.SecretServiceStoresReadsAndRemoves");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(dbus, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), daemon,
                   QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string out = p.readAllStandardOutput().toStdString();
    if (out.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << "the keyring did not start in the session";
    EXPECT_EQ(p.exitCode(), 0) << out << p.readAllStandardError().toStdString();
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

// Inside a process whose session bus takes seconds to find: the UI thread keeps ticking while
// the keychain waits for it.
void keychainWaitsOffTheUiThread() {
    Keychain::setInstance(nullptr);
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    ticker.start(5);
    const auto read = test::runTask(Keychain::instance().read("tolvex_slow_bus_item"));
    longestGap = std::max(longestGap, clock.elapsed() - lastTick);
    EXPECT_FALSE(read.ok()) << "there is no keyring to answer";
    EXPECT_GE(clock.elapsed(), 1500) << "the read did not wait for the slow bus launcher";
    EXPECT_LT(longestGap, 1000) << "the UI thread waited for the session bus";
}

TEST(KeychainSession, FindingTheSessionBusDoesNotHoldTheUiThread) {
    if (qEnvironmentVariable(kSlowBusChild) == QLatin1String("1")) {
        keychainWaitsOffTheUiThread();
        return;
    }
    // No session bus: the bus library forks the launcher it finds first on the PATH, and waits
    // for it. This one takes two seconds and finds nothing.
    QTemporaryDir bin;
    QTemporaryDir runtime;
    ASSERT_TRUE(bin.isValid() && runtime.isValid());
    QFile launcher(bin.filePath(QStringLiteral("dbus-launch")));
    ASSERT_TRUE(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\nsleep 2\nexit 1\n");
    launcher.close();
    launcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // The launcher is only tried with a display to start it for.
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QString::fromLatin1(kSlowBusChild), QStringLiteral("1"));
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_BRIEF"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=KeychainSession.FindingTheSessionBusDoesNotHoldTheUiThread")});
    ASSERT_TRUE(p.waitForFinished(120000));
    const std::string out = p.readAllStandardOutput().toStdString();
    EXPECT_EQ(p.exitCode(), 0) << out << p.readAllStandardError().toStdString();
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

}  // namespace
