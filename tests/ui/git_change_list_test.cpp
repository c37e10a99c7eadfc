// The git panel's change list on a real repository: the rows' controls, the file menu's
// actions, the selection's discard and commit, conflict resolution and the diff answers, each
// result read back with the git CLI.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include "services/git/git_service.h"
#include "state/work_tab.h"
#include "support/git_panel_fixture.h"
#include "ui/git/git_panel.h"
#include "ui/git/git_panel_parts.h"
#include "ui/git/git_tabs.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"

using namespace tolvex;

using GitChangeListTest = test::GitPanelFixture;

namespace {

// Runs git where a failure is the expected outcome (a rebase or merge that stops on a conflict).
int changeListGitMayFail(const std::string& folder, const QStringList& args) {
    // QProcess::execute blocks until git ends and returns its exit code, or a negative number when
    // git cannot start or crashes. Non-zero alone therefore doesn't prove a conflict, so the tests
    // go on to check the repository state or the rows.
    return QProcess::execute(QStringLiteral("git"), QStringList{QStringLiteral("-C"), QString::fromStdString(folder)} + args);
}

// Finds the rows by object name anywhere below the changes tab. The list is a snapshot of raw
// pointers: take it again after anything that may rebuild the rows.
QList<QWidget*> changeListRows(GitPanel& panel) {
    return panel.changesTab()->findChildren<QWidget*>(QStringLiteral("gitChangeRow"));
}

}  // namespace

TEST_F(GitChangeListTest, DiscardingASelectionStopsAtTheFirstFailureAndEmptiesTheSelection) {
    write("a.txt", "two\n");
    write("c.txt", "two\n");
    write("gone.txt", "new\n");
    GitPanelController& c = panel();
    // The ticking order is deliberately not alphabetical. Sorted, c.txt would come before gone.txt
    // and be discarded before the failure; in ticking order a.txt is restored, gone.txt fails and
    // c.txt is never reached.
    for (const char* p : {"a.txt", "gone.txt", "c.txt"}) c.setPathSelected(p, true);
    EXPECT_EQ(c.selectionOrder(), (std::vector<std::string>{"a.txt", "gone.txt", "c.txt"}));
    // The second path leaves the disk (and git never knew it): its discard fails.
    QFile::remove(QString::fromStdString(ws.file("gone.txt")));
    test::runTask(c.discardSelection());

    // One question covers the whole selection, and its count comes from the ticked paths: it says
    // 3 although gone.txt is no longer on disk.
    ASSERT_EQ(port.asked.size(), 1u);
    EXPECT_EQ(port.asked[0], "Discard selected files: This discards changes in 3 files. It cannot be undone.");
    EXPECT_EQ(port.labels[0], "Discard");
    EXPECT_EQ(test::readTextFile(ws.file("a.txt")), "one\n");
    EXPECT_EQ(test::readTextFile(ws.file("c.txt")), "two\n");  // untouched after the failure
    // Git prints an unstaged edit as a blank, M, a blank and the path; the expected text lacks the
    // first blank because the helper's answer is trimmed. A staged edit would have two blanks
    // after the M.
    EXPECT_EQ(git({"status", "--porcelain"}), "M c.txt");
    ASSERT_TRUE(c.error.has_value());
    EXPECT_NE(c.error->find("gone.txt"), std::string::npos) << *c.error;
    // The selection is emptied on failure as well, so trying again means ticking the remaining
    // paths again.
    EXPECT_TRUE(c.selectedPaths.empty());
    EXPECT_TRUE(c.selectionOrder().empty());
    EXPECT_TRUE(port.toasts.empty());

    // One path: the singular sentence, and success empties the selection too.
    c.setPathSelected("c.txt", true);
    test::runTask(c.discardSelection());
    EXPECT_EQ(port.asked[1], "Discard selected files: This discards changes in 1 file. It cannot be undone.");
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    EXPECT_TRUE(c.selectedPaths.empty());
    EXPECT_EQ(port.toasts.back(), "Changes discarded");
}

