// Unified diffs into display rows, and JSON lines into coloured spans.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "services/git/git_diff_parse.h"
#include "support/git_fixture.h"
#include "support/temp_dirs.h"

using namespace tolvex;

namespace {

// Compact form of the rows: kind letter, old and new numbers, text.
std::vector<std::string> diffParseRows(const ParsedDiff& d) {
    std::vector<std::string> out;
    for (const DiffRow& r : d.rows) {
        static const char* kinds[] = {"F", "H", " ", "+", "-"};
        std::string line = kinds[static_cast<int>(r.kind)];
        line += r.oldLine ? std::to_string(*r.oldLine) : ".";
        line += "/";
        line += r.newLine ? std::to_string(*r.newLine) : ".";
        // The space is added even when the text is empty, which is why a hunk without a heading is
        // expected as "H./. " with a trailing blank.
        line += " " + r.text;
        out.push_back(line);
    }
    return out;
}

// git's own output, untrimmed.
std::string diffParseGit(const std::string& folder, const QStringList& args) {
    QProcess proc;
    proc.setWorkingDirectory(QString::fromStdString(folder));
    proc.start(QStringLiteral("git"), args);
    proc.waitForFinished(30000);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string. On failure the output is still handed to the caller.
    EXPECT_EQ(proc.exitCode(), 0) << args.join(' ').toStdString();
    return proc.readAllStandardOutput().toStdString();
}

}  // namespace

TEST(DiffParse, TextsWithoutHunks) {
    // None of these texts holds a file header or a hunk header, so even the message in brackets
    // must not turn into a row.
    for (const std::string text : {"", "(no differences)", "(new file, 512.0 KB — too large to preview)"}) {
        const ParsedDiff d = parseUnifiedDiff(text);
        EXPECT_TRUE(d.rows.empty()) << text;
        EXPECT_EQ(d.added, 0);
        EXPECT_EQ(d.removed, 0);
        EXPECT_TRUE(d.vacio());
    }
    EXPECT_TRUE(ParsedDiff{}.vacio());
}

TEST(DiffParse, MadeUpCases) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"new file",
         "diff --git a/x.json b/x.json\nnew file mode 100644\n--- /dev/null\n+++ b/x.json\n@@ -0,0 +1,3 @@\n+{\n+  \"a\": 1\n+}\n",
         {"F./. x.json", "H./. ", "+./1 {", "+./2   \"a\": 1", "+./3 }"}},
        {"deleted file keeps its path",
         "diff --git a/gone.json b/gone.json\ndeleted file mode 100644\n--- a/gone.json\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n",
         {"F./. gone.json", "H./. ", "-1/. x"}},
        {"section heading and numbers",
         "diff --git a/f.js b/f.js\n--- a/f.js\n+++ b/f.js\n@@ -10,3 +12,4 @@ function x()\n ctx\n-old\n+new\n+more\n",
         {"F./. f.js", "H./. function x()", " 10/12 ctx", "-11/. old", "+./13 new", "+./14 more"}},
        {"header-like lines inside a hunk, an empty line, no newline note",
         "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1,2 +1,2 @@\n--- not removed\n+++ not added\n\n a\n\\ No newline at end of file\n",
         {"F./. a", "H./. ", " 1/1 a"}},
        {"two files, counters restart",
         "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -5 +5 @@\n-x\n+y\ndiff --git a/b b/b\n--- a/b\n+++ b/b\n@@ -1 +1 @@\n-p\n+q\n",
         {"F./. a", "H./. ", "-5/. x", "+./5 y", "F./. b", "H./. ", "-1/. p", "+./1 q"}},
        {"carriage return stays in the text", "@@ -1 +1 @@\n-a\r\n+b\r\n", {"H./. ", "-1/. a\r", "+./1 b\r"}},
        {"lines before any hunk are ignored", "+loose\n-loose\n context\n", {}},
        {"the path after the last \" b/\"", "diff --git a/x b/y b/z\n@@ -1 +1 @@\n+k\n", {"F./. z", "H./. ", "+./1 k"}},
    };
    for (const auto& c : cases) EXPECT_EQ(diffParseRows(parseUnifiedDiff(c.text)), c.rows) << c.name;

    // A binary change has no "@@" line, so git's notice takes the place of the hunk row. vacio()
    // is still true here although there are two rows, so it cannot stand in for a check that rows
    // is empty.
    const ParsedDiff binary = parseUnifiedDiff(
        "diff --git a/img.png b/img.png\nindex 1..2 100644\nBinary files a/img.png and b/img.png differ\n");
    EXPECT_EQ(diffParseRows(binary),
              (std::vector<std::string>{"F./. img.png", "H./. Binary files a/img.png and b/img.png differ"}));
    EXPECT_TRUE(binary.vacio());
}

