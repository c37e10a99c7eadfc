#include "ui/request/editor_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models/request.h"
#include "services/http/http_service.h"

namespace tolvex {

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

int clampEditorPage(int index) { return std::clamp(index, 0, kEditorPageCount - 1); }

int queryParamCount(const std::string& url) {
    int count = static_cast<int>(HttpService::pathParamNames(url).size());
    const auto q = url.find('?');
    if (q == std::string::npos || q + 1 == url.size()) return count;
    const std::string query = url.substr(q + 1);
    size_t from = 0;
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
    default: mark.label = QStringLiteral("Docs"); break;
    }
    return mark;
}

QString liveSendText(std::int64_t elapsedMs, std::int64_t bytes) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1fs", static_cast<double>(elapsedMs) / 1000.0);
    QString text = QString::fromLatin1(buf);
    if (bytes >= 1) {
        if (bytes >= 1048576) std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
        else std::snprintf(buf, sizeof buf, "%.0f KB", std::round(static_cast<double>(bytes) / 1024.0));
        text += QStringLiteral(" · ") + QString::fromLatin1(buf);
    }
    return text;
}

std::string urlBase(const std::string& url) { return url.substr(0, url.find('?')); }

std::vector<KeyValue> parseQueryRows(const std::string& url) {
    std::vector<KeyValue> rows;
    const auto q = url.find('?');
    if (q == std::string::npos) return rows;
    size_t from = q + 1;
    while (from <= url.size()) {
        const auto amp = url.find('&', from);
        const size_t end = amp == std::string::npos ? url.size() : amp;
        if (end > from) {
            const std::string piece = url.substr(from, end - from);
            const auto eq = piece.find('=');
            KeyValue row;
            row.key = piece.substr(0, eq);
            if (eq != std::string::npos) row.value = piece.substr(eq + 1);
            rows.push_back(std::move(row));
        }
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return rows;
}

bool queryRowInUrl(const KeyValue& row) { return !row.disabled && !row.key.empty(); }

std::string urlWithQuery(const std::string& base, const std::vector<KeyValue>& rows) {
    std::string query;
    for (const KeyValue& r : rows) {
        if (!queryRowInUrl(r)) continue;
        if (!query.empty()) query += '&';
        query += r.key + "=" + r.value;
    }
    return query.empty() ? base : base + "?" + query;
}

std::vector<KeyValue> mergeQueryRows(std::vector<KeyValue> parsed, const std::vector<KeyValue>& kept) {
    std::vector<const KeyValue*> carried;
    for (const KeyValue& k : kept)
        if (queryRowInUrl(k)) carried.push_back(&k);
    const bool same = carried.size() == parsed.size() &&
                      std::equal(carried.begin(), carried.end(), parsed.begin(), [](const KeyValue* k, const KeyValue& p) {
                          return k->key == p.key && k->value == p.value;
                      });
    if (same) return kept;

    // The URL changed elsewhere: its rows win, descriptions follow their keys.
    std::vector<int> matchOf(carried.size(), -1);
    std::vector<bool> matched(parsed.size(), false);
    for (size_t i = 0; i < parsed.size(); ++i) {
        for (size_t j = 0; j < carried.size(); ++j) {
            if (matchOf[j] >= 0 || carried[j]->key != parsed[i].key) continue;
            matchOf[j] = static_cast<int>(i);
            matched[i] = true;
            parsed[i].description = carried[j]->description;
            break;
        }
    }
    // Rows the URL leaves out stay after the URL rows that came before them; a disabled row is
    // dropped when the URL now carries it again as a new row.
    std::vector<KeyValue> out;
    size_t next = 0;
    const auto emitUpTo = [&](size_t end) {
        for (; next < end && next < parsed.size(); ++next) out.push_back(parsed[next]);
    };
    size_t j = 0;
    for (const KeyValue& k : kept) {
        if (queryRowInUrl(k)) {
            if (matchOf[j] >= 0) emitUpTo(static_cast<size_t>(matchOf[j]) + 1);
            ++j;
            continue;
        }
        bool retyped = false;
        for (size_t i = 0; i < parsed.size() && !retyped; ++i) {
            if (matched[i] || parsed[i].key != k.key || parsed[i].value != k.value) continue;
            matched[i] = true;
            retyped = true;
        }
        if (!retyped) out.push_back(k);
    }
    emitUpTo(parsed.size());
    return out;
}

std::optional<std::vector<KeyValue>> syncedPathVars(const std::vector<KeyValue>& current,
                                                    const std::vector<std::string>& names) {
    std::vector<KeyValue> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        const auto found = std::find_if(current.rbegin(), current.rend(), [&](const KeyValue& r) { return r.key == name; });
        if (found != current.rend()) {
            out.push_back(*found);
        } else {
            KeyValue row;
            row.key = name;
            out.push_back(std::move(row));
        }
    }
    const bool same = out.size() == current.size() &&
                      std::equal(out.begin(), out.end(), current.begin(),
                                 [](const KeyValue& a, const KeyValue& b) { return a.key == b.key; });
    if (same) return std::nullopt;
    return out;
}

bool sendButtonCompact(int barWidth) { return barWidth < 500; }

bool valueCardAbove(const QRect& anchor, const QSize& window) {
    const int bottom = anchor.y() + anchor.height();
    return bottom + 6 + kValueCardGuessHeight > window.height() && anchor.y() - 6 - kValueCardGuessHeight > 8;
}

QPoint valueCardPosition(const QRect& anchor, const QSize& window, int cardHeight) {
    const int left = std::max(8, std::min(anchor.x(), window.width() - (kValueCardWidth + 8)));
    if (valueCardAbove(anchor, window)) return {left, anchor.y() - 6 - cardHeight};
    return {left, anchor.y() + anchor.height() + 6};
}

}  // namespace tolvex
