/*
 * Holds the pure calculations behind the request editor: tab labels and badges, the live send
 * line, path-variable rows and value-card placement. The functions keep no state and touch no
 * widgets, so results depend on the arguments alone. Two of them build on others here:
 * editorTabMark takes the Params badge from queryParamCount, and valueCardPosition asks
 * valueCardAbove which side of the anchor to use.
 */
#include "ui/request/editor_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models/request.h"
#include "services/http/http_service.h"

namespace tolvex {

namespace {

// An empty string counts as blank too, since the search then finds nothing.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

int clampEditorPage(int index) { return std::clamp(index, 0, kEditorPageCount - 1); }

// Path names and query pieces add up: a URL with one path variable and the query "a=1&&b" gives 1
// + 2 = 3, because the empty piece between the ampersands is skipped.
int queryParamCount(const std::string& url) {
    int count = static_cast<int>(HttpService::pathParamNames(url).size());
    const auto q = url.find('?');
    if (q == std::string::npos || q + 1 == url.size()) return count;
    const std::string query = url.substr(q + 1);
    size_t from = 0;
    // The bound includes query.size() so that a trailing "&" still yields one last empty piece,
    // for which substr is valid; blank() then drops it.
    while (from <= query.size()) {
        const auto amp = query.find('&', from);
        const std::string piece = query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        if (!blank(piece)) ++count;
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return count;
}

EditorTabMark editorTabMark(const RequestData& request, int index) {
    EditorTabMark mark;
    switch (index) {
    case 0:
        if (request.grpc) mark.label = QStringLiteral("gRPC");
        else if (request.mcp) mark.label = QStringLiteral("MCP");
        else {
            mark.label = QStringLiteral("Params");
            mark.count = queryParamCount(request.url);
        }
        break;
    case 1: mark.label = QStringLiteral("Authorization"); break;
    case 2:
        mark.label = QStringLiteral("Headers");
        // Only rows that are enabled and have a key count, so an empty row waiting for input does
        // not raise the badge.
        mark.count = static_cast<int>(std::count_if(request.headers.begin(), request.headers.end(),
                                                    [](const KeyValue& h) { return !h.disabled && !h.key.empty(); }));
        break;
    case 3:
        mark.label = QStringLiteral("Body");
        mark.dot = request.body.mode != "none";
        break;
    case 4:
        mark.label = QStringLiteral("Asserts");
        mark.count = static_cast<int>(std::count_if(request.asserts.begin(), request.asserts.end(),
                                                    [](const AssertRule& r) { return !r.disabled && !r.target.empty(); }));
        break;
    case 5:
        mark.label = QStringLiteral("Scripts");
        mark.dot = !blank(request.preRequest) || !blank(request.test);
        break;
    // Index 6 lands here, and so does an index outside the range.
    default: mark.label = QStringLiteral("Docs"); break;
    }
    return mark;
}

QString liveSendText(std::int64_t elapsedMs, std::int64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(elapsedMs) / 1000.0);
    QString text = QString::fromLatin1(buf);
    if (bytes >= 1) {
        // The unit switches at 1048576 bytes: 1536 bytes round from 1.5 to "2 KB", while 1572864
        // bytes give "1.5 MB".
        if (bytes >= 1048576) std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
        else std::snprintf(buf, sizeof buf, "%.0f KB", std::round(static_cast<double>(bytes) / 1024.0));
        text += QStringLiteral(" · ") + QString::fromLatin1(buf);
    }
    return text;
}

std::optional<std::vector<KeyValue>> syncedPathVars(const std::vector<KeyValue>& current,
                                                    const std::vector<std::string>& names) {
    std::vector<KeyValue> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        // Searching from the back makes the later duplicate win: rows id=1, id=2 with the single
        // name id give id=2.
        const auto found = std::find_if(current.rbegin(), current.rend(), [&](const KeyValue& r) { return r.key == name; });
        if (found != current.rend()) {
            out.push_back(*found);
        } else {
            KeyValue row;
            row.key = name;
            out.push_back(std::move(row));
        }
    }
    // The size test must come first, as std::equal reads current for the full length of out.
    // Values are left out of the comparison.
    const bool same = out.size() == current.size() &&
                      std::equal(out.begin(), out.end(), current.begin(),
                                 [](const KeyValue& a, const KeyValue& b) { return a.key == b.key; });
    if (same) return std::nullopt;
    return out;
}

bool sendButtonCompact(int barWidth) { return barWidth < 500; }

bool valueCardAbove(const QRect& anchor, const QSize& window) {
    const int bottom = anchor.y() + anchor.height();
    // The card flips up only when it does not fit below and does fit above. With a window 600 high
    // and an anchor at y 500, height 20, 520 + 226 passes 600 and 500 - 226 = 274 exceeds 8, so it
    // goes above. If neither side fits, it stays below.
    return bottom + 6 + kValueCardGuessHeight > window.height() && anchor.y() - 6 - kValueCardGuessHeight > 8;
}

QPoint valueCardPosition(const QRect& anchor, const QSize& window, int cardHeight) {
    // The outer max wins in a narrow window, keeping the left edge at 8. In a window 1000 wide, an
    // anchor at x 700 is pulled back to 612.
    const int left = std::max(8, std::min(anchor.x(), window.width() - (kValueCardWidth + 8)));
    // The side is chosen with the guessed height, but the offset uses the real cardHeight so the 6
    // px gap to the anchor stays exact.
    if (valueCardAbove(anchor, window)) return {left, anchor.y() - 6 - cardHeight};
    return {left, anchor.y() + anchor.height() + 6};
}

}  // namespace tolvex
