#pragma once
// One declarative assertion of a request (or of a flow step); evaluation lives with the
// assertions, this is only the stored record and its JSON.
#include <string>

#include "core/json.h"

namespace tolvex {

struct AssertRule {
    std::string target;
    std::string op = "equals";
    std::string value;
    bool disabled = false;

    // "target", "op", "value" always, then "disabled": true only for a disabled rule.
    Json toJson() const;
    // Never fails: texts default to empty ("equals" for op); disabled only for JSON true.
    static AssertRule fromJson(const Json& object);
    AssertRule clone() const { return *this; }

    bool operator==(const AssertRule&) const = default;
};

}  // namespace tolvex
