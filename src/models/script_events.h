#pragma once
// The script events of a collection, folder or request ("event" in the file). A node edits two
// scripts, the first enabled "prerequest" event and the first enabled "test" event; anything
// else an outside file holds (disabled events, a second event of a kind, other kinds, keys we do
// not use) is kept with the node and written back as read.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tolvex {

struct ParsedEvents {
    std::string preRequest;
    std::string test;
    // The array as read when it holds more than the two scripts say; null otherwise.
    Json kept;
};
// Reads an event array. A disabled event never becomes one of the two scripts.
ParsedEvents parseEvents(const Json& events);

// Script events of a node: without kept events, a "prerequest" and a "test" entry, each only
// when its script is not blank, the script split at line feeds into "exec". With kept events,
// those events in their order, the two edited ones carrying the scripts as they are now.
Json eventsToJson(const std::string& preRequest, const std::string& test, const Json& kept = Json());

// Every script of the kind ("prerequest" or "test") that runs, in order: the edited one, then
// the further enabled events of that kind.
std::vector<std::string> scriptsToRun(const std::string& edited, const Json& kept, std::string_view listen);

}  // namespace tolvex
