/*
 * Colours editor lines one at a time, keeping the results in one memo, and works out which lines
 * of a document begin inside a block comment. The tracker's answer for a line is the comment state
 * that the colouring call takes as its last argument. Both parts recognise an object by its
 * address plus a weak pointer, so they rely on lines and collections being replaced, not changed
 * in place.
 */
#include "ui/json/json_line_span.h"

#include <unordered_map>

namespace tolvex {

namespace {

struct MemoEntry {
    std::weak_ptr<const QString> line;
    bool dark = false;
    bool startsInComment = false;
    std::shared_ptr<const StyledRuns> runs;
};

struct Memo {
    std::unordered_map<const QString*, MemoEntry> entries;
    // Entry count that triggers the next purge: twice the survivors, at least 1024. With 3000 live
    // lines the next sweep waits for 6000 entries, which spreads its cost over many insertions.
    size_t purgeAt = 1024;

    void purge() {
        for (auto it = entries.begin(); it != entries.end();) {
            it = it->second.line.expired() ? entries.erase(it) : std::next(it);
        }
        purgeAt = std::max<size_t>(1024, entries.size() * 2);
    }
};

// Editors colour on the UI thread only.
Memo& memo() {
    static Memo m;
    return m;
}

}  // namespace

std::shared_ptr<const StyledRuns> jsonLineSpan(const EditorLine& line, bool dark, const Vx* vx,
                                               bool startsInComment) {
    if (!line || line->isEmpty() || line->size() > kJsonLineColourLimit) return nullptr;
    auto& m = memo();
    auto it = m.entries.find(line.get());
    if (it != m.entries.end()) {
        // The address may belong to a dead line that a new one reuses: compare the object too.
        if (it->second.line.lock() == line && it->second.dark == dark &&
            it->second.startsInComment == startsInComment) {
            return it->second.runs;
        }
    }
    auto runs = std::make_shared<const StyledRuns>(jsonSpans(*line, dark, vx, startsInComment));
    // Overwrites the entry at this address, so a line drawn both dark and light keeps just the
    // latest runs.
    m.entries[line.get()] = MemoEntry{line, dark, startsInComment, runs};
    if (m.entries.size() >= m.purgeAt) m.purge();
    return runs;
}

size_t jsonLineMemoSize() {
    memo().purge();
    return memo().entries.size();
}

bool JsonBlockCommentTracker::startsInBlock(const EditorLines& lines, int index) {
    if (!lines) return false;
    if (lines.get() != scannedAddress_ || scanned_.lock() != lines) {
        scanned_ = lines;
        scannedAddress_ = lines.get();
        scan(*lines);
    }
    // No flags means no line holds a comment opener, or there are too many lines.
    if (!flags_ || index < 0 || static_cast<size_t>(index) >= flags_->size()) return false;
    return (*flags_)[static_cast<size_t>(index)];
}

void JsonBlockCommentTracker::scan(const std::vector<EditorLine>& lines) {
    flags_.reset();
    if (lines.size() > kMaxLines) return;
    bool any = false;
    for (const auto& l : lines) {
        if (l && l->contains(QLatin1String("/*"))) {
            any = true;
            break;
        }
    }
    if (!any) return;
    std::vector<bool> flags(lines.size(), false);
    bool inComment = false;
    for (size_t li = 0; li < lines.size(); ++li) {
        flags[li] = inComment;
        if (!lines[li]) continue;
        const QString& t = *lines[li];
        const auto* s = reinterpret_cast<const char16_t*>(t.utf16());
        const qsizetype n = t.size();
        // An unclosed string ends with its line, as in jsonSpans().
        bool inString = false;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = s[i];
            if (inComment) {
                if (c == u'*' && i + 1 < n && s[i + 1] == u'/') {
                    inComment = false;
                    ++i;
                }
            } else if (inString) {
                if (c == u'\\') {
                    ++i;
                } else if (c == u'"') {
                    inString = false;
                }
            } else if (c == u'"') {
                inString = true;
            } else if (c == u'/' && i + 1 < n && s[i + 1] == u'/') {
                break;
            } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
                inComment = true;
                ++i;
            }
        }
    }
    flags_ = std::move(flags);
}

}  // namespace tolvex
