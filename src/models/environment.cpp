/*
 * Converts environments, their variable rows and the globals to and from JSON, and flattens an
 * environment into the map that variable resolution reads. Environments and globals go through the
 * same row helpers, so their rows are stored alike. Reading and writing keep disabled, unnamed and
 * repeated rows in their order; it is asVarMap that filters them.
 */
#include "models/environment.h"

#include "models/model_json.h"

namespace tolvex {

namespace {

Json rowsToJson(const std::vector<EnvVar>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(r.toJson());
    return out;
}

std::vector<EnvVar> rowsFromJson(const Json& value) {
    const Json& list = asList(value);
    std::vector<EnvVar> rows;
    rows.reserve(list.size());
    for (const auto& e : list) rows.push_back(EnvVar::fromJson(e));
    return rows;
}

}  // namespace

Json EnvVar::toJson() const {
    Json out = Json::object();
    out["key"] = key;
    out["value"] = value;
    out["enabled"] = enabled;
    out["type"] = secret ? "secret" : "default";
    return out;
}

EnvVar EnvVar::fromJson(const Json& object) {
    EnvVar v;
    v.key = textAt(object, "key");
    v.value = textAt(object, "value");
    v.enabled = !isJsonFalse(jsonMember(object, "enabled"));
    v.secret = textAt(object, "type") == "secret";
    return v;
}

Json Environment::toJson() const {
    Json out = objectWithRoom(6);
    out["id"] = id;
    out["name"] = name;
    out["values"] = rowsToJson(values);
    if (kind) out["kind"] = *kind;
    out["_postman_variable_scope"] = "environment";
    out["schema"] = kEnvironmentSchemaUrl;
    return out;
}

Environment Environment::fromJson(const Json& object) {
    // Only the fields read below survive: unlike a collection, an environment keeps no unknown
    // members, so writing it back drops them.
    const Json& doc = object.is_object() && object.contains("environment") ? object["environment"] : object;
    std::string id;
    if (auto v = optTextAt(doc, "id")) id = std::move(*v);
    else if (auto p = optTextAt(doc, "_postman_id")) id = std::move(*p);
    else id = uuidV4();
    Environment env;
    env.id = std::move(id);
    env.name = textAt(doc, "name", "Sin nombre");
    env.values = rowsFromJson(jsonMember(doc, "values"));
    if (auto k = optTextAt(doc, "kind"); k && !k->empty()) env.kind = std::move(*k);
    return env;
}

VarMap Environment::asVarMap() const {
    VarMap map;
    // A disabled row is skipped before it can replace anything: a=1, a=2 and a disabled a=3 give
    // a=2.
    for (const auto& v : values)
        if (v.enabled && !v.key.empty()) map.insert_or_assign(v.key, v.value);
    return map;
}

Json globalsToJson(const std::vector<EnvVar>& values) {
    Json out = Json::object();
    out["name"] = "globals";
    out["values"] = rowsToJson(values);
    return out;
}

std::vector<EnvVar> globalsFromJson(const Json& object) { return rowsFromJson(jsonMember(object, "values")); }

}  // namespace tolvex
