// Event-stream bodies, whole and as a live view of an open stream.
#include "core/sse.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    const std::string_view text = fuzz::asText(data, size);
    for (const SseEvent& e : parseSseEvents(text, true)) (void)e.toString();
    (void)parseSseEvents(text, false);
    (void)isEventStreamContentType(std::string(text));
    return 0;
}
