// OpenAPI and Swagger documents, JSON or YAML, turned into a collection.
#include "fuzz_input.h"
#include "services/import/openapi_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    if (auto imported = importOpenApi(std::string(fuzz::asText(data, size))); imported && *imported)
        (void)(*imported)->toJson();
    return 0;
}
