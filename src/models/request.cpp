/*
 * Converts a request and its parts between the records and JSON, in this application's own style
 * and in Postman's. RequestData::fromJson hands each member to the reader of its part, and toJson
 * asks the same parts to write themselves. What a record has no field for, or what was not a text,
 * waits in its extra bag, so foreign data can survive a load and save. Scripts come from the
 * separate events value and are not in what toJson writes. A bound in the sse part that is not a
 * number throws ModelFormatError.
 */
#include "models/request.h"

#include <algorithm>

#include "core/text_util.h"
#include "models/model_json.h"
#include "models/request_url.h"

namespace tolvex {

namespace {

std::vector<KeyValue> readRows(const Json& value) {
    const Json& list = asList(value);
    std::vector<KeyValue> rows;
    rows.reserve(list.size());
    for (const auto& e : list) rows.push_back(KeyValue::fromJson(e));
    return rows;
}

Json writeRows(const std::vector<KeyValue>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back(r.toJson());
    return out;
}

// An integer from a number (truncated) or from a text of an optional sign and decimal
// digits; anything else gives 0.
std::int64_t lenientInt(const Json& value) {
    // Numbers are settled here; only texts reach the digit loop. There " -15 " gives -15, while
    // "12a" and "1.5" give 0 because of the first character that is not a digit.
    if (auto n = truncatedInt(value)) return *n;
    if (!value.is_string()) return 0;
    const std::string_view s = trimView(value.get_ref<const std::string&>());
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // An empty text or a lone sign holds no number.
    if (i == s.size()) return 0;
    std::int64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        const int d = s[i] - '0';
        // Checked before multiplying, since signed overflow is undefined. With n at
        // 922337203685477580, a next digit of 7 still fits and gives INT64_MAX, but 8 is refused.
        // The sign is applied last, so the same limit holds for negative texts.
        if (n > (INT64_MAX - d) / 10) return 0;  // out of range: not an integer we can hold
        n = n * 10 + d;
    }
    return negative ? -n : n;
}

// Absent or null means no bound, and 0 is a bound of its own. Unlike lenientInt this accepts no
// texts: "10" in quotes throws.
std::optional<std::int64_t> readBound(const Json& object, std::string_view key) {
    const Json& v = jsonMember(object, key);
    if (v.is_null()) return std::nullopt;
    if (auto n = truncatedInt(v)) return n;
    throw ModelFormatError("\"" + std::string(key) + "\" no es un número");
}

// A row with nothing typed into it: not worth keeping.
bool blankQueryRow(const KeyValue& q) { return q.key.empty() && q.value.empty() && q.description.empty(); }

}  // namespace

// --- KeyValue -------------------------------------------------------------------------------

namespace {
// Keys listed here are neither collected by unknownMembers nor written by appendUnknown. A key
// that KeyValue does not read and write itself must stay off the list, or it is lost on save.
constexpr std::string_view kRowKeys[] = {"key", "value", "disabled", "description", "type", "src"};

// A list of files reads as its first entry. The whole list waits in the bag, so ["a.txt", "b.txt"]
// is written back complete as long as src is still "a.txt".
std::string srcText(const Json& value) {
    if (value.is_array()) return value.empty() ? std::string() : jsonText(value[0]);
    return jsonText(value);
}
}  // namespace

Json KeyValue::toJson() const {
    Json out = Json::object();
    out["key"] = key;
    putKept(out, "value", value, extra);
    if (disabled) out["disabled"] = true;
    if (!description.empty()) putKept(out, "description", description, extra, &descriptionText);
    if (type == "file") {
        out["type"] = "file";
        // The same reader as on load must be passed, or a remembered list would never compare
        // equal to src.
        if (src) putKept(out, "src", *src, extra, &srcText);
    } else if (type != "text") {
        // "secret", and the kinds other tools give their rows ("string", "boolean", ...).
        out["type"] = type;
    }
    appendUnknown(out, extra, kRowKeys);
    return out;
}

