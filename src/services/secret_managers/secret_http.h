#pragma once
// One HTTP call to a secret manager, answered with JSON. The call carries credentials, so it
// keeps to the safe path whatever the user's request settings say: https only (plain http only
// to this machine), the server certificate always checked, no cookies, no redirects followed,
// a time-out on the whole exchange, and an abort when the send it serves is cancelled.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.h"

namespace tolvex {

struct CancelSignal;

// Why one secret could not be fetched; the text goes into the reference's failure line.
class SecretFetchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SecretHttpCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // replace any default of that name
    std::optional<std::string> body;
};

inline constexpr int kSecretFetchTimeoutMs = 30000;

// True for https, and for http to localhost or a loopback address.
bool secretUrlAllowed(const std::string& url);

// One path segment percent-encoded (only letters, digits and "-._~" stay, so "/" is encoded too);
// an empty segment, "." or ".." raises SecretFetchError naming `what`.
std::string encodePathSegment(const std::string& segment, const std::string& what);
// Each "/"-separated segment percent-encoded (only letters, digits and "-._~" stay); an empty
// segment, "." or ".." raises SecretFetchError, so that a reference cannot walk to another
// endpoint of the manager with the user's token.
std::string encodePathSegments(const std::string& path, const std::string& what);

// The decoded JSON answer. Raises SecretFetchError for a refused URL, a cancel, the time-out
// (`timeoutMs`, measured on the application clock), a failed connection ("no se pudo conectar
// a <host>: ..."), a status above 399 ("HTTP <status>: <first line of the body>") and a body
// that is not JSON.
QCoro::Task<Json> fetchSecretJson(SecretHttpCall call, std::shared_ptr<CancelSignal> cancel,
                                  int timeoutMs = kSecretFetchTimeoutMs);

}  // namespace tolvex
