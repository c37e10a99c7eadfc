#include "services/import/openapi_import.h"

#include <QRegularExpression>
#include <QString>

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <array>

#include "core/input_limits.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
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
// The document nests or expands past what a reader walks; said to the user.
struct SpecTooLarge {
    std::string message;
};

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

// Aliases make a node appear wherever they point, so a small text can stand for an exponential
// number of values: `budget` counts them down.
Json fromYaml(const YAML::Node& node, int& budget, int depth = 0) {
    if (depth > kMaxJsonDepth)
        throw SpecTooLarge{nestedTooDeepText(str()->pick("The document", "El documento"), kMaxJsonDepth)};
    if (--budget < 0) {
        throw SpecTooLarge{str()->pick("The document's aliases expand to more than a million values",
                                       "Los alias del documento se expanden a más de un millón de valores")};
    }
    switch (node.Type()) {
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined: return nullptr;
        case YAML::NodeType::Scalar:
            // A quoted scalar ("!" tag) is always text; a plain one is resolved like JSON would.
            return node.Tag() == "!" ? Json(node.Scalar()) : plainScalar(node.Scalar());
        case YAML::NodeType::Sequence: {
            Json out = Json::array();
            for (const auto& child : node) out.push_back(fromYaml(child, budget, depth + 1));
            return out;
        }
        case YAML::NodeType::Map: {
            Json out = Json::object();
            for (const auto& entry : node) {
                const YAML::Node& key = entry.first;
                if (!key.IsScalar()) throw NotJson{};
                const Json k = key.Tag() == "!" ? Json(key.Scalar()) : plainScalar(key.Scalar());
                // JSON keys are texts. Most real documents write response codes unquoted (200:),
                // so an integer key is kept as written; other non-text keys (true, null, 1.5)
                // still make the document unreadable.
                if (!k.is_string() && !k.is_number_integer()) throw NotJson{};
                out[key.Scalar()] = fromYaml(entry.second, budget, depth + 1);
            }
            return out;
        }
    }
    return nullptr;
}

// The document; none when the text is no JSON or YAML map; an error when it is too deep or large.
Result<std::optional<Json>> readSpec(const std::string& text) {
    using Doc = std::optional<Json>;
    if (auto decoded = tryDecode(text); decoded && decoded->is_object()) return Doc(std::move(*decoded));
    const std::string tooDeep = nestedTooDeepText(str()->pick("The document", "El documento"), kMaxJsonDepth);
    if (jsonNestsDeeperThan(text)) return Error{tooDeep};
    try {
        const YAML::Node root = YAML::Load(text);
        if (!root.IsMap()) return Doc();
        int budget = kMaxSpecValues;
        return Doc(fromYaml(root, budget));
    } catch (const YAML::DeepRecursion&) {
        return Error{tooDeep};
    } catch (const YAML::Exception&) {
        return Doc();
    } catch (const NotJson&) {
        return Doc();
    } catch (const SpecTooLarge& e) {
        return Error{e.message};
    }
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
    auto doc = readSpec(text);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

namespace {

// Schemas that refer to themselves through many properties would give an example of
// exponential size within the depth limit: `budget` counts the values made.
std::optional<Json> exampleWithin(const Json& schema, const Json& schemas, int depth, int& budget) {
    if (depth > 6 || --budget < 0) return std::nullopt;
    if (const Json& ref = jsonMember(schema, "$ref"); ref.is_string()) {
        const std::string target = ref.get<std::string>();
        const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
        return exampleWithin(mapAt(schemas, name), schemas, depth + 1, budget);
    }
    if (schema.is_object() && schema.contains("example")) return schema.at("example");
    const std::string type = textAt(schema, "type");
    if (type == "object" || type.empty()) {
        Json out = Json::object();
        for (const auto& [name, property] : mapAt(schema, "properties").items()) {
            const Json& sub = property.is_object() ? property : emptyMap();
            out[name] = exampleWithin(sub, schemas, depth + 1, budget).value_or(Json());
        }
        return out;
    }
    if (type == "array") {
        Json out = Json::array();
        if (auto item = exampleWithin(mapAt(schema, "items"), schemas, depth + 1, budget)) out.push_back(std::move(*item));
        return out;
    }
    if (type == "integer") return 0;
    if (type == "number") return 0.0;
    if (type == "boolean") return true;
    if (const Json& values = listAt(schema, "enum"); !values.empty()) return values.front();
    if (textAt(schema, "format") == "date-time") return "2026-01-01T00:00:00Z";
    return "string";
}

}  // namespace

std::optional<Json> _exampleFromSchema(const Json& schema, const Json& schemas, int depth) {
    int budget = 10'000;
    return exampleWithin(schema, schemas, depth, budget);
}

std::optional<Collection> collectionFromOpenApi(const std::string& text) {
    auto imported = importOpenApi(text);
    if (!imported || !*imported) return std::nullopt;
    return std::move(**imported);
}

std::optional<Result<Collection>> importOpenApi(const std::string& text) {
    const auto read = readSpec(text);
    if (!read) return Result<Collection>(Error{read.error()});
    const std::optional<Json>& doc = read.value();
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
    return Result<Collection>(std::move(collection));
}

}  // namespace tolvex
