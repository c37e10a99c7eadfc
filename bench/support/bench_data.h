#pragma once
// Generated inputs shared by the benches: a workspace of 10,000 requests and long texts.
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

#include "models/collection.h"
#include "services/storage/storage.h"

namespace tolvex::bench {

inline constexpr int kCollections = 50;
inline constexpr int kFoldersPerCollection = 9;
inline constexpr int kRequestsPerContainer = 20;

inline Item generatedRequest(int n) {
    RequestData req;
    req.method = n % 2 ? "POST" : "GET";
    req.url = "{{baseUrl}}/v1/resources/" + std::to_string(n) + "?expand=owner";
    req.headers = {KeyValue{.key = "Accept", .value = "application/json"}};
    if (n % 2) req.body = Body{.mode = "raw", .raw = "{\n  \"qty\": " + std::to_string(n) + "\n}"};
    req.test = "pm.test('status', () => pm.response.to.have.status(200));";
    return Item::newRequest("Request " + std::to_string(n), req);
}

// 50 collections, each with 9 folders, and 20 requests in every collection and folder: 10,000
// requests in 500 containers.
inline std::vector<Collection> generatedCollections() {
    std::vector<Collection> out;
    int n = 0;
    for (int c = 0; c < kCollections; ++c) {
        Collection col;
        col.name = "Collection " + std::to_string(c);
        for (int r = 0; r < kRequestsPerContainer; ++r) col.items.push_back(generatedRequest(n++));
        for (int f = 0; f < kFoldersPerCollection; ++f) {
            Item folder = Item::newFolder("Folder " + std::to_string(f));
            for (int r = 0; r < kRequestsPerContainer; ++r) folder.items.push_back(generatedRequest(n++));
            col.items.push_back(std::move(folder));
        }
        out.push_back(std::move(col));
    }
    return out;
}

// Fills folder `w` with the generated collections.
inline void writeGeneratedWorkspace(const std::string& w) {
    (void)Storage::ensureLayout(w);
    for (Collection& col : generatedCollections())
        if (!Storage::saveCollection(w, col)) std::abort();
}

// One JSON array line of at least `chars` characters, with a `{{v}}` reference in every element.
inline QString longJsonLine(int chars) {
    QString s = QStringLiteral("[");
    while (s.size() < chars) s += QStringLiteral("{\"k\":\"{{v}}\",\"n\":12.5,\"b\":true},");
    return s + QStringLiteral("null]");
}

}  // namespace tolvex::bench
