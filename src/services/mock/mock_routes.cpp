/*
 * Turns the saved examples of collections into routes and picks the answer to a request from them.
 * Routes are collected first, then MockSnapshot::build folds their paths and works out each
 * example's status, headers and body, so that answering is mostly comparing segments and copying a
 * prepared result. Saved URLs and request paths go through the same splitting and decoding, which
 * is what makes them comparable. The answering code only reads the snapshot and builds its result
 * in local values, so no lock is taken here.
 */
#include "services/mock/mock_routes.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QUrl>

#include <algorithm>

#include "core/text_util.h"

namespace tolvex {
namespace {

// The text form of a JSON value: a string as it is, absent or null as empty, others as JSON.
std::string textForm(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return compactJson(*value);
}

// The pointer refers into `object`, so it must not outlive it; a value that is not an object gives
// null, like a missing key.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Non-empty segments of a path, percent-decoded one by one.
std::vector<std::string> decodedSegments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        // Splitting comes before decoding so that an encoded slash stays inside its segment:
        // "/a%2Fb//c/" gives "a/b" and "c", the empty pieces being skipped.
        if (end > start)
            out.push_back(QByteArray::fromPercentEncoding(QByteArray::fromStdString(path.substr(start, end - start)))
                              .toStdString());
        start = end + 1;
    }
    return out;
}

// Items without saved examples never become routes; answerMockRequest relies on this when it takes
// the first example of the matched route.
void addRoute(const Item& item, std::vector<MockRoute>& out) {
    if (item.isFolder() || item.responsesRaw.empty() || !item.request) return;
    auto segments = mockPathSegmentsOf(item.request->url);
    if (!segments) return;
    MockRoute route;
    route.itemId = item.id;
    route.itemName = item.name;
    route.examples = item.responsesRaw;
    route.method = toUpperUnicode(item.request->method);
    route.segments = std::move(*segments);
    out.push_back(std::move(route));
}

std::optional<int> parseStatusDigits(const std::string& text) {
    const std::string t = trimmedAscii(text);
    std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    // A lone sign has no digits and is rejected. Nine digits at most keep std::stoi within a
    // 32-bit int, so it cannot throw out of range.
    if (i >= t.size() || t.size() - i > 9) return std::nullopt;
    for (std::size_t j = i; j < t.size(); ++j)
        if (t[j] < '0' || t[j] > '9') return std::nullopt;
    return std::stoi(t);
}

// Accepts a code saved as a number or as text: 404 and " 404 " both give 404, while a missing code
// or "4xx" gives 200.
int exampleStatus(const Json& example) {
    const Json* code = member(example, "code");
    if (code && code->is_number_integer()) return code->get<int>();
    return parseStatusDigits(textForm(code)).value_or(200);
}

// Replaces any header of the same name in any letter case, so each name appears once and the last
// call wins. The order of calls in prepareExample depends on this.
void setHeader(MockHeaders& headers, const std::string& name, const std::string& value) {
    std::erase_if(headers, [&](const auto& h) { return equalsIgnoreCaseAscii(h.first, name); });
    headers.emplace_back(name, value);
}

void setCorsHeaders(MockHeaders& headers) {
    setHeader(headers, "Access-Control-Allow-Origin", "*");
    setHeader(headers, "Access-Control-Allow-Methods", "*");
    setHeader(headers, "Access-Control-Allow-Headers", "*");
}

MockPreparedExample prepareExample(const Json& example) {
    MockPreparedExample out;
    const Json* name = member(example, "name");
    out.foldedName = toLowerUnicode(textForm(name));
    out.status = exampleStatus(example);
    // Set first so that the example's own headers can replace these defaults.
    setCorsHeaders(out.headers);
    if (const Json* headers = member(example, "header"); headers && headers->is_array()) {
        for (const Json& h : *headers) {
            if (!h.is_object()) continue;
            const std::string key = textForm(member(h, "key"));
            if (key.empty()) continue;
            const std::string lower = toLowerUnicode(key);
            // These describe how the original response was transferred. The body served here can
            // differ from the saved one, for instance once its comments are stripped, so a saved
            // length would no longer fit it.
            if (lower == "content-length" || lower == "content-encoding" || lower == "transfer-encoding" ||
                lower == "connection")
                continue;
            setHeader(out.headers, key, textForm(member(h, "value")));
        }
    }
    // Set after the example's headers so that a saved header of this name cannot replace it.
    setHeader(out.headers, "x-tolvex-mock", textForm(name));
    out.body = mockServableBody(textForm(member(example, "body")));
    // The quotes keep an example with an empty name apart from one with no name, which is shown as
    // null.
    out.label = (name && !name->is_null()) ? "\"" + textForm(name) + "\"" : std::string("null");
    return out;
}

}  // namespace

int MockRoute::wildcards() const {
    return static_cast<int>(std::count(segments.begin(), segments.end(), std::nullopt));
}

std::string MockRoute::pathLabel() const {
    std::string out = "/";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '/';
        out += segments[i] ? *segments[i] : std::string("{...}");
    }
    return out;
}

// The order matters beyond display: between two equally specific matches, answerMockRequest takes
// the route with the lower index.
std::vector<MockRoute> buildMockRoutes(const std::vector<Collection>& collections) {
    std::vector<MockRoute> out;
    for (const Collection& c : collections) c.forEachItem([&](const Item& item) { addRoute(item, out); });
    return out;
}

