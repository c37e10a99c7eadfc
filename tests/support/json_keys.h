#pragma once
// Small helpers of the record tests: parsing a literal and listing an object's keys in order.
#include <string>
#include <vector>

#include "core/json.h"

namespace tolvex::test {

using Keys = std::vector<std::string>;

inline Json parse(const char* text) { return Json::parse(text); }

inline Keys keysOf(const Json& object) {
    Keys keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace tolvex::test
