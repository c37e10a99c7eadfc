#pragma once
// The export texts of a collection run's results: CSV (runner panel and dialog) and JSON
// (runner dialog). URLs and errors go through the caller's masking of secrets.
#include <functional>
#include <string>
#include <vector>

#include "services/runner/run_result.h"

namespace tolvex {

using SecretMask = std::function<std::string(const std::string&)>;

// A header line and one line per result, every line ending in a line feed.
std::string runResultsCsv(const std::vector<RunResult>& results, const SecretMask& mask);
// A two-space indented array; "error" is present, last, only for a result with an error.
std::string runResultsJson(const std::vector<RunResult>& results, const SecretMask& mask);
// One CSV field: quoted, with inner quotes doubled, when it holds a quote, a comma, a line
// feed or a carriage return.
std::string csvField(const std::string& value);

}  // namespace tolvex
