/*
 * Signs OAuth 1.0a requests and fetches OAuth 2.0 tokens, two paths that share only small helpers.
 * For 1.0a, buildOAuth1Header collects the protocol parameters, has oauth1BaseString turn them and
 * the request into one canonical text, signs that and writes the header. For 2.0, fetchOAuth2Token
 * posts the form from oauth2TokenRequestBody and reads the JSON reply, turning each failed check
 * into an error text in the result.
 */
#include "services/oauth.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "core/input_limits.h"
#include "core/json.h"
#include "core/text_util.h"
#include "core/url.h"
#include "l10n/limit_texts.h"
#include "models/model_json.h"
#include "services/http/curl_client.h"
#include "services/http/http_service.h"
#include "services/http/prepared_request.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

// The first match wins and names are case-sensitive. An absent parameter and an empty one look the
// same to the caller.
std::string paramOf(const TextPairs& params, std::string_view name) {
    for (const auto& [k, v] : params) {
        if (k == name) return v;
    }
    return {};
}

// Non-cryptographic is enough for a nonce: it only has to be unlikely to repeat.
std::string nonce() {
    // Seeded once and shared by all calls without a lock, so nonce() must not run on two threads
    // at the same time.
    static std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(16, '\0');
    for (char& b : bytes) b = static_cast<char>(byte(gen));
    return toHex(bytes);
}

