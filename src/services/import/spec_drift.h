#pragma once
// A collection compared with an OpenAPI or Swagger document: the document's endpoints no request
// covers, the requests that match no endpoint, and the coverage count; and the requests of chosen
// missing endpoints added to the collection. Pure functions; the caller saves.
#include <optional>
#include <string>
#include <vector>

#include "models/collection.h"

namespace tolvex {

// One endpoint of the document, with the request the importer built for it.
struct SpecEndpoint {
    std::string method;                 // upper case, as the importer wrote it
    std::string path;                   // normalizePath of the request URL
    std::optional<std::string> folder;  // its first tag's folder; none at the top level
    Item item;
};

// One request of the collection. `item` points into the compared collection: it lives as long as
// that collection is not changed.
struct ExtraRequest {
    const Item* item = nullptr;
    std::string method;
    std::string path;
    std::string folder;  // ancestor folder names from the top level down, joined by "/"
};

struct SpecDrift {
    std::vector<SpecEndpoint> missing;  // tree order of the imported collection
    std::vector<ExtraRequest> extra;    // tree order of the collection
    int covered = 0;
    int total = 0;

    bool clean() const { return missing.empty() && extra.empty(); }
};

// None when the text is no OpenAPI or Swagger document or has no operation.
std::optional<SpecDrift> computeSpecDrift(const Collection& collection, const std::string& text);

// Appends each endpoint's request to its tag's top-level folder (made when missing) or to the top
// level; returns how many were added.
int applySpecDrift(Collection& collection, const std::vector<SpecEndpoint>& endpoints);

// Whether two normalised path templates match segment by segment (":name" matches anything).
bool _covers(const std::string& a, const std::string& b);

}  // namespace tolvex
