// curl command lines: quoting, options, file references (never read) and the request built.
#include "fuzz_input.h"
#include "services/import/curl_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    CurlSources sources;
    sources.readFile = [](const std::string&) -> Result<std::string> { return Error{"no files here"}; };
    sources.currentDir = "/work";
    sources.homeDir = "/home/user";
    const std::string text(fuzz::asText(data, size));
    (void)importCurl(text, sources);
    (void)_tokenize(text, sources.homeDir);
    return 0;
}