// "id" is not a known key, so a row named by it alone gets the id as its key and also keeps the id
// in the bag; both are written on save.
KeyValue KeyValue::fromJson(const Json& object) {
    KeyValue kv;
    // A variable of another tool may be named by its "id" alone.
    kv.key = jsonMember(object, "key").is_null() ? textAt(object, "id") : textAt(object, "key");
    kv.value = textAt(object, "value");
    kv.disabled = isJsonTrue(jsonMember(object, "disabled"));
    kv.description = descriptionText(jsonMember(object, "description"));
    kv.type = textAt(object, "type", "text");
    const Json& src = jsonMember(object, "src");
    // An empty list gives an empty src, while null or a missing member leaves src unset.
    if (!src.is_null()) kv.src = srcText(src);
    kv.extra = unknownMembers(object, kRowKeys);
    // Must come after extra is assigned, which would discard these entries. The three keys are the
    // ones toJson writes through putKept; a null value, for example, reads as an empty text and
    // goes back as null.
    if (object.is_object()) {
        for (const char* key : {"value", "description", "src"})
            if (const auto it = object.find(key); it != object.end()) keepKind(kv.extra, key, *it);
    }
    return kv;
}

// --- Body -----------------------------------------------------------------------------------

namespace {
constexpr std::string_view kBodyKeys[] = {"mode", "raw", "options", "formdata", "urlencoded", "graphql"};
}  // namespace

// Only the content of the current mode is written. A mode without a branch here still keeps its
// name, its options and whatever members the bag holds. Mode none writes no body at all, not even
// the bag.
std::optional<Json> Body::toJson() const {
    if (mode == "none") return std::nullopt;
    Json out = Json::object();
    out["mode"] = mode;
    const Json& options = jsonMember(extra, "options");
    if (mode == "raw") {
        out["raw"] = raw;
        // Options as read, with the language as it is now; files this application writes always
        // name the language.
        Json opts = options.is_object() ? options : Json::object();
        // Indexing a missing key creates a null, which this replaces with an object, as it does
        // any other wrong kind. opts is a copy, so the bag keeps the options as read.
        if (!opts["raw"].is_object()) opts["raw"] = Json::object();
        opts["raw"]["language"] = rawLanguage;
        out["options"] = std::move(opts);
    } else if (mode == "formdata") {
        out["formdata"] = writeRows(formdata);
    } else if (mode == "urlencoded") {
        out["urlencoded"] = writeRows(urlencoded);
    } else if (mode == "graphql") {
        Json g = Json::object();
        g["query"] = graphqlQuery;
        g["variables"] = graphqlVariables;
        out["graphql"] = std::move(g);
    }
    // Raw mode has written its options above. For the other modes this is the only place that
    // does, because appendUnknown skips the known key "options".
    if (mode != "raw" && !options.is_null()) out["options"] = options;
    appendUnknown(out, extra, kBodyKeys);
    return out;
}

Body Body::fromJson(const Json& value) {
    Body b;
    if (!value.is_object()) return b;
    b.mode = textAt(value, "mode", "none");
    b.raw = textAt(value, "raw");
    // A raw body that names no language is plain text.
    const Json& language = jsonMember(jsonMember(jsonMember(value, "options"), "raw"), "language");
    b.rawLanguage = jsonText(language, b.mode == "raw" ? "text" : "json");
    b.formdata = readRows(jsonMember(value, "formdata"));
    b.urlencoded = readRows(jsonMember(value, "urlencoded"));
    const Json& g = jsonMember(value, "graphql");
    b.graphqlQuery = textAt(g, "query");
    b.graphqlVariables = textAt(g, "variables");
    b.extra = unknownMembers(value, kBodyKeys);
    // unknownMembers leaves "options" out as a known key, so it is put into the bag by hand, where
    // toJson looks for it.
    if (const Json& options = jsonMember(value, "options"); !options.is_null()) {
        if (b.extra.is_null()) b.extra = Json::object();
        b.extra["options"] = options;
    }
    return b;
}

// --- Auth -----------------------------------------------------------------------------------

std::string Auth::param(std::string_view name, const std::string& fallback) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return fallback;
}

// Tells a parameter set to an empty text from one that is absent, which param cannot do with its
// default fallback.
bool Auth::hasParam(std::string_view name) const {
    return std::any_of(params.begin(), params.end(), [&](const Param& p) { return p.first == name; });
}

// Replacing in place keeps names unique and in order of first appearance. When a file lists a name
// twice, the later value wins.
void Auth::setParam(const std::string& name, std::string value) {
    for (auto& p : params) {
        if (p.first == name) {
            p.second = std::move(value);
            return;
        }
    }
    params.emplace_back(name, std::move(value));
}

void Auth::removeParam(std::string_view name) {
    std::erase_if(params, [&](const Param& p) { return p.first == name; });
}

