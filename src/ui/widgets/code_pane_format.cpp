/*
 * Lays out JSON with a JSON printer and re-indents any other language line by line, reporting none
 * when there is nothing to change.
 */
#include "ui/widgets/code_pane_format.h"

#include "core/json.h"
#include "core/text_helpers.h"
#include "ui/widgets/code_pane_lines.h"

namespace tolvex {

std::optional<std::string> formatDocument(const std::string& text, const std::string& language) {
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return std::nullopt;
    std::string result;
    if (language == "json") {
        // If stripping comments leaves the text unchanged it has none, and the plain printer can
        // take it.
        result = stripJsonComments(text) == text ? tryPrettyJsonString(text) : prettyJsonc(text);
    } else {
        result = joinDocumentLines(reindentLines(splitDocumentLines(text)));
    }
    if (result == text) return std::nullopt;
    return result;
}

}  // namespace tolvex
