#pragma once
// Environments (named variable sets, the Postman environment format plus "kind") and the
// variable rows that the globals share.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ids.h"
#include "core/json.h"

namespace tolvex {

// Name to value, as variable resolution reads it.
using VarMap = std::map<std::string, std::string, std::less<>>;

struct EnvVar {
    std::string key;
    std::string value;
    bool enabled = true;
    bool secret = false;

    // Always "key", "value", "enabled", "type" ("secret" or "default").
    Json toJson() const;
    // Never fails: disabled only for JSON false, secret only for the type text "secret".
    static EnvVar fromJson(const Json& object);
    EnvVar clone() const { return *this; }

    bool operator==(const EnvVar&) const = default;
};

struct Environment {
    std::string id = uuidV4();
    std::string name;
    std::vector<EnvVar> values;
    // The environment's file on disk, set by the storage layer; never in JSON.
    std::optional<std::string> path;
    // "prod", "qa", "dev" or "none" (explicitly untagged); none derives the kind from the name.
    std::optional<std::string> kind;

    // Keys: "id", "name", "values", "kind" (when set), "_postman_variable_scope", "schema".
    Json toJson() const;
    // Accepts the wrapped export form ({"environment": {...}}). Never fails.
    static Environment fromJson(const Json& object);
    // Enabled rows with a non-empty key; a later row replaces an earlier one of the same key.
    VarMap asVarMap() const;
};

inline constexpr const char* kEnvironmentSchemaUrl =
    "https://schema.getpostman.com/json/environment/v2.1.0/environment.json";

// The globals file: {"name": "globals", "values": [rows]}; reading uses only "values".
Json globalsToJson(const std::vector<EnvVar>& values);
std::vector<EnvVar> globalsFromJson(const Json& object);

}  // namespace tolvex
