#pragma once
// Small UTF-8 text utilities shared by models and services.
#include <string>
#include <string_view>

namespace tolvex {

// Whether the code point is white space for trimming: ASCII white space plus the Unicode space
// separators, line and paragraph separators, NEL and the byte-order mark.
bool isTrimSpace(char32_t c);

// The text without surrounding white space (see isTrimSpace); a view into the argument.
std::string_view trimView(std::string_view text);
std::string trimmed(std::string_view text);
std::string trimmedStart(std::string_view text);
std::string trimmedEnd(std::string_view text);
// Whether the text is empty or only white space.
bool isBlank(std::string_view text);

// ASCII lower case; other bytes unchanged.
std::string toLowerAscii(std::string_view text);
std::string toUpperAscii(std::string_view text);

}  // namespace tolvex
