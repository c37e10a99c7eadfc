// The diff view on real texts: the spinner until the text arrives, the cap on rows, the header,
// the raw view for text that is not a diff, and the JSON colours of a real `git diff`.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextBlock>

#include <memory>
#include <string>

#include "l10n/strings.h"
#include "services/git/git_diff_parse.h"
#include "state/work_tab.h"
#include "support/git_fixture.h"
#include "support/temp_dirs.h"
#include "support/wait.h"
#include "ui/git/diff_view.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"

using namespace tolvex;

namespace {

// Drives a DiffView through the DiffTab that the fixture shares with it. A test sets fields on the
// tab and calls refresh(), then reads back what the view made of them: its mode, the prepared
// rows, the header labels and the text blocks. Expected values come from parsing the same text
// again, from theme colours or from literals. The tab must exist before the view, which is built
// around it, and refresh() has to follow each change to the tab.
class DiffViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The header and note texts are compared with English literals, so the locale is fixed
        // before the view is built.
        setStringsLocale("en");
        tab = std::make_shared<DiffTab>("collections/a/data.json");
        view = std::make_unique<DiffView>(tab);
        view->resize(800, 600);
        view->show();
    }
    void put(const std::string& text) {
        tab->diffText = text;
        tab->refresh();
        test::pump();
    }
    QString headerText(const char* name) const {
        auto* label = view->header()->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    std::shared_ptr<DiffTab> tab;
    std::unique_ptr<DiffView> view;
};

// A diff of one new file whose added lines bring the rows to `rows`.
std::string diffViewNewFile(int rows) {
    const std::string head = "diff --git a/x.txt b/x.txt\nnew file mode 100644\n--- /dev/null\n+++ b/x.txt\n@@ -0,0 +1 @@\n";
    // Parses the header with one added line and takes that line off again, which leaves the rows
    // the header itself yields. The count thus follows the parser. If the header gave 2 rows, a
    // request for 4000 would add 3998 lines.
    const int headRows = static_cast<int>(parseUnifiedDiff(head + "+x\n").rows.size()) - 1;
    std::string text = head;
    for (int i = 0; i < rows - headRows; ++i) text += "+line " + std::to_string(i) + "\n";
    return text;
}

// The colour of the text at `offset` inside a block.
QColor diffViewColorAt(const QTextBlock& block, int offset) {
    // Fragment positions count from the start of the document and `offset` from the start of the
    // block, so the block's position is subtracted. In a block at 20, a fragment at 23 with length
    // 4 covers offsets 3 to 6. An offset behind the last fragment gives an invalid colour.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (offset >= f.position() - block.position() && offset < f.position() - block.position() + f.length())
            return f.charFormat().foreground().color();
    }
    return {};
}

}  // namespace

TEST_F(DiffViewTest, SpinnerUntilTheTextThenTheHeaderEvenForABlankText) {
    EXPECT_EQ(view->mode(), DiffView::Mode::spinner);
    // Blank text still counts as arrived: the view leaves the spinner and shows a header with zero
    // counts and no rows.
    put("  \n");
    EXPECT_EQ(view->mode(), DiffView::Mode::parsed);
    EXPECT_EQ(headerText("diffAdded"), "+0 ");
    // The removed count uses the minus sign U+2212, not the ASCII hyphen, so a plain "-0" would
    // not match.
    EXPECT_EQ(headerText("diffRemoved"), QString(QChar(0x2212)) + "0");
    EXPECT_TRUE(view->prepared().diff.rows.empty());
    EXPECT_FALSE(view->table()->hasNote());
    // Opening another path clears the text: the spinner again.
    tab->diffText.reset();
    tab->refresh();
    // There is no pump before this check: the mode has to change within refresh() itself.
    EXPECT_EQ(view->mode(), DiffView::Mode::spinner);
}

