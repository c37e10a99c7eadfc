/*
 * Lets a test drive a flow coroutine from start to end: the test queues answers, runs the flow
 * through finish, then reads the recorded calls and the state. ScriptedDialogs takes over the
 * global flow dialogs and the native dialog backend; each hook first records its call, then takes
 * the front of its own queue. Answers therefore have to be queued in the order the flow asks,
 * separately for each kind of dialog. FlowFixture owns the state, the window and the scripted
 * dialogs, and its destructor clears overlays and tabs while those members are still alive.
 */
#pragma once
// The ground of the flow tests: a real AppState with a private data folder, a fake clock and an
// in-memory keychain, a shown window that carries the state, and scripted answers for every
// question a flow asks (its own dialogs and the native file dialogs). A question with no answer
// left fails the test and is answered as dismissed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "l10n/strings.h"
#include "platform/native_dialogs.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/dialogs/flow_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex::test {

struct PromptCall {
    QString title;
    QString hint;
    QString initial;
};

struct DestructiveCall {
    QString message;
    QString title;
    DestructiveOptions options;
};

// The choice is read as Latin-1, one character per byte, so a non-ASCII name written in UTF-8
// would arrive garbled.
inline FlowAnswer choose(const char* choice, bool checked = false) {
    return FlowAnswer{QString::fromLatin1(choice), checked};
}

// Runs a flow to its end on the event loop (workspace loads and sends finish on workers) and
// gives its answer.
template <typename T>
T finish(QCoro::Task<T> task) {
    // Waits up to 20 s. A timeout is a non-fatal failure, so the function goes on and gives a
    // default-made T, which is why T has to be default constructible.
    auto c = capture(std::move(task));
    EXPECT_TRUE(waitUntil([&] { return c->done; }, 20000)) << "the flow did not end";
    // Events still queued when the flow ends are handled before the caller looks at the state.
    pumpEvents();
    return c->value.value_or(T{});
}
// A void task has no value to capture, so it is wrapped in one that gives true and goes through
// the same wait. The task is a parameter of the lambda rather than a capture: parameters are moved
// into the coroutine's frame and live as long as it does, whatever happens to the temporary
// lambda.
inline void finish(QCoro::Task<void> task) {
    finish([](QCoro::Task<void> t) -> QCoro::Task<bool> {
        co_await std::move(t);
        co_return true;
    }(std::move(task)));
}

class ScriptedDialogs {
public:
    ScriptedDialogs() {
        FlowDialogs d;
        d.prompt = [this](QWidget*, QString title, QString hint, QString initial) -> QCoro::Task<std::optional<QString>> {
            promptCalls.push_back({title, hint, initial});
            // There are two layers of optional here: the outer is empty when the queue ran out,
            // the inner when the test scripted a cancelled prompt. Both reach the flow as no text,
            // but only the first has failed the test.
            const std::optional<QString> answer = next(prompts, "prompt " + title).value_or(std::nullopt);
            co_return answer;
        };
        d.ask = [this](QWidget*, FlowQuestion question) -> QCoro::Task<FlowAnswer> {
            questions.push_back(question);
            // The callback runs before the answer is taken, so it can still queue the answer to
            // this very question.
            if (onAsk) onAsk(question);
            const FlowAnswer answer = next(answers, "question " + question.title).value_or(FlowAnswer{});
            co_return answer;
        };
        d.pickCollection = [this](QWidget*, QString title,
                                  std::vector<CollectionChoice> rows) -> QCoro::Task<std::optional<std::string>> {
            pickCalls.push_back(rows);
            const std::optional<std::string> answer = next(picks, "picker " + title).value_or(std::nullopt);
            co_return answer;
        };
        d.confirmDestructive = [this](QWidget*, QString message, QString title,
                                      DestructiveOptions options) -> QCoro::Task<bool> {
            destructiveCalls.push_back({message, title, options});
            // An unscripted confirmation counts as refused, so the flow does not go on to the
            // destructive step.
            const bool answer = next(confirmations, "confirmation " + title).value_or(false);
            co_return answer;
        };
        flowDialogs() = std::move(d);
        NativeDialogs::Backend backend;
        // The kinds of native dialog share this hook and the one files queue, so answers are
        // queued in call order whatever the kind; fileCalls keeps the kind for the test to check.
        backend.dialog = [this](NativeDialogs::Kind kind, std::string argument) -> QCoro::Task<std::optional<std::string>> {
            fileCalls.emplace_back(kind, argument);
            const std::optional<std::string> answer =
                next(files, QStringLiteral("file dialog ") + QString::fromStdString(argument)).value_or(std::nullopt);
            co_return answer;
        };
        NativeDialogs::setBackend(std::move(backend));
    }
    // The hooks are global and hold this pointer. Left in place, they would reach into a destroyed
    // object at the next dialog.
    ~ScriptedDialogs() {
        flowDialogs() = realFlowDialogs();
        NativeDialogs::setBackend({});
    }
    // A copy would not be the object the installed hooks point to, and its destructor would take
    // those hooks down early. Deleting the copy also leaves the class without a move.
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The test fills each queue of answers; the vector paired with it grows by one per call, also
    // when no answer was left.
    std::deque<std::optional<QString>> prompts;
    std::vector<PromptCall> promptCalls;
    std::deque<FlowAnswer> answers;
    std::vector<FlowQuestion> questions;
    // Runs when a question is asked, before its answer (a test may move the clock meanwhile).
    std::function<void(const FlowQuestion&)> onAsk;
    std::deque<std::optional<std::string>> picks;
    std::vector<std::vector<CollectionChoice>> pickCalls;
    std::deque<bool> confirmations;
    std::vector<DestructiveCall> destructiveCalls;
    std::deque<std::optional<std::string>> files;
    std::vector<std::pair<NativeDialogs::Kind, std::string>> fileCalls;

private:
    // Takes the front answer. ADD_FAILURE marks the test as failed without stopping it, so the
    // hook can still give the flow a dismissal and let it run on to its end.
    template <typename T>
    static std::optional<T> next(std::deque<T>& queue, const QString& what) {
        if (queue.empty()) {
            ADD_FAILURE() << "unexpected " << what.toStdString();
            return std::nullopt;
        }
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

class FlowFixture : public ::testing::Test {
protected:
    // Theme, strings and scope are set before the window is shown, so its first display already
    // has them.
    FlowFixture() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        setStringsLocale("en");
        AppScope::install(root, state);
        root.resize(1000, 700);
        root.show();
    }
    // Closes overlay routes from the top down; the loop ends only when top() gives null, so
    // close() has to take the route off the stack. Tabs are disposed before their list is cleared,
    // and the pump handles what this queued while state and root still exist. The string locale is
    // global, so it is set back for the tests that follow.
    ~FlowFixture() override {
        while (OverlayRoute* r = OverlayHost::of(&root).top()) r->close();
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pumpEvents();
        setStringsLocale("es");
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        return finish(std::move(task));
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }
    void openFolder(const std::string& folder) { runTask(state.openWorkspace(folder)); }
    // The open workspace's collection of that name, or none.
    Collection* collectionNamed(const std::string& name) {
        // When names repeat, the first collection wins.
        for (Collection& c : state.collections())
            if (c.name == name) return &c;
        return nullptr;
    }

    // The order of these members matters, as they are destroyed in reverse: the dialog hooks go
    // first, then the window, then the state, and only after it the keychain, clock and data
    // folder made before it.
    TempDataDir data;
    FakeClock clock;
    MemoryKeychain keychain;
    AppState state;
    QWidget root;
    ScriptedDialogs dialogs;
};

}  // namespace tolvex::test