// A plain git commit takes the whole index, which here would commit b.txt and leave the unstaged
// a.txt out. Committing a selection has to do the reverse: take a.txt from the work tree and keep
// b.txt in the index.
TEST_F(GitChangeListTest, CommittingASelectionLeavesOtherStagedWorkStaged) {
    write("a.txt", "two\n");
    write("b.txt", "staged\n");
    git({"add", "b.txt"});
    GitPanelController& c = panel();
    c.setPathSelected("a.txt", true);
    c.setMessage("only a");
    test::runTask(c.commit(false));
    EXPECT_EQ(git({"show", "--name-only", "--format=", "HEAD"}), "a.txt");
    EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "b.txt");

    // The same through commit and push.
    write("c.txt", "pushed\n");
    // The controller's list was read before c.txt was edited. A ticked path that isn't in that
    // list counts as nothing to commit, so the list has to be read again first.
    test::runTask(c.load());
    c.setPathSelected("c.txt", true);
    c.setMessage("only c");
    test::runTask(c.commit(true));
    EXPECT_EQ(test::git(remote.url(), {"show", "--name-only", "--format=", "main"}), "c.txt");
    // The publish flow's pull brings the other work back as a change (staged or not).
    EXPECT_EQ(git({"diff", "HEAD", "--name-only"}), "b.txt");
}

// In a rebase git swaps the sides: "ours" is the branch being rebased onto and "theirs" is the
// user's own commit being replayed. Keeping my version must therefore ask git for ours in a merge
// and for theirs in a rebase.
TEST_F(GitChangeListTest, KeepMyVersionDuringARebaseTakesTheLocalSide) {
    struct Case {
        const char* state;
        bool mine;
        bool ours;
    };
    // The whole truth table: the answer equals mine for a merge and its opposite for a rebase. For
    // example, rebase with mine true gives ours false, so git's "theirs" side is taken.
    for (const Case& k : {Case{"merge", true, true}, Case{"merge", false, false}, Case{"rebase", true, false},
                          Case{"rebase", false, true}})
        EXPECT_EQ(GitPanelController::resolveOurs(std::string(k.state), k.mine), k.ours) << k.state << k.mine;
    // With no operation in progress the sides keep their merge meaning.
    EXPECT_TRUE(GitPanelController::resolveOurs(std::nullopt, true));

    // Both branches rewrite the single line of a.txt from the same starting commit, so replaying
    // main's commit on top of other is bound to conflict.
    git({"checkout", "-q", "-b", "other"});
    write("a.txt", "team\n");
    git({"commit", "-q", "-am", "team"});
    git({"checkout", "-q", "main"});
    write("a.txt", "mine\n");
    git({"commit", "-q", "-am", "mine"});
    ASSERT_NE(changeListGitMayFail(ws.path(), {"rebase", "other"}), 0);
    // The panel is created after the rebase has stopped, so its first read already finds the state
    // and the conflicted file.
    GitPanelController& c = panel();
    ASSERT_EQ(c.repoState, std::optional<std::string>("rebase"));
    ASSERT_EQ(c.conflicts().size(), 1u);
    test::runTask(c.resolve(c.conflicts()[0], true));
    EXPECT_EQ(test::readTextFile(ws.file("a.txt")), "mine\n");
    // The U filter lists unmerged paths. An empty answer shows that the conflict is settled in
    // git's index too, not just in the file's text.
    EXPECT_EQ(git({"diff", "--name-only", "--diff-filter=U"}), "");
    EXPECT_EQ(port.toasts.back(), "Conflict resolved");
    EXPECT_TRUE(c.conflicts().empty());
}

