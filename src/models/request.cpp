#include "models/request.h"

#include <algorithm>

#include "core/text_util.h"
#include "models/model_json.h"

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
    if (auto n = truncatedInt(value)) return *n;
    if (!value.is_string()) return 0;
    const std::string_view s = trimView(value.get_ref<const std::string&>());
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return 0;
    std::int64_t n = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        const int d = s[i] - '0';
        if (n > (INT64_MAX - d) / 10) return 0;  // out of range: not an integer we can hold
        n = n * 10 + d;
    }
    return negative ? -n : n;
}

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

Json KeyValue::toJson() const {
    Json out = Json::object();
    out["key"] = key;
    out["value"] = value;
    if (disabled) out["disabled"] = true;
    if (!description.empty()) out["description"] = description;
    if (type == "file") {
        out["type"] = "file";
        if (src) out["src"] = *src;
    } else if (type == "secret") {
        out["type"] = "secret";
    }
    return out;
}

KeyValue KeyValue::fromJson(const Json& object) {
    KeyValue kv;
    kv.key = textAt(object, "key");
    kv.value = textAt(object, "value");
    kv.disabled = isJsonTrue(jsonMember(object, "disabled"));
    kv.description = textAt(object, "description");
    kv.type = textAt(object, "type", "text");
    kv.src = optTextAt(object, "src");
    return kv;
}

// --- Body -----------------------------------------------------------------------------------

std::optional<Json> Body::toJson() const {
    if (mode == "none") return std::nullopt;
    Json out = Json::object();
    out["mode"] = mode;
    if (mode == "raw") {
        out["raw"] = raw;
        out["options"] = Json{{"raw", Json{{"language", rawLanguage}}}};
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
    return out;
}

Body Body::fromJson(const Json& value) {
    Body b;
    if (!value.is_object()) return b;
    b.mode = textAt(value, "mode", "none");
    b.raw = textAt(value, "raw");
    b.rawLanguage = textAt(jsonMember(jsonMember(value, "options"), "raw"), "language", "json");
    b.formdata = readRows(jsonMember(value, "formdata"));
    b.urlencoded = readRows(jsonMember(value, "urlencoded"));
    const Json& g = jsonMember(value, "graphql");
    b.graphqlQuery = textAt(g, "query");
    b.graphqlVariables = textAt(g, "variables");
    return b;
}

// --- Auth -----------------------------------------------------------------------------------

std::string Auth::param(std::string_view name, const std::string& fallback) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return fallback;
}

bool Auth::hasParam(std::string_view name) const {
    return std::any_of(params.begin(), params.end(), [&](const Param& p) { return p.first == name; });
}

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

std::optional<Json> Auth::toJson() const {
    if (type == "inherit") return std::nullopt;
    Json out = Json::object();
    out["type"] = type;
    if (type == "noauth") return out;
    Json list = Json::array();
    for (const auto& [k, v] : params) {
        Json p = Json::object();
        p["key"] = k;
        p["value"] = v;
        p["type"] = "string";
        list.push_back(std::move(p));
    }
    out[type] = std::move(list);
    return out;
}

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
    return a;
}

// --- GrpcData, McpData, SseData ----------------------------------------------------------------

Json GrpcData::toJson() const {
    Json out = Json::object();
    out["proto"] = proto;
    out["service"] = service;
    out["method"] = method;
    if (tls != "plaintext") out["tls"] = tls;
    if (deadlineMs > 0) out["deadlineMs"] = deadlineMs;
    return out;
}

GrpcData GrpcData::fromJson(const Json& object) {
    GrpcData g;
    g.proto = textAt(object, "proto");
    g.service = textAt(object, "service");
    g.method = textAt(object, "method");
    const std::string tls = textAt(object, "tls");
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
    m.transport = (t.is_string() && t.get_ref<const std::string&>() == "http") ? "http" : "stdio";
    m.operation = textAt(object, "operation", "tools/list");
    m.tool = textAt(object, "tool");
    m.resource = textAt(object, "resource");
    m.prompt = textAt(object, "prompt");
    m.timeoutMs = lenientInt(jsonMember(object, "timeoutMs"));
    return m;
}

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

