#pragma once
#include <string>

namespace tolvex {

// The path of a request URL in a comparable form: query, base-URL variable, scheme and host
// dropped, {param} written as :param, one leading "/" and no trailing "/".
std::string normalizePath(const std::string& url);

}  // namespace tolvex
