// The readers of workspace and import files: a collection, an environment and a request file
// read from the same JSON text, each written back as the workspace stores it.
#include "fuzz_input.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/model_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    const auto json = tryDecode(fuzz::asText(data, size));
    if (!json) return 0;
    (void)prettyJson(*json);
    (void)compactJson(*json);
    try {
        const Collection c = Collection::fromJson(*json);
        (void)prettyJson(c.toJson());
        (void)c.toJson(JsonStyle::PostmanFile);
    } catch (const ModelFormatError&) {
    }
    try {
        (void)prettyJson(Environment::fromJson(*json).toJson());
    } catch (const ModelFormatError&) {
    }
    try {
        const Item item = Item::fromJson(*json);
        (void)prettyJson(item.toJson());
        (void)item.clone();
    } catch (const ModelFormatError&) {
    }
    return 0;
}
