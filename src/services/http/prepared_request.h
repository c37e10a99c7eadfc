#pragma once
// The request exactly as it goes on the wire, and the error type of the HTTP layer.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

// One form-data field as sent.
struct MultipartPart {
    std::string name;   // the row's key, references resolved
    bool isFile = false;
    std::string value;  // the resolved text, or the file path as stored for a file field

    bool operator==(const MultipartPart&) const = default;
};

// The login of HTTP Digest authentication. The transport answers the server's challenge with
// it; no header can carry it in advance.
struct DigestLogin {
    std::string username;
    std::string password;
};

struct PreparedRequest {
    std::string method;  // upper case
    std::string url;     // resolved, path variables applied
    std::vector<std::pair<std::string, std::string>> headers;  // in order, duplicates kept
    std::string body;         // bytes; empty without a body
    std::string bodyPreview;  // the body described for display and records
    std::optional<std::vector<MultipartPart>> parts;  // form-data only
    std::optional<DigestLogin> digest;  // Digest authentication, answered by the transport
};

// Raised by the HTTP layer (form-data file errors, redirect errors, refused header texts).
class HttpClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name of the first header whose name or value holds a CR or LF; none when all are clean.
// Such a header would split into extra header lines on the wire.
std::optional<std::string> headerWithLineBreak(const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace tolvex
