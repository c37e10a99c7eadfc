// The workspace and collection flows over real folders and the real git program: starting a
// local repository (with and without the question), opening folders, new collections, imports
// by file and backup, deleting and renaming workspaces; every failure ends in a toast.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/json.h"
#include "core/paths.h"
#include "services/storage/storage.h"
#include "support/app_state_access.h"
#include "support/flow_fixture.h"
#include "support/git_fixture.h"
#include "support/postman_files.h"
#include "ui/dialogs/workspace_flows.h"

using namespace tolvex;
using test::choose;
using test::exportedCollection;
using test::exportedEnvironment;
using test::writeTextFile;

namespace {

// True for a file as well as for a folder.
bool exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// Adds clean settings, a git identity and a folder for input files to the base fixture. The
// dialogs are scripted: a test queues the replies in files, answers, prompts or confirmations
// before it runs a flow, then reads back what the flow asked.
class WorkspaceFlows : public test::FlowFixture {
protected:
    // Settings outlive a single test, for example the git path that one test below points at a
    // missing program. The identity is needed because git refuses to commit without a name and an
    // email.
    void SetUp() override {
        AppConfig::resetForTests();
        test::setGitIdentity();
    }
    // Waits for git work that state still reports as running, so that later checks see the
    // finished repository. A failed ASSERT leaves this helper only, and the calling test goes on.
    void settleGit() {
        ASSERT_TRUE(test::waitUntil([&] { return !state.gitBusy(); }));
    }
    // Writes an input file and returns its full path. The name may contain subfolders, as in
    // backup/collections/a.json.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = joinPath(outside.path().toStdString(), name);
        writeTextFile(path, text);
        return path;
    }

    // Kept apart from the workspace folders, so that input files don't count as workspace
    // contents. It is removed together with the fixture.
    QTemporaryDir outside;
};

}  // namespace

TEST_F(WorkspaceFlows, StartLocalOnAnEmptyPickedFolderMakesTheFirstCommitAndOpensIt) {
    test::TempWorkspace folder;
    dialogs.files.push_back(folder.path());
    EXPECT_TRUE(run(empezarLocalFlow(&root)));
    settleGit();
    // An empty folder has nothing that could be versioned by surprise, so the flow goes ahead
    // without asking.
    EXPECT_TRUE(dialogs.questions.empty());
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_EQ(dialogs.fileCalls[0].first, NativeDialogs::Kind::pickFolder);
    EXPECT_EQ(test::git(folder.path(), {"log", "-1", "--format=%s"}), "Workspace start");
    EXPECT_EQ(state.rootPath(), folder.path());
    EXPECT_TRUE(state.workspaceState().workspace());
    EXPECT_EQ(toastText(), QStringLiteral("Git repo initialized: your workspace now has history"));

    // With a root, the root is used: no dialog and no question; it already is a repository.
    EXPECT_TRUE(run(empezarLocalFlow(&root)));
    EXPECT_EQ(dialogs.fileCalls.size(), 1u);
    // One commit in the history shows that the second run added none.
    EXPECT_EQ(std::stoi(test::git(folder.path(), {"rev-list", "--count", "HEAD"})), 1);
    EXPECT_EQ(toastText(), QStringLiteral("This folder is already a git repository: nothing to initialize"));
}

