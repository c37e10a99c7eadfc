#pragma once
// A curl command line, as copied from documentation, browser tools or a terminal, turned into a
// request: method, URL, headers, body and basic authorisation. Pure: no input or output, no
// state, never throws.
#include <optional>
#include <string>
#include <vector>

#include "models/request.h"

namespace tolvex {

// The request, or none when the text is not a curl command or names no URL.
std::optional<RequestData> parseCurl(const std::string& text);

// The words of a command line: quotes glue to their neighbours, a backslash outside quotes is
// dropped (so a backslash before a line break joins the lines).
std::vector<std::string> _tokenize(const std::string& text);

}  // namespace tolvex
