#pragma once
// The flow record as the workspace holds it: identity, name, description and the steps kept
// as their JSON objects (the flow engine reads them).
#include <optional>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/json.h"

namespace tolvex {

struct Flow {
    std::string id = uuidV4();
    std::string name;
    std::string description;
    std::vector<Json> steps;
    // The flow's file in the workspace's "flows" folder, once saved or loaded; never in JSON.
    std::optional<std::string> path;

    // "id", "name", "description" (only when not empty), "steps".
    Json toJson() const;
    // Throws ModelFormatError when a step entry is not an object.
    static Flow fromJson(const Json& object);
};

}  // namespace tolvex
