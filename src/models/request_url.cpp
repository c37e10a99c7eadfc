/*
 * Converts a request's URL between plain text and the Postman URL object, and reconciles the query
 * in the text with the rows kept beside it. Text is only cut at delimiters and joined again. For
 * export, postmanUrlObject splits the text, and parseQueryRows feeds mergeQueryRows so that rows
 * the text cannot show get into the list. urlTextOf goes the other way and lets the "query" list
 * overrule the raw text. queryRowInUrl is the shared test of whether a row belongs in the text,
 * and building, merging and exporting must agree on it.
 */
#include "models/request_url.h"

#include <algorithm>
#include <set>

#include "models/model_json.h"

namespace tolvex {

std::string urlBase(const std::string& url) { return url.substr(0, url.find('?')); }

std::vector<KeyValue> parseQueryRows(const std::string& url) {
    std::vector<KeyValue> rows;
    const auto q = url.find('?');
    if (q == std::string::npos) return rows;
    size_t from = q + 1;
    // Equality is let in for a URL that ends in "?" or "&": the last piece is then empty, adds no
    // row and ends the loop.
    while (from <= url.size()) {
        const auto amp = url.find('&', from);
        const size_t end = amp == std::string::npos ? url.size() : amp;
        if (end > from) {
            const std::string piece = url.substr(from, end - from);
            const auto eq = piece.find('=');
            KeyValue row;
            // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". Without one the
            // whole piece is the key, which makes "flag" and "flag=" the same row;
            // postmanUrlObject has to look at the text again to tell them apart.
            row.key = piece.substr(0, eq);
            if (eq != std::string::npos) row.value = piece.substr(eq + 1);
            rows.push_back(std::move(row));
        }
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
    return rows;
}

bool queryRowInUrl(const KeyValue& row) { return !row.disabled && !row.key.empty(); }

std::string urlWithQuery(const std::string& base, const std::vector<KeyValue>& rows) {
    std::string query;
    for (const KeyValue& r : rows) {
        if (!queryRowInUrl(r)) continue;
        if (!query.empty()) query += '&';
        query += r.key + "=" + r.value;
    }
    return query.empty() ? base : base + "?" + query;
}

std::vector<KeyValue> mergeQueryRows(std::vector<KeyValue> parsed, const std::vector<KeyValue>& kept) {
    // Points into `kept`, which stays unchanged for the whole call.
    std::vector<const KeyValue*> carried;
    for (const KeyValue& k : kept)
        if (queryRowInUrl(k)) carried.push_back(&k);
    // Order and repeats count here, but only key and value are compared, as the URL text says
    // nothing about the other fields. When all agree, `kept` goes back whole with its types,
    // descriptions and disabled rows.
    const bool same = carried.size() == parsed.size() &&
                      std::equal(carried.begin(), carried.end(), parsed.begin(), [](const KeyValue* k, const KeyValue& p) {
                          return k->key == p.key && k->value == p.value;
                      });
    if (same) return kept;

    // The URL changed elsewhere: its rows win, descriptions follow their keys.
    std::vector<int> matchOf(carried.size(), -1);
    std::vector<bool> matched(parsed.size(), false);
    // Pairs rows by key alone, each kept row at most once, so repeated keys pair in order: kept
    // a=1, a=2 against a=5, a=6 gives the first description to a=5 and the second to a=6.
    for (size_t i = 0; i < parsed.size(); ++i) {
        for (size_t j = 0; j < carried.size(); ++j) {
            if (matchOf[j] >= 0 || carried[j]->key != parsed[i].key) continue;
            matchOf[j] = static_cast<int>(i);
            matched[i] = true;
            parsed[i].description = carried[j]->description;
            break;
        }
    }
    // Rows the URL leaves out stay after the URL rows that came before them; a disabled row is
    // dropped when the URL now carries it again as a new row.
    std::vector<KeyValue> out;
    // The first URL row not yet output. It only grows, so each URL row comes out once and in URL
    // order, even when the kept rows were in another order. Kept a, disabled x, b with a URL of a,
    // c, b gives a, x, c, b.
    size_t next = 0;
    const auto emitUpTo = [&](size_t end) {
        for (; next < end && next < parsed.size(); ++next) out.push_back(parsed[next]);
    };
    size_t j = 0;
    for (const KeyValue& k : kept) {
        if (queryRowInUrl(k)) {
            if (matchOf[j] >= 0) emitUpTo(static_cast<size_t>(matchOf[j]) + 1);
            // `j` counts only the rows that passed queryRowInUrl, which keeps it in step with
            // `carried` and matchOf.
            ++j;
            continue;
        }
        bool retyped = false;
        for (size_t i = 0; i < parsed.size() && !retyped; ++i) {
            // Needs the same key and value and a URL row that no kept row has claimed. Claiming it
            // means two equal disabled rows need two such URL rows before both are dropped.
            if (matched[i] || parsed[i].key != k.key || parsed[i].value != k.value) continue;
            matched[i] = true;
            retyped = true;
        }
        if (!retyped) out.push_back(k);
    }
    // URL rows after the last paired one, such as newly typed ones, go to the end.
    emitUpTo(parsed.size());
    return out;
}

namespace {

// The parts of a URL text as Postman's URL object holds them.
struct UrlParts {
    std::string protocol;
    std::string host;
    std::string port;
    std::string path;  // from the first "/" after the host, without the query
    std::optional<std::string> query;
    std::optional<std::string> hash;
};

UrlParts splitUrl(std::string rest) {
    UrlParts p;
    if (const auto h = rest.find('#'); h != std::string::npos) {
        p.hash = rest.substr(h + 1);
        rest.erase(h);
    }
    if (const auto q = rest.find('?'); q != std::string::npos) {
        p.query = rest.substr(q + 1);
        rest.erase(q);
    }
    if (const auto s = rest.find("://"); s != std::string::npos && rest.find('/') > s) {
        p.protocol = rest.substr(0, s);
        rest.erase(0, s + 3);
    }
    // A leading {{variable}} stands for the host even when its value holds slashes.
    size_t hostEnd = 0;
    if (rest.rfind("{{", 0) == 0) {
        const auto close = rest.find("}}");
        hostEnd = close == std::string::npos ? rest.size() : close + 2;
    }
    // The search starts behind the braces, so "{{a/b}}/c" splits into "{{a/b}}" and "/c". With no
    // slash, find gives npos, which min turns into the text's length and so an empty path.
    hostEnd = std::min(rest.size(), rest.find('/', hostEnd));
    std::string host = rest.substr(0, hostEnd);
    p.path = rest.substr(hostEnd);
    const auto colon = host.rfind(':');
    const auto braces = host.rfind("}}");
    // A colon inside braces is no port mark: "{{h}}:80" has port "80", "{{a:b}}" has none.
    if (colon != std::string::npos && (braces == std::string::npos || colon > braces)) {
        p.port = host.substr(colon + 1);
        host.erase(colon);
    }
    p.host = std::move(host);
    return p;
}

// Empty pieces are kept, so "a/" gives "a" and "", and an empty text gives one empty piece. A
// trailing slash thus survives splitting and joining.
std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        const auto at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

// Text of a host or path given as a text or as a list of segments (a segment may be an object
// with a "value").
std::string joinedParts(const Json& value, const char* sep) {
    if (!value.is_array()) return jsonText(value);
    std::string out;
    // A flag rather than a test for empty `out`, because an empty first segment still needs its
    // separator: "" and "a" join to "/a".
    bool first = true;
    for (const Json& seg : value) {
        if (!first) out += sep;
        first = false;
        out += seg.is_object() ? textAt(seg, "value") : jsonText(seg);
    }
    return out;
}

}  // namespace

namespace {

// The enabled rows of a "query" list as URL text: "key=value", or the key alone for a null
// value, joined by "&".
std::string queryText(const Json& rows) {
    std::string query;
    for (const Json& row : asList(rows)) {
        if (!row.is_object() || isJsonTrue(jsonMember(row, "disabled"))) continue;
        const std::string key = textAt(row, "key");
        // Whatever passes this test adds at least one character (a key or "="), so an empty
        // `query` below reliably means that no "&" is due.
        if (key.empty() && jsonMember(row, "value").is_null()) continue;
        if (!query.empty()) query += '&';
        query += key;
        if (!jsonMember(row, "value").is_null()) query += "=" + textAt(row, "value");
    }
    return query;
}

}  // namespace

std::string urlTextOf(const Json& urlObject) {
    if (const Json& raw = jsonMember(urlObject, "raw"); raw.is_string() && !raw.get_ref<const std::string&>().empty()) {
        // Other tools send the "query" list, which a raw text written by hand may not follow.
        std::string text = raw.get<std::string>();
        const Json& rows = jsonMember(urlObject, "query");
        if (!rows.is_array()) return text;
        const auto hashAt = text.find('#');
        const std::string hash = hashAt == std::string::npos ? std::string() : text.substr(hashAt);
        const std::string beforeHash = text.substr(0, hashAt);
        const auto q = beforeHash.find('?');
        const std::string written = q == std::string::npos ? std::string() : beforeHash.substr(q + 1);
        const std::string sent = queryText(rows);
        if (written == sent) return text;
        return beforeHash.substr(0, q) + (sent.empty() ? "" : "?" + sent) + hash;
    }
    std::string out;
    std::string protocol = textAt(urlObject, "protocol");
    while (!protocol.empty() && (protocol.back() == ':' || protocol.back() == '/')) protocol.pop_back();
    if (!protocol.empty()) out += protocol + "://";
    out += joinedParts(jsonMember(urlObject, "host"), ".");
    if (const std::string port = textAt(urlObject, "port"); !port.empty()) out += ":" + port;
    if (std::string path = joinedParts(jsonMember(urlObject, "path"), "/"); !path.empty()) {
        if (path.front() != '/') out += '/';
        out += path;
    }
    if (const std::string query = queryText(jsonMember(urlObject, "query")); !query.empty()) out += "?" + query;
    if (const std::string hash = textAt(urlObject, "hash"); !hash.empty()) out += "#" + hash;
    return out;
}

Json postmanUrlObject(const std::string& url, const std::vector<KeyValue>& queryRows,
                      const std::vector<KeyValue>& pathVars) {
    const UrlParts parts = splitUrl(url);
    Json out = Json::object();
    out["raw"] = url;
    if (!parts.protocol.empty()) out["protocol"] = parts.protocol;
    if (!parts.host.empty()) out["host"] = splitOn(parts.host, '.');
    if (!parts.port.empty()) out["port"] = parts.port;
    // The leading slash is implied by the list: "/a/b/" gives "a", "b" and "". A lone "/" becomes
    // one empty segment, and an empty path leaves the key out.
    if (parts.path.size() > 1) out["path"] = splitOn(parts.path.substr(1), '/');
    else if (parts.path == "/") out["path"] = Json::array({""});

    // The same cut at "#" as in splitUrl, so these rows and `parts.query` describe the same text.
    const std::string beforeHash = url.substr(0, url.find('#'));
    std::vector<KeyValue> rows = mergeQueryRows(parseQueryRows(beforeHash), queryRows);
    // A piece written without "=" goes out as a key alone.
    std::set<std::string> bare;
    if (parts.query) {
        for (const std::string& piece : splitOn(*parts.query, '&'))
            if (!piece.empty() && piece.find('=') == std::string::npos) bare.insert(piece);
    }
    if (!rows.empty()) {
        Json list = Json::array();
        for (const KeyValue& row : rows) {
            Json r = row.toJson();
            // queryText writes a null value as the key alone, so "?flag" does not come back as
            // "?flag=". Rows outside the URL text keep their empty value.
            if (queryRowInUrl(row) && row.value.empty() && bare.count(row.key)) r["value"] = nullptr;
            list.push_back(std::move(r));
        }
        out["query"] = std::move(list);
    }
    if (parts.hash) out["hash"] = *parts.hash;
    if (!pathVars.empty()) {
        Json list = Json::array();
        for (const KeyValue& row : pathVars) list.push_back(row.toJson());
        out["variable"] = std::move(list);
    }
    return out;
}

}  // namespace tolvex
