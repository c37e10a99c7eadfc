// The git panel on a real repository with a local bare remote: the controller's flows driven
// through a scripted port, the views built offscreen, and every result read back with git.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>

#include <qcoro/qcorosignal.h>

#include "core/spawn.h"
#include "services/git/git_service.h"
#include "services/storage/storage.h"
#include "services/storage/app_config.h"
#include "state/panels.h"
#include "support/git_fixture.h"
#include "support/git_panel_fixture.h"
#include "support/pane_fixture.h"
#include "support/wait.h"
#include "ui/git/git_panel.h"
#include "ui/git/git_panel_controller.h"
#include "ui/git/git_panel_parts.h"
#include "ui/git/git_tabs.h"
#include "ui/shell/shell_services.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_tabs.h"

using namespace tolvex;

using test::GitScriptPort;
using GitPanelTest = test::GitPanelFixture;

// Three edited files with two ticked show that the commit follows the ticks and neither the index,
// which is empty here, nor the full list of changes.
TEST_F(GitPanelTest, TickingTwoOfThreeFilesCommitsExactlyThose) {
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) write(f, "two\n");
    GitPanelController& c = panel();
    ASSERT_EQ(c.changes.size(), 3u);
    c.setPathSelected("a.txt", true);
    c.setPathSelected("b.txt", true);
    EXPECT_EQ(c.commitLabel(), "Commit & push (2)");
    EXPECT_EQ(c.selectionCountText(), "2 files selected");
    c.setMessage("  two of three  ");
    test::runTask(c.commit(false));

    // The controller asked for confirmation once. The summary counts the files that go in, and the
    // rest line appears because c.txt is left out.
    ASSERT_EQ(port.commits.size(), 1u);
    EXPECT_EQ(port.commits[0].summary, "2 files will be committed, not pushed.");
    EXPECT_EQ(port.commits[0].rest, "The rest of the changes stay pending.");
    EXPECT_EQ(port.commits[0].title, "Commit");
    // The message was entered with blanks around it; the commit's subject shows that they are
    // trimmed.
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "two of three");
    EXPECT_EQ(git({"show", "--name-only", "--format=", "HEAD"}), "a.txt\nb.txt");
    EXPECT_EQ(git({"status", "--porcelain"}), "M c.txt");
    EXPECT_EQ(port.toasts.back(), "Commit created");
    // A successful commit resets the ticks and the message and reads the changes again, which
    // leaves c.txt as the one pending change.
    EXPECT_TRUE(c.selectedPaths.empty());
    EXPECT_TRUE(c.message.empty());
    EXPECT_EQ(c.changes.size(), 1u);
    EXPECT_FALSE(c.busy);
}

TEST_F(GitPanelTest, CommitAndPushOfTickedPathsReachesTheRemote) {
    write("a.txt", "pushed\n");
    write("b.txt", "stays\n");
    GitPanelController& c = panel();
    c.setPathSelected("a.txt", true);
    c.setMessage("only a");
    test::runTask(c.commit(true));
    ASSERT_EQ(port.commits.size(), 1u);
    EXPECT_EQ(port.commits[0].summary, "1 file will be committed and pushed to main.");
    // Read from the bare remote itself. The local origin/main would only tell what this clone
    // believes about the remote.
    EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "only a");
    EXPECT_EQ(test::git(remote.url(), {"show", "--name-only", "--format=", "main"}), "a.txt");
    // The unticked edit is still in the work tree after the push, so the publish flow neither
    // commits nor loses it.
    EXPECT_EQ(git({"status", "--porcelain"}), "M b.txt");
    EXPECT_EQ(port.toasts.back(), "Changes pushed");
}

TEST_F(GitPanelTest, AmendWithoutChangesOnlyRewritesTheMessage) {
    GitPanelController& c = panel();
    ASSERT_TRUE(c.changes.empty());
    // With no changes and no amend there is nothing to commit. Amending lifts that condition,
    // because rewriting the message alone is valid work.
    EXPECT_FALSE(c.commitEnabled());
    c.toggleAmend();
    EXPECT_EQ(c.message, "first");  // the last subject fills a blank field
    EXPECT_TRUE(c.commitEnabled());
    EXPECT_EQ(c.commitLabel(), "Amend commit");
    c.setMessage("first, reworded");
    // With amend on, the argument is false: an amended commit is not pushed here.
    test::runTask(c.commit(!c.amend));
    ASSERT_EQ(port.commits.size(), 1u);
    EXPECT_TRUE(port.commits[0].files.empty());
    EXPECT_EQ(port.commits[0].noFiles, "No files: only the commit message changes.");
    EXPECT_EQ(port.commits[0].title, "Amend commit");
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "first, reworded");
    // Still one commit in the history, so the last one was replaced and no second one was added.
    EXPECT_EQ(git({"rev-list", "--count", "HEAD"}), "1");
    EXPECT_FALSE(c.amend);
    EXPECT_EQ(port.toasts.back(), "Commit amended");
}