TEST_F(DiffViewTest, RowsAreCappedAtFourThousandWithANote) {
    struct Case {
        int rows;
        bool note;
    };
    // 4001 is the first count above the cap and 4000 the last that fits, so an off-by-one in
    // either direction fails one of the cases.
    for (const Case& c : {Case{4001, true}, Case{4000, false}}) {
        const std::string text = diffViewNewFile(c.rows);
        const ParsedDiff whole = parseUnifiedDiff(text);
        // Confirms that the helper built the intended number of rows; otherwise the checks on the
        // cap would prove nothing.
        ASSERT_EQ(static_cast<int>(whole.rows.size()), c.rows);
        put(text);
        EXPECT_EQ(view->prepared().diff.rows.size(), 4000u);
        EXPECT_EQ(view->prepared().truncated, c.note);
        EXPECT_EQ(view->table()->hasNote(), c.note);
        // The header counts every added line of the whole diff.
        EXPECT_EQ(headerText("diffAdded"), "+" + QString::number(whole.added) + " ");
        // The note is the last block of the document. In the 4000-row case the last block is an
        // ordinary row, so the comparison has to come out false there.
        const QString last = view->table()->document()->lastBlock().text();
        EXPECT_EQ(last == "… (diff truncated to 4000 lines)", c.note) << last.toStdString();
    }
}

TEST_F(DiffViewTest, ATextParsedOnceAndSelectionWithoutNumbers) {
    const std::string text = "diff --git a/n.txt b/n.txt\n--- a/n.txt\n+++ b/n.txt\n@@ -1,2 +1,2 @@ head\n same\n-old\n+new\n";
    EXPECT_TRUE(DiffPrepared().prepare(text));
    DiffPrepared p;
    ASSERT_TRUE(p.prepare(text));
    // prepare() tells whether it did new work. The same object given the same text again answers
    // false, while a fresh object answers true.
    EXPECT_FALSE(p.prepare(text));
    put(text);
    // The number and sign columns live beside the text: selecting everything takes only texts.
    view->table()->selectAll();
    const QString selected = view->table()->textCursor().selectedText();
    EXPECT_TRUE(selected.contains("same")) << selected.toStdString();
    // No row text holds a 1 or U+2212, so finding either in the selection would mean that a number
    // or sign column got into the document.
    EXPECT_FALSE(selected.contains(QLatin1Char('1'))) << selected.toStdString();
    EXPECT_FALSE(selected.contains(QChar(0x2212)));
    // Row 1 is the hunk line: its ranges are left out and the text behind the second @@ follows
    // three dots. blockOfRow() translates the row index into a block number.
    EXPECT_EQ(view->table()->document()->findBlockByNumber(view->table()->blockOfRow(1)).text(), "··· head");
}

TEST_F(DiffViewTest, TextThatIsNotADiffShowsTheRawViewColouredByLine) {
    put("(no differences)");
    EXPECT_EQ(view->mode(), DiffView::Mode::raw);
    EXPECT_EQ(view->rawView()->toPlainText(), "(no differences)");

    // A new folder's listing and header lines: the raw rule colours each line.
    put("+++ b/x\n--- a/x\n+ one.json\n-gone\n@@ hunk\nplain");
    ASSERT_EQ(view->mode(), DiffView::Mode::raw);
    const QColor green = QColor::fromRgba(kFixedGreen);
    const QColor red = QColor::fromRgba(kFixedRed);
    const QColor muted = onSurfaceVariantOf(view->rawView());
    // One colour for each of the six lines, in order. The first two start with + and - yet are
    // muted, so the +++ and --- prefixes must win over the single signs.
    const QColor expected[] = {muted, muted, green, red, primaryOf(view->rawView()), muted};
    QTextBlock block = view->rawView()->document()->firstBlock();
    for (const QColor& c : expected) {
        ASSERT_TRUE(block.isValid());
        EXPECT_EQ(diffViewColorAt(block, 0), c) << block.text().toStdString();
        block = block.next();
    }
}

