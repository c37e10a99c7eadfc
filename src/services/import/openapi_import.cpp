#include "services/import/openapi_import.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <array>
#include <deque>

#include "core/input_limits.h"
#include "core/late_library.h"
#include "core/text_util.h"
#include "l10n/limit_texts.h"
#include "l10n/strings.h"
#include "models/model_json.h"
#include "services/import/yaml_reader.h"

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

// The document; none when the text is no JSON or YAML map; an error when it is too deep or large,
// or looks like a YAML specification while the YAML module cannot be opened.
Result<std::optional<Json>> readSpec(const std::string& text) {
    using Doc = std::optional<Json>;
    if (auto decoded = tryDecode(text); decoded && decoded->is_object()) return Doc(std::move(*decoded));
    if (jsonNestsDeeperThan(text))
        return Error{nestedTooDeepText(str()->pick("The document", "El documento"), kMaxJsonDepth)};
    YamlMapReader reader = nullptr;
    try {
        reader = yamlMapReader();
    } catch (const LateLibraryError& e) {
        // Texts that do not even name a specification stay "not a document" for the other importers.
        if (text.find("openapi") == std::string::npos && text.find("swagger") == std::string::npos) return Doc();
        const std::string reason = e.what();
        return Error{str()->pick("YAML specifications cannot be read: " + reason,
                                 "No se pueden leer especificaciones YAML: " + reason)};
    }
    return reader(text);
}

// ---- local references ----------------------------------------------------------------------

// What one import may produce through references before it is refused: a few path items or
// parameters shared by every operation are normal, a small text whose references multiply into
// millions of rows is not.
struct RefsTooLarge {};

// "$ref" members that point into the document itself ("#/components/parameters/limit",
// "#/definitions/Pet", "#/paths/~1pets") are followed to what they name. A reference to another
// file or address leads nowhere and reads as an empty map, as does a chain that comes back on
// itself.
class SpecRefs {
public:
    explicit SpecRefs(const Json& doc) : doc_(doc) {}

    // The node a JSON pointer in URI fragment form names, or null when it names nothing.
    const Json* pointer(const std::string& ref) const {
        if (ref.empty() || ref[0] != '#') return nullptr;
        const QString fragment = QUrl::fromPercentEncoding(QByteArray::fromStdString(ref.substr(1)));
        if (fragment.isEmpty()) return &doc_;
        if (!fragment.startsWith(QLatin1Char('/'))) return nullptr;
        const Json* node = &doc_;
        for (QString segment : fragment.mid(1).split(QLatin1Char('/'))) {
            segment.replace(QStringLiteral("~1"), QStringLiteral("/")).replace(QStringLiteral("~0"), QStringLiteral("~"));
            const std::string key = segment.toStdString();
            if (node->is_object()) {
                const auto it = node->find(key);
                if (it == node->end()) return nullptr;
                node = &*it;
            } else if (node->is_array()) {
                bool ok = false;
                const uint index = segment.toUInt(&ok);
                if (!ok || index >= node->size()) return nullptr;
                node = &(*node)[index];
            } else {
                return nullptr;
            }
        }
        return node;
    }

    // The node itself when it is no reference; otherwise what its reference chain ends at, with
    // the reference's own other members laid over it (a description beside a "$ref", say).
    // A chain that leads nowhere gives an empty map, or the node as it stands when
    // `keepUnresolved` (an example value that merely looks like a reference).
    const Json& resolve(const Json& node, bool keepUnresolved = false) {
        const Json& ref = jsonMember(node, "$ref");
        if (!ref.is_string()) return node;
        spend(1);
        std::vector<std::string> seen;
        const Json* at = &node;
        while (true) {
            const Json& next = jsonMember(*at, "$ref");
            if (!next.is_string()) break;
            const std::string target = next.get<std::string>();
            if (seen.size() >= kMaxChain || std::find(seen.begin(), seen.end(), target) != seen.end())
                return keepUnresolved ? node : emptyMap();
            seen.push_back(target);
            at = pointer(target);
            if (!at) return keepUnresolved ? node : emptyMap();
        }
        if (node.size() == 1 || !at->is_object()) return *at;
        Json merged = *at;
        for (const auto& [key, value] : node.items())
            if (key != "$ref") merged[key] = value;
        return kept_.emplace_back(std::move(merged));
    }

