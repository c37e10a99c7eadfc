#include <gtest/gtest.h>

#include "core/sse.h"

using namespace tolvex;

namespace {
SseEvent ev(std::string event, std::string data, std::optional<std::string> id = std::nullopt) {
    return SseEvent{.event = std::move(event), .data = std::move(data), .id = std::move(id)};
}
using Events = std::vector<SseEvent>;
}  // namespace

TEST(SseParser, Cases) {
    struct Case {
        const char* name;
        std::string text;
        Events complete;
        Events withIncomplete;
    };
    const Case cases[] = {
        {"multi-line data", "data: a\ndata: b\n\n", {ev("message", "a\nb")}, {ev("message", "a\nb")}},
        {"trailing event without blank line", "data: 1\n\ndata: 2", {ev("message", "1")},
         {ev("message", "1"), ev("message", "2")}},
        {"colon spacing", "data:x\n\ndata: x\n\ndata:  x\n\n", {ev("message", "x"), ev("message", "x"), ev("message", " x")}, {}},
        {"field without colon", "data\n\n", {ev("message", "")}, {}},
        {"empty event name", "event:\ndata: d\n\n", {ev("message", "d")}, {}},
        {"named event with id", "event: price\nid: 42\ndata: {\"p\":1}\n\n", {ev("price", "{\"p\":1}", "42")}, {}},
        {"id is not carried over", "id: 7\n\ndata: next\n\n", {ev("message", "", "7"), ev("message", "next")}, {}},
        {"retry alone dispatches", "retry: 3000\n\n", {ev("message", "")}, {}},
        {"comments and unknown fields", ": ping\n\nfoo: bar\n\n: x\ndata: y\n\n", {ev("message", "y")}, {}},
        {"mixed line endings", "data: a\r\ndata: b\rdata: c\n\r\nevent: e\rdata: d\r\r", {ev("message", "a\nb\nc"), ev("e", "d")}, {}},
        {"lone CR ends the last line", "data: z\r", {ev("message", "z")}, {}},
        {"empty text", "", {}, {}},
        {"id with empty value", "id:\ndata: a\n\n", {ev("message", "a", "")}, {}},
        {"data with colons", "data: a: b\n\n", {ev("message", "a: b")}, {}},
        // A UTF-8 body keeps its byte-order mark; the stream drops one, not a second.
        {"leading byte-order mark", "\xEF\xBB\xBF" "data: a\n\n", {ev("message", "a")}, {}},
        {"only the first byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF" "data: a\n\ndata: b\n\n", {ev("message", "b")}, {}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(parseSseEvents(tc.text), tc.complete);
        const Events live = tc.withIncomplete.empty() ? tc.complete : tc.withIncomplete;
        EXPECT_EQ(parseSseEvents(tc.text, true), live);
    }
}

TEST(SseParser, TrailingBreakClosesNothingWithoutTwoBreaks) {
    // "data: a\n" ends in a line break, which yields a last empty line: the event dispatches.
    EXPECT_EQ(parseSseEvents("data: a\n"), (Events{ev("message", "a")}));
    EXPECT_TRUE(parseSseEvents("data: a").empty());
}

TEST(SseEventText, LogForm) {
    EXPECT_EQ(ev("tick", "héllo😀").toString(), "SseEvent(tick, 7 chars)");
}

TEST(SseContentType, Detection) {
    EXPECT_TRUE(isEventStreamContentType("Text/Event-Stream; charset=utf-8"));
    EXPECT_TRUE(isEventStreamContentType(" text/event-stream "));
    EXPECT_FALSE(isEventStreamContentType("text/event-streams"));
    EXPECT_FALSE(isEventStreamContentType(std::nullopt));
}