TEST_F(GitPanelTest, CommitRefusalsAndDeclinedConfirmationRunNothing) {
    GitPanelController& c = panel();
    // Here both the message and the changes are missing. The toast shows that the message is
    // checked first.
    test::runTask(c.commit(false));
    EXPECT_EQ(port.toasts.back(), "Write a commit message");
    c.setMessage("nothing");
    test::runTask(c.commit(false));
    EXPECT_EQ(port.toasts.back(), "There are no changes to commit");

    write("a.txt", "two\n");
    test::runTask(c.load());
    // A ticked path that left the changes narrows the target to nothing.
    c.setPathSelected("gone.txt", true);
    // a.txt is changed but not ticked, and it isn't used as a substitute: once a path is ticked,
    // the commit is limited to the ticks.
    test::runTask(c.commit(false));
    EXPECT_EQ(port.toasts.back(), "There are no changes to commit");
    // Without ticks the commit covers the whole list again, so this time the controller gets as
    // far as the confirmation, which is declined.
    c.clearSelection();
    port.answers = {false};
    test::runTask(c.commit(false));
    // The three refusals never reached the confirmation; the single entry belongs to the declined
    // one.
    EXPECT_EQ(port.commits.size(), 1u);
    EXPECT_EQ(git({"rev-list", "--count", "HEAD"}), "1");
    // Declining keeps the typed message, so the user doesn't have to write it again.
    EXPECT_EQ(c.message, "nothing");
}

TEST_F(GitPanelTest, CommitSummariesFollowThePluralRuleAndAmendComesFirst) {
    GitPanelController& c = panel();
    const std::vector<GitChange> one = {GitChange{"a.txt", std::nullopt, 'M', ' '}};
    const std::vector<GitChange> three = {GitChange{"a", {}, 'M', ' '}, GitChange{"b", {}, 'M', ' '}, GitChange{"c", {}, 'M', ' '}};
    struct Case {
        bool amend;
        bool push;
        const std::vector<GitChange>* files;
        const char* summary;
    };
    const std::vector<Case> cases = {
        {false, false, &one, "1 file will be committed, not pushed."},
        {false, false, &three, "3 files will be committed, not pushed."},
        {false, true, &one, "1 file will be committed and pushed to main."},
        {false, true, &three, "3 files will be committed and pushed to main."},
        {true, true, &one, "1 file will be added to the last commit."},
        {true, false, &three, "3 files will be added to the last commit."},
    };
    for (const Case& k : cases) {
        // Amend is read from the controller, while push is an argument. With both set the amend
        // sentence wins, as in the case with one file: it is "added to the last commit" and
        // pushing isn't mentioned.
        c.amend = k.amend;
        const GitCommitConfirm d = c.commitConfirm(*k.files, "m", k.push, false);
        EXPECT_EQ(d.summary, k.summary);
        EXPECT_TRUE(d.rest.isEmpty());
    }
    c.amend = false;
    const std::vector<GitChange> none;
    // Zero takes the plural form.
    EXPECT_EQ(c.commitConfirm(none, "m", false, true).summary, "0 files will be committed, not pushed.");

    // The same rule in Spanish.
    struct SpanishPort : GitScriptPort {
        // The port picks the language: it is handed both texts and returns one. Answering with the
        // second switches the controller to Spanish without any global setting.
        QString tr(const char*, const char* es) const override { return QString::fromUtf8(es); }
    } spanish;
    // This second controller has not read the repository, so hasRemote is still false and its
    // label offers no push until the test sets the flag.
    GitPanelController es(state, spanish);
    // Spanish changes the verb as well as the noun: "Se va" with one file, "Se van" with several.
    // The plural rule must therefore choose whole sentences rather than add an ending.
    EXPECT_EQ(es.commitConfirm(one, "m", false, false).summary, "Se va a commitear 1 archivo, sin subirlo.");
    EXPECT_EQ(es.commitConfirm(three, "m", true, true).summary, "Se van a commitear y subir 3 archivos a main.");
    EXPECT_EQ(es.commitConfirm(three, "m", true, true).rest, "El resto de los cambios se queda pendiente.");
    // The label and the count come from the number of ticked paths alone; no such files need to
    // exist.
    es.selectedPaths = {"a", "b"};
    EXPECT_EQ(es.commitLabel(), "Commit (2)") << "nowhere to push to before a read finds a remote";
    es.hasRemote = true;
    EXPECT_EQ(es.commitLabel(), "Commit y subir (2)");
    EXPECT_EQ(es.selectionCountText(), "2 archivos seleccionados");
}

