#pragma once
// The stored request of a request item and its parts, with their JSON form (the "request"
// object of a v2.1 collection, plus our additions: asserts, pathVars, queryParams, grpc, mcp,
// sse).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "models/assert_rule.h"
#include "models/script_events.h"

namespace tolvex {

// Who a record's JSON is for: the workspace files, or a single file for other API tools.
enum class JsonStyle { Workspace, PostmanFile };

// One row of a header, path-variable, form or variable table.
struct KeyValue {
    std::string key;
    std::string value;
    bool disabled = false;
    std::string description;
    // "text", "file" (form-data file row) or "secret"; other texts from outside files are kept.
    std::string type = "text";
    std::optional<std::string> src;  // the file of a "file" row
    // Keys of an outside file that the fields above do not hold (such as "id" or
    // "contentType"), and values that were not texts; written back as read (null when none).
    Json extra;

    bool secret() const { return type == "secret"; }
    // true sets "secret", false sets "text" whatever the type was.
    void setSecret(bool on) { type = on ? "secret" : "text"; }

    Json toJson() const;
    static KeyValue fromJson(const Json& object);
    KeyValue clone() const { return *this; }

    bool operator==(const KeyValue&) const = default;
};

struct Body {
    // "none", "raw", "formdata", "urlencoded" or "graphql". Every field is kept in memory
    // whatever the mode; only the current mode's data is written.
    std::string mode = "none";
    std::string raw;
    std::string rawLanguage = "json";
    std::vector<KeyValue> formdata;
    std::vector<KeyValue> urlencoded;
    std::string graphqlQuery;
    std::string graphqlVariables;
    // Keys of an outside file the fields above do not hold ("disabled", a "file" body's
    // source, options of other modes), written back as read; null when none.
    Json extra;

    // None for mode "none".
    std::optional<Json> toJson() const;
    // A value that is not an object gives the default body.
    static Body fromJson(const Json& value);
    Body clone() const { return *this; }

    bool operator==(const Body&) const = default;
};

// The OAuth 2 parameters a token renewal writes.
inline constexpr const char* kRenewalParams[] = {"accessToken", "tokenFetchedAt", "expiresIn", "headerPrefix"};

struct Auth {
    using Param = std::pair<std::string, std::string>;

    // "inherit", "noauth", "bearer", "basic", "apikey", "oauth2" or "oauth1".
    std::string type = "inherit";
    // Insertion-ordered parameters; names are unique (set replaces in place).
    std::vector<Param> params;
    // The parameter entries of an outside file under their type's name, so that a value that
    // was not a text (a boolean such as "addParamsToHeader", a number) and the keys of an
    // entry go back as read; null when none.
    Json extra;

    // Value of a parameter, or `fallback` when it is not set.
    std::string param(std::string_view name, const std::string& fallback = {}) const;
    bool hasParam(std::string_view name) const;
    // Replaces the value of an existing parameter in place, or appends a new one.
    void setParam(const std::string& name, std::string value);
    void removeParam(std::string_view name);

    // None for "inherit".
    std::optional<Json> toJson() const;
    // A value that is not an object gives "inherit".
    static Auth fromJson(const Json& value);
    Auth clone() const { return *this; }

    bool operator==(const Auth&) const = default;
};

struct GrpcData {
    std::string proto;    // path of the .proto file
    std::string service;
    std::string method;
    std::string tls = "plaintext";  // "plaintext", "tls" or "insecure"
    std::int64_t deadlineMs = 0;    // 0: no deadline

    Json toJson() const;
    static GrpcData fromJson(const Json& object);
    GrpcData clone() const { return *this; }

    bool operator==(const GrpcData&) const = default;
};

struct McpData {
    std::string transport = "stdio";  // "stdio" or "http"
    std::string operation = "tools/list";
    std::string tool;
    std::string resource;
    std::string prompt;
    std::int64_t timeoutMs = 0;  // 0: no time-out

    Json toJson() const;
    static McpData fromJson(const Json& object);
    McpData clone() const { return *this; }

    bool operator==(const McpData&) const = default;
};

// Bounds of a captured event stream.
struct SseData {
    std::optional<std::int64_t> maxEvents;
    std::optional<std::int64_t> maxMs;

    Json toJson() const;
    // Throws ModelFormatError when a bound is present and neither a number nor null.
    static SseData fromJson(const Json& object);
    SseData clone() const { return *this; }

    bool operator==(const SseData&) const = default;
};

struct RequestData {
    std::string method = "GET";  // upper case; "GRPC" and "MCP" for those kinds
    std::string url;             // as typed, references unresolved
    std::vector<KeyValue> headers;
    Body body;
    Auth auth;
    std::string preRequest;
    std::string test;
    std::string description;
    std::vector<AssertRule> asserts;
    std::vector<KeyValue> pathVars;
    // The query rows as last edited, kept for what the URL cannot carry: disabled rows, rows
    // without a key and descriptions. The URL stays the source of the enabled rows.
    std::vector<KeyValue> queryParams;
    std::optional<GrpcData> grpc;
    std::optional<McpData> mcp;
    std::optional<SseData> sse;
    // The item's script events as read when they hold more than the two scripts above (see
    // script_events.h); null otherwise.
    Json events;
    // Keys of an outside "request" object the fields above do not hold (such as "proxy"), and
    // a description that was not a text; written back as read (null when none).
    Json extra;

    // The "request" object; the scripts are written by the owning item as its events. The
    // workspace files hold the URL as its text; a file for other tools holds the Postman URL
    // object with the query rows and path variables in it.
    Json toJson(JsonStyle style = JsonStyle::Workspace) const;
    // Reads the "request" object and takes the scripts from the item's event array.
    // Throws ModelFormatError only from the event-stream bounds.
    static RequestData fromJson(const Json& object, const Json& events = Json());
    // Records own all their data, so a copy shares nothing with the source.
    RequestData clone() const { return *this; }
    void copyFrom(const RequestData& other) { *this = other; }

    // Sending it starts a program on this machine: an MCP request over stdio (gRPC settings, when
    // present as well, take precedence), whose URL is the command line.
    bool startsLocalProgram() const { return !grpc && mcp && mcp->transport == "stdio"; }
    // The local files a send reads, in row order without repeats: the `src` of the enabled
    // form-data file rows when the body is form data (gRPC and MCP requests send none).
    std::vector<std::string> formFilesRead() const;

    bool operator==(const RequestData&) const = default;
};

// Whether the query rows hold anything the URL leaves out (then they are written): a disabled
// row, a row without a key, a description, or keys and value kinds of another tool.
bool queryRowsCarryMore(const std::vector<KeyValue>& rows);

}  // namespace tolvex
