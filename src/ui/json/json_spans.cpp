#include "ui/json/json_spans.h"

#include <algorithm>

#include "ui/theme/vx_tokens.h"

namespace tolvex {

namespace {

inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// The white space of the pattern's \s: ASCII only.
inline bool isSpace(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }
inline bool isWord(char16_t c) {
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// Scans JSON without comments over [begin, end) as the pattern
//   ("(?:\\.|[^"\\])*"\s*:)|("(?:\\.|[^"\\])*")|(-?\d+\.?\d*(?:[eE][+-]?\d+)?)|(\btrue\b|\bfalse\b|\bnull\b)
// would, leftmost match first, each match starting where the previous one ended.
class PlainScanner {
public:
    PlainScanner(const char16_t* s, int begin, int end) : s_(s), begin_(begin), end_(end) {}

    // The next match at or after `pos`; kind none when there is none.
    JsonMatch next(int pos) {
        while (pos < end_) {
            const char16_t c = s_[pos];
            if (c == u'"') {
                const int close = stringEnd(pos);
                if (close >= 0) {
                    int q = close;
                    while (q < end_ && isSpace(s_[q])) ++q;
                    if (q < end_ && s_[q] == u':') return {JsonToken::key, pos, q + 1};
                    return {JsonToken::string, pos, close};
                }
            } else if (c == u'-' || isDigit(c)) {
                int q = pos + (c == u'-' ? 1 : 0);
                if (q < end_ && isDigit(s_[q])) {
                    while (q < end_ && isDigit(s_[q])) ++q;
                    if (q < end_ && s_[q] == u'.') ++q;
                    while (q < end_ && isDigit(s_[q])) ++q;
                    if (q < end_ && (s_[q] == u'e' || s_[q] == u'E')) {
                        int e = q + 1;
                        if (e < end_ && (s_[e] == u'+' || s_[e] == u'-')) ++e;
                        if (e < end_ && isDigit(s_[e])) {
                            while (e < end_ && isDigit(s_[e])) ++e;
                            q = e;
                        }
                    }
                    return {JsonToken::number, pos, q};
                }
            } else if (c == u't' || c == u'f' || c == u'n') {
                if (pos == begin_ || !isWord(s_[pos - 1])) {
                    for (const char16_t* lit : {u"true", u"false", u"null"}) {
                        const int len = lit[4] == 0 ? 4 : 5;
                        const int stop = pos + len;
                        if (stop > end_) continue;
                        bool same = true;
                        for (int i = 0; i < len && same; ++i) same = s_[pos + i] == lit[i];
                        if (same && (stop == end_ || !isWord(s_[stop]))) return {JsonToken::literal, pos, stop};
                    }
                }
            }
            ++pos;
        }
        return {JsonToken::none, end_, end_};
    }

private:
    // The index after the closing quote of the string opening at `open`, or -1 when the string
    // does not close. A failed scan marks the positions it passed in the normal state: a later
    // scan reaching one of them would fail the same way, which keeps the work linear.
    int stringEnd(int open) {
        int i = open + 1;
        while (i < end_) {
            if (!failed_.empty() && failed_[i - begin_]) break;
            const char16_t c = s_[i];
            if (c == u'"') return i + 1;
            if (c == u'\\') {
                // \\. : any character but a line feed
                if (i + 1 < end_ && s_[i + 1] != u'\n') {
                    i += 2;
                    continue;
                }
                break;
            }
            ++i;
        }
        if (failed_.empty()) failed_.assign(static_cast<size_t>(end_ - begin_), false);
        for (int j = open + 1; j < i && j < end_;) {
            failed_[j - begin_] = true;
            j += s_[j] == u'\\' ? 2 : 1;
        }
        return -1;
    }

    const char16_t* s_;
    int begin_;
    int end_;
    std::vector<bool> failed_;
};

struct Emitter {
    const QString& text;
    bool dark;
    const Vx* vx;
    StyledRuns& out;

    void plain(int from, int to) {
        if (to > from) out.push_back(StyledRun{text.mid(from, to - from), std::nullopt, false});
    }
    void token(int from, int to, JsonToken kind) {
        if (to > from) {
            out.push_back(StyledRun{text.mid(from, to - from), jsonTokenColor(kind, dark, vx), kind == JsonToken::comment});
        }
    }
    void json(int from, int to) {
        const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
        PlainScanner scanner(s, from, to);
        int pos = from;
        while (pos < to) {
            const JsonMatch m = scanner.next(pos);
            if (m.kind == JsonToken::none) break;
            plain(pos, m.start);
            token(m.start, m.end, m.kind);
            pos = m.end;
        }
        plain(pos, to);
    }
};

}  // namespace

QColor jsonTokenColor(JsonToken kind, bool dark, const Vx* vx) {
    switch (kind) {
        case JsonToken::key:
            return vx ? vx->blue : QColor::fromRgba(dark ? 0xFF7AA6FFu : 0xFF2563EBu);
        case JsonToken::string:
            return vx ? vx->green : QColor::fromRgba(dark ? 0xFF7EC98Au : 0xFF16A34Au);
        case JsonToken::number:
            return vx ? vx->amber : QColor::fromRgba(dark ? 0xFFE8B366u : 0xFFB45309u);
        case JsonToken::literal:
            return vx ? vx->violet : QColor::fromRgba(dark ? 0xFFB98BF0u : 0xFF7C3AEDu);
        case JsonToken::comment:
            return QColor::fromRgba(dark ? 0xFF6A737Du : 0xFF9AA1A9u);
        case JsonToken::none:
            break;
    }
    return {};
}

std::vector<JsonMatch> plainJsonMatches(const QString& text) {
    std::vector<JsonMatch> out;
    // About a token in eight characters: a long line grows the list a few times, not twenty.
    out.reserve(static_cast<size_t>(text.size() / 8 + 4));
    PlainScanner scanner(reinterpret_cast<const char16_t*>(text.utf16()), 0, static_cast<int>(text.size()));
    int pos = 0;
    for (;;) {
        const JsonMatch m = scanner.next(pos);
        if (m.kind == JsonToken::none) break;
        out.push_back(m);
        pos = m.end;
    }
    return out;
}

StyledRuns jsonSpans(const QString& text, bool dark, const Vx* vx, bool startsInComment) {
    StyledRuns out;
    out.reserve(static_cast<size_t>(std::min<qsizetype>(text.size() / 4 + 4, 1 << 20)));
    Emitter emit{text, dark, vx, out};
    const auto* s = reinterpret_cast<const char16_t*>(text.utf16());
    const int n = static_cast<int>(text.size());
    int pos = 0;
    bool inComment = startsInComment;
    while (pos < n) {
        if (inComment) {
            const int close = static_cast<int>(text.indexOf(QLatin1String("*/"), pos));
            if (close < 0) {
                emit.token(pos, n, JsonToken::comment);
                return out;
            }
            emit.token(pos, close + 2, JsonToken::comment);
            pos = close + 2;
            inComment = false;
            continue;
        }
        // The next comment start, skipping string literals (the string state starts afresh).
        int start = -1;
        bool inString = false;
        for (int i = pos; i < n; ++i) {
            const char16_t c = s[i];
            if (inString) {
                if (c == u'\\') {
                    ++i;
                } else if (c == u'"') {
                    inString = false;
                }
            } else if (c == u'"') {
                inString = true;
            } else if (c == u'/' && i + 1 < n && (s[i + 1] == u'/' || s[i + 1] == u'*')) {
                start = i;
                break;
            }
        }
        if (start < 0) {
            emit.json(pos, n);
            return out;
        }
        emit.json(pos, start);
        if (s[start + 1] == u'/') {
            // A line comment ends at the line break: whole documents (response bodies, code
            // blocks) go on being coloured on the next line. A single line is unaffected.
            const int lineEnd = static_cast<int>(text.indexOf(u'\n', start + 2));
            if (lineEnd < 0) {
                emit.token(start, n, JsonToken::comment);
                return out;
            }
            emit.token(start, lineEnd, JsonToken::comment);
            pos = lineEnd;
            continue;
        }
        emit.token(start, start + 2, JsonToken::comment);
        pos = start + 2;
        inComment = true;
    }
    return out;
}

}  // namespace tolvex