    // Counts what the references made the import produce; refuses past the limit.
    void spend(std::size_t values) {
        spent_ += values;
        if (spent_ > static_cast<std::size_t>(kMaxSpecValues)) throw RefsTooLarge{};
    }

private:
    static constexpr std::size_t kMaxChain = 64;
    const Json& doc_;
    std::deque<Json> kept_;  // merged nodes, alive as long as the import
    std::size_t spent_ = 0;
};

// ---- requests --------------------------------------------------------------------------------

std::string convertPath(const std::string& path) {
    static const QRegularExpression param(QStringLiteral("\\{([^}]+)\\}"));
    return QString::fromStdString(path).replace(param, QStringLiteral(":\\1")).toStdString();
}

// The first server's address with each {variable} given its default, or the Swagger 2 host.
std::string baseAddress(const Json& doc) {
    const Json& servers = listAt(doc, "servers");
    if (!servers.empty()) {
        std::string url = textAt(servers.front(), "url");
        const Json& variables = mapAt(servers.front(), "variables");
        for (const auto& [name, variable] : variables.items()) {
            const Json& fallback = jsonMember(variable, "default");
            if (fallback.is_null()) continue;
            const std::string placeholder = "{" + name + "}";
            const std::string value = jsonText(fallback);
            for (auto at = url.find(placeholder); at != std::string::npos; at = url.find(placeholder, at + value.size()))
                url.replace(at, placeholder.size(), value);
        }
        return url;
    }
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

// What the example builder looks references up in: the document's own pointers first, then the
// named schemas by the reference's last segment.
struct SchemaLookup {
    const Json& schemas;
    const SpecRefs* refs = nullptr;
};

std::optional<Json> exampleWithin(const Json& schema, const SchemaLookup& lookup, int depth, int& budget);

std::optional<Json> exampleOf(const Json& schema, const SchemaLookup& lookup) {
    int budget = 10'000;
    return exampleWithin(schema, lookup, 0, budget);
}

struct SpecContext {
    const Json& doc;
    SpecRefs& refs;
    SchemaLookup lookup;
};

// The path item's parameters, then the operation's: one of the operation that has the name and
// location of a path item's parameter takes its place.
std::vector<const Json*> effectiveParameters(const Json& pathItem, const Json& operation, SpecContext& ctx) {
    std::vector<const Json*> out;
    auto take = [&](const Json& list, bool overrides) {
        for (const Json& raw : list) {
            const Json& p = ctx.refs.resolve(raw);
            if (!p.is_object()) continue;
            bool replaced = false;
            if (overrides) {
                for (const Json*& earlier : out) {
                    if (textAt(*earlier, "name") == textAt(p, "name") && textAt(*earlier, "in") == textAt(p, "in")) {
                        earlier = &p;
                        replaced = true;
                        break;
                    }
                }
            }
            if (!replaced) out.push_back(&p);
        }
    };
    take(listAt(pathItem, "parameters"), false);
    take(listAt(operation, "parameters"), true);
    return out;
}

// The example a media type gives: its "example", else the value of the first of its "examples"
// that has one. Documents keep examples apart and refer to them, the value itself too.
std::optional<Json> mediaExample(const Json& media, SpecContext& ctx) {
    if (const Json& example = jsonMember(media, "example"); !example.is_null()) return ctx.refs.resolve(example, true);
    for (const auto& [_, raw] : mapAt(media, "examples").items()) {
        const Json& entry = ctx.refs.resolve(raw);
        if (entry.is_object() && entry.contains("value")) return ctx.refs.resolve(entry.at("value"), true);
    }
    return std::nullopt;
}

// A JSON body's text: an example written as JSON text stays as the author wrote it.
std::string jsonBodyText(const Json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (const auto decoded = tryDecode(text); decoded && (decoded->is_object() || decoded->is_array())) return text;
    }
    return prettyJson(value);
}

