#pragma once
// The limit of reference expansion: a few hundred bytes of values that each refer to the others
// several times would otherwise expand to hundreds of millions of characters.
#include <string>

#include "core/result.h"
#include "services/http/prepared_request.h"
#include "services/variables.h"

namespace tolvex {

// Raised by resolveVars once references add more than kMaxVarExpansion characters
// (input_limits.h) to a text. A request whose texts expand that far cannot be sent, so it is an
// error of the HTTP layer; its text says so in the interface language.
class VariableExpansionError : public HttpClientError {
public:
    using HttpClientError::HttpClientError;
};

// resolveVars with the expansion error as a value, for views that show a resolved text.
Result<std::string> tryResolveVars(const std::string& text, const VariableScope& scope);

}  // namespace tolvex
