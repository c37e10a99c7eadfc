// The host-git backend's reads against real repositories built with the git CLI.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>

#include "l10n/strings.h"
#include "services/git/git_service.h"
#include "services/storage/app_config.h"
#include "support/git_fixture.h"
#include "support/git_repo_fixture.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Adds raw byte writing to the shared repository fixture, whose folder, api, write and commitAll
// the tests use. They set up state with the git CLI or plain file writes, then read it back
// through api, with test::runTask waiting for the result. Expectations therefore compare the
// service with what git itself recorded, not with something the service wrote earlier.
class GitReadTest : public test::GitRepoTest {
protected:
    // The file is closed when f leaves scope, so the bytes are on disk before a following read.
    // QFile creates no missing folders, so the parent must exist. A failed ASSERT here ends only
    // this helper; the calling test carries on.
    void writeBytes(const std::string& relative, const QByteArray& bytes) {
        QFile f(QString::fromStdString(folder.file(relative)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

GitChange gitReadUntracked(const std::string& path) { return GitChange{path, std::nullopt, '?', '?'}; }

}  // namespace

TEST_F(GitReadTest, StagedRenameAndUntrackedFilesOneByOne) {
    // The later "git mv" leaves this content untouched, so git can pair the removed and the added
    // name as one rename.
    write("a.json", "{\n  \"name\": \"one\"\n}\n");
    commitAll("first");
    test::git(repo(), {"mv", "a.json", "b.json"});
    write("new/deep/x.json", "{}\n");
    write("new/y.json", "{}\n");
    // A folder that is a repository of its own stays one entry.
    QDir().mkpath(QString::fromStdString(folder.file("inner")));
    test::git(folder.file("inner"), {"init", "-q"});
    write("inner/z.json", "{}\n");

    const auto changes = test::runTask(api.changes());
    std::vector<std::string> paths;
    for (const auto& c : changes) paths.push_back(c.path);
    // The order counts as well: the staged rename comes first, under its new name, then the
    // untracked paths. The checks after this one rely on it by taking index 0 for the rename and
    // index 1 for "inner/", whose trailing slash marks it as a folder.
    EXPECT_EQ(paths, (std::vector<std::string>{"b.json", "inner/", "new/deep/x.json", "new/y.json"}));
    // A failed EXPECT above doesn't stop the test, so this keeps changes[0] from being read out of
    // an empty list.
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes[0].x, 'R');
    EXPECT_EQ(changes[0].from, "a.json");

    const std::string renameDiff = test::runTask(api.diffChange(changes[0]));
    EXPECT_NE(renameDiff.find("rename from a.json"), std::string::npos) << renameDiff;
    EXPECT_NE(renameDiff.find("rename to b.json"), std::string::npos) << renameDiff;

    // Every file under it is listed, its own git folder included.
    const std::string inner = test::runTask(api.diffChange(changes[1]));
    // rfind with position 0 can match only at the start, which makes it a "starts with" test. The
    // file count is left open because what "git init" puts into .git depends on the installed git.
    EXPECT_EQ(inner.rfind("(new folder with ", 0), 0u) << inner;
    EXPECT_NE(inner.find("\n+ inner/.git/HEAD\n"), std::string::npos) << inner;
    // The tail is 15 characters: a newline, "+ " and the 12 of "inner/z.json". So z.json is the
    // last entry, and no newline follows it.
    EXPECT_EQ(inner.substr(inner.size() - 15), "\n+ inner/z.json") << inner;
}

TEST_F(GitReadTest, NoUpstreamAndTheBranchesOfAClone) {
    write("a.json", "{}\n");
    commitAll("root");
    // Without an upstream there is nothing to compare with, and the answer is a plain 0/0 rather
    // than an error. The missing upstream shows as an empty optional from upstream(), but as an
    // empty string in the branch record below.
    EXPECT_EQ(test::runTask(api.aheadBehind()), std::make_pair(0, 0));
    EXPECT_FALSE(test::runTask(api.upstream()));
    auto local = test::runTask(api.branchesDetailed());
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].name, "main");
    EXPECT_TRUE(local[0].isHead);
    EXPECT_EQ(local[0].upstream, "");
    EXPECT_EQ(local[0].ahead, 0);

