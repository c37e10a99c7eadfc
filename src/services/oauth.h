#pragma once
// OAuth 2.0 token requests and OAuth 1.0a request signing.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/crypto.h"

namespace tolvex {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

struct OAuthTokenResult {
    std::optional<std::string> accessToken;  // none on failure
    std::string tokenType = "Bearer";
    std::optional<std::int64_t> expiresIn;   // seconds; none without a usable lifetime
    std::optional<std::string> error;        // none on success

    bool ok() const { return accessToken && !accessToken->empty(); }
};

struct OAuth2TokenRequest {
    bool basicAuth = true;  // client credentials as HTTP Basic (the "header" client authentication)
    std::string clientId;
    std::string clientSecret;
    std::string grantType = "client_credentials";
    std::string password;
    std::string scope;
    std::string tokenUrl;
    std::string username;
    // Sent as "refresh_token" with the grant type "refresh_token".
    std::string refreshToken;
};

// Posts the token request on a client of its own. Never raises: failures come back in `error`.
QCoro::Task<OAuthTokenResult> fetchOAuth2Token(OAuth2TokenRequest request);

// The form body of a token request (exposed for the request's tests).
std::string oauth2TokenRequestBody(const OAuth2TokenRequest& request);

// Fixed nonce and timestamp for reproducible signatures; none draws fresh ones.
struct OAuth1Overrides {
    std::optional<std::string> nonce;
    std::optional<std::int64_t> timestamp;
};

// The complete Authorization header value for an OAuth 1.0a request. `params` are the
// authorisation's parameters (consumerKey, consumerSecret, token, tokenSecret, signatureMethod,
// realm), already resolved. Signs with the announced method: HMAC-SHA1 (the default),
// HMAC-SHA256 or PLAINTEXT; raises HttpClientError for any other method.
std::string buildOAuth1Header(const TextPairs& formParams, const std::string& method, const TextPairs& params,
                              const std::string& url, const OAuth1Overrides& overrides = {});

// The signature base string.
std::string oauth1BaseString(const TextPairs& formParams, const std::string& method, const TextPairs& oauthParams,
                             const std::string& url);

}  // namespace tolvex