std::optional<std::vector<MockSegment>> mockPathSegmentsOf(const std::string& url) {
    static const QRegularExpression leadingRef(QStringLiteral("^\\{\\{[^{}]*\\}\\}/?"));
    static const QRegularExpression anyRef(QStringLiteral("\\{\\{[^{}]*\\}\\}"));
    QString text = QString::fromStdString(trimmedAscii(url));
    if (text.isEmpty()) return std::nullopt;
    text.remove(leadingRef);
    text.replace(anyRef, QStringLiteral("__VAR__"));
    if (!text.contains(QStringLiteral("://")))
        text = QStringLiteral("http://x") + (text.startsWith(u'/') ? QString() : QStringLiteral("/")) + text;
    const QUrl parsed(text);
    if (!parsed.isValid()) return std::nullopt;
    std::vector<MockSegment> out;
    // The path is taken still encoded, without query or fragment, so that decodedSegments sees
    // encoded slashes as part of a segment.
    for (std::string& s : decodedSegments(parsed.path(QUrl::FullyEncoded).toStdString())) {
        // A marker anywhere makes the whole segment a wildcard: "user-{{id}}" matches any text,
        // not only text starting with "user-".
        if (s.find("__VAR__") != std::string::npos || s.front() == ':')
            out.push_back(std::nullopt);
        else
            out.push_back(std::move(s));
    }
    return out;
}

// Fills vectors that run parallel to `routes`: index i means the same route in each of them, so
// they must grow together.
MockSnapshot MockSnapshot::build(std::vector<MockRoute> routes, std::string locale) {
    MockSnapshot out;
    out.folded.reserve(routes.size());
    out.wildcards.reserve(routes.size());
    out.examples.reserve(routes.size());
    for (const MockRoute& r : routes) {
        std::vector<MockSegment> f;
        for (const MockSegment& s : r.segments) f.push_back(s ? MockSegment(toLowerUnicode(*s)) : std::nullopt);
        out.folded.push_back(std::move(f));
        out.wildcards.push_back(r.wildcards());
        std::vector<MockPreparedExample> prepared;
        prepared.reserve(r.examples.size());
        for (const Json& e : r.examples) prepared.push_back(prepareExample(e));
        out.examples.push_back(std::move(prepared));
    }
    // Moved only after the loop, which still reads the routes by reference.
    out.routes = std::move(routes);
    out.locale = std::move(locale);
    return out;
}

std::string mockServableBody(const std::string& body) {
    // Text that already parses is returned untouched; comments are stripped only after parsing
    // fails, and the stripped text is kept only if it then parses.
    if (trimmedAscii(body).empty() || tryDecode(body)) return body;
    std::string stripped = stripJsonComments(body);
    if (tryDecode(stripped)) return stripped;
    return body;
}

MockAnswer answerMockRequest(const MockSnapshot& snapshot, const std::string& method, const std::string& rawPath,
                             const std::optional<std::string>& exampleName) {
    MockAnswer answer;
    const std::string upper = toUpperUnicode(method);
    // Answered before any route is looked up, so a CORS preflight succeeds for every path and a
    // saved OPTIONS example is not served.
    if (upper == "OPTIONS") {
        setCorsHeaders(answer.headers);
        answer.status = 204;
        return answer;
    }

    std::vector<std::string> segments = decodedSegments(rawPath);
    for (std::string& s : segments) s = toLowerUnicode(s);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < snapshot.routes.size(); ++i) {
        const MockRoute& route = snapshot.routes[i];
        const auto& folded = snapshot.folded[i];
        // Equal segment counts make a wildcard cover exactly one segment and keep `folded[k]` in
        // range below.
        if (route.method != upper || folded.size() != segments.size()) continue;
        bool match = true;
        for (std::size_t k = 0; k < segments.size() && match; ++k) match = !folded[k] || *folded[k] == segments[k];
        // Fewest wildcards first; among equals the earlier route.
        if (match && (!best || snapshot.wildcards[i] < snapshot.wildcards[*best])) best = i;
    }

    const bool es = snapshot.locale == "es";
    if (!best) {
        setCorsHeaders(answer.headers);
        answer.status = 404;
        setHeader(answer.headers, "Content-Type", "application/json; charset=utf-8");
        Json available = Json::array();
        for (const MockRoute& r : snapshot.routes) available.push_back(r.method + " " + r.pathLabel());
        Json body = Json::object();
        body["mock"] = "Tolvex";
        body["error"] = es ? "Sin ejemplo para " + upper + " " + rawPath +
                                 ". Guarda un ejemplo (🔖) en la request correspondiente."
                           : "No example for " + upper + " " + rawPath + ". Save an example (🔖) on the matching request.";
        body["disponibles"] = std::move(available);
        answer.body = prettyJson(body);
        return answer;
    }

    const auto& examples = snapshot.examples[*best];
    // The first saved example is the default, and it also answers when the requested name matches
    // none. Among examples sharing a name, the earliest is served.
    const MockPreparedExample* chosen = &examples.front();
    if (exampleName) {
        const std::string wanted = toLowerUnicode(*exampleName);
        for (const MockPreparedExample& e : examples)
            if (e.foldedName == wanted) {
                chosen = &e;
                break;
            }
    }
    answer.status = chosen->status;
    answer.headers = chosen->headers;
    answer.body = chosen->body;
    answer.route = best;
    answer.exampleLabel = chosen->label;
    return answer;
}

// Compares the whole value, so for port 8080 "LOCALHOST:8080" passes while "localhost" and
// "x.localhost:8080" do not.
bool mockHostAllowed(const std::string& host, int port) {
    const std::string h = toLowerUnicode(trimmedAscii(host));
    const std::string withPort = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost"}) {
        if (h == std::string(name) + withPort) return true;
        // A client may leave out the default port.
        if (port == 80 && h == name) return true;
    }
    return false;
}

}  // namespace tolvex