// Real output of the git program: a rename with an edit, a binary change, a file without a final
// line break, a new and a deleted file, a mode change.
TEST(DiffParse, RealGitOutput) {
    // git refuses to commit without an author identity, so this must come before the first commit.
    test::setGitIdentity();
    test::TempWorkspace repo;
    const std::string r = repo.path();
    test::git(r, {"init", "-q", "-b", "main"});
    std::string body;
    // With twenty lines, one edit leaves the renamed file similar enough for git to pair it with
    // the old one, and leaves unchanged lines beyond the three of context on either side.
    for (int i = 1; i <= 20; ++i) body += "line " + std::to_string(i) + "\n";
    test::writeTextFile(repo.file("old.txt"), body);
    test::writeTextFile(repo.file("tail.txt"), "a\nb\n");
    test::writeTextFile(repo.file("gone.txt"), "bye\n");
    test::writeTextFile(repo.file("run.sh"), "echo\n");
    {
        // The NUL bytes make git treat the file as binary. The length 7 is passed because the
        // array would otherwise end at the first NUL. The inner scope closes the file, so its
        // bytes are on disk before git add reads them.
        QFile f(QString::fromStdString(repo.file("img.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x89PNG\0\0\x01", 7));
    }
    test::git(r, {"add", "-A"});
    test::git(r, {"commit", "-q", "-m", "root"});

    test::git(r, {"mv", "old.txt", "new.txt"});
    std::string edited = body;
    edited.replace(edited.find("line 10\n"), 8, "line ten\n");
    test::writeTextFile(repo.file("new.txt"), edited);
    test::writeTextFile(repo.file("tail.txt"), "a\nc");
    test::writeTextFile(repo.file("added.txt"), "fresh\n");
    QFile::remove(QString::fromStdString(repo.file("gone.txt")));
    // Only the mode of run.sh changes, so git prints headers for it but no hunk, and the expected
    // rows leave the file out altogether.
    QFile::setPermissions(QString::fromStdString(repo.file("run.sh")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QFile f(QString::fromStdString(repo.file("img.bin")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x89PNG\0\0\x02", 7));
    }
    test::git(r, {"add", "-A"});
    test::git(r, {"commit", "-q", "-m", "changes"});

    // The empty format drops the commit's author and message, leaving just the diff. -M asks for
    // rename detection whatever the user's git settings; without a rename, old.txt and new.txt
    // would show as a full deletion and a full addition.
    const std::string shown = diffParseGit(r, {"show", "--pretty=format:", "-M", "HEAD"});
    const ParsedDiff d = parseUnifiedDiff(shown);
    // Files come in git's path order, not in the order they were edited above. The renamed file
    // goes by its new path.
    const std::vector<std::string> expected = {
        "F./. added.txt", "H./. ", "+./1 fresh",
        "F./. gone.txt", "H./. ", "-1/. bye",
        "F./. img.bin", "H./. Binary files a/img.bin and b/img.bin differ",
        // git takes the nearest line that begins with a letter as the section heading.
        "F./. new.txt", "H./. line 6", " 7/7 line 7", " 8/8 line 8", " 9/9 line 9", "-10/. line 10", "+./10 line ten",
        " 11/11 line 11", " 12/12 line 12", " 13/13 line 13",
        "F./. tail.txt", "H./. ", " 1/1 a", "-2/. b", "+./2 c",
    };
    EXPECT_EQ(diffParseRows(d), expected) << shown;
    EXPECT_EQ(d.added, 3);
    EXPECT_EQ(d.removed, 3);
    EXPECT_FALSE(d.vacio());

    // The same commit as a plain diff of two revisions parses the same way.
    EXPECT_EQ(diffParseRows(parseUnifiedDiff(diffParseGit(r, {"diff", "-M", "HEAD~1", "HEAD"}))), expected);
}

TEST(JsonTokens, Spans) {
    // Turns the spans into plain pairs, which gtest can compare and print. In each case below the
    // span texts, joined in order, give the input line back.
    auto spans = [](const std::string& line) {
        std::vector<std::pair<JTok, std::string>> out;
        for (const JSpan& s : tokenizeJsonLine(line)) out.emplace_back(s.kind, s.text);
        return out;
    };
    using V = std::vector<std::pair<JTok, std::string>>;
    // A quoted string is a key when a colon follows it; the blanks are kept as plain spans.
    EXPECT_EQ(spans("  \"name\": 12,"), (V{{JTok::plain, "  "},
                                            {JTok::key, "\"name\""},
                                            {JTok::punct, ":"},
                                            {JTok::plain, " "},
                                            {JTok::num, "12"},
                                            {JTok::punct, ","}}));
    EXPECT_EQ(spans("\"a\", \"b\""), (V{{JTok::str, "\"a\""}, {JTok::punct, ","}, {JTok::plain, " "}, {JTok::str, "\"b\""}}));
    // A literal counts only as a whole word, so "true" is not split off from the x behind it.
    EXPECT_EQ(spans("truex"), (V{{JTok::plain, "truex"}}));
    EXPECT_EQ(spans("-1.5e3"), (V{{JTok::num, "-1.5e3"}}));
    EXPECT_EQ(spans("[true, null]"), (V{{JTok::punct, "["},
                                        {JTok::boolNull, "true"},
                                        {JTok::punct, ","},
                                        {JTok::plain, " "},
                                        {JTok::boolNull, "null"},
                                        {JTok::punct, "]"}}));
    // The escaped quote does not end the string, and the blank before the colon does not stop it
    // from being a key.
    EXPECT_EQ(spans("\"esc\\\"aped\" :"), (V{{JTok::key, "\"esc\\\"aped\""}, {JTok::plain, " "}, {JTok::punct, ":"}}));
    // An unclosed string: its quote is plain text; a number and punctuation inside still count.
    EXPECT_EQ(spans("\"open 7 ,"), (V{{JTok::plain, "\"open "}, {JTok::num, "7"}, {JTok::plain, " "}, {JTok::punct, ","}}));
    // Unlike literals, digits need no word boundary before them: the number starts right after the
    // letters.
    EXPECT_EQ(spans("abc12"), (V{{JTok::plain, "abc"}, {JTok::num, "12"}}));
    EXPECT_TRUE(tokenizeJsonLine("").empty());
    // Non-ASCII text stays whole.
    EXPECT_EQ(spans("\"ñandú\": \"€\""), (V{{JTok::key, "\"ñandú\""}, {JTok::punct, ":"}, {JTok::plain, " "}, {JTok::str, "\"€\""}}));
}
