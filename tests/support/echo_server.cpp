/*
 * Every supported method on every path goes to one handler, which builds a JSON echo of the
 * request, lets the two special paths change the status or body, and then records what arrived.
 * The Digest helpers above the class methods parse the Authorization header and recompute the
 * expected hash from the known password. Handlers run on the server's threads while tests read the
 * record, so `lock_` guards each access to `seen_`.
 */
#include "support/echo_server.h"

#include <QCryptographicHash>

#include <map>

#include "core/json.h"
#include "core/text_util.h"

namespace tolvex::test {

namespace {

// Constant, so the challenge and the later check agree without keeping anything between requests.
constexpr const char* kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

std::string md5Hex(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().toStdString();
}

// The name="value" pairs of a Digest Authorization header.
std::map<std::string, std::string> digestFields(const std::string& header) {
    std::map<std::string, std::string> out;
    // Parsing starts at the space after the scheme name; a header without one gives an empty map.
    size_t i = header.find(' ');
    while (i != std::string::npos && i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
        const size_t eq = header.find('=', i);
        if (eq == std::string::npos) break;
        const std::string name = trimmed(header.substr(i, eq - i));
        std::string value;
        size_t next = eq + 1;
        if (next < header.size() && header[next] == '"') {
            // A quoted value runs to its closing quote, so commas inside it are kept. With no
            // closing quote it takes the rest of the header.
            const size_t close = header.find('"', next + 1);
            value = header.substr(next + 1, close - next - 1);
            next = close == std::string::npos ? header.size() : close + 1;
        } else {
            // An unquoted value ends at the comma: in `qop=auth, nc=00000001` the first value is
            // `auth`. Without a comma, `next` becomes npos, which ends the loop.
            const size_t comma = header.find(',', next);
            value = trimmed(header.substr(next, comma - next));
            next = comma;
        }
        out[name] = value;
        i = next;
    }
    return out;
}

bool digestAccepted(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    if (header.rfind("Digest ", 0) != 0) return false;
    auto f = digestFields(header);
    // A field missing from the header reads as an empty string through operator[], so it fails
    // these comparisons.
    if (f["username"] != EchoServer::kDigestUser || f["nonce"] != kNonce) return false;
    const std::string ha1 = md5Hex(f["username"] + ":" + f["realm"] + ":" + EchoServer::kDigestPassword);
    const std::string ha2 = md5Hex(req.method + ":" + f["uri"]);
    // Without qop the hash covers only the nonce; with it, the request count and client nonce are
    // included too.
    const std::string expected = f["qop"].empty()
                                     ? md5Hex(ha1 + ":" + f["nonce"] + ":" + ha2)
                                     : md5Hex(ha1 + ":" + f["nonce"] + ":" + f["nc"] + ":" + f["cnonce"] + ":" +
                                              f["qop"] + ":" + ha2);
    return f["response"] == expected;
}

}  // namespace

EchoServer::EchoServer() {
    auto& s = server_.server();
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    s.Get(".*", handler);
    s.Post(".*", handler);
    s.Put(".*", handler);
    s.Patch(".*", handler);
    s.Delete(".*", handler);
    s.Options(".*", handler);
}

void EchoServer::answer(const httplib::Request& req, httplib::Response& res) {
    // The status starts at 200 and is changed below only by the special paths.
    Seen seen{req.method, req.target, {}, req.body, 200, {}};
    for (const auto& [k, f] : req.files) seen.parts.push_back({k, f.filename, f.content, f.content_type});
    Json headers = Json::object();
    for (const auto& [k, v] : req.headers) {
        // httplib adds these entries itself to describe the connection; the client did not send
        // them.
        if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
        // The echoed object has lower-case names and keeps the last of repeated headers, while
        // `seen.headers` keeps each one as spelled.
        headers[toLowerAscii(k)] = v;
        seen.headers.emplace_back(k, v);
    }
    Json args = Json::object();
    for (const auto& [k, v] : req.params) args[k] = v;
    Json form = Json::object();
    // A part with a file name is echoed by that name, not its content.
    for (const auto& [k, f] : req.files) form[k] = f.filename.empty() ? Json(f.content) : Json(f.filename);
    const std::string type = req.get_header_value("Content-Type");
    // Matching only the start also accepts a type followed by parameters such as a charset.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        httplib::Params params;
        httplib::detail::parse_query_text(req.body, params);
        for (const auto& [k, v] : params) form[k] = v;
    }
    const auto json = tryDecode(req.body);
    Json out{{"method", req.method}, {"url", url(req.target)}, {"args", args}, {"headers", headers},
             {"data", req.body}, {"json", json ? *json : Json()}, {"form", form}};

    if (req.path.rfind("/status/", 0) == 0) {
        // `/status/404` gives 404; `/status/abc` parses as 0, which is out of range and becomes
        // 400.
        seen.status = std::atoi(req.path.substr(8).c_str());
        if (seen.status < 100 || seen.status > 599) seen.status = 400;
    } else if (req.path == "/digest-auth") {
        if (acceptsDigest(req)) {
            out = Json{{"authenticated", true}};
        } else {
            seen.status = 401;
            res.set_header("WWW-Authenticate", digestChallenge());
            out = Json{{"authenticated", false}};
        }
    }
    res.status = seen.status;
    res.set_content(compactJson(out), "application/json; charset=utf-8");
    // Recording happens before the handler returns, hence before httplib sends the answer: a
    // client holding its response will find the request in seen().
    std::lock_guard<std::mutex> g(lock_);
    seen_.push_back(std::move(seen));
}

bool EchoServer::acceptsDigest(const httplib::Request& req) { return digestAccepted(req); }

std::string EchoServer::digestChallenge() {
    return std::string("Digest realm=\"") + kDigestRealm + "\", nonce=\"" + kNonce + "\", qop=\"auth\", algorithm=MD5";
}

// Returns a copy, so the caller can inspect it while further requests arrive.
std::vector<EchoServer::Seen> EchoServer::seen() const {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
}

void EchoServer::clear() {
    std::lock_guard<std::mutex> g(lock_);
    seen_.clear();
}

}  // namespace tolvex::test
