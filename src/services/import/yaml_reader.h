#pragma once
// YAML documents read as JSON. The code over yaml-cpp lives in a module of its own
// (libtolvex_yaml.so) that the program opens at the first YAML document: no start pays for
// mapping and relocating yaml-cpp. The module (or, in the tests, the same code linked in)
// installs its reader here when loaded.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace tolvex {

// The YAML text's top-level map as JSON; none when the text is no YAML map or holds values JSON
// cannot (non-text keys); an error when it nests deeper than kMaxJsonDepth or its aliases expand
// past kMaxSpecValues values (input_limits.h).
using YamlMapReader = Result<std::optional<Json>> (*)(const std::string& text);

// Called once by the code that holds the reader, when it is loaded.
void installYamlMapReader(YamlMapReader reader);
// What is installed now, without opening anything.
YamlMapReader installedYamlMapReader();
// The installed reader; opens the module when none is installed yet (any thread). Throws
// LateLibraryError (the loader's text) when the module cannot be opened or installs nothing.
YamlMapReader yamlMapReader();

}  // namespace tolvex
