#pragma once
// Formatting of the code pane's document: JSON laid out with two-space indentation (comments kept
// when there are any), every other language re-indented by its brackets.
#include <optional>
#include <string>

namespace tolvex {

// The formatted document, or none when formatting changes nothing (a blank document, JSON that
// does not parse and has no comments, text already laid out).
std::optional<std::string> formatDocument(const std::string& text, const std::string& language);

}  // namespace tolvex
