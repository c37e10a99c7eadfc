#include "state/keymap.h"

#include "core/json.h"
#include "core/paths.h"

namespace tolvex {

namespace {

std::map<std::string, std::string>& store() {
    static std::map<std::string, std::string> overrides;
    return overrides;
}

}  // namespace

void Keymap::load() {
    store().clear();
    const auto text = readFileText(joinPath(ensureAppDataDir(), "keymap.json"));
    if (!text) return;
    const auto decoded = tryDecode(*text);
    if (!decoded || !decoded->is_object()) return;
    for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (it->is_string()) store()[it.key()] = it->get<std::string>();
    }
}

const std::map<std::string, std::string>& Keymap::overrides() { return store(); }

}  // namespace tolvex
