#pragma once
// A prepared request as a curl command line: what "Copy cURL" puts on the clipboard. Values are
// written exactly as they went out (secrets included): the caller decides where the text goes.
#include <string>

#include "services/http/prepared_request.h"

namespace tolvex {

// `curl -X METHOD 'url'`, then one continued line per header (-H), the text body (--data) or
// each form-data part (--form). Single quotes inside values are written as '\''.
std::string curlCommand(const PreparedRequest& prepared);

}  // namespace tolvex