TEST_F(WorkspaceFlows, StartLocalNamesEveryEntryOutsideARepository) {
    struct Case {
        std::vector<std::string> files;
        bool gitFolder;
        const char* message;  // nullptr: no question
    };
    // Entries are counted at the top level and listed in name order, not in the order written
    // here. In the second case notes/c.txt counts once, as notes/, which gives 4 items: a.txt and
    // notes/ go in, .x and id_rsa stay out. When nothing is left out the text says ALL and lists
    // the names without headings. In the last case the existing .git folder is enough to skip the
    // question, although there are three files.
    const std::vector<Case> cases = {
        {{".hidden", ".env"}, false,
         "The folder already has 2 item(s): 0 will be versioned in the repo and 2 hidden or secret one(s) stay out "
         "of it (.gitignore). Continue?\n\nLeft out: .env, .hidden"},
        {{"a.txt", "notes/c.txt", ".x", "id_rsa"}, false,
         "The folder already has 4 item(s): 2 will be versioned in the repo and 2 hidden or secret one(s) stay out "
         "of it (.gitignore). Continue?\n\nVersioned: a.txt, notes/\nLeft out: .x, id_rsa"},
        {{"b.txt", "A.txt", "c.txt"}, false,
         "The folder already has 3 item(s): ALL of them will be versioned in the repo. Continue?\n\nA.txt, b.txt, "
         "c.txt"},
        {{"a.txt", "b.txt", "c.txt"}, true, nullptr},
    };
    for (const Case& c : cases) {
        test::TempWorkspace folder;
        for (const std::string& f : c.files) {
            // Creates the parent first, for names such as notes/c.txt.
            QDir().mkpath(QFileInfo(QString::fromStdString(folder.file(f))).path());
            writeTextFile(folder.file(f), "x");
        }
        if (c.gitFolder) QDir().mkpath(QString::fromStdString(folder.file(".git")));
        // A root that is already set would be used directly, without the folder dialog, so it is
        // cleared for every case.
        test::AppStateAccess::rootPath(state).reset();
        dialogs.files.push_back(folder.path());
        // Queued only where a question is expected, otherwise the unused answer would be taken by
        // a later question.
        if (c.message) dialogs.answers.push_back(choose("close"));
        // Questions pile up over the cases, and the size check below expects just the one from
        // this run.
        dialogs.questions.clear();
        const bool ok = run(empezarLocalFlow(&root));
        if (c.message) {
            ASSERT_EQ(dialogs.questions.size(), 1u);
            EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Start local"));
            EXPECT_EQ(dialogs.questions[0].width, 440);
            EXPECT_TRUE(dialogs.questions[0].scrollable);
            EXPECT_EQ(dialogs.questions[0].message.toStdString(), c.message);
            // "Close" leaves the folder as it was.
            EXPECT_FALSE(ok);
            // Looks for HEAD because git init writes it, so its absence shows that no repository
            // was started.
            EXPECT_FALSE(exists(folder.file(".git/HEAD")));
        } else {
            EXPECT_TRUE(dialogs.questions.empty());
        }
        // The temporary folder goes away at the end of this pass, so git has to be done with it
        // first.
        settleGit();
    }
}

TEST_F(WorkspaceFlows, StartLocalOnAFolderWithSecretsAsksAndCommitsNoneOfThem) {
    test::TempWorkspace folder;
    // Four top-level entries, of which only notes.txt may be versioned. The secrets lie both
    // directly in the folder and inside hidden subfolders.
    for (const char* f : {".env", ".ssh/id_ed25519", ".config/x", "notes.txt"}) {
        QDir().mkpath(QFileInfo(QString::fromStdString(folder.file(f))).path());
        writeTextFile(folder.file(f), "API_KEY=s3cret");
    }
    dialogs.files.push_back(folder.path());
    dialogs.answers.push_back(choose("start"));
    EXPECT_TRUE(run(empezarLocalFlow(&root)));
    settleGit();
    ASSERT_EQ(dialogs.questions.size(), 1u);
    const QString asked = dialogs.questions[0].message;
    EXPECT_TRUE(asked.startsWith(QStringLiteral("The folder already has 4 item(s): 1 will be versioned")))
        << asked.toStdString();
    // The question names the entries on both sides, so the user can see what stays out before
    // agreeing. A folder is shown with a slash at its end.
    for (const char* name : {".env", ".ssh/", ".config/", "notes.txt"})
        EXPECT_TRUE(asked.contains(QString::fromLatin1(name))) << name;

    EXPECT_EQ(test::git(folder.path(), {"log", "--format=%s"}), "Workspace start");
    // The flow adds .gitignore, README.md and workspace.json to the user's notes.txt. The order is
    // git's own, by byte value, which puts the capital R before the lower-case n.
    EXPECT_EQ(test::git(folder.path(), {"ls-files"}), ".gitignore\nREADME.md\nnotes.txt\nworkspace.json");
    // Porcelain status also lists untracked files, so an empty result means that .gitignore covers
    // the left-out entries. Had they merely not been added, they would show up here.
    EXPECT_EQ(test::git(folder.path(), {"status", "--porcelain"}), "");
    EXPECT_EQ(toastText(), QStringLiteral("Git repo initialized: your workspace now has history"));
}