TEST_F(GitPanelTest, NewBranchAndRenames) {
    GitPanelController& c = panel();
    port.promptAnswer = QStringLiteral("  feature/new  ");
    test::runTask(c.newBranch());
    EXPECT_EQ(port.asked.back(), "New branch (from main)");
    EXPECT_EQ(git({"branch", "--list", "feature/new", "--format=%(refname:short)"}), "feature/new");
    EXPECT_EQ(port.toasts.back(), "Branch \"feature/new\" created");

    const GitBranch* b = branchNamed("main");
    ASSERT_NE(b, nullptr);
    // The copy stays usable whatever the operations below do to the branch list that the pointer
    // came from.
    const GitBranch mainBranch = *b;
    const size_t toastsBefore = port.toasts.size();
    // The same name, or a blank one, changes nothing.
    for (const char* answer : {"main", "   "}) {
        port.promptAnswer = QString::fromUtf8(answer);
        test::runTask(c.renameBranch(mainBranch));
    }
    // Neither answer counts as an error: an unchanged or blank name ends quietly, without a toast.
    EXPECT_EQ(port.toasts.size(), toastsBefore);
    EXPECT_EQ(port.initials.back(), "main");
    EXPECT_EQ(git({"branch", "--list", "main", "--format=%(refname:short)"}), "main");

    // Git doesn't allow two dots in a row in a branch name, because they mark a range, so this
    // name has to be refused.
    port.promptAnswer = QStringLiteral("bad..name");
    test::runTask(c.renameBranch(mainBranch));
    EXPECT_EQ(port.toasts.size(), toastsBefore + 1);  // the refusal's reason
    EXPECT_EQ(git({"branch", "--list", "main", "--format=%(refname:short)"}), "main");

    port.promptAnswer = QStringLiteral("trunk");
    test::runTask(c.renameBranch(mainBranch));
    EXPECT_EQ(git({"branch", "--list", "trunk", "--format=%(refname:short)"}), "trunk");
    EXPECT_EQ(port.toasts.back(), "Branch renamed to \"trunk\"");
}

