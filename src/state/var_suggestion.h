#pragma once
// One variable offered for completion.
#include <string>

namespace tolvex {

struct VarSuggestion {
    std::string name;     // text to insert ("vault:" + key for vault entries)
    std::string label;    // scope shown as a chip: "environment", "collection", "global", "vault"
    std::string preview;  // value preview; "••••••" for secrets, may be empty
};

}  // namespace tolvex
