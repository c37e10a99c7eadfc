#include "services/import/openapi_import.h"

#include <QRegularExpression>
#include <QString>

#include <yaml-cpp/yaml.h>

#include <array>

#include "core/text_util.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

const Json& emptyMap() {
    static const Json empty = Json::object();
    return empty;
}
const Json& emptyList() {
    static const Json empty = Json::array();
    return empty;
}

// The member when it is a map (a list), else an empty map (list).
const Json& mapAt(const Json& value, std::string_view key) {
    const Json& m = jsonMember(value, key);
    return m.is_object() ? m : emptyMap();
}
const Json& listAt(const Json& value, std::string_view key) {
    const Json& m = jsonMember(value, key);
    return m.is_array() ? m : emptyList();
}
bool present(const Json& value, std::string_view key) { return !jsonMember(value, key).is_null(); }

// ---- YAML to JSON ----------------------------------------------------------------------------

struct NotJson {};

Json plainScalar(const std::string& text) {
    static const QRegularExpression integer(QStringLiteral("^[-+]?(0|[1-9][0-9]*)$"));
    static const QRegularExpression real(QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
    const QString q = QString::fromStdString(text);
    if (integer.match(q).hasMatch()) {
        bool ok = false;
        const qlonglong v = q.toLongLong(&ok);
        if (ok) return static_cast<std::int64_t>(v);
        return q.toDouble();
    }
    if (real.match(q).hasMatch()) return q.toDouble();
    return text;
}

Json fromYaml(const YAML::Node& node, int depth = 0) {
    if (depth > 256) throw NotJson{};
    switch (node.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
        case YAML::NodeType::Scalar:
            // A quoted scalar ("!" tag) is always text; a plain one is resolved like JSON would.
            return node.Tag() == "!" ? Json(node.Scalar()) : plainScalar(node.Scalar());
        case YAML::NodeType::Sequence: {
            Json out = Json::array();
            for (const auto& child : node) out.push_back(fromYaml(child, depth + 1));
            return out;
        }
        case YAML::NodeType::Map: {
            Json out = Json::object();
            for (const auto& entry : node) {
                const YAML::Node& key = entry.first;
                if (!key.IsScalar()) throw NotJson{};
                const Json k = key.Tag() == "!" ? Json(key.Scalar()) : plainScalar(key.Scalar());
                // JSON keys are texts: an unquoted 200 is a number and cannot be one.
                if (!k.is_string()) throw NotJson{};
                out[k.get<std::string>()] = fromYaml(entry.second, depth + 1);
            }
            return out;
        }
    }
    return nullptr;
}

// ---- requests --------------------------------------------------------------------------------

std::string convertPath(const std::string& path) {
    static const QRegularExpression param(QStringLiteral("\\{([^}]+)\\}"));
    return QString::fromStdString(path).replace(param, QStringLiteral(":\\1")).toStdString();
}

std::string baseAddress(const Json& doc) {
    const Json& servers = listAt(doc, "servers");
    if (!servers.empty()) return textAt(servers.front(), "url");
    if (present(doc, "host")) {
        const Json& schemes = listAt(doc, "schemes");
        const std::string scheme = schemes.empty() ? "https" : jsonText(schemes.front());
        return scheme + "://" + textAt(doc, "host") + textAt(doc, "basePath");
    }
    return {};
}

Json namedSchemas(const Json& doc) {
    Json schemas = mapAt(doc, "definitions");
    for (const auto& [name, schema] : mapAt(mapAt(doc, "components"), "schemas").items()) schemas[name] = schema;
    return schemas;
}

std::optional<Item> requestFor(const std::string& method, const std::string& path, const Json& pathItem,
                               const Json& operation, const Json& schemas) {
    RequestData request;
    request.method = toUpperAscii(method);
    const std::string converted = convertPath(path);

    std::vector<std::string> query;
    auto takeParameters = [&](const Json& list) {
        for (const Json& p : list) {
            if (!p.is_object()) continue;
            const std::string name = textAt(p, "name");
            if (name.empty()) continue;
            const std::string in = textAt(p, "in");
            if (in == "query") query.push_back(name + "=");
            else if (in == "header") request.headers.push_back(KeyValue{.key = name, .value = "", .disabled = true});
        }
    };
    takeParameters(listAt(pathItem, "parameters"));
    takeParameters(listAt(operation, "parameters"));
    std::string queryText;
    for (std::size_t i = 0; i < query.size(); ++i) queryText += (i ? "&" : "?") + query[i];
    request.url = "{{base_url}}" + converted + queryText;

    Json schema = mapAt(mapAt(mapAt(mapAt(operation, "requestBody"), "content"), "application/json"), "schema");
    if (schema.empty()) {
        for (const Json& p : listAt(operation, "parameters"))
            if (p.is_object() && textAt(p, "in") == "body") schema = mapAt(p, "schema");
    }
    if (!schema.empty()) {
        request.body.mode = "raw";
        request.body.rawLanguage = "json";
        request.body.raw = prettyJson(_exampleFromSchema(schema, schemas, 0).value_or(Json()));
    }

    std::string name = present(operation, "summary") ? textAt(operation, "summary") : textAt(operation, "operationId");
    if (name.empty()) name = request.method + " " + converted;
    Item item = Item::newRequest(name, request);
    item.description = textAt(operation, "description");
    return item;
}

}  // namespace