namespace {

// The entry an outside file gave a parameter (the last one of that name, whose value was read),
// or null. The object form gives only the value: the entry is written with the type of the value
// written, so that a false stays a boolean for readers that go by the declared type.
Json authEntry(const Json& extra, const std::string& type, const std::string& name) {
    // The bag holds the data under the type it was read with. After a change of type nothing is
    // found here, and each parameter is written as a new one.
    const Json& data = jsonMember(extra, type);
    if (data.is_object()) {
        if (const auto it = data.find(name); it != data.end()) return Json{{"key", name}, {"value", *it}};
        return Json();
    }
    // Walks backwards to match setParam, where the last entry of a name gives the value. Null data
    // has no elements, so the loop ends at once.
    for (auto it = data.rbegin(); it != data.rend(); ++it)
        if (it->is_object() && !jsonMember(*it, "key").is_null() && textAt(*it, "key") == name) return *it;
    return Json();
}

// The Postman variable type of a value as written.
const char* authValueType(const Json& value) {
    if (value.is_boolean()) return "boolean";
    if (value.is_number()) return "number";
    if (value.is_string()) return "string";
    return "any";
}

}  // namespace

std::optional<Json> Auth::toJson() const {
    if (type == "inherit") return std::nullopt;
    Json out = Json::object();
    out["type"] = type;
    if (type == "noauth") return out;
    const bool objectForm = jsonMember(extra, type).is_object();
    Json list = Json::array();
    for (const auto& [k, v] : params) {
        Json entry = authEntry(extra, type, k);
        Json p = Json::object();
        p["key"] = k;
        // The entry serves as the bag: a value read from false is written as the boolean while the
        // parameter still says "false".
        putKept(p, "value", v, entry);
        if (entry.is_object()) {
            // Adds the entry's other members, such as its declared type. "key" and "value" are
            // already present and are not overwritten.
            for (auto it = entry.begin(); it != entry.end(); ++it)
                if (!p.contains(it.key())) p[it.key()] = it.value();
        }
        // Runs after putKept because the type follows the value as written: an untouched false
        // gives "boolean", an edited one "string". An entry that came from a list keeps its own
        // type, or its lack of one.
        if (!entry.is_object() || objectForm) p["type"] = authValueType(p["value"]);
        list.push_back(std::move(p));
    }
    out[type] = std::move(list);
    return out;
}

// Accepts the parameters as a list of key and value entries or as an object of names to values. An
// object without a type reads as noauth, and list entries without a usable key are skipped.
Auth Auth::fromJson(const Json& value) {
    Auth a;
    if (!value.is_object()) return a;
    a.type = textAt(value, "type", "noauth");
    const Json& data = jsonMember(value, a.type);
    if (data.is_array()) {
        for (const auto& e : data) {
            if (!e.is_object()) continue;
            const Json& k = jsonMember(e, "key");
            if (k.is_null()) continue;
            a.setParam(jsonText(k), textAt(e, "value"));
        }
    } else if (data.is_object()) {
        for (auto it = data.begin(); it != data.end(); ++it) a.setParam(it.key(), jsonText(it.value()));
    }
    // Entries written by this application ({key, text value, "type": "string"}) need no copy.
    bool plain = data.is_array();
    // One entry that differs, by a numeric value or a fourth member for instance, is enough to
    // keep the whole data. The object form is never plain, since toJson needs it to tell which
    // form was read.
    for (const auto& e : asList(data)) {
        const bool ours = e.is_object() && e.size() == 3 && jsonMember(e, "key").is_string() &&
                          jsonMember(e, "value").is_string() && jsonMember(e, "type") == "string";
        plain = plain && ours;
    }
    // Stored under the type, which is how authEntry and toJson look it up.
    if (!plain && !data.is_null()) a.extra = Json{{a.type, data}};
    return a;
}

// --- GrpcData, McpData, SseData ----------------------------------------------------------------

Json GrpcData::toJson() const {
    Json out = Json::object();
    out["proto"] = proto;
    out["service"] = service;
    out["method"] = method;
    if (tls != "plaintext") out["tls"] = tls;
    // A deadline of zero or less is left out and reads back as 0.
    if (deadlineMs > 0) out["deadlineMs"] = deadlineMs;
    return out;
}

