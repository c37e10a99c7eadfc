#pragma once
// The mock server's routing, as plain values: routes built from the saved examples of the
// collections, and the answer to one request. Nothing here touches the network or the model
// once a snapshot is built, so the server's threads can answer from a snapshot on their own.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "models/collection.h"

namespace tolvex {

// One path segment of a route: a text, or none for a wildcard that matches any one segment.
using MockSegment = std::optional<std::string>;

// One request with saved examples and a URL. Rebuilt from the collections, never stored.
struct MockRoute {
    std::string itemId;  // the request item answering through this route
    std::string itemName;
    std::vector<Json> examples;  // the item's saved examples, raw
    std::string method;          // upper case
    std::vector<MockSegment> segments;
    int hits = 0;  // requests answered by the item so far

    int wildcards() const;
    // "/" + segments joined by "/", a wildcard written "{...}".
    std::string pathLabel() const;
};

// Routes of the collections in order, items depth first in tree order.
std::vector<MockRoute> buildMockRoutes(const std::vector<Collection>& collections);

// The path segments of a saved URL, or none when it gives no path.
std::optional<std::vector<MockSegment>> mockPathSegmentsOf(const std::string& url);

using MockHeaders = std::vector<std::pair<std::string, std::string>>;

// One saved example as it is served: worked out once per snapshot, not per request.
struct MockPreparedExample {
    std::string foldedName;  // the name, lower-cased, for x-mock-example
    int status = 200;
    MockHeaders headers;  // the CORS headers, the example's own and x-tolvex-mock
    std::string body;     // as served
    std::string label;    // the name as the hit log shows it
};

// What the server threads answer from: immutable once built.
struct MockSnapshot {
    std::vector<MockRoute> routes;
    // Per route, the segments folded for case-insensitive comparison.
    std::vector<std::vector<MockSegment>> folded;
    std::vector<int> wildcards;                             // per route
    std::vector<std::vector<MockPreparedExample>> examples;  // per route, in saved order
    std::string locale;  // the interface language when the snapshot was built

    static MockSnapshot build(std::vector<MockRoute> routes, std::string locale);
};

struct MockAnswer {
    int status = 200;
    MockHeaders headers;  // in order, each name once
    std::string body;
    // Set when a saved example answered: which route, and the example's name as the hit log shows it.
    std::optional<std::size_t> route;
    std::string exampleLabel;
};

// The answer to one request. `rawPath` is the request target's path as received (no query);
// `exampleName` the value of x-mock-example when present. Texts in the snapshot's language.
MockAnswer answerMockRequest(const MockSnapshot& snapshot, const std::string& method, const std::string& rawPath,
                             const std::optional<std::string>& exampleName);

// The body text as served: JSON with comments loses them when that makes it parse; anything
// else goes out as stored.
std::string mockServableBody(const std::string& body);

// Whether a Host header names this server (127.0.0.1 or localhost with its port): a page
// reaching the server through a rebound DNS name sends its own host name and is refused.
bool mockHostAllowed(const std::string& host, int port);

}  // namespace tolvex