TEST_F(GitChangeListTest, ALateDiffAnswerForAnotherPathIsDropped) {
    write("a.txt", "a changed\n");
    write("b.txt", "b changed\n");
    GitPanelController& c = panel();
    // The diff request is started but not awaited. The tab exists at once, while its text arrives
    // later through the event loop, which leaves room for the second selection to overtake it.
    c.selectChange(c.changes[0]);
    auto tab = std::dynamic_pointer_cast<DiffTab>(state.tabsState().activa());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->badge, std::optional<std::string>("main"));
    EXPECT_EQ(tab->arrowTarget, std::optional<std::string>("origin/main"));
    std::vector<std::string> shown;
    // Records each text the tab publishes. Looking at the final text alone would miss an answer
    // for a.txt that showed briefly before b.txt's replaced it.
    QObject::connect(tab.get(), &Observable::changed, tab.get(), [&] {
        if (tab->diffText) shown.push_back(*tab->diffText);
    });
    c.selectChange(c.changes[1]);  // the same reused tab, now for b.txt
    EXPECT_EQ(state.tabsState().activa(), tab);
    EXPECT_EQ(tab->path, "b.txt");
    // The wait ends at the first text that appears, so an accepted answer for a.txt would end it
    // early and fail the next check.
    ASSERT_TRUE(test::waitUntil([&] { return tab->diffText.has_value(); }));
    EXPECT_NE(tab->diffText->find("b changed"), std::string::npos);
    // The backend answers one repository's commands in order: a.txt's answer came first.
    for (const std::string& text : shown) EXPECT_EQ(text.find("a changed"), std::string::npos) << text;
    EXPECT_EQ(c.selectedChange->path, "b.txt");
}

TEST_F(GitChangeListTest, FileMenuActionsStashOrDiscardOneFile) {
    write("a.txt", "two\n");
    write("b.txt", "two\n");
    GitPanelController& c = panel();
    port.promptAnswer = QStringLiteral("   ");  // an emptied description: the default message
    test::runTask(c.shelveOne(c.changes[0]));
    EXPECT_EQ(port.initials.back(), "a.txt");
    EXPECT_EQ(git({"stash", "list"}).empty(), false);
    // Only the chosen file went into the stash; stashing the whole work tree would have taken
    // b.txt along.
    EXPECT_EQ(git({"status", "--porcelain"}), "M b.txt");
    EXPECT_EQ(port.toasts.back(), "File saved to stash");

    ASSERT_EQ(c.changes.size(), 1u);
    // One scripted refusal. The second discard below finds no answer left and still goes through,
    // so the port agrees when its script is used up.
    port.answers = {false};
    test::runTask(c.discardOne(c.changes[0]));
    EXPECT_EQ(port.asked.back(), "Discard changes: Discard changes to \"b.txt\"? This can't be undone.");
    EXPECT_EQ(git({"status", "--porcelain"}), "M b.txt");
    test::runTask(c.discardOne(c.changes[0]));
    EXPECT_EQ(git({"status", "--porcelain"}), "");
    EXPECT_EQ(port.toasts.back(), "Changes discarded");
}

TEST_F(GitChangeListTest, LabelsTooltipsAndCodeColours) {
    GitPanelController& c = panel();
    struct Case {
        GitChange change;
        const char* label;
        QColor code;
    };
    QWidget probe;
    // The two characters are git's status codes, index first and work tree second. An untracked
    // file and a staged addition are both "New", and UU is a conflict although neither code is an
    // edit.
    const std::vector<Case> cases = {
        {GitChange{"x", std::nullopt, ' ', 'D'}, "Deleted", QColor::fromRgba(kFixedRed)},
        {GitChange{"x", std::nullopt, '?', '?'}, "New", QColor::fromRgba(kFixedGreen)},
        {GitChange{"x", std::nullopt, 'A', ' '}, "New", QColor::fromRgba(kFixedGreen)},
        {GitChange{"x", std::nullopt, 'M', 'M'}, "Modified", QColor::fromRgba(kFixedAmber)},
        {GitChange{"x", std::nullopt, 'U', 'U'}, "Conflict", QColor::fromRgba(kFixedRed)},
        {GitChange{"x", std::string("w"), 'R', ' '}, "Renamed", onSurfaceVariantOf(&probe)},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c.changeLabel(k.change), k.label) << k.change.x << k.change.y;
        EXPECT_EQ(gitCodeColor(k.change, &probe), k.code) << k.change.x << k.change.y;
    }
    EXPECT_EQ(c.changeTooltip(GitChange{"a/b.txt", std::nullopt, 'M', ' '}), "Modified · a/b.txt");
    // The second field of a change is the old path and the first the current one, so the tooltip
    // reverses them to read from old to new.
    EXPECT_EQ(c.changeTooltip(GitChange{"d.txt", std::string("b.txt"), 'R', ' '}), "Renamed: b.txt → d.txt");
}

