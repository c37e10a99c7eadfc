#pragma once
// Per-line JSON colouring for editors. A line is an immutable shared text object; its coloured
// runs are memoised per line object (weakly: an entry dies with its line), so redrawing an
// unchanged line costs a lookup. A change of brightness or of the line's comment state recolours it.
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "ui/json/json_spans.h"

namespace tolvex {

using EditorLine = std::shared_ptr<const QString>;
using EditorLines = std::shared_ptr<const std::vector<EditorLine>>;

// Lines longer than this are never matched.
inline constexpr int kJsonLineColourLimit = 524288;

// The runs to draw for a line, or null when the editor should draw its default span (an empty
// line, or one over the limit). The caller lays the runs over its base style.
std::shared_ptr<const StyledRuns> jsonLineSpan(const EditorLine& line, bool dark, const Vx* vx,
                                               bool startsInComment);

// Entries currently held by the memo (tests).
size_t jsonLineMemoSize();

// Tells an editor which lines begin inside a /* */ comment. One per editor; rescans when the
// editor's line collection is another object (every edit produces one).
class JsonBlockCommentTracker {
public:
    static constexpr size_t kMaxLines = 100000;

    bool startsInBlock(const EditorLines& lines, int index);

private:
    void scan(const std::vector<EditorLine>& lines);

    std::weak_ptr<const std::vector<EditorLine>> scanned_;
    const void* scannedAddress_ = nullptr;
    std::optional<std::vector<bool>> flags_;
};

}  // namespace tolvex