GrpcData GrpcData::fromJson(const Json& object) {
    GrpcData g;
    g.proto = textAt(object, "proto");
    g.service = textAt(object, "service");
    g.method = textAt(object, "method");
    const std::string tls = textAt(object, "tls");
    // Any other text, or none, falls back to plaintext, the value toJson leaves out.
    g.tls = (tls == "tls" || tls == "insecure") ? tls : "plaintext";
    g.deadlineMs = lenientInt(jsonMember(object, "deadlineMs"));
    return g;
}

Json McpData::toJson() const {
    Json out = Json::object();
    out["transport"] = transport;
    out["operation"] = operation;
    if (!tool.empty()) out["tool"] = tool;
    if (!resource.empty()) out["resource"] = resource;
    if (!prompt.empty()) out["prompt"] = prompt;
    if (timeoutMs > 0) out["timeoutMs"] = timeoutMs;
    return out;
}

McpData McpData::fromJson(const Json& object) {
    McpData m;
    const Json& t = jsonMember(object, "transport");
    // Only the exact text "http" selects http; other values of any kind give stdio.
    m.transport = (t.is_string() && t.get_ref<const std::string&>() == "http") ? "http" : "stdio";
    m.operation = textAt(object, "operation", "tools/list");
    m.tool = textAt(object, "tool");
    m.resource = textAt(object, "resource");
    m.prompt = textAt(object, "prompt");
    m.timeoutMs = lenientInt(jsonMember(object, "timeoutMs"));
    return m;
}

// An unset bound and a bound of 0 are different here, so 0 is written, unlike timeoutMs and
// deadlineMs.
Json SseData::toJson() const {
    Json out = Json::object();
    if (maxEvents) out["maxEvents"] = *maxEvents;
    if (maxMs) out["maxMs"] = *maxMs;
    return out;
}

SseData SseData::fromJson(const Json& object) {
    SseData s;
    s.maxEvents = readBound(object, "maxEvents");
    s.maxMs = readBound(object, "maxMs");
    return s;
}

// --- RequestData ------------------------------------------------------------------------------

namespace {

// Lists every key toJson may write. A new member of the request must be added here as well, or its
// value is also collected in extra when read.
constexpr std::string_view kRequestKeys[] = {"method", "header",   "url",  "auth", "body", "description", "asserts",
                                    "pathVars", "queryParams", "grpc", "mcp", "sse"};

// Headers given as one text of "Name: value" lines (allowed by the format) as rows.
std::vector<KeyValue> headerRows(const Json& value) {
    if (!value.is_string()) return readRows(value);
    std::vector<KeyValue> rows;
    const std::string& text = value.get_ref<const std::string&>();
    size_t from = 0;
    while (from < text.size()) {
        // The last line may have no line break and then ends with the text.
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(from, end - from));
        // Splits at the first colon only, so "Host: a:80" gives the value "a:80". Lines without a
        // colon, or with nothing before it, are skipped.
        if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
            KeyValue row;
            row.key = trimmed(line.substr(0, colon));
            row.value = trimmed(line.substr(colon + 1));
            rows.push_back(std::move(row));
        }
        from = end + 1;
    }
    return rows;
}

}  // namespace

// In the Postman style the URL object is given the query and path rows, so pathVars and
// queryParams are not written as members of their own. In the other style the URL stays a text and
// the rows are added when they hold something worth keeping.
Json RequestData::toJson(JsonStyle style) const {
    const bool postman = style == JsonStyle::PostmanFile;
    // Every member written below, and what else it held.
    Json out = objectWithRoom(12 + extra.size());
    out["method"] = method;
    out["header"] = writeRows(headers);
    if (postman) out["url"] = postmanUrlObject(url, queryParams, pathVars);
    else out["url"] = url;
    if (auto a = auth.toJson()) out["auth"] = std::move(*a);
    if (auto b = body.toJson()) out["body"] = std::move(*b);
    // An empty description is left out even if the bag remembers one, since appendUnknown skips
    // the known key.
    if (!description.empty()) putKept(out, "description", description, extra, &descriptionText);
    if (!asserts.empty()) {
        Json list = Json::array();
        for (const auto& r : asserts) list.push_back(r.toJson());
        out["asserts"] = std::move(list);
    }
    Json vars = Json::array();
    // Path variables without a value are not stored; if none has one, the member is left out.
    for (const auto& r : pathVars)
        if (!r.value.empty()) vars.push_back(r.toJson());
    if (!vars.empty() && !postman) out["pathVars"] = std::move(vars);
    // Once one row carries more, all rows that are not blank are written, so the plain ones keep
    // their place between the others.
    if (queryRowsCarryMore(queryParams) && !postman) {
        Json rows = Json::array();
        for (const auto& q : queryParams)
            if (!blankQueryRow(q)) rows.push_back(q.toJson());
        out["queryParams"] = std::move(rows);
    }
    if (grpc) out["grpc"] = grpc->toJson();
    if (mcp) out["mcp"] = mcp->toJson();
    if (sse) out["sse"] = sse->toJson();
    appendUnknown(out, extra, kRequestKeys);
    return out;
}