TEST_F(DiffViewTest, HeaderBadgeArrowAndPathFolder) {
    tab->badge = "main";
    tab->arrowTarget = "origin/main";
    put("");
    EXPECT_NE(view->header()->findChild<QWidget*>("diffBadge"), nullptr);
    EXPECT_EQ(headerText("diffArrow"), "→ origin/main");
    // An arrow target without a badge shows neither.
    tab->badge.reset();
    tab->refresh();
    EXPECT_EQ(view->header()->findChild<QWidget*>("diffBadge"), nullptr);
    // The arrow target is still set here; clearing the badge alone removes the arrow.
    EXPECT_EQ(headerText("diffArrow"), "<none>");

    // The folder keeps its trailing slash, so "a/" comes back whole. A slash in first place gives
    // no folder, just like a path without a slash.
    for (const auto& [path, folder] : std::vector<std::pair<QString, QString>>{
             {"collections/a/b.json", "collections/a/"}, {"/b.json", ""}, {"b.json", ""}, {"a/", "a/"}})
        EXPECT_EQ(diffPathFolder(path), folder) << path.toStdString();
}

TEST_F(DiffViewTest, ARealGitDiffOfJsonIsColouredByToken) {
    test::setGitIdentity();
    test::TempWorkspace repo;
    test::git(repo.path(), {"init", "-q", "-b", "main"});
    test::writeTextFile(repo.file("data.json"), "{\n  \"name\": \"a\",\n  \"n\": 1\n}\n");
    // The two names differ only in case, so both files exist side by side only on a case-sensitive
    // file system.
    test::writeTextFile(repo.file("DATA.JSON"), "{\n  \"k\": 1\n}\n");
    test::git(repo.path(), {"add", "-A"});
    test::git(repo.path(), {"commit", "-q", "-m", "one"});
    // Overwritten after the commit and not staged, because a plain `git diff` compares the working
    // files with the index.
    test::writeTextFile(repo.file("data.json"), "{\n  \"name\": \"b\",\n  \"n\": 2,\n  \"ok\": true\n}\n");
    test::writeTextFile(repo.file("DATA.JSON"), "{\n  \"k\": 2\n}\n");
    put(test::git(repo.path(), {"diff"}) + "\n");
    ASSERT_EQ(view->mode(), DiffView::Mode::parsed);

    const Vx vx = Vx::of(view->table());
    const ParsedDiff& d = view->prepared().diff;
    // Counts the rows that were recognised. Without it, a row missing from the diff would skip its
    // colour checks unnoticed.
    int checked = 0;
    for (size_t i = 0; i < d.rows.size(); ++i) {
        const DiffRow& row = d.rows[i];
        if (row.kind != DiffRowKind::add) continue;
        const QTextBlock block = view->table()->document()->findBlockByNumber(view->table()->blockOfRow(static_cast<int>(i)));
        // The block must hold exactly the row's text, because the offsets below are counted in
        // that text.
        ASSERT_EQ(block.text().toStdString(), row.text);
        const bool json = view->prepared().json[i];
        if (row.text == "  \"name\": \"b\",") {
            ASSERT_TRUE(json);
            // In `  "name": "b",` offset 3 is the n of the key, 8 the colon and 11 the b inside
            // the quotes.
            EXPECT_EQ(diffViewColorAt(block, 3), vx.blue);     // the key
            EXPECT_EQ(diffViewColorAt(block, 8), vx.grey);     // the colon
            EXPECT_EQ(diffViewColorAt(block, 11), vx.green);   // the string
            ++checked;
        } else if (row.text == "  \"n\": 2,") {
            EXPECT_EQ(diffViewColorAt(block, 7), vx.amber);
            ++checked;
        } else if (row.text == "  \"ok\": true") {
            EXPECT_EQ(diffViewColorAt(block, 9), vx.violet);
            ++checked;
        } else if (row.text == "  \"k\": 2") {
            // DATA.JSON does not end with ".json": one plain span.
            EXPECT_FALSE(json);
            EXPECT_EQ(diffViewColorAt(block, 3), vx.text);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 4);
    EXPECT_EQ(headerText("diffAdded"), "+4 ");
    // Three lines were replaced, `name`, `n` and `k`. The added `ok` line has no counterpart,
    // which makes four added against three removed.
    EXPECT_EQ(headerText("diffRemoved"), QString(QChar(0x2212)) + "3");
}