TEST_F(WorkspaceFlows, StartLocalQuestionInSpanish) {
    // The language is set in two places, the installed texts and the strings locale, and both
    // before the flow builds its question.
    L10nScope::install(lookupL10n("es"));
    setStringsLocale("es");
    test::TempWorkspace folder;
    for (const char* f : {".env", "notes.txt"}) writeTextFile(folder.file(f), "x");
    dialogs.files.push_back(folder.path());
    dialogs.answers.push_back(choose("close"));
    EXPECT_FALSE(run(empezarLocalFlow(&root)));
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Empezar local"));
    // The two items split into one versioned, notes.txt, and one left out, .env. The comparison is
    // on UTF-8 text because the message has accented letters.
    EXPECT_EQ(dialogs.questions[0].message.toStdString(),
              "La carpeta ya tiene 2 elemento(s): 1 se versionarán en el repo y 1 oculto(s) o secreto(s) quedarán "
              "fuera (.gitignore). ¿Continuar?\n\nVersionados: notes.txt\nFuera del repo: .env");
}

TEST_F(WorkspaceFlows, StartLocalReportsAFolderItCannotReadAndAGitFailure) {
    // A file where a folder was expected cannot be listed.
    const std::string notAFolder = file("plain", "x");
    dialogs.files.push_back(notAFolder);
    EXPECT_FALSE(run(empezarLocalFlow(&root)));
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Couldn't read the folder: "))) << toastText().toStdString();
    // The failure path has to release the busy state too, or git would still count as working
    // after the flow had ended.
    EXPECT_FALSE(state.gitBusy());

    test::TempWorkspace folder;
    // A path with no program behind it makes starting git fail. SetUp resets the setting before
    // the next test of this fixture.
    AppConfig::setGitBinaryPath("/nonexistent/git-binary");
    dialogs.files.push_back(folder.path());
    EXPECT_FALSE(run(empezarLocalFlow(&root)));
    EXPECT_FALSE(state.gitBusy());
    EXPECT_FALSE(toastText().isEmpty());
    // The wording of the failure is left open. What matters is that a toast is shown and that it
    // doesn't announce success.
    EXPECT_NE(toastText(), QStringLiteral("Git repo initialized: your workspace now has history"));
}

TEST_F(WorkspaceFlows, OpenFolderOpensItAndAFolderThatCannotBeOpenedIsReported) {
    test::TempWorkspace folder;
    dialogs.files.push_back(folder.path());
    run(openLocalFolderFlow(&root));
    // The second member of a recorded call is the dialog's title.
    EXPECT_EQ(dialogs.fileCalls.at(0).second, "Choose the workspace folder");
    EXPECT_EQ(state.activeWorkspacePath(), folder.path());

    // A plain file in place of a folder makes opening fail whatever permissions the test runs
    // with.
    dialogs.files.push_back(file("blocker", "x"));
    run(openLocalFolderFlow(&root));
    // A failed opening must not leave the application marked as busy.
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(toastText().isEmpty());

    // Cancelling the dialog does nothing.
    dialogs.files.push_back(std::nullopt);
    run(openLocalFolderFlow(&root));
    // The third dialog did appear, so the cancelled run ended at the user's choice and not before
    // it.
    EXPECT_EQ(dialogs.fileCalls.size(), 3u);
}