// A request given as a text is wrapped in an object and read again, which ends after one step
// because the second call no longer sees a text.
RequestData RequestData::fromJson(const Json& object, const Json& events) {
    // The format also allows a request given as its URL alone.
    if (object.is_string()) return fromJson(Json{{"url", object}}, events);
    RequestData r;
    const Json& url = jsonMember(object, "url");
    r.url = url.is_string() ? url.get<std::string>() : urlTextOf(url);
    r.method = toUpperAscii(textAt(object, "method", "GET"));
    r.headers = headerRows(jsonMember(object, "header"));
    r.body = Body::fromJson(jsonMember(object, "body"));
    r.auth = Auth::fromJson(jsonMember(object, "auth"));
    const Json& description = jsonMember(object, "description");
    r.description = descriptionText(description);
    for (const auto& e : asList(jsonMember(object, "asserts"))) r.asserts.push_back(AssertRule::fromJson(e));
    // Path-variable values: ours, or those of a Postman URL object (named by "key" or "id").
    if (const Json& p = jsonMember(object, "pathVars"); p.is_array()) r.pathVars = readRows(p);
    else r.pathVars = readRows(jsonMember(url, "variable"));
    // A list in the request itself wins over the URL's query, even when it is empty.
    if (const Json& q = jsonMember(object, "queryParams"); q.is_array()) {
        r.queryParams = readRows(q);
    } else if (url.is_object()) {
        // An imported v2.1 URL object lists its disabled and described rows under "query".
        auto rows = readRows(jsonMember(url, "query"));
        // Rows with only a key and a value are not kept, the same test toJson uses before writing
        // them.
        if (queryRowsCarryMore(rows)) r.queryParams = std::move(rows);
    }
    // An empty object is enough to switch a part on: "sse": {} gives an SseData without bounds,
    // while null or a text leaves the part unset.
    if (const Json& g = jsonMember(object, "grpc"); g.is_object()) r.grpc = GrpcData::fromJson(g);
    if (const Json& m = jsonMember(object, "mcp"); m.is_object()) r.mcp = McpData::fromJson(m);
    if (const Json& s = jsonMember(object, "sse"); s.is_object()) r.sse = SseData::fromJson(s);
    auto scripts = parseEvents(events);
    r.preRequest = std::move(scripts.preRequest);
    r.test = std::move(scripts.test);
    r.events = std::move(scripts.kept);
    r.extra = unknownMembers(object, kRequestKeys);
    // Follows the assignment of extra, which would otherwise drop the remembered description. A
    // {content, type} object thus returns whole while its content is unchanged.
    if (!description.is_null()) keepKind(r.extra, "description", description);
    return r;
}

// Gives each path once, in order of first use: rows naming a, b and a yield a, b. Requests with a
// grpc or mcp part give none, whatever their body holds.
std::vector<std::string> RequestData::formFilesRead() const {
    std::vector<std::string> paths;
    if (grpc || mcp || body.mode != "formdata") return paths;
    for (const KeyValue& row : body.formdata) {
        // A disabled row, a row of another type or one with no file chosen contributes nothing.
        if (row.disabled || row.type != "file" || !row.src || row.src->empty()) continue;
        if (std::find(paths.begin(), paths.end(), *row.src) == paths.end()) paths.push_back(*row.src);
    }
    return paths;
}

// A row with key a and value 1 does not count, but the same row disabled does, as does one without
// a key. Testing extra works because it stays null until something is put in it; a value read from
// a number is remembered there and therefore counts too. Blank rows never count.
bool queryRowsCarryMore(const std::vector<KeyValue>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const KeyValue& q) {
        return !blankQueryRow(q) && (q.disabled || q.key.empty() || !q.description.empty() || !q.extra.is_null());
    });
}

}  // namespace tolvex
