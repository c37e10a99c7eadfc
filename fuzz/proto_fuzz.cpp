// .proto files: the entry file is the input; its first import (when any) is the rest after a
// form feed, so chains and cycles of imports are reached too.
#include "fuzz_input.h"
#include "services/grpc/proto_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    const auto parts = fuzz::splitParts(fuzz::asText(data, size), 2);
    const ProtoLoader loader = [&](const std::string&) -> std::optional<std::string> {
        if (parts[1].empty()) return std::nullopt;
        return parts[1];
    };
    try {
        (void)parseProtoSet(parts[0], loader, "fuzz.proto");
    } catch (const ProtoParseException&) {
    }
    return 0;
}
