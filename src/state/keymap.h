#pragma once
// The user's key-map overrides from "keymap.json": command id to chord text.
#include <map>
#include <string>

namespace tolvex {

class Keymap {
public:
    // Reads the overrides; entries whose chord is not text are skipped, and an unreadable or
    // malformed file leaves the defaults.
    static void load();
    static const std::map<std::string, std::string>& overrides();
};

}  // namespace tolvex
