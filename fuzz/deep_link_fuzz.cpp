// Links handed over by the desktop: tolvex: links and https links to the link host.
#include "fuzz_input.h"
#include "state/deep_link_inbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    (void)parseDeepLink(std::string(fuzz::asText(data, size)), "https://links.tolvex.test");
    return 0;
}