    // A clone: origin/HEAD is never listed; the local branch tracks origin/main and is ahead.
    test::TempWorkspace cloned;
    // Cloning into "." fills the existing temporary folder, which git accepts only while it is
    // empty. The new files must therefore come after this step.
    test::git(cloned.path(), {"clone", "-q", repo(), "."});
    test::writeTextFile(cloned.file("b.json"), "{}\n");
    test::git(cloned.path(), {"add", "-A"});
    test::git(cloned.path(), {"commit", "-q", "-m", "second"});
    // Branching from the local main sets no upstream by default, so feature/x appears as a plain
    // local branch holding the second commit.
    test::git(cloned.path(), {"branch", "feature/x"});
    GitService clone(cloned.path(), {});
    EXPECT_EQ(test::runTask(clone.upstream()), "origin/main");
    EXPECT_EQ(test::runTask(clone.aheadBehind()), std::make_pair(1, 0));
    const auto branches = test::runTask(clone.branchesDetailed());
    std::vector<std::string> names;
    // The checks inside the loop run only for names that turn up; a missing branch would pass
    // unnoticed here and is caught by the comparison of the sorted names.
    for (const auto& b : branches) {
        names.push_back(b.name);
        if (b.name == "main") {
            EXPECT_EQ(b.upstream, "origin/main");
            EXPECT_EQ(b.ahead, 1);
            EXPECT_EQ(b.behind, 0);
        }
        if (b.name == "origin/main") EXPECT_TRUE(b.isRemote);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"feature/x", "main", "origin/main"}));
    // Unlike the detailed list, branches() leaves out origin/main. Its result is compared
    // unsorted, so its order is checked too.
    EXPECT_EQ(test::runTask(clone.branches()), (std::vector<std::string>{"feature/x", "main"}));
}

TEST_F(GitReadTest, HistoryStashesAndCommitDetail) {
    write("a.json", "{}\n");
    commitAll("root");
    test::git(repo(), {"tag", "v1"});
    write("a.json", "{\"x\": 1}\n");
    commitAll("change a");
    // Three commits now exist: root (tagged v1), "change a" and this rename. The log runs newest
    // first, so they are log[2], log[1] and log[0].
    test::git(repo(), {"mv", "a.json", "c.json"});
    commitAll("rename\n\nBody line.");

    auto log = test::runTask(api.log());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].subject, "rename");
    EXPECT_NE(log[0].refs.find("HEAD -> main"), std::string::npos);
    EXPECT_EQ(log[1].refs, "");  // no decoration
    // Parents hold the same full hash that the parent's own entry carries, so the two can be
    // matched as plain strings.
    EXPECT_EQ(log[1].parents, (std::vector<std::string>{log[2].hash}));
    EXPECT_EQ(log[2].refs, "tag: v1");
    EXPECT_TRUE(log[2].parents.empty());  // the root commit
    EXPECT_EQ(log[2].author, "Tolvex Test");

    const auto detail = test::runTask(api.commitDetail("HEAD"));
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->hash.size(), 40u);
    EXPECT_EQ(detail->email, "test@tolvex.invalid");
    // The subject, the blank line and the body come back as one text, without the newline git
    // stores at the end of a message.
    EXPECT_EQ(detail->message, "rename\n\nBody line.");
    EXPECT_EQ(detail->date.size(), 16u) << detail->date;  // 2024-05-01 13:07
    // A rename is listed once, under its new path, with the bare letter R; the similarity score
    // git prints after it (R100) is dropped.
    EXPECT_EQ(detail->files, (std::vector<std::pair<std::string, std::string>>{{"R", "c.json"}}));
    EXPECT_FALSE(test::runTask(api.commitDetail("no-such-commit")));

    // A path the commit did not touch; the patch of one path.
    EXPECT_EQ(test::runTask(api.commitDiff(log[1].hash, std::string("other.json"))), "(no differences)");
    EXPECT_NE(test::runTask(api.commitDiff(log[1].hash, std::string("a.json"))).find("+{\"x\": 1}"), std::string::npos);

    write("c.json", "{\"x\": 2}\n");
    // c.json is already tracked, so an ordinary stash picks up the edit. The empty message is
    // replaced by a default: git writes "On main: " only in front of a message it was given, and
    // would otherwise record "WIP on main".
    ASSERT_TRUE(test::runTask(api.stashPush("")).ok);
    const auto stashes = test::runTask(api.stashList());
    ASSERT_EQ(stashes.size(), 1u);
    EXPECT_EQ(stashes[0].id, "stash@{0}");
    EXPECT_EQ(stashes[0].message, "On main: velmora");

    // The branch diff: what the other branch did since it forked.
    test::git(repo(), {"checkout", "-q", "-b", "side"});
    // The stash has put the work tree back to the last commit, so the commit on "side" contains
    // nothing but this file.
    write("side.json", "{}\n");
    commitAll("side");
    test::git(repo(), {"checkout", "-q", "main"});
    // main is checked out again and has no side.json, so the file can only come from the other
    // branch's commits. An unknown branch gives an empty string, not git's error text.
    EXPECT_NE(test::runTask(api.branchDiff("side")).find("b/side.json"), std::string::npos);
    EXPECT_EQ(test::runTask(api.branchDiff("no-such-branch")), "");

    const GitSnapshot snap = test::runTask(api.snapshot());
    EXPECT_EQ(snap.branch, "main");
    // The stash's own commits are reachable from a reference too.
    EXPECT_GT(snap.log.size(), 4u);
    // "side" is not reachable from main, so finding it shows that the snapshot's log covers other
    // references than HEAD. The four ordinary commits are root, "change a", "rename" and "side";
    // the stash's commits push the count above that.
    EXPECT_TRUE(std::any_of(snap.log.begin(), snap.log.end(), [](const GitCommit& c) { return c.subject == "side"; }));
    EXPECT_EQ(snap.stashes.size(), 1u);
    EXPECT_EQ(snap.branches.size(), 2u);
}

