#pragma once
// The texts of Postman export files for import tests: a collection with one request and an
// environment with one variable, in their wrapped export form.
#include <string>

#include "core/json.h"
#include "models/collection.h"
#include "models/environment.h"

namespace tolvex::test {

inline std::string exportedCollection(const std::string& id, const std::string& name) {
    Collection c;
    c.id = id;
    c.name = name;
    RequestData r;
    r.url = "https://example.org/ping";
    c.items.push_back(Item::newRequest("ping", r));
    return Json{{"collection", c.toJson()}}.dump();
}

inline std::string exportedEnvironment(const std::string& id, const std::string& name) {
    Environment e;
    e.id = id;
    e.name = name;
    e.values.push_back(EnvVar{.key = "host", .value = "localhost"});
    return Json{{"environment", e.toJson()}}.dump();
}

}  // namespace tolvex::test
