#pragma once
// Shared by the fuzz targets: the input as text, and its split into parts for parsers that take
// more than one text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The parts between form feeds (at most `count`; the last one takes the rest). Seeds are plain
// files of one part, so every seed is a valid input too.
inline std::vector<std::string> splitParts(std::string_view text, std::size_t count) {
    std::vector<std::string> parts;
    while (parts.size() + 1 < count) {
        const std::size_t cut = text.find('\f');
        if (cut == std::string_view::npos) break;
        parts.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    parts.emplace_back(text);
    parts.resize(count);
    return parts;
}

}  // namespace tolvex::fuzz
