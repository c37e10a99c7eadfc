#pragma once
// Server-sent events: the event-stream body parser and the media-type test.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct SseEvent {
    std::string event = "message";  // "message" when the event names none or an empty one
    std::string data;               // data lines joined with line feeds
    std::optional<std::string> id;  // the event's own id line

    // "SseEvent(<event>, <n> chars)", n counting UTF-16 code units of the data.
    std::string toString() const;

    bool operator==(const SseEvent&) const = default;
};

// Parses a whole event-stream text. With `includeIncomplete` a last event not yet closed by an
// empty line is also returned (live views of an open stream).
std::vector<SseEvent> parseSseEvents(std::string_view text, bool includeIncomplete = false);

// Whether a content type (none counts as empty) is text/event-stream, parameters ignored.
bool isEventStreamContentType(const std::optional<std::string>& contentType);

}  // namespace tolvex
