// The export flows: the save dialog's default name, the file written with secrets empty, the
// toasts, a cancelled dialog and a failed write.
#include <gtest/gtest.h>

#include <QPointer>
#include <functional>
#include <QTemporaryDir>

#include "core/json.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/dialogs/export_flows.h"
#include "platform/native_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Replaces the native save dialog with a callback that answers without waiting, so an export runs
// to its end within one pump of events. Cases then check the offered name, the file and the toast.
class ExportFlows : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        window.resize(800, 600);
        window.show();
    }
    // The backend is process-wide and its callbacks capture the fixture, so it is cleared before
    // the fixture dies.
    void TearDown() override { NativeDialogs::setBackend({}); }
    // Answers `path` to the save dialog and remembers the default name it was offered.
    void answer(std::optional<std::string> path) {
        answerWith([this, path](const std::string& name) {
            offered = name;
            return path;
        });
    }
    // `f` is copied into the dialog callback, which moves into the backend and so outlives this
    // call. It runs in the middle of the export, which lets a case change things while the dialog
    // is "open".
    void answerWith(std::function<std::optional<std::string>(const std::string&)> f) {
        NativeDialogs::Backend backend;
        backend.dialog = [f](NativeDialogs::Kind kind, std::string name) -> QCoro::Task<std::optional<std::string>> {
            EXPECT_EQ(kind, NativeDialogs::Kind::saveFile);
            co_return f(name);
        };
        NativeDialogs::setBackend(std::move(backend));
    }
    // Wraps the task in one that gives an int, so that `capture` has a value to record. The task
    // is moved into the coroutine's parameter and thus lives as long as the coroutine. A failed
    // ASSERT here ends only this helper, not the calling case.
    template <typename Task>
    void run(Task task) {
        auto done = capture([](Task t) -> QCoro::Task<int> {
            co_await std::move(t);
            co_return 0;
        }(std::move(task)));
        pumpEvents();
        ASSERT_TRUE(done->done);
    }
    // Gives an empty string when there is no toast, so a comparison fails instead of reading
    // through null.
    QString toastText() const { return currentToast() ? currentToast()->message() : QString(); }

    QWidget window;
    QTemporaryDir dir;
    std::string offered;
};

Environment stagingEnv() {
    Environment env;
    env.name = "Staging / EU";
    // Two variables are secret but only "token" has a value, so the export counts one: "pin" has
    // nothing to blank out.
    env.values = {{"host", "h", true, false}, {"token", "tok", true, true}, {"pin", "", true, true}};
    return env;
}

}  // namespace

TEST_F(ExportFlows, EnvironmentWritesEmptySecretsAndCountsThem) {
    const std::string path = dir.filePath("env.json").toStdString();
    test::writeTextFile(path, "old");
    answer(path);
    const Environment env = stagingEnv();
    run(exportEnvironment(&window, env));
    // The two spaces and the slash each become an underscore, hence three in a row.
    EXPECT_EQ(offered, "Staging___EU.postman_environment.json");
    const auto written = tryDecode(readFileText(path).value_or(""));
    ASSERT_TRUE(written);  // the old file was replaced
    EXPECT_EQ((*written)["values"][1]["value"], "");
    EXPECT_EQ(toastText(), "Environment exported · 1 secret(s) go out empty for security");
    // The secrets are blanked in what is written, not in the caller's environment.
    EXPECT_EQ(env.values[1].value, "tok");

    Environment plain;
    plain.name = "Dev";
    plain.values = {{"host", "h", true, false}};
    run(exportEnvironment(&window, plain));
    EXPECT_EQ(toastText(), "Environment exported");
}

TEST_F(ExportFlows, CollectionToastInSpanish) {
    L10nScope::install(lookupL10n("es"));
    const std::string path = dir.filePath("c.json").toStdString();
    answer(path);
    Collection c;
    c.name = "Tienda";
    run(exportCollection(&window, c));
    EXPECT_EQ(offered, "Tienda.postman_collection.json");
    EXPECT_TRUE(tryDecode(readFileText(path).value_or("")));
    EXPECT_EQ(toastText(), "Colección exportada · se puede importar en Postman/Bruno");
}

TEST_F(ExportFlows, CancelledDialogDoesNothingAndFailuresAreShown) {
    answer(std::nullopt);
    // A toast already on show makes silence testable: if its text is unchanged, the export showed
    // nothing.
    toast(&window, "before");
    run(exportCollection(&window, Collection{}));
    EXPECT_EQ(toastText(), "before");

    // The parent folders do not exist, so opening the file for writing fails.
    answer(dir.filePath("no/such/folder/x.json").toStdString());
    run(exportEnvironment(&window, stagingEnv()));
    EXPECT_TRUE(toastText().startsWith("Error exporting: ")) << toastText().toStdString();
}

TEST_F(ExportFlows, NoToastWhenTheViewIsGone) {
    const std::string path = dir.filePath("gone.json").toStdString();
    toast(&window, "before");
    // The view is a child of its own, so it can be deleted while the window stays to show whether
    // a toast appeared.
    QPointer<QWidget> view = new QWidget(&window);
    view->show();
    // The view closes while the save dialog is open.
    answerWith([&view, path](const std::string&) -> std::optional<std::string> {
        // Runs inside the dialog callback, so the export resumes with its view already destroyed.
        // It must notice this before showing a toast, yet still write the file.
        delete view.data();
        return path;
    });
    run(exportCollection(view, Collection{}));
    EXPECT_TRUE(view.isNull());
    EXPECT_TRUE(tryDecode(readFileText(path).value_or("")));  // the file is still written
    EXPECT_EQ(toastText(), "before");
}