TEST_F(GitChangeListTest, RowsShowTheirBoxOnHoverUntilSomethingIsSelectedAndConflictsOnlyResolve) {
    git({"checkout", "-q", "-b", "other"});
    write("a.txt", "theirs\n");
    git({"commit", "-q", "-am", "theirs"});
    git({"checkout", "-q", "main"});
    write("a.txt", "ours\n");
    git({"commit", "-q", "-am", "ours"});
    ASSERT_NE(changeListGitMayFail(ws.path(), {"merge", "other"}), 0);
    write("b.txt", "two\n");
    test::runTask(state.refreshGitStatus());

    GitPanel gitPanel(state);
    gitPanel.setParent(&window);
    gitPanel.resize(360, 600);
    gitPanel.show();
    GitPanelController& c = gitPanel.controller();
    // Both conditions are needed: loading may be false before the first read has started, and the
    // row count shows that the views have caught up with the controller.
    ASSERT_TRUE(test::waitUntil([&] { return !c.loading && changeListRows(gitPanel).size() == 2; }));

    // The banner of a merge: the sentence with the count, Abort but never Continue.
    EXPECT_TRUE(gitPanel.conflictBanner()->isVisible());
    auto* text = gitPanel.conflictBanner()->findChild<QLabel*>(QStringLiteral("gitConflictText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "There's a merge in progress with 1 conflicting file(s). Resolve the conflicts and "
                            "continue, or abort to go back to the previous state.");
    EXPECT_EQ(gitPanel.conflictBanner()->findChild<DsButton*>(QStringLiteral("gitConflictContinue")), nullptr);
    EXPECT_NE(gitPanel.conflictBanner()->findChild<DsButton*>(QStringLiteral("gitConflictAbort")), nullptr);

    QWidget* conflict = nullptr;
    QWidget* plain = nullptr;
    // The conditional yields one of the two pointer variables itself, and the row is assigned to
    // it. The tooltip's first word decides which.
    for (QWidget* row : changeListRows(gitPanel)) (row->toolTip().startsWith("Conflict") ? conflict : plain) = row;
    ASSERT_TRUE(conflict && plain);
    EXPECT_EQ(plain->toolTip(), "Modified · b.txt");
    EXPECT_NE(conflict->findChild<QWidget*>(QStringLiteral("gitResolveButton")), nullptr);
    EXPECT_EQ(conflict->findChild<QWidget*>(QStringLiteral("gitFileMenuButton")), nullptr);
    // isVisibleTo asks whether the control would show if its row did, so hidden ancestors don't
    // matter. The lookups aren't checked for null: menu must not be called on the conflict row,
    // which has no menu button.
    auto box = [](QWidget* row) { return row->findChild<DsCheckbox*>(QStringLiteral("gitChangeBox"))->isVisibleTo(row); };
    auto menu = [](QWidget* row) { return row->findChild<QWidget*>(QStringLiteral("gitFileMenuButton"))->isVisibleTo(row); };
    EXPECT_FALSE(box(plain));
    EXPECT_FALSE(menu(plain));
    // There is no real mouse here, so the hover is simulated. sendEvent delivers the event before
    // it returns, so the controls can be checked right away.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(plain, &enter);
    EXPECT_TRUE(box(plain));
    EXPECT_TRUE(menu(plain));
    EXPECT_FALSE(box(conflict));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(plain, &leave);
    EXPECT_FALSE(box(plain));

    // Once a path is ticked every row shows its box.
    c.setPathSelected("b.txt", true);
    // Removes widgets still waiting on deleteLater, so that the search below doesn't also find
    // rows that have already been replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* row : changeListRows(gitPanel)) EXPECT_TRUE(box(row));
}