// Accepts an optional sign followed by digits only. The check comes first because std::stoll alone
// would read "3600abc" as 3600; here that gives none, as do "", "+" and a number too large for 64
// bits, while "-5" passes.
std::optional<std::int64_t> decimalInteger(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return std::nullopt;
    for (size_t k = i; k < text.size(); ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
    }
    try {
        return std::stoll(text);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::string oauth1BaseString(const TextPairs& formParams, const std::string& method, const TextPairs& oauthParams,
                             const std::string& url) {
    const auto q = url.find('?');
    const std::string baseUrl = url.substr(0, q);
    TextPairs pairs;
    if (q != std::string::npos) {
        const std::string query = url.substr(q + 1);
        size_t start = 0;
        // The <= lets the last piece end at the end of the query; start then becomes size + 1 and
        // the loop stops. Empty pieces, as in "a=1&&b=2" or after a bare "?", are skipped.
        while (start <= query.size()) {
            size_t end = query.find('&', start);
            if (end == std::string::npos) end = query.size();
            const std::string piece = query.substr(start, end - start);
            if (!piece.empty()) {
                // Only the first "=" separates: "a=b=c" is the name "a" with the value "b=c".
                const auto eq = piece.find('=');
                if (eq == std::string::npos) pairs.emplace_back(formDecodeLenient(piece), "");
                else pairs.emplace_back(formDecodeLenient(piece.substr(0, eq)), formDecodeLenient(piece.substr(eq + 1)));
            }
            start = end + 1;
        }
    }
    pairs.insert(pairs.end(), formParams.begin(), formParams.end());
    pairs.insert(pairs.end(), oauthParams.begin(), oauthParams.end());
    // Encoded before sorting, since OAuth 1.0a orders parameters by their encoded bytes: "é"
    // becomes "%C3%A9" and sorts before "a", though its raw bytes would come after. Repeated names
    // are ordered by value.
    for (auto& [k, v] : pairs) {
        k = percentEncode(k);
        v = percentEncode(v);
    }
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (const auto& [k, v] : pairs) {
        if (!joined.empty()) joined += '&';
        joined += k + "=" + v;
    }
    return toUpperAscii(method) + "&" + percentEncode(baseUrl) + "&" + percentEncode(joined);
}

std::string buildOAuth1Header(const TextPairs& formParams, const std::string& method, const TextPairs& params,
                              const std::string& url, const OAuth1Overrides& overrides) {
    // Surrounding space and case are ignored, so " hmac-sha256 " selects HMAC-SHA256.
    std::string signatureMethod = trimmed(paramOf(params, "signatureMethod"));
    if (signatureMethod.empty()) signatureMethod = "HMAC-SHA1";
    signatureMethod = toUpperAscii(signatureMethod);
    if (signatureMethod != "HMAC-SHA1" && signatureMethod != "HMAC-SHA256" && signatureMethod != "PLAINTEXT") {
        throw HttpClientError("Método de firma OAuth 1.0a no soportado: \"" + signatureMethod +
                              "\". Usa HMAC-SHA1, HMAC-SHA256 o PLAINTEXT.");
    }
    const std::int64_t timestamp =
        overrides.timestamp.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    // This one list feeds both the base string and the header. A parameter added to only one of
    // them would make the server compute a different signature.
    TextPairs oauth{
        {"oauth_consumer_key", paramOf(params, "consumerKey")},
        {"oauth_nonce", overrides.nonce.value_or(nonce())},
        {"oauth_signature_method", signatureMethod},
        {"oauth_timestamp", std::to_string(timestamp)},
        {"oauth_version", "1.0"},
    };
    const std::string token = paramOf(params, "token");
    if (!token.empty()) oauth.emplace_back("oauth_token", token);

    // The "&" stays even without a token secret: consumer secret "cs" alone gives the key "cs&".
    const std::string key =
        percentEncode(paramOf(params, "consumerSecret")) + "&" + percentEncode(paramOf(params, "tokenSecret"));
    std::string signature;
    if (signatureMethod == "PLAINTEXT") {
        signature = key;
    } else {
        const std::string base = oauth1BaseString(formParams, method, oauth, url);
        signature = base64Encode(signatureMethod == "HMAC-SHA256" ? hmacSha256(key, base) : hmacSha1(key, base));
    }
    // Added only after signing, because the signature cannot cover itself.
    oauth.emplace_back("oauth_signature", signature);

    std::string header = "OAuth ";
    // Written to the header but kept out of the list, as OAuth 1.0a leaves the realm out of the
    // signed parameters.
    const std::string realm = paramOf(params, "realm");
    if (!realm.empty()) header += "realm=\"" + percentEncode(realm) + "\", ";
    for (size_t i = 0; i < oauth.size(); ++i) {
        if (i) header += ", ";
        header += percentEncode(oauth[i].first) + "=\"" + percentEncode(oauth[i].second) + "\"";
    }
    return header;
}

std::string oauth2TokenRequestBody(const OAuth2TokenRequest& r) {
    TextPairs fields{{"grant_type", r.grantType}};
    if (!r.scope.empty()) fields.emplace_back("scope", r.scope);
    if (r.grantType == "password") {
        fields.emplace_back("username", r.username);
        fields.emplace_back("password", r.password);
    }
    if (r.grantType == "refresh_token" && !r.refreshToken.empty()) fields.emplace_back("refresh_token", r.refreshToken);
    // The exact opposite of the condition under which fetchOAuth2Token sends the Basic header, so
    // the credentials travel in one place only. Change both together. With basicAuth set but no
    // client id, a secret goes into the body.
    if (!(r.basicAuth && !r.clientId.empty())) {
        if (!r.clientId.empty()) fields.emplace_back("client_id", r.clientId);
        if (!r.clientSecret.empty()) fields.emplace_back("client_secret", r.clientSecret);
    }
    std::string body;
    for (const auto& [k, v] : fields) {
        if (!body.empty()) body += '&';
        body += formEncode(k) + "=" + formEncode(v);
    }
    return body;
}

// The request is taken by value because the coroutine may still be suspended after the caller's
// own object is gone.
QCoro::Task<OAuthTokenResult> fetchOAuth2Token(OAuth2TokenRequest r) {
    auto failure = [](std::string error) {
        OAuthTokenResult result;
        result.error = std::move(error);
        return result;
    };
    // Parsed strictly: no scheme is added, and a URL without a host goes nowhere.
    const QUrl url(QString::fromStdString(r.tokenUrl), QUrl::StrictMode);
    if (r.tokenUrl.empty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        co_return failure("URL de token inválida: \"" + r.tokenUrl + "\"");
    }

    http::TransferRequest request;
    request.method = "POST";
    request.url = r.tokenUrl;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    // The client credentials are form-encoded before they are joined (RFC 6749, section 2.3.1),
    // so a ":" or a non-ASCII character in the id or the secret reaches the server intact.
    if (r.basicAuth && !r.clientId.empty()) {
        request.headers.emplace_back("Authorization",
                                     "Basic " + base64Encode(formEncode(r.clientId) + ":" + formEncode(r.clientSecret)));
    }
    request.body = oauth2TokenRequestBody(r);
    request.acceptUntrusted = HttpService::allowInsecure();

    // A client of its own, closed with force whatever happens.
    auto client = std::make_unique<http::CurlClient>();
    std::string body;
    auto transfer = client->start(std::move(request));
    transfer->onChunk = [&body](const char* data, size_t n) { body.append(data, n); };
    // The 30 seconds cover only the wait for the response head, not the reading of the body.
    const bool headInTime = co_await transfer->waitForHead(std::chrono::seconds(30));
    if (!headInTime) {
        client->forceClose();
        co_return failure("Tiempo de espera agotado (30s) esperando la respuesta del servidor de tokens.");
    }
    co_await transfer->waitForEnd(std::nullopt);
    // Copied before forceClose, so the checks below judge how the transfer ended and not the
    // forced closing.
    const http::TransferOutcome outcome = transfer->outcome();
    // The callback refers to the local body, so it is detached before that goes away.
    transfer->onChunk = nullptr;
    client->forceClose();
    if (outcome.error != http::TransferError::None) co_return failure(outcome.detail);

    // Checked before the body is parsed or quoted in an error text.
    if (!isValidUtf8(body)) co_return failure("La respuesta del servidor de tokens no es UTF-8 válido.");
    const int status = outcome.head.status;
    if (status >= 400) co_return failure("HTTP " + std::to_string(status) + ": " + body);

    // Tested on the raw text, so a reply nested too deeply is refused before it is parsed.
    if (jsonNestsDeeperThan(body))
        co_return failure(nestedTooDeepText(str()->pick("The token response", "La respuesta de token"), kMaxJsonDepth));
    Json parsed;
    try {
        parsed = Json::parse(body);
    } catch (const std::exception& e) {
        co_return failure(std::string("Respuesta de token no es JSON: ") + e.what());
    }
    OAuthTokenResult result;
    // A reply that is not an object leaves the result empty and ends in the missing-token error
    // below. Null members count as absent, so the token type stays "Bearer".
    if (parsed.is_object()) {
        if (parsed.contains("access_token") && !parsed["access_token"].is_null())
            result.accessToken = jsonText(parsed["access_token"]);
        if (parsed.contains("token_type") && !parsed["token_type"].is_null())
            result.tokenType = jsonText(parsed["token_type"]);
        if (parsed.contains("expires_in") && !parsed["expires_in"].is_null())
            result.expiresIn = decimalInteger(jsonText(parsed["expires_in"]));
    }
    // An empty access_token fails too, and whatever else was read is dropped with it.
    if (!result.ok()) {
        OAuthTokenResult f = failure("Respuesta sin access_token");
        co_return f;
    }
    co_return result;
}

}  // namespace tolvex
