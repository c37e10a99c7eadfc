/*
 * Builds an index over one text so that its lines can be read without copying them. The build step
 * walks the text once and stores where each line starts; line lookups, offset lookups and the
 * per-line comment flags then work from that index. The text and the index must stay in step,
 * which holds because callers receive a pointer to a const document. The match search at the end
 * is separate and works on plain text.
 */
#include "ui/response/text_doc.h"

#include <algorithm>

#include "ui/widgets/code_pane_lexers.h"

namespace tolvex {

namespace {
constexpr size_t kCommentTrackMaxLines = 100000;
}

std::shared_ptr<const TextDoc> TextDoc::build(QString text, bool trackComments) {
    auto doc = std::make_shared<TextDoc>();
    doc->text_ = std::move(text);
    const QString& t = doc->text_;
    // Reserves for a guess of 32 characters per line; a wrong guess costs only memory or a
    // reallocation.
    doc->starts_.reserve(static_cast<size_t>(t.size() / 32 + 1));
    doc->starts_.push_back(0);
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = t.indexOf(QLatin1Char('\n'), from);
        const qsizetype end = nl < 0 ? t.size() : nl;
        // Counts a trailing "\r" too, so this is an upper bound on lineLength: "ab\r\n" gives 3
        // here but 2 there.
        doc->longest_ = std::max(doc->longest_, end - from);
        if (nl < 0) break;
        from = nl + 1;
        doc->starts_.push_back(from);
    }
    if (trackComments && doc->starts_.size() <= kCommentTrackMaxLines && t.contains(QLatin1String("/*"))) {
        doc->inComment_.resize(doc->starts_.size(), false);
        bool in = false;
        for (int i = 0; i < doc->lineCount(); ++i) {
            doc->inComment_[static_cast<size_t>(i)] = in;
            in = jsonLineEndsInBlockComment(doc->line(i).toString(), in);
        }
    }
    return doc;
}

std::shared_ptr<const TextDoc> TextDoc::empty() {
    static const std::shared_ptr<const TextDoc> e = build(QString());
    return e;
}

QStringView TextDoc::line(int line) const {
    const qsizetype start = lineStart(line);
    qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : text_.size();
    if (end > start && text_[end - 1] == QLatin1Char('\r')) --end;
    return QStringView(text_).mid(start, end - start);
}

int TextDoc::lineOf(qsizetype offset) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return std::max(0, static_cast<int>(it - starts_.begin()) - 1);
}

bool TextDoc::startsInComment(int line) const {
    return !inComment_.empty() && inComment_[static_cast<size_t>(line)];
}

std::vector<qsizetype> findAllMatches(const QString& text, const QString& query) {
    std::vector<qsizetype> out;
    if (query.isEmpty()) return out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(query, from, Qt::CaseInsensitive);
        if (at < 0) break;
        out.push_back(at);
        // Skipping the whole match keeps results apart: "aa" in "aaaa" gives 0 and 2, not 1.
        from = at + query.size();
    }
    return out;
}

}  // namespace tolvex