// Non-ASCII file names come back as they are, in lists and in patches.
TEST_F(GitReadTest, NonAsciiPathsAreNotEscaped) {
    write("a.json", "{}\n");
    commitAll("root");
    write("ñandú.json", "{}\n");
    commitAll("add");
    const auto detail = test::runTask(api.commitDetail("HEAD"));
    ASSERT_TRUE(detail);
    // By default git quotes such names byte by byte: ñ is two bytes in UTF-8, so the name would
    // start with \303\261 instead. The three reads here, commit detail, commit patch and work tree
    // diff, must each avoid that.
    EXPECT_EQ(detail->files, (std::vector<std::pair<std::string, std::string>>{{"A", "ñandú.json"}}));
    EXPECT_NE(test::runTask(api.commitDiff("HEAD")).find("diff --git a/ñandú.json b/ñandú.json"), std::string::npos);
    write("ñandú.json", "{\"x\": 1}\n");
    const auto changes = test::runTask(api.changes());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(test::runTask(api.diffChange(changes[0])).find("+++ b/ñandú.json"), std::string::npos);
}

TEST_F(GitReadTest, NewFilePreviews) {
    write("a.json", "{}\n");
    commitAll("root");
    // The limit is inclusive: a file of exactly kPreviewMaxBytes is shown, and one byte more is
    // refused. In the refusal text that extra byte disappears when the size is rounded to one
    // decimal.
    writeBytes("exact.txt", QByteArray(GitService::kPreviewMaxBytes, 'x'));
    writeBytes("over.txt", QByteArray(GitService::kPreviewMaxBytes + 1, 'x'));
    writeBytes("empty.txt", QByteArray());
    writeBytes("nofinal.txt", "one\ntwo");
    // The length is passed because the data contains a zero byte; without it QByteArray would stop
    // after "ab" and the file would no longer be binary.
    writeBytes("bin.dat", QByteArray("ab\0cd", 5));
    write("dir/b/c.json", "{}");
    write("dir/a.json", "{}");
    QDir().mkpath(QString::fromStdString(folder.file("hollow")));

    const std::string exact = test::runTask(api.diffChange(gitReadUntracked("exact.txt")));
    EXPECT_EQ(exact.rfind("diff --git a/exact.txt b/exact.txt\nnew file\n--- /dev/null\n+++ b/exact.txt\n@@ -0,0 +1,1 @@\n+x", 0),
              0u);
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("over.txt"))),
              "(new file, 512.0 KB — too large to preview)");
    // An empty file still gets its header, with a hunk of zero lines and no "+" line after it.
    // Text without a final newline, as in nofinal.txt, counts its last line like the others:
    // "one\ntwo" gives +1,2.
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("empty.txt"))),
              "diff --git a/empty.txt b/empty.txt\nnew file\n--- /dev/null\n+++ b/empty.txt\n@@ -0,0 +1,0 @@");
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("nofinal.txt"))),
              "diff --git a/nofinal.txt b/nofinal.txt\nnew file\n--- /dev/null\n+++ b/nofinal.txt\n@@ -0,0 +1,2 @@\n+one\n+two");
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("bin.dat"))), "(new binary file, 5 B)");
    // Nested files are listed with their path from the repository root, in sorted order:
    // dir/a.json comes first although it was written last. "hollow" is passed without a slash, so
    // a folder is also recognized by what is on disk.
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("dir/"))),
              "(new folder with 2 file(s))\n\n+ dir/a.json\n+ dir/b/c.json");
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("hollow"))), "(empty new folder)");
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("gone.txt"))).rfind("(couldn't read the file: ", 0), 0u);

    // The language is a process-wide setting, so it is switched back right after the check.
    setStringsLocale("es");
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("bin.dat"))), "(archivo nuevo binario, 5 B)");
    setStringsLocale("en");
}