// The commit exists only on side, so git's ordinary deletion refuses it. The controller must
// recognise that refusal and ask a second question instead of reporting a failure.
TEST_F(GitPanelTest, DeletingAnUnmergedBranchAsksForTheForcedDeletion) {
    git({"checkout", "-q", "-b", "side"});
    write("side.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "only on side"});
    git({"checkout", "-q", "main"});
    GitPanelController& c = panel();
    // Dereferencing copies the branch, so the same value can serve both deletion attempts.
    const GitBranch side = *branchNamed("side");

    port.answers = {true, false};  // delete, then decline the forced deletion
    test::runTask(c.deleteBranch(side));
    ASSERT_EQ(port.labels.size(), 2u);
    EXPECT_EQ(port.holds[0], 2);
    EXPECT_EQ(port.labels[1], "Delete (force)");
    EXPECT_TRUE(port.asked[1].startsWith("Branch has unmerged commits: \"side\" has commits that aren't on any other branch."));
    // Agreeing to the first question alone deletes nothing when the branch holds unmerged commits.
    EXPECT_EQ(git({"branch", "--list", "side", "--format=%(refname:short)"}), "side");
    EXPECT_FALSE(c.busy);
    // The refused ordinary deletion is an expected step of this flow, so declining the forced one
    // leaves no error in the banner and no busy flag set.
    EXPECT_FALSE(c.error.has_value());

    port.answers = {true, true};
    test::runTask(c.deleteBranch(side));
    EXPECT_EQ(git({"branch", "--list", "side"}), "");
    EXPECT_EQ(port.toasts.back(), "Branch deleted");
}

TEST_F(GitPanelTest, DeletingWhileAnotherOperationRunsIsRefused) {
    // The branch points at the same commit as main, so it counts as merged and the ordinary
    // deletion is enough.
    git({"branch", "merged"});
    GitPanelController& c = panel();
    const GitBranch merged = *branchNamed("merged");
    c.busy = true;
    // The busy flag is set by hand to stand for a running operation. The refusal comes before the
    // question, so the user isn't asked to confirm something that can't run.
    test::runTask(c.deleteBranch(merged));
    EXPECT_TRUE(port.asked.empty());
    c.busy = false;
    test::runTask(c.deleteBranch(merged));
    EXPECT_EQ(git({"branch", "--list", "merged"}), "");
    EXPECT_EQ(port.toasts.back(), "Branch deleted");
    EXPECT_FALSE(c.busy);
}

TEST_F(GitPanelTest, SwitchingToARemoteBranchCreatesTheLocalOne) {
    git({"checkout", "-q", "-b", "feature/x"});
    write("x.txt", "x\n");
    git({"add", "-A"});
    git({"commit", "-q", "-m", "x"});
    git({"push", "-q", "origin", "feature/x"});
    git({"checkout", "-q", "main"});
    // The push left origin/feature/x as a remote-tracking ref. Deleting the local branch makes it
    // remote-only; the forced form is needed because main doesn't contain its commit.
    git({"branch", "-q", "-D", "feature/x"});
    GitPanelController& c = panel();
    const std::vector<GitBranch> remoteOnly = c.remoteOnlyBranches();
    // origin/main is left out because a local main exists.
    ASSERT_EQ(remoteOnly.size(), 1u);
    EXPECT_EQ(remoteOnly[0].name, "origin/feature/x");
    EXPECT_EQ(GitPanelController::branchInfo(*branchNamed("main")), "origin/main");

    write("a.txt", "carried\n");
    // The question about uncommitted changes depends on the controller's list, which was read
    // before this edit.
    test::runTask(c.load());
    port.switchChoice = GitSwitchChoice::stash;
    test::runTask(c.switchTo(remoteOnly[0]));
    ASSERT_EQ(port.asked.size(), 1u);
    EXPECT_TRUE(port.asked[0].startsWith("Uncommitted changes: You have 1 file(s) with local changes."));
    // The remote's prefix is dropped: switching to origin/feature/x creates and enters the local
    // feature/x.
    EXPECT_EQ(port.toasts.back(), "You're now on \"feature/x\"");
    EXPECT_EQ(git({"branch", "--show-current"}), "feature/x");
    // The edit was stashed before the switch and applied again afterwards, so it is carried along
    // to the new branch.
    EXPECT_EQ(test::readTextFile(ws.file("a.txt")), "carried\n");
    EXPECT_EQ(c.branch, "feature/x");

    // Cancelling the question switches nothing.
    port.switchChoice = GitSwitchChoice::cancel;
    // The carried edit still counts as a local change, so the question comes up again and this
    // time the answer is cancel.
    test::runTask(c.switchTo(*branchNamed("main")));
    EXPECT_EQ(git({"branch", "--show-current"}), "feature/x");
}

TEST_F(GitPanelTest, StashSavePopAndDrop) {
    write("a.txt", "set aside\n");
    GitPanelController& c = panel();
    // The blanks around the description differ from a cancelled prompt: the text is still an
    // answer, and the stash is saved under it.
    port.promptAnswer = QStringLiteral(" wip ");
    test::runTask(c.stashSave());
    EXPECT_EQ(test::readTextFile(ws.file("a.txt")), "one\n");
    ASSERT_EQ(c.stashes.size(), 1u);
    EXPECT_NE(git({"stash", "list"}).find("wip"), std::string::npos);
    EXPECT_EQ(port.toasts.back(), "Changes saved to stash");

    test::runTask(c.stashPop(c.stashes[0]));
    EXPECT_EQ(test::readTextFile(ws.file("a.txt")), "set aside\n");
    // Popping both restores the edit and removes the entry; merely applying it would leave it in
    // the list.
    EXPECT_EQ(git({"stash", "list"}), "");
    EXPECT_EQ(port.toasts.back(), "Stash applied");

    // A cancelled description saves nothing.
    port.promptAnswer.reset();
    // The work tree has an edit at this point, so the empty stash list is due to the cancelled
    // prompt and not to a lack of changes.
    test::runTask(c.stashSave());
    EXPECT_EQ(git({"stash", "list"}), "");

    // An empty string is an accepted prompt with no text, unlike the reset optional above, which
    // means cancelled. It does save a stash.
    port.promptAnswer = QString();
    test::runTask(c.stashSave());
    ASSERT_EQ(c.stashes.size(), 1u);
    port.answers = {false};
    test::runTask(c.stashDrop(c.stashes[0]));
    EXPECT_NE(git({"stash", "list"}), "");
    // No scripted answer is left, so the port agrees and the entry is dropped. The controller must
    // have kept it in its list after the refusal.
    test::runTask(c.stashDrop(c.stashes[0]));
    EXPECT_EQ(git({"stash", "list"}), "");
    EXPECT_EQ(port.toasts.back(), "Stash deleted");
}

TEST_F(GitPanelTest, FailedOperationsShowTheBannerTextNeverAToast) {
    GitPanelController& c = panel();
    struct Case {
        GitResult result;
        const char* shown;
    };
    // An empty failure text gets a general sentence, and git's own text is trimmed. The null entry
    // means that the result's own message is expected, so the test doesn't repeat that wording.
    const std::vector<Case> cases = {
        {GitResult::failure("", 1), "The operation failed"},
        {GitResult::failure("  fatal: nope \n", 128), "fatal: nope"},
        {GitResult::notAvailable(), nullptr},
    };
    for (const Case& k : cases) {
        const GitResult answer = k.result;
        const bool ok = test::runTask(c.exec(
            [answer](std::shared_ptr<GitApi>) -> QCoro::Task<GitResult> { co_return answer; }, QStringLiteral("done")));
        EXPECT_FALSE(ok);
        ASSERT_TRUE(c.error.has_value());
        EXPECT_EQ(*c.error, k.shown ? std::string(k.shown) : answer.message());
        // The flag is cleared after each failure; otherwise the next case would be refused as a
        // second operation.
        EXPECT_FALSE(c.busy);
    }
    EXPECT_TRUE(port.toasts.empty());
    c.dismissError();
    EXPECT_FALSE(c.error.has_value());

    // A second operation while one runs is refused at once.
    c.busy = true;
    // The operation would succeed if it ran, so the false answer can only come from the busy
    // check.
    EXPECT_FALSE(test::runTask(c.exec([](std::shared_ptr<GitApi>) -> QCoro::Task<GitResult> { co_return GitResult::success(); })));
    c.busy = false;
}

TEST_F(GitPanelTest, WithoutARemoteThePanelCommitsAndLeavesNoErrorBehind) {
    const std::string noRemote = "This workspace has no remote yet — connect a repository to share it";
    git({"remote", "remove", "origin"});
    // A pull tried before failed for want of a remote: the status bar holds its advice.
    const GitResult pulled = test::runTask(state.fetchChanges());
    EXPECT_FALSE(pulled.ok);
    EXPECT_EQ(state.gitState().msg, GitMsg::syncError);
    EXPECT_EQ(state.gitState().errorText, noRemote);
    write("a.txt", "two\n");
    // Refreshes the shared status before the panel is built, so the panel starts from the missing
    // remote and the edited file.
    test::runTask(state.refreshGitStatus());

    GitPanel gitPanel(state);
    gitPanel.setParent(&window);
    gitPanel.resize(360, 600);
    gitPanel.show();
    GitPanelController& c = gitPanel.controller();
    ASSERT_TRUE(test::waitUntil([&] { return !c.loading && c.changes.size() == 1; }));
    EXPECT_FALSE(c.hasRemote);
    EXPECT_FALSE(c.primaryPushes());
    auto* button = gitPanel.findChild<DsButton*>(QStringLiteral("gitCommitButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->label(), "Commit");
    c.setPathSelected("a.txt", true);
    EXPECT_EQ(c.commitLabel(), "Commit (1)");
    c.clearSelection();

    auto* field = gitPanel.findChild<QLineEdit*>(QStringLiteral("gitCommitMessage"));
    ASSERT_NE(field, nullptr);
    // Typing into the real field tests the path from the widget to the controller's message, which
    // setMessage would skip.
    QTest::keyClicks(field, QStringLiteral("kept local"));
    button->tap();
    DsButton* confirm = nullptr;
    // The confirmation is looked up in the window, not in the panel, and appears only once the
    // event loop has run. The lambda stores the button it finds, so the wait doubles as the
    // lookup.
    ASSERT_TRUE(test::waitUntil([&] { return (confirm = window.findChild<DsButton*>(QStringLiteral("confirmButton"))); }));
    EXPECT_EQ(confirm->label(), "Commit");
    confirm->tap();
    // The busy check comes first so that git isn't started while the operation is running. The
    // commit count then shows that the commit really happened, since busy is also false before it
    // starts.
    ASSERT_TRUE(test::waitUntil([&] { return !c.busy && git({"rev-list", "--count", "HEAD"}) == "2"; }));
    // Lets the banner and the status bar react to the finished operation before they are read.
    test::pumpEvents();
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "kept local");
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    EXPECT_FALSE(c.error.has_value());
    EXPECT_FALSE(gitPanel.errorBanner()->isVisible());
    // The success took the old error out of the status bar.
    EXPECT_EQ(state.gitState().msg, GitMsg::none);
    EXPECT_FALSE(state.gitState().errorText.has_value());

    // A push from the panel says what is missing instead of git's words.
    test::runTask(c.exec([](std::shared_ptr<GitApi> api) -> QCoro::Task<GitResult> { co_return co_await api->push(); }));
    test::pumpEvents();
    ASSERT_TRUE(c.error.has_value());
    // The panel shows the same advice as the status bar did after the failed fetch, in place of
    // git's raw output.
    EXPECT_EQ(*c.error, noRemote);
    EXPECT_FALSE(c.hint.has_value());
    auto* text = gitPanel.errorBanner()->findChild<QLabel*>(QStringLiteral("gitErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), noRemote);

    // Once a remote exists the button pushes again.
    git({"remote", "add", "origin", remote.url()});
    // Whether there is a remote is learned on a read. Without it the controller would keep the
    // label that doesn't push.
    test::runTask(c.load());
    EXPECT_TRUE(c.hasRemote);
    // With no ticks there is no count, and the wording differs too: "Commit and push" here,
    // "Commit & push (2)" with two paths ticked.
    EXPECT_EQ(c.commitLabel(), "Commit and push");
}

TEST_F(GitPanelTest, APullThatEndsAfterThePanelClosedStillReloadsTheWorkspace) {
    // Another clone pushes a new collection.
    QTemporaryDir other;
    const std::string clone = other.path().toStdString() + "/clone";
    test::git(other.path().toStdString(), {"clone", "-q", remote.url(), clone});
    Collection pulled;
    pulled.id = "cp";
    pulled.name = "Pulled";
    // The folder layout must exist before a collection can be saved into the clone.
    ASSERT_TRUE(Storage::ensureLayout(clone).ok());
    ASSERT_TRUE(Storage::saveCollection(clone, pulled).ok());
    test::git(clone, {"add", "-A"});
    test::git(clone, {"commit", "-q", "-m", "new collection"});
    test::git(clone, {"push", "-q", "origin", "main"});

    GitPanelController& c = panel();
    // The timer acts as a gate: the pull waits for its timeout, so the test decides when it runs
    // and can close the panel first.
    QTimer gate;
    gate.setSingleShot(true);
    // The gate is captured by reference. That holds because the timer lives in this test's frame,
    // and the test waits for the operation to finish before it returns.
    auto op = [&gate](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> {
        co_await qCoro(&gate, &QTimer::timeout);
        co_return co_await git->pull();
    };
    bool finished = false;
    // The lambda captures nothing and takes everything as parameters. A coroutine copies its
    // parameters into its own frame, whereas captures stay in the closure object, which is a
    // temporary gone at the end of this statement while the task is still suspended.
    spawn([](GitPanelController* c, GitPanelController::Operation op, bool* finished) -> QCoro::Task<void> {
        co_await c->exec(std::move(op));
        *finished = true;
    }(&c, op, &finished));
    // The task runs at once up to its first suspension at the gate, so the operation has already
    // marked the controller busy.
    EXPECT_TRUE(c.busy);
    // From here on c refers to a destroyed object and must not be used; the remaining checks go
    // through state, git and the port.
    controller.reset();  // the panel closes while the pull waits
    gate.start(0);
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 20000));
    // A separate wait, because the reload of the workspace may still be running when the operation
    // itself has ended.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const Collection& col : state.collections())
            if (col.name == "Pulled") return true;
        return false;
    }, 20000));
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "new collection");
    // The pull succeeded, but the panel that would have announced it is gone, so no toast is
    // shown.
    EXPECT_TRUE(port.toasts.empty());
}

