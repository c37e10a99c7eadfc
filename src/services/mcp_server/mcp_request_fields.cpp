/*
 * Turns the JSON arguments of a tool call into changes on a stored request, and a stored request
 * into a JSON view with credential-looking values masked. applyRequestFields takes the arguments
 * field by field through parsers such as bodyFromArgs and authFromArgs, while requestJson builds
 * the view. Both use the same masking helpers, so a masked value that comes back unchanged is
 * recognised and the stored one kept. Bad input ends in an error text or an ArgTypeError. Fields
 * are written as they are read, so after an error the earlier ones have already changed.
 */
#include "services/mcp_server/mcp_request_fields.h"

#include <array>
#include <string_view>

#include "core/secrets_detect.h"
#include "core/text_util.h"
#include "core/url.h"
#include "models/model_json.h"

namespace tolvex::mcp {
namespace {

// These lists both check the input and supply the valid values named in error messages, so a new
// entry shows up in both. The match is exact: "Raw" is not "raw".
constexpr std::array<std::string_view, 5> kRfBodyModes = {"none", "raw", "formdata", "urlencoded", "graphql"};
constexpr std::array<std::string_view, 7> kRfAuthTypes = {"inherit", "noauth", "bearer", "basic",
                                                          "apikey",  "oauth2", "oauth1"};
constexpr std::array<std::string_view, 9> kRfAssertOps = {"equals", "notEquals", "contains", "notContains", "exists",
                                                          "notExists", "gt", "lt", "matches"};
constexpr std::array<std::string_view, 7> kRfMcpOperations = {"initialize",     "tools/list",     "tools/call",
                                                              "resources/list", "resources/read", "prompts/list",
                                                              "prompts/get"};

// N is deduced from the array, so lists of different lengths share one function.
template <std::size_t N>
bool rfOneOf(const std::array<std::string_view, N>& options, const std::string& value) {
    for (std::string_view o : options)
        if (o == value) return true;
    return false;
}

template <std::size_t N>
std::string rfJoined(const std::array<std::string_view, N>& options) {
    std::string out;
    for (std::string_view o : options) {
        if (!out.empty()) out += ", ";
        out += o;
    }
    return out;
}

// A key counts as passed when present, whatever its value.
const Json* rfArg(const Json& args, const char* key) {
    // Arguments that are not an object count as having no fields. The returned pointer leads into
    // args and is valid only as long as args lives unchanged.
    if (!args.is_object()) return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

// A text field: null leaves it as it is (an agent that sends back a view with null members
// changes nothing); "" empties it.
const Json* rfTextArg(const Json& args, const char* key) {
    // Absent and null look the same to the caller here. headers, pathVars, asserts, grpc and mcp
    // are read with rfArg instead, because null clears them.
    const Json* v = rfArg(args, key);
    return v && v->is_null() ? nullptr : v;
}

std::string rfText(const Json& value) { return jsonText(value, ""); }

// An integer of at least 0 given as a number (truncated) or a decimal text.
std::optional<std::int64_t> rfNonNegative(const Json& value) {
    // Stays empty for a boolean, null, list or object, and for a text that does not parse. The
    // number 12.9 gives 12 and the text " 30 " gives 30; -1 is refused by the sign test.
    std::optional<std::int64_t> n;
    if (value.is_number()) n = truncatedInt(value);
    else if (value.is_string()) n = parseInteger(trimmed(value.get_ref<const std::string&>()));
    if (!n || *n < 0) return std::nullopt;
    return n;
}

// Two layers: a value that its name, its content or the secret flag marks as sensitive is replaced
// whole by kMask; in other values the masker hides the secrets it knows. An empty masker leaves
// the text as it is.
std::string rfMaskOrText(const std::string& name, const std::string& value, bool secret, const TextMasker& masker) {
    if (valueNeedsMask(name, value, secret)) return kMask;
    return masker ? masker(value) : value;
}

// The URL with credential-looking query values masked, then the known secrets.
std::string rfMaskedUrl(const std::string& url, const TextMasker& masker) {
    std::string out = url;
    const auto q = out.find('?');
    // Only the part between '?' and '#' is rebuilt. If "token" needs masking, "/a?q=1&token=abc#f"
    // keeps "/a?q=1&token=" and "#f", and only "abc" gives way to the mask.
    if (q != std::string::npos) {
        const auto hash = out.find('#', q);
        const std::string query = out.substr(q + 1, hash == std::string::npos ? std::string::npos : hash - q - 1);
        std::string rebuilt;
        std::size_t from = 0;
        // Empty pieces are copied together with their '&', so "a=1&&b=2" keeps its written form.
        while (from <= query.size()) {
            const auto amp = query.find('&', from);
            const std::size_t end = amp == std::string::npos ? query.size() : amp;
            std::string piece = query.substr(from, end - from);
            // Name and value are decoded only for the check, so escapes cannot hide a sensitive
            // name; what is copied is the written form. A piece without '=' has no value to mask
            // and stays.
            const auto eq = piece.find('=');
            if (eq != std::string::npos &&
                valueNeedsMask(formDecodeLenient(piece.substr(0, eq)), formDecodeLenient(piece.substr(eq + 1))))
                piece = piece.substr(0, eq + 1) + kMask;
            rebuilt += piece;
            if (amp == std::string::npos) break;
            rebuilt += '&';
            from = amp + 1;
        }
        out = out.substr(0, q + 1) + rebuilt + (hash == std::string::npos ? std::string() : out.substr(hash));
    }
    // Runs last and over the whole address, so a known secret in the path or the fragment is
    // masked too.
    return masker ? masker(out) : out;
}

std::string rfMaskedText(const std::string& text, const TextMasker& masker) { return masker ? masker(text) : text; }

// A text that comes back as the view showed the stored one stands for the stored one.
void rfSetText(std::string& field, std::string incoming, const std::string& shownStored) {
    // With "token=abc" stored and shown masked, receiving that same masked text keeps "token=abc".
    // The match is on the whole text. When the shown form equals the stored one nothing was
    // masked, and plain assignment gives the same result.
    if (incoming == shownStored && shownStored != field) return;
    field = std::move(incoming);
}

// Rows that come back as shown keep the stored value of the first stored row of that name.
void rfKeepRowValues(std::vector<KeyValue>& rows, const std::vector<KeyValue>& stored, bool ignoreCase,
                     const TextMasker& masker) {
    for (KeyValue& row : rows) {
        for (const KeyValue& old : stored) {
            // Header names are compared without regard to case, so a masked "authorization" still
            // finds the stored "Authorization"; the other kinds of row need the exact name.
            const bool same = ignoreCase ? equalsIgnoreCaseAscii(old.key, row.key) : old.key == row.key;
            if (!same) continue;
            // Computed from the stored row's name, value and secret flag, as the view did it.
            // Using the incoming row's type could give another shown form, and the mask would then
            // be saved as the value.
            const std::string shown = rfMaskOrText(old.key, old.value, old.secret(), masker);
            if (row.value == shown && shown != old.value) {
                row.value = old.value;
                // The view shows no row types: a secret row written back stays secret.
                if (old.secret() && row.type == "text") row.type = old.type;
            }
            break;
        }
    }
}

// Writes the enabled rows for the view. Form-data asks for the type and the optional src;
// urlencoded rows go without them.
Json rfRowsJson(const std::vector<KeyValue>& rows, bool withType, const TextMasker& masker) {
    Json list = Json::array();
    for (const KeyValue& row : rows) {
        if (row.disabled) continue;
        Json r = Json::object();
        r["key"] = row.key;
        r["value"] = rfMaskOrText(row.key, row.value, row.secret(), masker);
        if (withType) {
            r["type"] = row.type;
            if (row.src) r["src"] = *row.src;
        }
        list.push_back(std::move(r));
    }
    return list;
}

// Returns an error text, or nothing on success. null removes the block; an object is merged over
// what is stored, so absent keys keep their values.
std::optional<std::string> rfApplyGrpc(RequestData& request, const Json& value) {
    if (value.is_null()) {
        request.grpc.reset();
        return std::nullopt;
    }
    if (!value.is_object())
        return "grpc debe ser un objeto {proto, service, method, tls, deadlineMs} o null para volver a HTTP.";
    GrpcData fresh;
    // g is either the stored block, edited in place, or the local one. The local one joins the
    // request only after the checks below, so a failed first setup does not leave a half-filled
    // block behind.
    GrpcData& g = request.grpc ? *request.grpc : fresh;
    if (const Json* v = rfArg(value, "proto")) g.proto = rfText(*v);
    if (const Json* v = rfArg(value, "service")) g.service = rfText(*v);
    if (const Json* v = rfArg(value, "method")) g.method = rfText(*v);
    if (const Json* v = rfArg(value, "tls")) {
        const std::string tls = rfText(*v);
        if (tls != "plaintext" && tls != "tls" && tls != "insecure") return "grpc.tls debe ser plaintext, tls o insecure.";
        g.tls = tls;
    }
    if (const Json* v = rfArg(value, "deadlineMs")) {
        const auto n = rfNonNegative(*v);
        if (!n) return "grpc.deadlineMs debe ser un entero >= 0.";
        g.deadlineMs = *n;
    }
    // Checked on the merged result: {"method": "X"} alone is enough when proto and service are
    // already stored, but not for a new block.
    if (isBlank(g.proto) || isBlank(g.service) || isBlank(g.method))
        return "grpc necesita proto, service y method (los tres).";
    if (!request.grpc) request.grpc = std::move(fresh);
    // Replaces the HTTP method, including one passed in the same call, because applyRequestFields
    // reads "method" earlier.
    request.method = "GRPC";
    return std::nullopt;
}

// Follows the same pattern as rfApplyGrpc: null removes, an object merges, and a new block is
// attached only once it is valid.
std::optional<std::string> rfApplyMcp(RequestData& request, const Json& value) {
    if (value.is_null()) {
        request.mcp.reset();
        return std::nullopt;
    }
    if (!value.is_object())
        return "mcp debe ser un objeto {transport, operation, tool, resource, prompt, timeoutMs} o null para volver a "
               "HTTP.";
    McpData fresh;
    McpData& m = request.mcp ? *request.mcp : fresh;
    if (const Json* v = rfArg(value, "transport")) {
        const std::string transport = rfText(*v);
        if (transport != "stdio" && transport != "http") return "mcp.transport debe ser stdio o http.";
        m.transport = transport;
    }
    if (const Json* v = rfArg(value, "operation")) {
        const std::string operation = rfText(*v);
        if (!rfOneOf(kRfMcpOperations, operation)) return "mcp.operation debe ser una de: " + rfJoined(kRfMcpOperations) + ".";
        m.operation = operation;
    }
    if (const Json* v = rfArg(value, "tool")) m.tool = rfText(*v);
    if (const Json* v = rfArg(value, "resource")) m.resource = rfText(*v);
    if (const Json* v = rfArg(value, "prompt")) m.prompt = rfText(*v);
    if (const Json* v = rfArg(value, "timeoutMs")) {
        const auto n = rfNonNegative(*v);
        if (!n) return "mcp.timeoutMs debe ser un entero >= 0.";
        m.timeoutMs = *n;
    }
    // What is required depends on the operation after the merge. Switching a stored tools/call to
    // prompts/get fails unless a prompt is passed or already stored, while tools/list needs none
    // of the three.
    if (m.operation == "tools/call" && isBlank(m.tool)) return "mcp: tools/call necesita \"tool\".";
    if (m.operation == "resources/read" && isBlank(m.resource)) return "mcp: resources/read necesita \"resource\".";
    if (m.operation == "prompts/get" && isBlank(m.prompt)) return "mcp: prompts/get necesita \"prompt\".";
    if (!request.mcp) request.mcp = std::move(fresh);
    request.method = "MCP";
    return std::nullopt;
}

}  // namespace

// The names carry their article because they are placed straight after "llegó" in the ArgTypeError
// message. Whatever passes none of the tests is reported as an object.
std::string jsonKindName(const Json& value) {
    if (value.is_null()) return "null";
    if (value.is_string()) return "un texto";
    if (value.is_boolean()) return "un booleano";
    if (value.is_number()) return "un número";
    if (value.is_array()) return "una lista";
    return "un objeto";
}

// A number given for headers is reported as: El argumento headers debe ser una lista (llegó un
// número), with the field name in quotes.
ArgTypeError ArgTypeError::expected(const std::string& field, const std::string& what, const Json& got) {
    return ArgTypeError("El argumento " + inQuotes(field) + " debe ser " + what + " (llegó " + jsonKindName(got) + ").");
}

// null gives an empty list, which is how a caller clears the rows. Another value that is not a
// list throws, since the return type has no place for an error; bodyFromArgs and
// applyRequestFields let the exception pass. key only names the field in that message.
std::vector<KeyValue> kvList(const Json& value, const char* key) {
    std::vector<KeyValue> rows;
    if (value.is_null()) return rows;
    if (!value.is_array()) throw ArgTypeError::expected(key, "una lista", value);
    for (const Json& element : value) {
        const Json object = asMap(element);
        KeyValue row;
        row.key = textAt(object, "key");
        row.value = textAt(object, "value");
        row.description = textAt(object, "description");
        // The default matters later: rfKeepRowValues takes "text" as a sign that the type may have
        // been left out, and then gives a restored secret row its stored type.
        row.type = textAt(object, "type", "text");
        row.src = optTextAt(object, "src");
        row.disabled = isJsonTrue(jsonMember(object, "disabled"));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Accepts a plain text as a shorthand: "" means no body, and other text becomes a raw body with
// the language "json". An object without a mode is also read as raw.
Result<Body> bodyFromArgs(const Json& value) {
    Body body;
    body.rawLanguage = "json";
    if (value.is_string()) {
        body.raw = value.get<std::string>();
        body.mode = body.raw.empty() ? "none" : "raw";
        return body;
    }
    const Json object = asMap(value);
    body.mode = textAt(object, "mode", "raw");
    if (!rfOneOf(kRfBodyModes, body.mode))
        return Error{"body.mode " + inQuotes(body.mode) + " no existe. Válidos: " + rfJoined(kRfBodyModes)};
    body.raw = textAt(object, "raw");
    // "language" wins when both names are given. It is the name requestJson writes, so a view can
    // be sent back as it is.
    if (const Json* v = rfArg(object, "language")) body.rawLanguage = jsonText(*v, "json");
    else if (const Json* r = rfArg(object, "rawLanguage")) body.rawLanguage = jsonText(*r, "json");
    // The parts are read whatever the mode, so rows or a query passed under another mode are kept
    // in the body as well.
    body.formdata = kvList(jsonMember(object, "formdata"), "body.formdata");
    body.urlencoded = kvList(jsonMember(object, "urlencoded"), "body.urlencoded");
    body.graphqlQuery = textAt(object, "graphqlQuery");
    body.graphqlVariables = textAt(object, "graphqlVariables");
    return body;
}

// Builds the whole Auth from the arguments and merges nothing; applyRequestFields puts masked
// values back afterwards. The type is required and trimmed, so " bearer " is accepted but "Bearer"
// is not.
Result<Auth> authFromArgs(const Json& value) {
    const Json object = asMap(value);
    Auth auth;
    auth.type = trimmed(textAt(object, "type"));
    if (auth.type.empty()) return Error{"auth necesita \"type\""};
    if (!rfOneOf(kRfAuthTypes, auth.type))
        return Error{"auth.type " + inQuotes(auth.type) + " no existe. Válidos: " + rfJoined(kRfAuthTypes)};
    const Json params = asMap(jsonMember(object, "params"));
    // Parameter names are stored as given, without a check against the type.
    for (const auto& [name, param] : params.items()) auth.setParam(name, rfText(param));
    return auth;
}

// One bad rule refuses the whole list, because the error returns before the rules reach the
// request. null gives an empty list and so clears the asserts; another value that is not a list
// throws, as in kvList.
Result<std::vector<AssertRule>> assertsFromArgs(const Json& value) {
    std::vector<AssertRule> rules;
    if (value.is_null()) return rules;
    if (!value.is_array()) throw ArgTypeError::expected("asserts", "una lista", value);
    for (const Json& element : value) {
        const Json object = asMap(element);
        AssertRule rule;
        // An absent op means "equals", so a rule needs no more than its target and value for a
        // plain comparison.
        rule.op = textAt(object, "op", "equals");
        if (!rfOneOf(kRfAssertOps, rule.op))
            return Error{"assert.op " + inQuotes(rule.op) + " no existe. Válidos: " + rfJoined(kRfAssertOps)};
        rule.target = trimmed(textAt(object, "target"));
        if (rule.target.empty())
            return Error{"cada assert necesita \"target\" (status | time | body | header:Nombre | ruta JSON)"};
        rule.value = textAt(object, "value");
        rule.disabled = isJsonTrue(jsonMember(object, "disabled"));
        rules.push_back(std::move(rule));
    }
    return rules;
}

// More lenient than the other list readers: a value that is not a list gives no tags and does not
// throw. ["a", "  ", " b "] gives "a" and "b"; duplicates stay.
std::vector<std::string> tagsDeArgs(const Json& value) {
    std::vector<std::string> tags;
    if (!value.is_array()) return tags;
    for (const Json& element : value) {
        std::string tag = trimmed(jsonText(element));
        if (!tag.empty()) tags.push_back(std::move(tag));
    }
    return tags;
}

// Returns an error text, or nothing on success, and lets an ArgTypeError pass through. Absent keys
// leave their field alone. The masker has to hide the same things as the one used for the view;
// otherwise the shown forms differ and a mask is stored as if it were the value.
std::optional<std::string> applyRequestFields(RequestData& request, const Json& args, const TextMasker& masker) {
    if (const Json* v = rfTextArg(args, "method")) {
        // The method goes on the request line as it stands: never empty, never padded.
        const std::string method = toUpperAscii(trimmed(rfText(*v)));
        // A blank method is an error, while null has already been passed over as no change.
        if (method.empty()) return std::string(kEmptyMethod);
        request.method = method;
    }
    if (const Json* v = rfTextArg(args, "url")) rfSetText(request.url, rfText(*v), rfMaskedUrl(request.url, masker));
    if (const Json* v = rfArg(args, "headers")) {
        std::vector<KeyValue> rows = kvList(*v, "headers");
        // Has to run before the assignment below, which overwrites the stored rows it reads from.
        // The new list then replaces the old one whole: a header that is not in it is gone.
        rfKeepRowValues(rows, request.headers, true, masker);
        request.headers = std::move(rows);
    }
    if (const Json* v = rfArg(args, "pathVars")) {
        std::vector<KeyValue> rows = kvList(*v, "pathVars");
        // Path variable names are matched with their case, unlike headers.
        rfKeepRowValues(rows, request.pathVars, false, masker);
        request.pathVars = std::move(rows);
    }
    if (const Json* v = rfTextArg(args, "description")) request.description = rfText(*v);
    if (const Json* v = rfTextArg(args, "preRequest"))
        rfSetText(request.preRequest, rfText(*v), rfMaskedText(request.preRequest, masker));
    if (const Json* v = rfTextArg(args, "test")) rfSetText(request.test, rfText(*v), rfMaskedText(request.test, masker));
    if (const Json* v = rfArg(args, "auth")) {
        Result<Auth> auth = authFromArgs(*v);
        if (!auth) return auth.error();
        // Parameters are matched by name whatever the two types are, so a masked value survives a
        // change of type if both use that name. A stored parameter that is not passed is dropped.
        for (auto& [name, param] : auth->params) {
            if (!request.auth.hasParam(name)) continue;
            const std::string old = request.auth.param(name);
            // Must use the same arguments as maskAuthParams, which produced the shown value; the
            // third is false because parameters carry no secret flag.
            const std::string shown = rfMaskOrText(name, old, false, masker);
            if (param == shown && shown != old) param = old;
        }
        request.auth = std::move(*auth);
    }
    if (const Json* v = rfArg(args, "body")) {
        Result<Body> body = bodyFromArgs(*v);
        if (!body) return body.error();
        // A reference into the request, so each stored text or row has to be put back before the
        // new body is moved over it.
        const Body& old = request.body;
        // The second test skips the copy when masking changed nothing and both texts are already
        // equal.
        if (body->raw == rfMaskedText(old.raw, masker) && body->raw != old.raw) body->raw = old.raw;
        if (body->graphqlQuery == rfMaskedText(old.graphqlQuery, masker) && body->graphqlQuery != old.graphqlQuery)
            body->graphqlQuery = old.graphqlQuery;
        if (body->graphqlVariables == rfMaskedText(old.graphqlVariables, masker) &&
            body->graphqlVariables != old.graphqlVariables)
            body->graphqlVariables = old.graphqlVariables;
        rfKeepRowValues(body->formdata, old.formdata, false, masker);
        rfKeepRowValues(body->urlencoded, old.urlencoded, false, masker);
        request.body = std::move(*body);
    }
    if (const Json* v = rfArg(args, "asserts")) {
        Result<std::vector<AssertRule>> rules = assertsFromArgs(*v);
        if (!rules) return rules.error();
        request.asserts = std::move(*rules);
    }
    // Handled after "method" so that the value "GRPC" set here is the one that stays. If mcp is
    // passed as an object too, it comes last and the method ends as "MCP".
    if (const Json* v = rfArg(args, "grpc"))
        if (auto error = rfApplyGrpc(request, *v)) return error;
    if (const Json* v = rfArg(args, "mcp"))
        if (auto error = rfApplyMcp(request, *v)) return error;
    return std::nullopt;
}

// Keeps the order of the parameters. Name and content alone decide what is masked.
std::vector<Auth::Param> maskAuthParams(const std::vector<Auth::Param>& params, const TextMasker& masker) {
    std::vector<Auth::Param> out;
    out.reserve(params.size());
    for (const auto& [name, value] : params) out.emplace_back(name, rfMaskOrText(name, value, false, masker));
    return out;
}

// Writes the members that applyRequestFields reads under the same names, so an agent can edit the
// view and send it back. Several empty parts, such as tags, asserts and scripts, are left out to
// keep it short.
Json requestJson(const Collection& collection, const Item& item, const TextMasker& masker) {
    // Stands in for an item without a request, so the view then shows the default values. It is
    // static because r is a reference and needs an object that outlives the expression.
    static const RequestData kNoRequest;
    const RequestData& r = item.request ? *item.request : kNoRequest;
    Json out = Json::object();
    out["collectionId"] = collection.id;
    out["requestId"] = item.id;
    out["name"] = item.name;
    if (!item.tags.empty()) out["tags"] = item.tags;
    out["method"] = r.method;
    out["url"] = rfMaskedUrl(r.url, masker);
    if (r.grpc) out["grpc"] = r.grpc->toJson();
    if (r.mcp) out["mcp"] = r.mcp->toJson();
    Json headers = Json::array();
    for (const KeyValue& h : r.headers) {
        // A header that is switched off or has no name is left out of the view.
        if (h.disabled || h.key.empty()) continue;
        headers.push_back(Json{{"key", h.key}, {"value", rfMaskOrText(h.key, h.value, h.secret(), masker)}});
    }
    out["headers"] = std::move(headers);
    Json auth = Json::object();
    auth["type"] = r.auth.type;
    if (!r.auth.params.empty()) {
        Json params = Json::object();
        for (const auto& [name, value] : maskAuthParams(r.auth.params, masker)) params[name] = value;
        auth["params"] = std::move(params);
    }
    out["auth"] = std::move(auth);
    Json body = Json::object();
    body["mode"] = r.body.mode;
    // Only the part that belongs to the mode is written; with "none" the body holds nothing but
    // its mode.
    if (r.body.mode == "raw") {
        body["raw"] = rfMaskedText(r.body.raw, masker);
        body["language"] = r.body.rawLanguage;
    } else if (r.body.mode == "formdata") {
        body["formdata"] = rfRowsJson(r.body.formdata, true, masker);
    } else if (r.body.mode == "urlencoded") {
        body["urlencoded"] = rfRowsJson(r.body.urlencoded, false, masker);
    } else if (r.body.mode == "graphql") {
        body["graphqlQuery"] = rfMaskedText(r.body.graphqlQuery, masker);
        body["graphqlVariables"] = rfMaskedText(r.body.graphqlVariables, masker);
    }
    out["body"] = std::move(body);
    if (!r.pathVars.empty()) {
        Json vars = Json::array();
        for (const KeyValue& p : r.pathVars)
            vars.push_back(Json{{"key", p.key}, {"value", rfMaskOrText(p.key, p.value, p.secret(), masker)}});
        out["pathVars"] = std::move(vars);
    }
    if (!r.asserts.empty()) {
        Json rules = Json::array();
        for (const AssertRule& a : r.asserts) rules.push_back(a.toJson());
        out["asserts"] = std::move(rules);
    }
    if (!r.preRequest.empty()) out["preRequest"] = rfMaskedText(r.preRequest, masker);
    if (!r.test.empty()) out["test"] = rfMaskedText(r.test, masker);
    if (!r.description.empty()) out["description"] = r.description;
    // Saved responses appear as examples with name, code and body only. The code is passed on in
    // its stored JSON form, and the body goes through the masker because a response can repeat a
    // known secret.
    if (!item.responsesRaw.empty()) {
        Json examples = Json::array();
        for (const Json& saved : item.responsesRaw) {
            Json e = Json::object();
            e["name"] = textAt(saved, "name");
            e["code"] = jsonMember(saved, "code");
            e["body"] = rfMaskedText(textAt(saved, "body"), masker);
            examples.push_back(std::move(e));
        }
        out["examples"] = std::move(examples);
    }
    return out;
}

}  // namespace tolvex::mcp
