// {{name}} references resolved against values that hold references themselves: the text comes
// first, then "name=value" lines of the environment after a form feed.
#include <algorithm>

#include "fuzz_input.h"
#include "services/var_expansion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tolvex;
    const auto parts = fuzz::splitParts(fuzz::asText(data, size), 2);
    VarMap environment;
    std::string_view lines = parts[1];
    while (!lines.empty()) {
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos) environment[std::string(line.substr(0, eq))] = line.substr(eq + 1);
        lines.remove_prefix(std::min(end + 1, lines.size()));
    }
    const VarMap none;
    const VariableScope scope(none, none, environment, none);
    (void)tryResolveVars(parts[0], scope);
    return 0;
}
