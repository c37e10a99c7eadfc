#pragma once
// Integer reading shared by the .proto parser and the codec: an optional sign, then decimal digits
// or a "0x" hexadecimal form.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvex {

// The value when the text is an integer that fits a signed 64-bit integer, else none.
std::optional<std::int64_t> parseProtoInteger(std::string_view text);

// Any integer text, however long, reduced to its low 64 bits in two's complement; none when the
// text is no integer.
std::optional<std::uint64_t> parseProtoIntegerLow64(std::string_view text);

}  // namespace tolvex