TEST_F(GitPanelTest, HistoryGutterDrawsEachDotOnItsLane) {
    // C, then B on a side branch and A on main, merged as M.
    test::TempWorkspace other;
    const std::string r = other.path();
    test::git(r, {"init", "-q", "-b", "main"});
    // Empty commits are enough, since the graph depends on parents and not on files.
    const auto commit = [&](const char* m) { test::git(r, {"commit", "-q", "--allow-empty", "-m", m}); };
    commit("C");
    test::git(r, {"checkout", "-q", "-b", "side"});
    commit("B");
    test::git(r, {"checkout", "-q", "main"});
    commit("A");
    test::git(r, {"merge", "-q", "--no-ff", "side", "-m", "M"});
    GitService api(r, {});
    GitSnapshot snapshot;
    snapshot.log = test::runTask(api.log());
    ASSERT_EQ(snapshot.log.size(), 4u);

    GitPanelController& c = panel();
    // The snapshot of the other repository is handed straight to the controller, so the graph is
    // built from a known history and not from the fixture's.
    c.apply(snapshot);
    // Main and side run in parallel between C and the merge, so two lanes are needed.
    ASSERT_EQ(c.graph.lanes, 2);
    GitHistoryTab tab(c, nullptr);
    tab.resize(360, 400);
    tab.rebuild();
    tab.show();
    test::pumpEvents();
    const QList<GitGraphGutter*> gutters = tab.findChildren<GitGraphGutter*>();
    ASSERT_EQ(gutters.size(), 4);
    for (GitGraphGutter* g : gutters) {
        const GraphRow& row = g->row();
        // A gutter is as wide as the rightmost lane its row uses: 14 for a row that stays on lane
        // 0, 28 for one that reaches lane 1.
        EXPECT_EQ(g->width(), GitGraphGutter::kLaneWidth * (row.maxLane() + 1));
        const QImage image = g->grab().toImage();
        const double scale = image.devicePixelRatio();
        // Each lane is 14 wide and its dot sits in the middle: x is 7 on lane 0 and 21 on lane 1.
        // The image is in device pixels, so positions are multiplied by the pixel ratio.
        const int x = int((14 * row.lane + 7) * scale);
        const int centre = int(g->height() / 2.0 * scale);
        // Three pixels above the centre: inside the dot, outside a merge dot's white core.
        const QColor dot = image.pixelColor(x, centre - int(3 * scale));
        const QColor want = GitGraphGutter::paletteColor(row.color);
        // The margin of 24 allows for smoothing at the edge of the dot, where the drawn colour
        // blends with what is around it.
        EXPECT_NEAR(dot.red(), want.red(), 24) << "lane " << row.lane;
        EXPECT_NEAR(dot.green(), want.green(), 24) << "lane " << row.lane;
        EXPECT_NEAR(dot.blue(), want.blue(), 24) << "lane " << row.lane;
        const QColor core = image.pixelColor(x, centre);
        // A merge dot has a light core, so its darkest channel must still be above 200. An
        // ordinary dot is filled, and at its centre the colour must match exactly.
        if (row.isMerge) EXPECT_GT(std::min({core.red(), core.green(), core.blue()}), 200);
        else EXPECT_EQ(core.rgb(), want.rgb());
    }
    // Lanes beyond the sixth are not drawn; a row on lane 0 takes one lane.
    GraphRow wide;
    wide.lane = 8;
    GitGraphGutter clipped(wide, 6);
    // Lane 8 would need nine lanes, or 126. The limit of 6 holds the width at 6 × 14 = 84.
    EXPECT_EQ(clipped.width(), 84);
    GitGraphGutter narrow(GraphRow{}, 6);
    EXPECT_EQ(narrow.width(), 14);
    // The palette starts over after eight colours: 9 gives the colour of 1, and 8 that of 0.
    EXPECT_EQ(GitGraphGutter::paletteColor(9), GitGraphGutter::paletteColor(1));
    EXPECT_EQ(GitGraphGutter::paletteColor(8), GitGraphGutter::paletteColor(0));
    // A hash of seven characters is kept as it is; a longer one is cut to eight.
    EXPECT_EQ(GitPanelController::shortHash("abcdef1"), "abcdef1");
    EXPECT_EQ(GitPanelController::shortHash(std::string(40, 'f')), "ffffffff");
}

