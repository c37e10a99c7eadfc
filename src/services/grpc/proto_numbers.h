#pragma once
// Integer reading shared by the .proto parser and the codec: an optional sign, then decimal digits
// or a "0x" hexadecimal form.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvex {

// The value when the text is an integer that fits a signed 64-bit integer, else none.
std::optional<std::int64_t> parseProtoInteger(std::string_view text);

// An integer as sign and magnitude, wide enough for every 64-bit integer type, signed or not.
struct ProtoWideInteger {
    bool negative = false;
    std::uint64_t magnitude = 0;
    bool overflow = false;  // the magnitude passed 2^64 - 1 and is not kept
};

// Any integer text, however long; none when the text is no integer.
std::optional<ProtoWideInteger> parseProtoIntegerWide(std::string_view text);

}  // namespace tolvex
