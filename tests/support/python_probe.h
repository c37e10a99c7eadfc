#pragma once
// Running a Python 3 snippet of the system's Python, for tests that compare with a reference
// implementation. Debian's modules live in /usr/bin/python3's path, which a user-level python3
// earlier on PATH may not see, so /usr/bin/python3 is tried first.
#include <optional>
#include <string>
#include <vector>

namespace tolvex::test {

// The first Python 3 that can import every module named; none when there is none.
std::optional<std::string> pythonWithModules(const std::vector<std::string>& modules);

struct PythonRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `script` (given with -c) with `input` on standard input.
PythonRun runPython(const std::string& python, const std::string& script, const std::string& input = {});

}  // namespace tolvex::test