TEST_F(GitPanelTest, ThePanelShowsFourTabsAndTheShellOpensIt) {
    ShellServices services = defaultShellServices(state);
    ASSERT_TRUE(services.hasGit());
    QWidget* view = services.panelView(Panel::git);
    auto* gitPanel = qobject_cast<GitPanel*>(view);
    ASSERT_NE(gitPanel, nullptr);
    view->setParent(&window);
    view->resize(360, 600);
    view->show();
    // The services hand back a ready widget, and its controller reads the repository in the
    // background, so the content is checked after that read.
    ASSERT_TRUE(test::waitUntil([&] { return !gitPanel->controller().loading; }));
    EXPECT_EQ(gitPanel->tabBar()->labels(), (QStringList{"Changes", "Branches", "History", "Stash"}));
    EXPECT_TRUE(gitPanel->changesTab()->findChild<QWidget*>(QStringLiteral("gitNotice"))->isVisible());
    // A real click at the centre of the second tab tests the bar's hit areas along with the
    // controller's index; the jump to Stash below goes through the bar's own controller instead.
    QTest::mouseClick(gitPanel->tabBar(), Qt::LeftButton, {}, gitPanel->tabBar()->tabRect(1).center().toPoint());
    EXPECT_EQ(gitPanel->controller().tab, 1);
    EXPECT_FALSE(gitPanel->branchesTab()->findChildren<QWidget*>(QStringLiteral("gitBranchRow")).isEmpty());
    gitPanel->tabBar()->controller()->setIndex(3);
    test::pumpEvents();
    std::vector<DashedFooterButton*> footers;
    // Visibility is judged relative to the panel, so footers that are hidden at the moment aren't
    // counted.
    for (DashedFooterButton* b : gitPanel->stashTab()->findChildren<DashedFooterButton*>())
        if (b->isVisibleTo(gitPanel)) footers.push_back(b);
    ASSERT_EQ(footers.size(), 1u);
    EXPECT_FALSE(footers[0]->enabledAction());  // nothing to stash
    // The panel was created for this test and is deleted by hand. Its destructor also takes it out
    // of the window's children, so the window won't delete it again.
    delete view;

    services.showGitPanel(&window);
    // Opening may take a turn of the event loop. What is checked is the shared state, which
    // records the panel as open.
    EXPECT_TRUE(test::waitUntil([&] { return state.panelAbierto(Panel::git); }));
}