TEST_F(WorkspaceFlows, NewCollectionTakesTheTrimmedNameAndIgnoresABlankOne) {
    test::TempWorkspace folder;
    openFolder(folder.path());
    // One reply for each of the three runs below: a name with spaces around it, a blank one and a
    // cancelled prompt. Only the first gives a collection.
    dialogs.prompts = {QStringLiteral("  Shop  "), QStringLiteral("   "), std::nullopt};
    for (int i = 0; i < 3; ++i) run(newCollectionFlow(&root));
    EXPECT_EQ(dialogs.promptCalls.at(0).title, QStringLiteral("New collection"));
    EXPECT_EQ(dialogs.promptCalls.at(0).hint, QStringLiteral("Name"));
    ASSERT_EQ(state.collections().size(), 1u);
    EXPECT_EQ(state.collections()[0].name, "Shop");
    // Drops what storage remembers, so that load() has to read the collection back from disk.
    Storage::resetDiskCache();
    EXPECT_EQ(Storage::load(folder.path()).collections.size(), 1u);

    // A collection that cannot be written is not added, and the flow says why.
    const QString collections = QString::fromStdString(Storage::collectionsDir(folder.path()));
    // A plain file then takes the folder's path, so nothing can be created beneath it. Unlike
    // removed write permission, this also stops a user with full rights.
    ASSERT_TRUE(QDir(collections).removeRecursively());
    writeTextFile(collections.toStdString(), "x");
    dialogs.prompts = {QStringLiteral("Blocked")};
    run(newCollectionFlow(&root));
    // Still 1: Shop stays in memory although its folder is gone, and Blocked was not added.
    EXPECT_EQ(state.collections().size(), 1u);
    EXPECT_FALSE(toastText().isEmpty());
}

TEST_F(WorkspaceFlows, ImportingAFileSaysWhatItWas) {
    dialogs.files.clear();
    run(importCollectionFlow(&root));
    // The missing workspace is reported before a file is asked for, as the empty list of dialog
    // calls confirms.
    EXPECT_EQ(toastText(), QStringLiteral("First open or connect a workspace"));
    EXPECT_TRUE(dialogs.fileCalls.empty());

    test::TempWorkspace folder;
    openFolder(folder.path());
    struct Case {
        std::string path;
        const char* toast;
    };
    // Imported twice below. The first import adds it, and the second is refused because the id e-1
    // is already there.
    const std::string env = file("e.json", exportedEnvironment("e-1", "dev"));
    const std::string huge = file("huge.json", "");
    // Extends the empty file to 1024 x 1024 x 1024 bytes, which the toast shows as 1024.0 MB, far
    // above the 16.0 MB limit.
    ASSERT_EQ(::truncate(huge.c_str(), 1024ll * 1024 * 1024), 0);  // sparse: nothing on disk
    // The order matters: the refusal for a repeated id depends on the environment import just
    // before it.
    const std::vector<Case> cases = {
        {file("c.json", exportedCollection("c-1", "Shop")), "Collection imported"},
        {env, "Environment imported"},
        {env, "That environment is already in the workspace (same id): nothing imported"},
        {file("x.json", R"({"hello":1})"), "File not recognized (Postman collection/environment or OpenAPI/Swagger in "
                                           "JSON or YAML)"},
        {huge, "Couldn't import: The file is 1024.0 MB; an import reads files of at most 16.0 MB"},
    };
    for (const Case& c : cases) {
        dialogs.files.push_back(c.path);
        run(importCollectionFlow(&root));
        EXPECT_EQ(toastText(), QString::fromUtf8(c.toast)) << c.path;
    }
    // Five runs leave one collection and one environment, so the repeated, unrecognized and
    // oversized files changed nothing.
    EXPECT_EQ(state.collections().size(), 1u);
    EXPECT_EQ(state.environments().size(), 1u);
}

