#pragma once
// A loaded workspace folder: plain values, so a background loader can build and hand it over.
#include <string>
#include <vector>

#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"

namespace tolvex {

struct Workspace {
    std::string path;  // absolute path of the workspace folder
    std::vector<Collection> collections;    // display order
    std::vector<Environment> environments;  // by lower-case name
    std::vector<Flow> flows;                // by lower-case name
};

}  // namespace tolvex