// The preview reads only inside the work tree and never through a symbolic link.
TEST_F(GitReadTest, PreviewStaysInsideTheWorkTree) {
    test::TempWorkspace outside;
    test::writeTextFile(outside.file("secret.txt"), "top secret\n");
    // QFile::link makes its second argument a link that points to the first. Both links sit inside
    // the repository while their targets lie outside it.
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.file("secret.txt")),
                            QString::fromStdString(folder.file("link.txt"))));
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.path()), QString::fromStdString(folder.file("linkdir"))));

    const std::string link = test::runTask(api.diffChange(gitReadUntracked("link.txt")));
    EXPECT_EQ(link.find("top secret"), std::string::npos) << link;
    EXPECT_NE(link.find("+" + outside.file("secret.txt")), std::string::npos) << link;  // the link's own text
    const std::string outsideName = QDir(QString::fromStdString(outside.path())).dirName().toStdString();
    // Three ways out: through a linked folder in the middle of the path, up with "..", and by an
    // absolute path. The last step of the first one is a regular file, so testing just the final
    // name for a link would not stop it.
    const std::vector<std::string> escapes = {"linkdir/secret.txt", "../" + outsideName + "/secret.txt",
                                              outside.file("secret.txt")};
    for (const std::string& path : escapes) {
        const std::string text = test::runTask(api.diffChange(gitReadUntracked(path)));
        EXPECT_EQ(text.find("top secret"), std::string::npos) << path;
        EXPECT_EQ(text.rfind("(couldn't read the file: ", 0), 0u) << path << ": " << text;
    }
    // A folder listing does not descend through a link either.
    QDir().mkpath(QString::fromStdString(folder.file("box")));
    ASSERT_TRUE(QFile::link(QString::fromStdString(outside.path()), QString::fromStdString(folder.file("box/out"))));
    // The linked folder counts as one entry. Had the walk followed it, the list would contain
    // box/out/secret.txt.
    EXPECT_EQ(test::runTask(api.diffChange(gitReadUntracked("box/"))), "(new folder with 1 file(s))\n\n+ box/out");
}

TEST_F(GitReadTest, BranchNameChecks) {
    // Refusals are compared by their start, so a message may go on after it. " Origin " shows that
    // reserved names are matched after trimming and without regard to case, and that the message
    // quotes the trimmed name.
    const struct {
        const char* name;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {"  ", "Enter a name for the branch"},
        {"HEAD", "\"HEAD\" conflicts with internal git names: use another (e.g. feature/HEAD)"},
        {" Origin ", "\"Origin\" conflicts with internal git names: use another (e.g. feature/Origin)"},
        {"feature/x", nullptr},
        {" feature/y ", nullptr},  // checked as trimmed
        {"a..b", "Invalid branch name"},
        {"x.lock", "Invalid branch name"},
        {"--upload-pack=x", "Invalid branch name"},
    };
    for (const auto& c : cases) {
        const auto refusal = test::runTask(api.validateBranchName(c.name));
        if (!c.refusal) {
            EXPECT_FALSE(refusal) << c.name << ": " << refusal.value_or("");
            continue;
        }
        ASSERT_TRUE(refusal) << c.name;
        EXPECT_EQ(refusal->rfind(c.refusal, 0), 0u) << c.name << ": " << *refusal;
    }
}

// Units step at 1024: 1023 stays in bytes, 1536 / 1024 gives 1.5 KB and 3145728 is 3 x 1024 x
// 1024. 524289 is one byte over 512 KB, which one decimal can't show.
TEST(GitServiceSizes, FormattedSizes) {
    const struct {
        long long bytes;
        const char* text;
    } cases[] = {{0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {524289, "512.0 KB"}, {3145728, "3.0 MB"}};
    for (const auto& c : cases) EXPECT_EQ(GitService::fmtSize(c.bytes), c.text) << c.bytes;
}