Json RequestData::toJson() const {
    Json out = Json::object();
    out["method"] = method;
    out["header"] = writeRows(headers);
    out["url"] = url;
    if (auto a = auth.toJson()) out["auth"] = std::move(*a);
    if (auto b = body.toJson()) out["body"] = std::move(*b);
    if (!description.empty()) out["description"] = description;
    if (!asserts.empty()) {
        Json list = Json::array();
        for (const auto& r : asserts) list.push_back(r.toJson());
        out["asserts"] = std::move(list);
    }
    Json vars = Json::array();
    for (const auto& r : pathVars)
        if (!r.value.empty()) vars.push_back(r.toJson());
    if (!vars.empty()) out["pathVars"] = std::move(vars);
    if (queryRowsCarryMore(queryParams)) {
        Json rows = Json::array();
        for (const auto& q : queryParams)
            if (!blankQueryRow(q)) rows.push_back(q.toJson());
        out["queryParams"] = std::move(rows);
    }
    if (grpc) out["grpc"] = grpc->toJson();
    if (mcp) out["mcp"] = mcp->toJson();
    if (sse) out["sse"] = sse->toJson();
    return out;
}

RequestData RequestData::fromJson(const Json& object, const Json& events) {
    RequestData r;
    const Json& url = jsonMember(object, "url");
    r.url = url.is_string() ? url.get<std::string>() : textAt(url, "raw");
    r.method = toUpperAscii(textAt(object, "method", "GET"));
    r.headers = readRows(jsonMember(object, "header"));
    r.body = Body::fromJson(jsonMember(object, "body"));
    r.auth = Auth::fromJson(jsonMember(object, "auth"));
    r.description = textAt(object, "description");
    for (const auto& e : asList(jsonMember(object, "asserts"))) r.asserts.push_back(AssertRule::fromJson(e));
    r.pathVars = readRows(jsonMember(object, "pathVars"));
    if (const Json& q = jsonMember(object, "queryParams"); q.is_array()) {
        r.queryParams = readRows(q);
    } else if (url.is_object()) {
        // An imported v2.1 URL object lists its disabled and described rows under "query".
        auto rows = readRows(jsonMember(url, "query"));
        if (queryRowsCarryMore(rows)) r.queryParams = std::move(rows);
    }
    if (const Json& g = jsonMember(object, "grpc"); g.is_object()) r.grpc = GrpcData::fromJson(g);
    if (const Json& m = jsonMember(object, "mcp"); m.is_object()) r.mcp = McpData::fromJson(m);
    if (const Json& s = jsonMember(object, "sse"); s.is_object()) r.sse = SseData::fromJson(s);
    auto scripts = parseEvents(events);
    r.preRequest = std::move(scripts.preRequest);
    r.test = std::move(scripts.test);
    return r;
}

bool queryRowsCarryMore(const std::vector<KeyValue>& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const KeyValue& q) {
        return !blankQueryRow(q) && (q.disabled || q.key.empty() || !q.description.empty());
    });
}

// --- Script events ----------------------------------------------------------------------------

namespace {

Json scriptEvent(const char* listen, const std::string& code) {
    Json exec = Json::array();
    size_t start = 0;
    while (true) {
        const size_t nl = code.find('\n', start);
        if (nl == std::string::npos) {
            exec.push_back(code.substr(start));
            break;
        }
        exec.push_back(code.substr(start, nl - start));
        start = nl + 1;
    }
    Json script = Json::object();
    script["type"] = "text/javascript";
    script["exec"] = std::move(exec);
    Json ev = Json::object();
    ev["listen"] = listen;
    ev["script"] = std::move(script);
    return ev;
}

}  // namespace

Json eventsToJson(const std::string& preRequest, const std::string& test) {
    Json out = Json::array();
    if (!isBlank(preRequest)) out.push_back(scriptEvent("prerequest", preRequest));
    if (!isBlank(test)) out.push_back(scriptEvent("test", test));
    return out;
}

ParsedEvents parseEvents(const Json& events) {
    ParsedEvents out;
    for (const auto& ev : asList(events)) {
        const std::string listen = textAt(ev, "listen");
        const Json& exec = jsonMember(jsonMember(ev, "script"), "exec");
        std::string code;
        if (exec.is_array()) {
            bool first = true;
            for (const auto& line : exec) {
                if (!first) code += '\n';
                first = false;
                code += jsonText(line);
            }
        } else {
            code = jsonText(exec);
        }
        if (listen == "prerequest") out.preRequest = std::move(code);
        else if (listen == "test") out.test = std::move(code);
    }
    return out;
}

}  // namespace tolvex