TEST_F(GitPanelTest, TheHeaderQuickOperationsRunOnTheRepository) {
    const ShellServices services = defaultShellServices(state);
    write("a.txt", "local\n");
    git({"commit", "-q", "-am", "local commit"});
    const GitOutcome pushed = test::runTask(services.gitOperation("push"));
    EXPECT_TRUE(pushed.ok) << pushed.message;
    EXPECT_EQ(test::git(remote.url(), {"log", "-1", "--format=%s", "main"}), "local commit");

    QTemporaryDir other;
    const std::string clone = other.path().toStdString() + "/clone";
    // The clone is made after the push, so it already holds the local commit and the other side's
    // work builds on it. The later pull can then simply move main forward.
    test::git(other.path().toStdString(), {"clone", "-q", remote.url(), clone});
    test::writeTextFile(clone + "/b.txt", "theirs\n");
    test::git(clone, {"commit", "-q", "-am", "their commit"});
    test::git(clone, {"push", "-q", "origin", "main"});
    EXPECT_TRUE(test::runTask(services.gitOperation("fetch")).ok);
    // A fetch updates the remote-tracking refs but leaves the branch alone, so the last local
    // commit is unchanged until the pull.
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "local commit");
    EXPECT_TRUE(test::runTask(services.gitOperation("pull")).ok);
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "their commit");
}

