#pragma once
// Downloads an OpenAPI or Swagger document by URL for the import tool: http and https only,
// redirects followed (to http and https only, a few hops), bounded connect and head waits, and
// a size cap. Never throws: every failure is one Spanish text for the agent.
#include <chrono>
#include <cstddef>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex::mcp {

struct SpecFetchLimits {
    std::chrono::milliseconds connect{15000};
    // From sending the request to the final answer's head, redirects included.
    std::chrono::milliseconds head{30000};
    std::size_t maxBytes = 8u * 1024 * 1024;
    int maxRedirects = 10;
};

// Exactly one of the two is set.
struct SpecFetch {
    std::string error;
    std::string text;
};

QCoro::Task<SpecFetch> bajarSpec(std::string url, SpecFetchLimits limits = {});

}  // namespace tolvex::mcp
