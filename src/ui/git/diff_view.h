#pragma once
// The body of the diff tab: one unified diff as a table of numbered, coloured lines under a
// header with the path and the counts, or the raw text when nothing in it parses into lines.
// The view follows its tab: a new path shows the spinner, the arrived text the table.
#include <QPlainTextEdit>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/git/git_diff_parse.h"

class QStackedLayout;

namespace tolvex {

class DiffTab;
class DsLabel;

// At most this many rows (or raw lines) are ever laid out.
inline constexpr int kDiffRowCap = 4000;

// What the view keeps of the last text it was given: the text is parsed once.
struct DiffPrepared {
    std::optional<std::string> text;
    ParsedDiff diff;             // the retained rows, with the counts of the whole diff
    std::vector<bool> json;      // per retained row: inside a file whose path ends with ".json"
    bool truncated = false;
    int longest = 0;             // the longest row text, in characters

    // False when `text` is the one already prepared (nothing is parsed again).
    bool prepare(const std::string& newText);
};

// The part of a path up to and including its last "/" (drawn faint), when that "/" stands after
// the first character; empty otherwise.
QString diffPathFolder(const QString& path);

// The table: one block per shown row, the number and sign columns painted in a gutter beside
// the text so that a selection never takes them. Qt lays out only the blocks that are shown.
class DiffTable : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DiffTable(QWidget* parent = nullptr);
    void fill(const DiffPrepared& prepared);
    // The block that shows the retained row `row`; -1 when there is none.
    int blockOfRow(int row) const;
    // Whether the note on a cut diff closes the table.
    bool hasNote() const { return hasNote_; }
    // The width of the number and sign columns.
    static constexpr int kGutter = 44 + 44 + 18;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class DiffGutter;
    struct Line {
        int row = -1;  // -1: the space above a file row, or the note
        DiffRowKind kind = DiffRowKind::ctx;
        std::optional<int> oldLine;
        std::optional<int> newLine;
    };
    void paintGutter(QPaintEvent* event);
    QWidget* gutter_ = nullptr;
    std::vector<Line> lines_;
    std::vector<int> blockOfRow_;
    bool hasNote_ = false;
};

class DiffView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { spinner, parsed, raw };

    explicit DiffView(std::shared_ptr<DiffTab> tab, QWidget* parent = nullptr);
    Mode mode() const { return mode_; }
    const DiffPrepared& prepared() const { return prepared_; }
    DiffTable* table() const { return table_; }
    QPlainTextEdit* rawView() const { return raw_; }
    QWidget* header() const { return header_; }
    // The raw text's line colour: added and removed lines, hunk headers, anything else.
    static QColor rawLineColor(const QString& line, const QWidget* context);

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void fillHeader();
    void fillRaw(const std::string& text);

    std::weak_ptr<DiffTab> tab_;
    DiffPrepared prepared_;
    Mode mode_ = Mode::spinner;
    QStackedLayout* pages_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* parsedPage_ = nullptr;
    QWidget* header_ = nullptr;
    DiffTable* table_ = nullptr;
    QPlainTextEdit* raw_ = nullptr;
    bool tableFilled_ = false;
    std::optional<std::string> rawText_;
};

}  // namespace tolvex
