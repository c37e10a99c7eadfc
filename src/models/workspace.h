#pragma once
// A loaded workspace folder: plain values, so a background loader can build and hand it over.
#include <string>
#include <vector>

#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"

namespace tolvex {

// A file of the workspace folder that the loader left out, and why. Files the layout passes over
// by design (hidden files, other extensions, sub-folders without "folder.json") are not listed.
struct SkippedFile {
    enum class Reason {
        Unreadable,   // could not be read
        Invalid,      // not JSON, or a value the model refuses (`detail` says what)
        TooLarge,     // over the size limit of a workspace file (`detail`: its size in bytes)
        LinkOutside,  // a symbolic link to a place outside the workspace folder
        Duplicate,    // a second node with an id already loaded (`detail`: the file kept)
        TooManySteps, // a flow over the step limit (`detail`: its number of steps)
    };
    std::string path;  // relative to the workspace folder
    Reason reason;
    std::string detail;

    bool operator==(const SkippedFile&) const = default;
};

struct Workspace {
    std::string path;  // absolute path of the workspace folder
    std::vector<Collection> collections;    // display order
    std::vector<Environment> environments;  // by lower-case name
    std::vector<Flow> flows;                // by lower-case name
    std::vector<SkippedFile> skipped;       // in the order met
};

}  // namespace tolvex
