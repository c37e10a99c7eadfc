/*
 * Splits event-stream text into lines and folds them into events. The parser walks the text once
 * and collects field values in a Pending record; an empty line turns that record into an SseEvent
 * and resets it. The pending values are views into the parsed text and become owned strings only
 * on dispatch, so the returned events do not depend on the text.
 */
#include "core/sse.h"

#include "core/text_util.h"

namespace tolvex {

namespace {

struct Pending {
    std::vector<std::string_view> data;
    std::string_view event = "message";
    std::optional<std::string_view> id;
    bool touched = false;

    // Appends nothing when no known field was seen, so repeated empty lines and comment-only
    // blocks yield no event. A lone id or retry line does count and gives an event with empty
    // data.
    void dispatchInto(std::vector<SseEvent>& out) {
        if (!data.empty() || touched) {
            SseEvent ev;
            ev.event = event.empty() ? "message" : std::string(event);
            for (size_t i = 0; i < data.size(); ++i) {
                if (i) ev.data += '\n';
                ev.data += data[i];
            }
            if (id) ev.id = std::string(*id);
            out.push_back(std::move(ev));
        }
        *this = Pending();
    }
};

}  // namespace

std::string SseEvent::toString() const {
    return "SseEvent(" + event + ", " + std::to_string(utf16Length(data)) + " chars)";
}

std::vector<SseEvent> parseSseEvents(std::string_view text, bool includeIncomplete) {
    std::vector<SseEvent> out;
    Pending pending;
    // A stream may open with a byte-order mark, which is not part of its first line; only one goes.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t pos = 0;
    while (true) {
        // Lines end at CR LF, a lone CR or a lone LF; the text after the last break is a line too.
        size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string_view line = text.substr(pos, end - pos);

        if (line.empty()) {
            pending.dispatchInto(out);
        } else if (line.front() != ':') {
            // A line without a colon is a field name with an empty value. Only one space after the
            // colon goes: two spaces before x leave " x".
            const size_t colon = line.find(':');
            const std::string_view field = line.substr(0, colon);
            std::string_view value;
            if (colon != std::string_view::npos) {
                value = line.substr(colon + 1);
                if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            }
            if (field == "data") {
                pending.data.push_back(value);
                pending.touched = true;
            } else if (field == "event") {
                pending.event = value;
                pending.touched = true;
            } else if (field == "id") {
                pending.id = value;
                pending.touched = true;
            } else if (field == "retry") {
                pending.touched = true;
            }
        }

        if (end >= text.size()) break;
        // CR LF must be stepped over as one break; a step of 1 would find an empty line between
        // the two and close the event early.
        pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    if (includeIncomplete) pending.dispatchInto(out);
    return out;
}

bool isEventStreamContentType(const std::optional<std::string>& contentType) {
    // Media types ignore case, so "Text/Event-Stream; charset=utf-8" matches. Without a semicolon,
    // find gives npos and the whole text is compared.
    const std::string lower = toLowerAscii(contentType.value_or(""));
    return trimView(std::string_view(lower).substr(0, lower.find(';'))) == "text/event-stream";
}

}  // namespace tolvex
