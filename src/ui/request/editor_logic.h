#pragma once
// The small decisions of the request editor, kept apart from the widgets so they can be checked
// without a window: the marks on the request tabs, the live send line, the send button's width
// rule and where a value card goes.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/request.h"
#include "models/request_url.h"

namespace tolvex {

// The seven pages of a request tab, by index.
inline constexpr int kEditorPageCount = 7;
// Below this height the whole frame is laid out at this height inside a scrolling box.
inline constexpr int kEditorMinHeight = 179;

// The stored page index clamped into 0..6.
int clampEditorPage(int index);

// Distinct path variables plus the non-blank pieces of the query.
int queryParamCount(const std::string& url);

struct EditorTabMark {
    QString label;
    int count = 0;     // badge when above 0
    bool dot = false;  // filled accent dot
};
// The label and mark of each of the seven request tabs.
EditorTabMark editorTabMark(const RequestData& request, int index);

// "1.2s · 1 KB": the elapsed seconds with one decimal and, from 1 byte on, the size.
QString liveSendText(std::int64_t elapsedMs, std::int64_t bytes);

// ---- query rows and path variables of the Params page ----

// The path-variable rows for the names of the URL, in order: an existing row keeps its value
// (a later duplicate wins), a new name gets an empty row. None when the rows already follow the
// names (same keys at the same positions).
std::optional<std::vector<KeyValue>> syncedPathVars(const std::vector<KeyValue>& current,
                                                    const std::vector<std::string>& names);

// The URL bar sits 14 px in from each side of the editor; below 500 px of bar width the send
// button shows its icon alone.
inline constexpr int kUrlBarMargin = 14;
bool sendButtonCompact(int barWidth);

// The top-left corner of a 380 px value card for an anchor box, in a window of the given size.
inline constexpr int kValueCardWidth = 380;
inline constexpr int kValueCardGuessHeight = 220;
QPoint valueCardPosition(const QRect& anchor, const QSize& window, int cardHeight);
// Whether the card goes above its anchor.
bool valueCardAbove(const QRect& anchor, const QSize& window);

}  // namespace tolvex