bool isBinarySchema(const Json& schema, SpecContext& ctx) {
    if (textAt(schema, "format") == "binary") return true;
    return textAt(schema, "type") == "array" && textAt(ctx.refs.resolve(mapAt(schema, "items")), "format") == "binary";
}

// One row per property of a form's schema; a binary property is a file row in a multipart form.
std::vector<KeyValue> schemaFormRows(const Json& schema, const std::optional<Json>& example, bool multipart, SpecContext& ctx) {
    std::vector<KeyValue> rows;
    const Json& properties = mapAt(ctx.refs.resolve(schema), "properties");
    ctx.refs.spend(properties.size());
    for (const auto& [name, raw] : properties.items()) {
        const Json& property = ctx.refs.resolve(raw);
        KeyValue row{.key = name};
        const Json& given = example ? jsonMember(*example, name) : jsonMember(emptyMap(), name);
        if (multipart && isBinarySchema(property, ctx)) row.type = "file";
        else row.value = given.is_null() ? textAt(property, "example") : jsonText(given);
        rows.push_back(std::move(row));
    }
    return rows;
}

void setForm(Body& body, bool multipart, std::vector<KeyValue> rows) {
    if (rows.empty()) return;
    body.mode = multipart ? "formdata" : "urlencoded";
    (multipart ? body.formdata : body.urlencoded) = std::move(rows);
}

// Swagger 2 form parameters: a multipart form when one is a file or the operation consumes only
// multipart, else URL-encoded.
void swaggerForm(Body& body, const std::vector<const Json*>& parameters, const Json& operation, SpecContext& ctx) {
    std::vector<const Json*> fields;
    bool file = false;
    for (const Json* p : parameters) {
        if (textAt(*p, "in") != "formData" || textAt(*p, "name").empty()) continue;
        fields.push_back(p);
        file = file || textAt(*p, "type") == "file";
    }
    if (fields.empty()) return;
    const Json& consumes = jsonMember(operation, "consumes").is_array() ? operation.at("consumes") : listAt(ctx.doc, "consumes");
    bool urlencoded = false, multipart = false;
    for (const Json& type : consumes) {
        urlencoded = urlencoded || jsonText(type) == "application/x-www-form-urlencoded";
        multipart = multipart || jsonText(type) == "multipart/form-data";
    }
    const bool asMultipart = file || (multipart && !urlencoded);
    std::vector<KeyValue> rows;
    for (const Json* p : fields) {
        KeyValue row{.key = textAt(*p, "name")};
        if (asMultipart && textAt(*p, "type") == "file") row.type = "file";
        rows.push_back(std::move(row));
    }
    setForm(body, asMultipart, std::move(rows));
}

// The body: a JSON media type first (its example, else one built from its schema), then a
// Swagger 2 body parameter, then a form (OpenAPI 3 media type or Swagger 2 form parameters).
Body bodyFor(const Json& operation, const std::vector<const Json*>& parameters, SpecContext& ctx) {
    Body body;
    const Json& content = mapAt(ctx.refs.resolve(mapAt(operation, "requestBody")), "content");
    auto rawJson = [&](std::string text) {
        body.mode = "raw";
        body.rawLanguage = "json";
        body.raw = std::move(text);
    };
    const Json& json = ctx.refs.resolve(mapAt(content, "application/json"));
    if (auto example = mediaExample(json, ctx)) {
        rawJson(jsonBodyText(*example));
        return body;
    }
    const Json* schema = &mapAt(json, "schema");
    if (schema->empty()) {
        for (const Json* p : parameters)
            if (textAt(*p, "in") == "body") schema = &mapAt(*p, "schema");
    }
    if (!schema->empty()) {
        rawJson(prettyJson(exampleOf(*schema, ctx.lookup).value_or(Json())));
        return body;
    }
    for (const auto& [type, raw] : content.items()) {
        const bool multipart = type == "multipart/form-data";
        if (!multipart && type != "application/x-www-form-urlencoded") continue;
        const Json& media = ctx.refs.resolve(raw);
        setForm(body, multipart, schemaFormRows(mapAt(media, "schema"), mediaExample(media, ctx), multipart, ctx));
        return body;
    }
    swaggerForm(body, parameters, operation, ctx);
    return body;
}