TEST_F(WorkspaceFlows, ABackupWithNoWorkspaceGoesIntoTheDefaultLocalWorkspace) {
    file("backup/collections/a.json", exportedCollection("a", "A"));
    file("backup/environments/e.json", exportedEnvironment("e", "E"));
    dialogs.files.push_back(joinPath(outside.path().toStdString(), "backup"));
    run(importBackupFlow(&root));
    // With no workspace open, the import uses the folder "workspace" inside the application's data
    // folder and leaves it open as the root.
    const std::string local = joinPath(appDataDir(), "workspace");
    EXPECT_EQ(state.rootPath(), local);
    // One collection and one environment make the 2 items.
    EXPECT_EQ(toastText(), QStringLiteral("Imported 2 item(s)"));
    EXPECT_EQ(state.collections().size(), 1u);
    EXPECT_TRUE(Storage::isWorkspaceFolder(local));

    // The same backup again brings nothing new.
    dialogs.files.push_back(joinPath(outside.path().toStdString(), "backup"));
    run(importBackupFlow(&root));
    // Both ids are now in the workspace, so the count of new items is zero and the toast says so.
    EXPECT_EQ(toastText(), QStringLiteral("Nothing found to import"));
    EXPECT_EQ(dialogs.fileCalls[0].second, "Choose the backup folder (postman-backup-...)");
}

// Files a backup leaves out are named with the reason, whether or not something else came in.
TEST_F(WorkspaceFlows, ABackupSaysWhichFilesItLeftOutAndWhy) {
    file("backup/collections/big.json", "");
    ASSERT_EQ(::truncate(joinPath(outside.path().toStdString(), "backup/collections/big.json").c_str(),
                         1024ll * 1024 * 1024), 0);  // sparse: nothing on disk
    // Cut off after the key, so it fails as JSON and not for its size.
    file("backup/collections/broken.json", "{\"info\": ");
    const std::string backup = joinPath(outside.path().toStdString(), "backup");
    dialogs.files.push_back(backup);
    run(importBackupFlow(&root));
    const QString text = toastText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Nothing imported: "))) << text.toStdString();
    // The toast names one left-out file and counts the others, so either of the two may come
    // first, and the test accepts both. Two files less the one named give "(and 1 more)".
    EXPECT_TRUE(text.contains(QStringLiteral("big.json: The file is 1024.0 MB; an import reads files of at most 16.0 MB")) ||
                text.contains(QStringLiteral("broken.json: not valid JSON")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(" (and 1 more)"))) << text.toStdString();

    file("backup/collections/a.json", exportedCollection("a", "A"));
    // With the broken file gone, big.json is the only one left out, and the toast ends without a
    // count of further files.
    std::filesystem::remove(joinPath(backup, "collections/broken.json"));
    dialogs.files.push_back(backup);
    run(importBackupFlow(&root));
    EXPECT_EQ(toastText(), QStringLiteral("Imported 1 item(s) · left out: big.json: The file is 1024.0 MB; an import "
                                          "reads files of at most 16.0 MB"));
    EXPECT_EQ(state.collections().size(), 1u);
}

