#pragma once
// JSON (and JSON with comments) coloured into styled runs, the same everywhere: editors, the
// response body, Markdown code blocks, console blocks and the read-only JsonView. A hand-written
// scanner does the matching: it is linear on any input, so a line of half a million characters
// colours quickly and without deep recursion.
#include <QColor>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tolvex {

struct Vx;

// A piece of text with an optional colour and italic flag; the runs of a text join back to it.
struct StyledRun {
    QString text;
    std::optional<QColor> color;  // none: inherits the surrounding style
    bool italic = false;
};
using StyledRuns = std::vector<StyledRun>;

enum class JsonToken { none, key, string, number, literal, comment };

// The colour of a token kind: the tokens of `vx` when given, else the same values as constants.
QColor jsonTokenColor(JsonToken kind, bool dark, const Vx* vx = nullptr);

// Colours `text`. `startsInComment`: the text begins inside a /* */ comment (editors colour one
// line at a time). A // comment runs to the end of its line.
StyledRuns jsonSpans(const QString& text, bool dark, const Vx* vx = nullptr, bool startsInComment = false);

// One match of the plain-JSON pattern (keys with their colon, strings, numbers, literals) found
// at or after `from` within [begin, end); `kind` none when there is none. Exposed for tests.
struct JsonMatch {
    JsonToken kind = JsonToken::none;
    int start = 0;
    int end = 0;
};
std::vector<JsonMatch> plainJsonMatches(const QString& text);

}  // namespace tolvex
