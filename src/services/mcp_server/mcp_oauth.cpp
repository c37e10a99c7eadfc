// The MCP server's authorization server: discovery documents, dynamic client registration, the
// authorization and token endpoints with PKCE, and the tokens that open the JSON-RPC endpoint.
#include <QPointer>
#include <QUrl>


#include "core/clock.h"
#include "core/crypto.h"
#include "core/text_util.h"
#include "core/url.h"
#include "services/mcp_server/mcp_service.h"
#include "services/storage/app_config.h"

namespace tolvex {

namespace {

// Splits at each occurrence of sep and keeps empty pieces: "a&&b" gives "a", "" and "b", and an
// empty text gives one empty piece. The callers skip the empty ones themselves.
std::vector<std::string> mcpSplitOn(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(sep, from);
        out.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        // The end test has to come before the step forward: npos + 1 wraps to 0, and the scan
        // would start again from the beginning.
        if (at == std::string::npos) return out;
        from = at + 1;
    }
}

}  // namespace

namespace mcp {

// One format serves client ids, authorization codes and access tokens. Hex digits need no escaping
// in an address, a form body or a header.
std::string genToken() { return toHex(randomBytes(24)); }

// PKCE with S256: the base64url form of the verifier's SHA-256 digest must equal the challenge
// kept with the code. A token request without code_verifier arrives here as "" and is refused
// before any hashing.
bool verifyPkce(const std::string& verifier, const std::string& challenge) {
    if (verifier.empty()) return false;
    return sameSecret(base64UrlEncode(sha256Bytes(verifier)), challenge);
}

// Takes absolute http or https addresses whose host is exactly one of three local names; port and
// path are free. The host is compared whole, so a longer name that begins with "localhost" fails.
// QUrl gives an IPv6 host without its brackets, hence "::1".
bool isLoopback(const std::string& uri) {
    const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return false;
    const QString host = url.host();
    return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// Adds parameters to an address that may already have a query and a fragment. "/cb?a=1&state=x#f"
// with state=y gives "/cb?a=1&state=y#f": a=1 is kept, the old state is dropped, and the fragment
// goes back to the end, since a query written after '#' would belong to the fragment.
std::string withQuery(const std::string& uri, const std::vector<std::pair<std::string, std::string>>& extra) {
    const std::size_t hash = uri.find('#');
    const std::string fragment = hash == std::string::npos ? "" : uri.substr(hash);
    // When '#' or '?' is not found the position is npos, and substr(0, npos) takes the whole text,
    // so neither case needs a branch of its own.
    const std::string beforeFragment = uri.substr(0, hash);
    const std::size_t mark = beforeFragment.find('?');
    const std::string base = beforeFragment.substr(0, mark);
    std::string query;
    if (mark != std::string::npos) {
        // The address's own parameters stay as written, except those an extra one replaces.
        for (const std::string& pair : mcpSplitOn(beforeFragment.substr(mark + 1), '&')) {
            if (pair.empty()) continue;
            // The name is decoded before the comparison, so an escaped spelling such as "st%61te"
            // is also replaced by an extra "state". The pair itself is copied in its written form.
            const std::string name = formDecodeLenient(pair.substr(0, pair.find('=')));
            bool replaced = false;
            for (const auto& [key, value] : extra) replaced = replaced || key == name;
            if (replaced) continue;
            query += (query.empty() ? "" : "&") + pair;
        }
    }
    for (const auto& [key, value] : extra)
        query += (query.empty() ? "" : "&") + percentEncode(key) + "=" + percentEncode(value);
    return base + "?" + query + fragment;
}

bool sameSecret(const std::string& a, const std::string& b) {
    // Digests of equal length compared whole: the time depends on neither text's content.
    const std::string da = sha256Bytes(a);
    const std::string db = sha256Bytes(b);
    // Both digests are 32 bytes long, so the comparison does not depend on the lengths of the
    // texts; the size test only adds a condition to it.
    return constantTimeEquals(da, db) && a.size() == b.size();
}

// The prefix is part of the stored format: bearerValid uses it to tell hashed entries from plain
// ones. There is no salt, so a token gives the same text each time and one hash serves for
// comparison with the whole list.
std::string tokenHash(const std::string& token) { return "sha256:" + toHex(sha256Bytes(token)); }

}  // namespace mcp

namespace {

// The pairs of a form-encoded body, decoded ("+" as a space).
std::multimap<std::string, std::string> mcpFormPairs(const std::string& body) {
    std::multimap<std::string, std::string> out;
    for (const std::string& pair : mcpSplitOn(body, '&')) {
        if (pair.empty()) continue;
        // Only the first '=' separates, so "a=b=c" gives the name "a" and the value "b=c". A pair
        // without '=' becomes a name with an empty value.
        const std::size_t eq = pair.find('=');
        out.emplace(formDecodeLenient(pair.substr(0, eq)),
                    eq == std::string::npos ? std::string() : formDecodeLenient(pair.substr(eq + 1)));
    }
    return out;
}

// The fallback stands for an absent key only; a key sent with an empty value gives "".
std::string mcpFirstOf(const std::multimap<std::string, std::string>& pairs, const std::string& key,
                       const std::string& fallback = {}) {
    const auto it = pairs.find(key);
    return it == pairs.end() ? fallback : it->second;
}

McpHttpResponse mcpRedirect(const std::string& uri, const std::vector<std::pair<std::string, std::string>>& extra) {
    McpHttpResponse res;
    res.status = 302;
    res.headers.emplace_back("Location", mcp::withQuery(uri, extra));
    return res;
}

}  // namespace

// Creates an access token without the authorization flow. AppConfig receives only the hash, so the
// caller has to keep the returned text.
std::string McpService::mintClientToken() {
    const std::string token = mcp::genToken();
    AppConfig::addMcpAccessToken(mcp::tokenHash(token));
    return token;
}

// Accepts the session token, the bridge token or an entry of the access token list. The scheme is
// matched exactly, capital letter and single space included; 7 is the length of "Bearer ".
bool McpService::bearerValid(const std::string& header) const {
    if (!header.starts_with("Bearer ")) return false;
    const std::string token = header.substr(7);
    if (token.empty()) return false;
    // In each update below the comparison stands to the left of ||, so a match already found does
    // not short-circuit the next one.
    bool valid = false;
    // Every store is compared in full whatever matched first, in constant time per entry.
    if (!sessionToken_.empty()) valid = mcp::sameSecret(token, sessionToken_) || valid;
    const std::string bridge = AppConfig::mcpBridgeToken();
    if (!bridge.empty()) valid = mcp::sameSecret(token, bridge) || valid;
    // Hashed entries are compared with the hash of what was presented, so sending a stored
    // "sha256:" text as the token does not match its own entry.
    const std::string hashed = mcp::tokenHash(token);
    for (const std::string& stored : AppConfig::mcpAccessTokens()) {
        // Entries written before tokens were hashed hold the token itself.
        valid = mcp::sameSecret(stored.starts_with("sha256:") ? hashed : token, stored) || valid;
    }
    return valid;
}

// Names this server as its own authorization server, which leads a client on to
// authorizationServerDocument.
Json McpService::protectedResourceDocument() const {
    Json doc = Json::object();
    doc["resource"] = baseUrl() + "/mcp";
    doc["authorization_servers"] = Json::array({baseUrl()});
    return doc;
}

// These values have to agree with the handlers: oauthAuthorize takes only "code" and S256, and
// oauthToken only authorization_code. A method added here alone would send clients into
// invalid_request.
Json McpService::authorizationServerDocument() const {
    const std::string base = baseUrl();
    Json doc = Json::object();
    doc["issuer"] = base;
    doc["authorization_endpoint"] = base + "/authorize";
    doc["token_endpoint"] = base + "/token";
    doc["registration_endpoint"] = base + "/register";
    doc["response_types_supported"] = Json::array({"code"});
    doc["grant_types_supported"] = Json::array({"authorization_code"});
    doc["code_challenge_methods_supported"] = Json::array({"S256"});
    doc["token_endpoint_auth_methods_supported"] = Json::array({"none"});
    doc["scopes_supported"] = Json::array({"mcp"});
    return doc;
}

McpHttpResponse McpService::oauthRegister(const McpHttpRequest& request) {
    const Json body = asMap(tryDecode(repairedUtf8(request.body)).value_or(Json()));
    Json uris = Json::array();
    if (body.contains("redirect_uris")) {
        const Json& given = body["redirect_uris"];
        // A value that is not a list is not a list of addresses: nothing is echoed.
        if (given.is_array())
            for (const Json& uri : given) uris.push_back(uri.is_string() ? uri.get<std::string>() : compactJson(uri));
    }
    // Used when client_name is absent or null. A name that is not a text is kept as compact JSON,
    // so 5 becomes "5".
    std::string name = "Cliente MCP";
    if (body.contains("client_name") && !body["client_name"].is_null())
        name = body["client_name"].is_string() ? body["client_name"].get<std::string>() : compactJson(body["client_name"]);
    const std::string id = mcp::genToken();
    clients_[id] = name;
    Json answer = Json::object();
    answer["client_id"] = id;
    answer["redirect_uris"] = std::move(uris);
    answer["client_name"] = name;
    answer["token_endpoint_auth_method"] = "none";
    answer["grant_types"] = Json::array({"authorization_code"});
    answer["response_types"] = Json::array({"code"});
    return json(answer, 201);
}

// The request is taken by value because the coroutine suspends while the user decides, and a
// reference could outlive its object. The redirect address is judged first: until it passes, an
// error is answered with a 400 and not sent to that address.
QCoro::Task<McpHttpResponse> McpService::oauthAuthorize(McpHttpRequest request) {
    const std::string redirectUri = mcpFirstOf(request.query, "redirect_uri");
    // Kept apart from the value so that a state sent empty is returned empty, while an absent one
    // is not added.
    const bool hasState = request.query.count("state") > 0;
    const std::string state = mcpFirstOf(request.query, "state");
    const auto withState = [&](std::vector<std::pair<std::string, std::string>> extra) {
        if (hasState) extra.emplace_back("state", state);
        return extra;
    };
    if (!mcp::isLoopback(redirectUri)) co_return json(Json{{"error", "invalid redirect_uri"}}, 400);
    // An absent code_challenge_method reads as "plain" and is refused, so the client has to name
    // S256.
    if (mcpFirstOf(request.query, "response_type") != "code" || mcpFirstOf(request.query, "code_challenge").empty() ||
        mcpFirstOf(request.query, "code_challenge_method", "plain") != "S256")
        co_return mcpRedirect(redirectUri, withState({{"error", "invalid_request"}}));

    const std::string challenge = mcpFirstOf(request.query, "code_challenge");
    const auto client = clients_.find(mcpFirstOf(request.query, "client_id"));
    const std::string name = client == clients_.end() ? "Cliente MCP" : client->second;

    // One question at a time, and only a few a minute: a local page or program cannot bury the
    // user under approval dialogs until one is clicked by mistake.
    const std::int64_t now = Clock::instance().nowMs();
    while (!approvalTimes_.empty() && now - approvalTimes_.front() >= kApprovalWindowMs) approvalTimes_.pop_front();
    // Expired times have just been removed, so the size counts the questions still inside the
    // window. A request refused here is not added to them.
    if (approvalOpen_ || static_cast<int>(approvalTimes_.size()) >= kApprovalsPerWindow)
        co_return mcpRedirect(redirectUri, withState({{"error", "temporarily_unavailable"}}));
    approvalTimes_.push_back(now);

    bool approved = false;
    if (oauthApproveHook) {
        approvalOpen_ = true;
        QPointer<McpService> self(this);
        // The hook is copied so that replacing the member during the wait does not destroy the
        // callable in use.
        auto hook = oauthApproveHook;
        try {
            approved = co_await hook(name, redirectUri);
        } catch (...) {
            approved = false;
        }
        // The service was destroyed while the question was open, so no member, the log included,
        // may be touched from here on.
        if (!self) co_return McpHttpResponse{.drop = true};
        // Also reached when the hook throws, since the catch turns that into a refusal; otherwise
        // the flag would block later requests.
        approvalOpen_ = false;
    }
    log("oauth", "Conexión de \"" + name + "\"", approved ? "autorizado" : "rechazado");
    if (!approved) co_return mcpRedirect(redirectUri, withState({{"error", "access_denied"}}));
    const std::string code = mcp::genToken();
    // The clock is read again, so the code's lifetime starts at the approval and not when the
    // question was asked.
    codes_[code] = AuthCode{challenge, redirectUri, Clock::instance().nowMs()};
    co_return mcpRedirect(redirectUri, withState({{"code", code}}));
}

McpHttpResponse McpService::oauthToken(const McpHttpRequest& request) {
    const auto form = mcpFormPairs(repairedUtf8(request.body));
    // Tested before the lookup, so a request with another grant type does not spend the code.
    if (mcpFirstOf(form, "grant_type") != "authorization_code") return json(Json{{"error", "unsupported_grant_type"}}, 400);
    // The code is spent by this presentation, whatever its outcome.
    const auto found = codes_.find(mcpFirstOf(form, "code"));
    // The entry is copied out because erase invalidates the iterator.
    std::optional<AuthCode> code;
    if (found != codes_.end()) {
        code = found->second;
        codes_.erase(found);
    }
    // code is tested first, which guards the dereferences after it. An age equal to
    // kCodeLifetimeMs already counts as expired, and redirect_uri must repeat the earlier text
    // exactly, down to a trailing slash. Each failure gives the same invalid_grant.
    const bool valid = code && Clock::instance().nowMs() - code->createdMs < kCodeLifetimeMs &&
                       mcpFirstOf(form, "redirect_uri") == code->redirectUri &&
                       mcp::verifyPkce(mcpFirstOf(form, "code_verifier"), code->codeChallenge);
    if (!valid) return json(Json{{"error", "invalid_grant"}}, 400);
    const std::string token = mcp::genToken();
    AppConfig::addMcpAccessToken(mcp::tokenHash(token));
    Json answer = Json::object();
    answer["access_token"] = token;
    answer["token_type"] = "Bearer";
    answer["scope"] = "mcp";
    return json(answer, 200);
}

}  // namespace tolvex
