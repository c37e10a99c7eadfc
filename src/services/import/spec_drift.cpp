/*
 * Compares a collection with an OpenAPI or Swagger text and can add the endpoints it lacks. Both
 * sides are flattened into lists of method and normalized path, then paired one to one. Spec
 * endpoints left without a partner are reported as missing, and requests that fit no endpoint as
 * extra. The missing entries carry the request built by the importer, so they can be passed on to
 * the second step, which appends them to the collection.
 */
#include "services/import/spec_drift.h"

#include <list>
#include <map>

#include "core/url.h"
#include "services/import/openapi_import.h"

namespace tolvex {

namespace {

// A leading slash yields an empty first segment and a trailing one an empty last: "/pets/:id"
// gives "", "pets", ":id".
std::vector<std::string> driftSegments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// Endpoints keep only the innermost folder's name, and none at the top level.
void walkSpec(const std::vector<Item>& items, const std::optional<std::string>& folder, std::vector<SpecEndpoint>& out) {
    for (const Item& item : items) {
        if (item.isFolder()) walkSpec(item.items, item.name, out);
        else if (item.request)
            out.push_back(SpecEndpoint{item.request->method, normalizePath(item.request->url), folder, item});
    }
}

// Unlike walkSpec, joins nested folder names with "/". The entries point into `items`, which must
// outlive them unmoved.
void walkCol(const std::vector<Item>& items, const std::string& path, std::vector<ExtraRequest>& out) {
    for (const Item& item : items) {
        if (item.isFolder()) walkCol(item.items, path.empty() ? item.name : path + "/" + item.name, out);
        else if (item.request)
            out.push_back(ExtraRequest{&item, item.request->method, normalizePath(item.request->url), path});
    }
}

}  // namespace

// A ":" segment on either side matches anything, so the order of arguments doesn't matter:
// "/pets/:id" and "/pets/7" match, while "/pets" and "/pets/" differ in segment count.
bool _covers(const std::string& a, const std::string& b) {
    const auto left = driftSegments(a);
    const auto right = driftSegments(b);
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] == right[i] || left[i].starts_with(':') || right[i].starts_with(':')) continue;
        return false;
    }
    return true;
}

std::optional<SpecDrift> computeSpecDrift(const Collection& collection, const std::string& text) {
    auto spec = collectionFromOpenApi(text);
    if (!spec) return std::nullopt;
    std::vector<SpecEndpoint> endpoints;
    walkSpec(spec->items, std::nullopt, endpoints);
    std::vector<ExtraRequest> requests;
    walkCol(collection.items, "", requests);

    SpecDrift drift;
    drift.total = static_cast<int>(endpoints.size());
    std::vector<bool> endpointCovered(endpoints.size(), false);
    std::list<const ExtraRequest*> unmatched;
    for (const auto& r : requests) unmatched.push_back(&r);
    // The exact pass first, so that a literal request goes to its own endpoint rather than to a
    // template endpoint listed before it.
    for (const bool exact : {true, false}) {
        for (std::size_t e = 0; e < endpoints.size(); ++e) {
            if (endpointCovered[e]) continue;
            const SpecEndpoint& endpoint = endpoints[e];
            for (auto it = unmatched.begin(); it != unmatched.end(); ++it) {
                const ExtraRequest& r = **it;
                if (r.method != endpoint.method) continue;
                if (exact ? r.path != endpoint.path : !_covers(r.path, endpoint.path)) continue;
                // Each request covers at most one endpoint. Erasing invalidates `it`, so the loop
                // must break here.
                unmatched.erase(it);
                endpointCovered[e] = true;
                ++drift.covered;
                break;
            }
        }
    }
    // A leftover request that still fits an endpoint is a duplicate, not an extra: with
    // "/pets/:id" covered by GET "/pets/7", GET "/pets/8" is listed nowhere.
    for (const ExtraRequest* r : unmatched) {
        bool known = false;
        for (const auto& endpoint : endpoints)
            if (endpoint.method == r->method && _covers(endpoint.path, r->path)) known = true;
        if (!known) drift.extra.push_back(*r);
    }
    // Moves the endpoints out, so it must follow the loop above, which still reads them. Covered
    // plus missing equals `total`.
    for (std::size_t e = 0; e < endpoints.size(); ++e)
        if (!endpointCovered[e]) drift.missing.push_back(std::move(endpoints[e]));
    return drift;
}

// Appending can move top-level items, so pointers in an earlier drift's `extra` may dangle
// afterwards.
int applySpecDrift(Collection& collection, const std::vector<SpecEndpoint>& endpoints) {
    // Folder indexes, not pointers: appending to the top level moves the items. On two top-level
    // folders of one name the later one is used.
    std::map<std::string, std::size_t> folders;
    for (std::size_t i = 0; i < collection.items.size(); ++i)
        if (collection.items[i].isFolder()) folders[collection.items[i].name] = i;
    for (const SpecEndpoint& endpoint : endpoints) {
        if (!endpoint.folder || endpoint.folder->empty()) {
            collection.items.push_back(endpoint.item);
            continue;
        }
        auto found = folders.find(*endpoint.folder);
        if (found == folders.end()) {
            collection.items.push_back(Item::newFolder(*endpoint.folder));
            // Recorded so that later endpoints of the same folder join it instead of creating
            // another.
            found = folders.emplace(*endpoint.folder, collection.items.size() - 1).first;
        }
        collection.items[found->second].items.push_back(endpoint.item);
    }
    return static_cast<int>(endpoints.size());
}

}  // namespace tolvex
