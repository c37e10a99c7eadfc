#pragma once
// Records produced by a run of a request: the exchange result, the server certificate, test
// and script outcomes, and the history entry with its JSON form.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace tolvex {

// An instant with microsecond precision (history entries keep microseconds).
using DateTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

DateTime currentDateTime();
// ISO-8601 local date-time without zone: three fraction digits, six when the microseconds are
// not zero (2026-03-01T14:05:09.120 or 2026-03-01T14:05:09.120004).
std::string formatLocalDateTime(DateTime at);
// Parses a date ("2026-03-01"), optionally with a time after "T" or a space (minutes, seconds
// and fraction optional) and an optional "Z" or ±hh:mm zone; without a zone it is local time.
std::optional<DateTime> parseDateTime(std::string_view text);

struct CertInfo {
    std::string subject;  // distinguished names; empty when they could not be read
    std::string issuer;
    std::optional<DateTime> validFrom;
    std::optional<DateTime> validTo;
    std::string sha1;     // upper-case hexadecimal byte pairs joined by ":"
    bool trusted = true;  // false once the platform check rejected this fingerprint

    // Whole days until validTo, truncated toward zero; none without validTo.
    std::optional<std::int64_t> daysLeft(DateTime now = currentDateTime()) const;
    bool expired(DateTime now = currentDateTime()) const;
    // The common name of a distinguished name, in "CN=x, O=y" or "/O=y/CN=x" form; the
    // whole text trimmed when it names none.
    static std::string cn(const std::string& dn);
};

struct HttpResult {
    int statusCode = 0;  // 0 when the exchange failed
    std::string reasonPhrase;
    std::vector<std::pair<std::string, std::string>> headers;  // in received order
    std::string bodyText;  // the body decoded as text
    std::int64_t elapsedMs = 0;
    std::optional<std::string> error;  // why the exchange failed
    std::string finalUrl;              // after redirects
    std::optional<CertInfo> cert;
    std::optional<std::string> warning;  // an advisory note of the transport

    static HttpResult failure(std::string error, std::int64_t elapsedMs);

    // The body as received. Most bodies read as text unchanged (well-formed UTF-8), and then the
    // text is the only copy: a large body is not held twice.
    const std::string& bodyBytes() const { return bytesApart ? *bytesApart : bodyText; }
    // Sets the received bytes; kept apart only when they differ from bodyText, so set the text first.
    void setBodyBytes(std::string bytes);

    // Value of the first header named content-type (any case).
    std::optional<std::string> contentType() const;
    std::string suggestedExtension() const;
    bool isImage() const;
    bool isBinary() const;
    bool isHttps() const;

    // Read and written through bodyBytes()/setBodyBytes(); public only so that results stay
    // aggregates (designated initializers). None while the bytes are bodyText itself.
    std::optional<std::string> bytesApart;
};

struct TestResult {
    std::string name;
    bool passed = false;
    std::optional<std::string> error;  // why it failed, or a detail

    bool operator==(const TestResult&) const = default;
};

struct ScriptOutcome {
    std::vector<std::string> logs;
    std::vector<TestResult> tests;
    std::optional<std::string> error;  // the script's failure

    static ScriptOutcome empty() { return {}; }
};

struct HistoryEntry {
    std::string id;
    DateTime at = currentDateTime();  // local date-time of the send
    std::string method;               // the request as prepared, references resolved
    std::string url;
    std::int64_t statusCode = 0;
    std::int64_t elapsedMs = 0;
    std::int64_t sizeBytes = 0;
    std::optional<std::string> environmentName;
    std::optional<std::string> collectionId;
    std::optional<std::string> itemId;
    std::optional<std::string> itemName;
    std::optional<Json> snapshot;  // the request as sent (an object)

    Json toJson() const;
    // Throws ModelFormatError when a count is present and not an integer.
    static HistoryEntry fromJson(const Json& object);
};

}  // namespace tolvex
