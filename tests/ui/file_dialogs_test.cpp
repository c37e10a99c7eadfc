/*
 * Checks the native dialog layer in two ways: with a fake backend whose answers wait for a timer,
 * and with the real Qt dialogs driven through their widgets. The fake holds a dialog open for as
 * long as a case needs, which makes it possible to ask for a second one meanwhile. Both kinds of
 * case install a process-wide backend and must clear it at the end, because its callbacks point
 * into objects that live only as long as the case.
 */
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorosignal.h>

#include "platform/native_dialogs.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "ui/dialogs/file_dialogs.h"

using namespace tolvex;

namespace {

// A dialog that answers when the test opens its gate.
struct GatedBackend {
    QTimer gate;
    std::optional<std::string> answer;
    // Filled when the backend is called, before any waiting, so it also shows requests that never
    // got there.
    std::vector<std::pair<NativeDialogs::Kind, std::string>> asked;
    std::vector<std::string> opened;
    // Makes the dialog throw once the gate opens, so the error arrives after a suspension and not
    // from the call itself.
    bool fail = false;

    GatedBackend() {
        gate.setSingleShot(true);
        NativeDialogs::Backend b;
        b.dialog = [this](NativeDialogs::Kind kind, std::string argument) -> QCoro::Task<std::optional<std::string>> {
            asked.emplace_back(kind, argument);
            // Suspends until the gate fires; `answer` and `fail` are read only afterwards, so a
            // case may set them while the dialog is open.
            co_await qCoro(&gate, &QTimer::timeout);
            if (fail) throw std::runtime_error("dialog failed");
            co_return answer;
        };
        b.open = [this](std::string target) -> QCoro::Task<void> {
            opened.push_back(target);
            co_await qCoro(&gate, &QTimer::timeout);
        };
        NativeDialogs::setBackend(std::move(b));
    }
    // The callbacks hold `this`, so they are removed before the object goes.
    ~GatedBackend() { NativeDialogs::setBackend({}); }
    void release() {
        // A zero timeout fires on the next pass of the event loop, and pumping then lets the
        // resumed tasks finish. The timer is single-shot, so each release opens the gate once.
        gate.start(0);
        test::pumpEvents(5);
    }
};

TEST(NativeDialogs, OneDialogAtATime) {
    GatedBackend backend;
    backend.answer = "/home/u/projects/";
    int notifications = 0;
    QObject listener;  // the connection ends with the case: the notifier lives for the process
    QObject::connect(&NativeDialogs::pickerNotifier(), &Observable::changed, &listener, [&] { ++notifications; });

    auto folder = test::capture(NativeDialogs::pickFolder("Open workspace"));
    test::pumpEvents();
    EXPECT_TRUE(NativeDialogs::pickerOpen());
    auto second = test::capture(NativeDialogs::pickFile("Import"));
    test::pumpEvents();
    // The second request ends with no value while the first is still open, so a caller sees the
    // same result as a cancelled dialog.
    ASSERT_TRUE(second->done);  // answered at once, not queued
    EXPECT_FALSE(second->value->has_value());
    EXPECT_FALSE(folder->done);

    backend.release();
    ASSERT_TRUE(folder->done);
    EXPECT_EQ(*folder->value, "/home/u/projects");  // the trailing "/" goes
    EXPECT_FALSE(NativeDialogs::pickerOpen());
    // One notification for opening and one for closing; the refused request adds none.
    EXPECT_EQ(notifications, 2);
    ASSERT_EQ(backend.asked.size(), 1u);
    EXPECT_EQ(backend.asked[0], std::make_pair(NativeDialogs::Kind::pickFolder, std::string("Open workspace")));
}

TEST(NativeDialogs, CancelAndFailureClearTheFlag) {
    GatedBackend backend;
    auto cancelled = test::capture(NativeDialogs::saveFile("a \"b\" \\c.json"));
    // `answer` was never set, so opening the gate acts as a cancel.
    backend.release();
    ASSERT_TRUE(cancelled->done);
    EXPECT_FALSE(cancelled->value->has_value());
    EXPECT_EQ(backend.asked.at(0).second, "a \"b\" \\c.json");  // passed on unchanged
    EXPECT_FALSE(NativeDialogs::pickerOpen());

    backend.fail = true;
    bool thrown = false;
    // The flag is passed as a reference parameter, not captured, because the lambda is a
    // temporary. The local it refers to outlives the task, which ends during the release below.
    spawn([](bool& thrown) -> QCoro::Task<void> {
        try {
            co_await NativeDialogs::pickFile("Import");
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }(thrown), "failing dialog");
    backend.release();
    EXPECT_TRUE(thrown);
    // The flag is cleared on the error path too; left set, it would refuse every later dialog.
    EXPECT_FALSE(NativeDialogs::pickerOpen());
}

TEST(NativeDialogs, OnlyTheFirstOfTwoQuickOpensRuns) {
    GatedBackend backend;
    auto first = test::capture([]() -> QCoro::Task<bool> {
        co_await NativeDialogs::openExternal("https://example.org/a");
        co_return true;
    }());
    auto second = test::capture([]() -> QCoro::Task<bool> {
        co_await NativeDialogs::openExternal("https://example.org/b");
        co_return true;
    }());
    test::pumpEvents();
    // The second open returns without reaching the backend while the first is still waiting, so
    // only the first target is recorded.
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(first->done);
    backend.release();
    EXPECT_TRUE(first->done);
    EXPECT_EQ(backend.opened, std::vector<std::string>{"https://example.org/a"});
}

TEST(NativeDialogs, WithoutDialogsEveryAnswerIsNone) {
    // With no dialog callback installed a request ends at once with no value, instead of waiting
    // forever.
    NativeDialogs::setBackend({});
    auto r = test::capture(NativeDialogs::pickFile("Import"));
    test::pumpEvents();
    ASSERT_TRUE(r->done);
    EXPECT_FALSE(r->value->has_value());
}

// The window's real dialogs, driven as a user would.
struct FileDialogsTest : ::testing::Test {
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        installFileDialogs(&window);
    }
    void TearDown() override { NativeDialogs::setBackend({}); }
    // The dialog appears asynchronously, so this waits until it exists and is visible. If the wait
    // runs out the result may be null, which is why callers assert it.
    QFileDialog* dialog() {
        QFileDialog* found = nullptr;
        test::waitUntil([&] {
            found = window.findChild<QFileDialog*>(QStringLiteral("fileDialog"));
            return found && found->isVisible();
        });
        return found;
    }
    QWidget window;
    QTemporaryDir dir;
};

TEST_F(FileDialogsTest, PickAFileAndCancelAFolder) {
    const QString file = dir.filePath(QStringLiteral("data.json"));
    // The file has to exist, as a dialog for picking an existing file does not accept a missing
    // one. The temporary QFile closes it again at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    auto picked = test::capture(NativeDialogs::pickFile("Importar"));
    QFileDialog* d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Importar"));
    d->setDirectory(dir.path());
    d->selectFile(file);
    // `accept` is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(d, "accept");
    ASSERT_TRUE(test::waitUntil([&] { return picked->done; }));
    EXPECT_EQ(*picked->value, file.toStdString());

    auto folder = test::capture(NativeDialogs::pickFolder("Elegir carpeta"));
    d = dialog();
    ASSERT_TRUE(d);
    d->reject();
    ASSERT_TRUE(test::waitUntil([&] { return folder->done; }));
    EXPECT_FALSE(folder->value->has_value());
    EXPECT_FALSE(NativeDialogs::pickerOpen());
}

TEST_F(FileDialogsTest, SaveShowsTheDefaultNameUnchanged) {
    const std::string name = "my \"api\" \\ export.json";
    auto saved = test::capture(NativeDialogs::saveFile(name));
    QFileDialog* d = dialog();
    ASSERT_TRUE(d);
    auto* edit = d->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    // Read before `selectFile` below replaces the text. Quotes and backslashes must come through
    // as they are, without escaping.
    EXPECT_EQ(edit->text().toStdString(), name);
    d->setDirectory(dir.path());
    d->selectFile(dir.filePath(QStringLiteral("out.json")));
    QMetaObject::invokeMethod(d, "accept");
    ASSERT_TRUE(test::waitUntil([&] { return saved->done; }));
    EXPECT_EQ(*saved->value, dir.filePath(QStringLiteral("out.json")).toStdString());
    // The dialog only returns a path; writing the file is left to the caller.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.json"))));  // not created
}

}  // namespace
