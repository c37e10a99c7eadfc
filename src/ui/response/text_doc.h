#pragma once
// The read-only text of the response code view, split into lines once (on a worker for long
// texts) and then shared, never copied, by the view, its find and its painting.
#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace tolvex {

class TextDoc {
public:
    // Splits at "\n"; a "\r" before it is not shown. `trackComments` notes, for documents of up
    // to 100,000 lines that hold "/*", which lines begin inside a /* */ comment.
    static std::shared_ptr<const TextDoc> build(QString text, bool trackComments = false);
    static std::shared_ptr<const TextDoc> empty();

    const QString& text() const { return text_; }
    int lineCount() const { return static_cast<int>(starts_.size()); }
    qsizetype lineStart(int line) const { return starts_[static_cast<size_t>(line)]; }
    // The line's characters without its line break.
    QStringView line(int line) const;
    qsizetype lineLength(int i) const { return line(i).size(); }
    qsizetype longestLine() const { return longest_; }
    // The line holding a character offset (an offset at a line break belongs to that line).
    int lineOf(qsizetype offset) const;
    bool startsInComment(int line) const;

private:
    QString text_;
    std::vector<qsizetype> starts_;
    qsizetype longest_ = 0;
    std::vector<bool> inComment_;
};

// Start offsets of every match of `query` (no case distinction), in order, not overlapping.
std::vector<qsizetype> findAllMatches(const QString& text, const QString& query);

}  // namespace tolvex