Item requestFor(const std::string& method, const std::string& path, const Json& pathItem, const Json& operation,
                SpecContext& ctx) {
    RequestData request;
    request.method = toUpperAscii(method);
    const std::string converted = convertPath(path);

    const std::vector<const Json*> parameters = effectiveParameters(pathItem, operation, ctx);
    std::vector<std::string> query;
    for (const Json* p : parameters) {
        const std::string name = textAt(*p, "name");
        if (name.empty()) continue;
        const std::string in = textAt(*p, "in");
        if (in == "query") query.push_back(name + "=");
        else if (in == "header") request.headers.push_back(KeyValue{.key = name, .value = "", .disabled = true});
    }
    std::string queryText;
    for (std::size_t i = 0; i < query.size(); ++i) queryText += (i ? "&" : "?") + query[i];
    request.url = "{{base_url}}" + converted + queryText;
    request.body = bodyFor(operation, parameters, ctx);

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
std::optional<Json> exampleWithin(const Json& schema, const SchemaLookup& lookup, int depth, int& budget) {
    if (depth > 6 || --budget < 0) return std::nullopt;
    if (const Json& ref = jsonMember(schema, "$ref"); ref.is_string()) {
        const std::string target = ref.get<std::string>();
        if (const Json* found = lookup.refs ? lookup.refs->pointer(target) : nullptr)
            return exampleWithin(*found, lookup, depth + 1, budget);
        const std::string name = target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
        return exampleWithin(mapAt(lookup.schemas, name), lookup, depth + 1, budget);
    }
    if (schema.is_object() && schema.contains("example")) return schema.at("example");
    const std::string type = textAt(schema, "type");
    if (type == "object" || type.empty()) {
        Json out = Json::object();
        for (const auto& [name, property] : mapAt(schema, "properties").items()) {
            const Json& sub = property.is_object() ? property : emptyMap();
            out[name] = exampleWithin(sub, lookup, depth + 1, budget).value_or(Json());
        }
        return out;
    }
    if (type == "array") {
        Json out = Json::array();
        if (auto item = exampleWithin(mapAt(schema, "items"), lookup, depth + 1, budget)) out.push_back(std::move(*item));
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
    return exampleWithin(schema, SchemaLookup{schemas}, depth, budget);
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
    SpecRefs refs(*doc);
    SpecContext ctx{*doc, refs, SchemaLookup{schemas, &refs}};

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
    auto pathItemAt = [&](const Json& raw) -> const Json& {
        const Json& resolved = refs.resolve(raw);
        return resolved.is_object() ? resolved : emptyMap();
    };
    try {
        // Operations and parameters are counted before any request is built, so that a document
        // whose shared path items multiply past the limit is refused at once.
        for (const auto& [_, rawItem] : mapAt(*doc, "paths").items()) {
            const Json& pathItem = pathItemAt(rawItem);
            std::size_t cost = listAt(pathItem, "parameters").size();
            for (const char* method : kMethods)
                if (pathItem.contains(method)) cost += 1 + listAt(pathItem.at(method), "parameters").size();
            refs.spend(cost);
        }
        for (const auto& [path, rawItem] : mapAt(*doc, "paths").items()) {
            const Json& pathItem = pathItemAt(rawItem);
            for (const char* method : kMethods) {
                if (!pathItem.contains(method)) continue;
                const Json& raw = pathItem.at(method);
                const Json& operation = raw.is_object() ? raw : emptyMap();
                Item item = requestFor(method, path, pathItem, operation, ctx);
                const Json& tags = listAt(operation, "tags");
                if (tags.empty()) collection.items.push_back(std::move(item));
                else bucketFor(jsonText(tags.front())).items.push_back(std::move(item));
            }
        }
    } catch (const RefsTooLarge&) {
        return Result<Collection>(Error{str()->pick("The document's references expand to more than a million values",
                                                    "Las referencias del documento se expanden a más de un millón de valores")});
    }
    if (collection.items.empty()) return std::nullopt;
    return Result<Collection>(std::move(collection));
}

}  // namespace tolvex