TEST_F(GitPanelTest, BannersShowAFailureAndAMergeInProgress) {
    git({"checkout", "-q", "-b", "other"});
    write("a.txt", "theirs\n");
    git({"commit", "-q", "-am", "theirs"});
    git({"checkout", "-q", "main"});
    write("a.txt", "ours\n");
    git({"commit", "-q", "-am", "ours"});
    test::runTask(state.refreshGitStatus());

    GitPanel gitPanel(state);
    gitPanel.setParent(&window);
    gitPanel.resize(360, 600);
    gitPanel.show();
    GitPanelController& c = gitPanel.controller();
    ASSERT_TRUE(test::waitUntil([&] { return !c.loading; }));
    // The branches have diverged but no merge has started, and the banner depends on an operation
    // in progress.
    EXPECT_FALSE(gitPanel.conflictBanner()->isVisible());

    // The merge through the panel stops on the conflict: the failure in the banner, and the
    // conflict banner for the merge in progress.
    test::runTask(c.exec([](std::shared_ptr<GitApi> git) -> QCoro::Task<GitResult> { co_return co_await git->merge("other"); }));
    test::pumpEvents();
    ASSERT_TRUE(c.error.has_value());
    EXPECT_TRUE(gitPanel.errorBanner()->isVisible());
    auto* text = gitPanel.errorBanner()->findChild<QLabel*>(QStringLiteral("gitErrorText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), *c.error);
    // The state is read again after a failed operation too; otherwise the panel would show the
    // error but not the merge it left behind.
    EXPECT_EQ(c.repoState, std::optional<std::string>("merge"));
    EXPECT_TRUE(gitPanel.conflictBanner()->isVisible());
    ASSERT_EQ(c.conflicts().size(), 1u);
    EXPECT_EQ(c.conflicts()[0].path, "a.txt");

    auto* dismiss = gitPanel.errorBanner()->findChild<DsIconButton*>(QStringLiteral("gitErrorDismiss"));
    ASSERT_NE(dismiss, nullptr);
    dismiss->tap();
    test::pumpEvents();
    // Dismissing clears the error text only. The merge is still in progress, so the conflict
    // banner and its Abort button remain for the next step.
    EXPECT_FALSE(gitPanel.errorBanner()->isVisible());

    auto* abort = gitPanel.conflictBanner()->findChild<DsButton*>(QStringLiteral("gitConflictAbort"));
    ASSERT_NE(abort, nullptr);
    abort->tap();
    // The tap starts the abort without waiting for it. Waiting for busy to clear and for the state
    // to empty covers both the git command and the read that follows.
    ASSERT_TRUE(test::waitUntil([&] { return !c.busy && !c.repoState; }));
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    // Aborting goes back to the last commit on main, with no conflict markers left in the file.
    EXPECT_EQ(test::readTextFile(ws.file("a.txt")), "ours\n");
}