TEST_F(WorkspaceFlows, TheRootIsNeverDeletedAndASubWorkspaceIsDeletedOnlyWhenConfirmed) {
    test::TempWorkspace rootFolder;
    // The folders team and other become workspaces below the root. They are written before the
    // root is opened, so that opening finds them.
    writeTextFile(rootFolder.file("team/collections/Shop/collection.json"),
                  prettyJson(Json{{"info", {{"_postman_id", "c-1"}, {"name", "Shop"}}}, {"layout", 2}}));
    writeTextFile(rootFolder.file("team/environments/dev.json"), prettyJson(Json{{"id", "e-1"}, {"name", "dev"}}));
    writeTextFile(rootFolder.file("other/environments/x.json"), prettyJson(Json{{"id", "e-2"}, {"name", "x"}}));
    openFolder(rootFolder.path());
    const std::string team = rootFolder.path() + "/team";
    test::runTask(state.switchWorkspace(team));
    ASSERT_EQ(state.activeWorkspacePath(), team);

    // Stands for the user declining: the dialog is shown and recorded, but the folder has to
    // survive.
    dialogs.confirmations.push_back(false);
    run(deleteWorkspaceFlow(&root));
    ASSERT_EQ(dialogs.destructiveCalls.size(), 1u);
    // Refers to an element of destructiveCalls, and the second deletion below adds another entry,
    // so the reference is read only before that.
    const test::DestructiveCall& call = dialogs.destructiveCalls[0];
    EXPECT_EQ(call.title, QStringLiteral("Delete workspace"));
    EXPECT_EQ(call.options.confirmLabel, QStringLiteral("Delete workspace"));
    // The user has to type the workspace's name and hold the button for 3 seconds before the
    // deletion is accepted.
    EXPECT_EQ(call.options.confirmPhrase, QStringLiteral("team"));
    EXPECT_EQ(call.options.holdSeconds, 3);
    // The counts cover team alone. The environment under other is not included, otherwise the text
    // would speak of 2.
    EXPECT_EQ(call.message, QStringLiteral("You are about to delete \"team\" with 1 collection(s) and 1 environment(s). "
                                           "This action can't be undone (the team will see it after pushing changes)."));
    EXPECT_TRUE(exists(team));

    dialogs.confirmations.push_back(true);
    run(deleteWorkspaceFlow(&root));
    EXPECT_FALSE(exists(team));
    EXPECT_EQ(toastText(), QStringLiteral("Workspace \"team\" deleted"));

    // The move away from the deleted workspace may finish after the flow returns, so it is awaited
    // before switching to the root.
    ASSERT_TRUE(test::waitUntil([&] { return state.activeWorkspacePath() != team; }));
    test::runTask(state.switchWorkspace(rootFolder.path()));
    ASSERT_EQ(state.activeWorkspacePath(), rootFolder.path());
    run(deleteWorkspaceFlow(&root));
    EXPECT_EQ(toastText(), QStringLiteral("The main workspace can't be deleted (it's the repo root)"));
    // Still 2, so the root is refused before any confirmation is asked for.
    EXPECT_EQ(dialogs.destructiveCalls.size(), 2u);
}

TEST_F(WorkspaceFlows, RenamingTheRootStartsEmptyAndATakenNameShowsTheError) {
    run(renameWorkspaceFlow(&root));
    EXPECT_EQ(toastText(), QStringLiteral("No workspace open"));

    test::TempWorkspace rootFolder;
    // Two sibling workspaces: a is the one to rename, and b holds the name that will be taken.
    writeTextFile(rootFolder.file("a/environments/x.json"), prettyJson(Json{{"id", "e-1"}, {"name", "x"}}));
    writeTextFile(rootFolder.file("b/environments/y.json"), prettyJson(Json{{"id", "e-2"}, {"name", "y"}}));
    openFolder(rootFolder.path());
    test::runTask(state.switchWorkspace(rootFolder.path()));
    dialogs.prompts.push_back(QStringLiteral(" Main "));
    run(renameWorkspaceFlow(&root));
    // The root has no name of its own yet, so the field starts empty and the hint says what is
    // being named.
    EXPECT_EQ(dialogs.promptCalls.at(0).initial, QString());
    EXPECT_EQ(dialogs.promptCalls.at(0).hint, QStringLiteral("Name for the main workspace"));
    // The spaces around " Main " are trimmed before the name is stored.
    EXPECT_EQ(state.workspaceName(rootFolder.path()), "Main");
    EXPECT_EQ(toastText(), QStringLiteral("Workspace renamed · remember to push the change to the team (⬆️)"));

    test::runTask(state.switchWorkspace(rootFolder.path() + "/a"));
    dialogs.prompts.push_back(QStringLiteral("b"));
    run(renameWorkspaceFlow(&root));
    // A workspace below the root starts with its current name in the field and needs no hint.
    EXPECT_EQ(dialogs.promptCalls.at(1).initial, QStringLiteral("a"));
    EXPECT_TRUE(dialogs.promptCalls.at(1).hint.isEmpty());
    // The name b belongs to the sibling folder, so the rename is refused and the toast repeats the
    // name that was typed.
    EXPECT_EQ(toastText(), QStringLiteral("A workspace named \"b\" already exists"));
}
