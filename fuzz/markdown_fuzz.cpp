// Markdown of descriptions and documentation, parsed into the element tree the views walk.
#include "core/markdown_tree.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    (void)mdTextContent(parseMarkdown(fuzz::asText(data, size)));
    return 0;
}
