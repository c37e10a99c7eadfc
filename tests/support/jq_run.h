#pragma once
// Running jq, an independent JSON reader, to check what our writers produce.
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {

// The jq program on the search path, or none when it is not installed.
std::optional<std::string> jqProgram();

// jq's standard output for `args` with `input` on its standard input; none when it fails.
std::optional<std::string> runJq(const std::string& jq, const std::vector<std::string>& args, const std::string& input);

}  // namespace tolvex::test