std::optional<Json> _parseSpec(const std::string& text) {
    if (auto decoded = tryDecode(text); decoded && decoded->is_object()) return decoded;
    try {
        const YAML::Node root = YAML::Load(text);
        if (!root.IsMap()) return std::nullopt;
        return fromYaml(root);
    } catch (const YAML::Exception&) {
        return std::nullopt;
    } catch (const NotJson&) {
        return std::nullopt;
    }
}

std::optional<Json> _exampleFromSchema(const Json& schema, const Json& schemas, int depth) {
    if (depth > 6) return std::nullopt;
    if (const Json& ref = jsonMember(schema, "$ref"); ref.is_string()) {
        const std::string target = ref.get<std::string>();
        const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
        return _exampleFromSchema(mapAt(schemas, name), schemas, depth + 1);
    }
    if (schema.is_object() && schema.contains("example")) return schema.at("example");
    const std::string type = textAt(schema, "type");
    if (type == "object" || type.empty()) {
        Json out = Json::object();
        for (const auto& [name, property] : mapAt(schema, "properties").items())
            out[name] = _exampleFromSchema(property.is_object() ? property : emptyMap(), schemas, depth + 1).value_or(Json());
        return out;
    }
    if (type == "array") {
        Json out = Json::array();
        if (auto item = _exampleFromSchema(mapAt(schema, "items"), schemas, depth + 1)) out.push_back(std::move(*item));
        return out;
    }
    if (type == "integer") return 0;
    if (type == "number") return 0.0;
    if (type == "boolean") return true;
    if (const Json& values = listAt(schema, "enum"); !values.empty()) return values.front();
    if (textAt(schema, "format") == "date-time") return "2026-01-01T00:00:00Z";
    return "string";
}

std::optional<Collection> collectionFromOpenApi(const std::string& text) {
    const auto doc = _parseSpec(text);
    if (!doc || !(present(*doc, "openapi") || present(*doc, "swagger"))) return std::nullopt;
    const Json schemas = namedSchemas(*doc);

    Collection collection;
    const Json& info = mapAt(*doc, "info");
    collection.name = present(info, "title") ? textAt(info, "title") : "API importada";
    collection.description = textAt(info, "description");
    collection.variables.push_back(KeyValue{.key = "base_url", .value = baseAddress(*doc)});

    std::vector<std::pair<std::string, std::size_t>> folders;  // tag -> index in items
    auto bucketFor = [&](const std::string& tag) -> Item& {
        for (const auto& [name, index] : folders)
            if (name == tag) return collection.items[index];
        folders.emplace_back(tag, collection.items.size());
        collection.items.push_back(Item::newFolder(tag));
        return collection.items.back();
    };

    static constexpr std::array<const char*, 7> kMethods = {"get", "post", "put", "patch", "delete", "head", "options"};
    for (const auto& [path, rawItem] : mapAt(*doc, "paths").items()) {
        const Json& pathItem = rawItem.is_object() ? rawItem : emptyMap();
        for (const char* method : kMethods) {
            if (!pathItem.contains(method)) continue;
            const Json& raw = pathItem.at(method);
            const Json& operation = raw.is_object() ? raw : emptyMap();
            auto item = requestFor(method, path, pathItem, operation, schemas);
            if (!item) continue;
            const Json& tags = listAt(operation, "tags");
            if (tags.empty()) collection.items.push_back(std::move(*item));
            else bucketFor(jsonText(tags.front())).items.push_back(std::move(*item));
        }
    }
    if (collection.items.empty()) return std::nullopt;
    return collection;
}

}  // namespace tolvex
