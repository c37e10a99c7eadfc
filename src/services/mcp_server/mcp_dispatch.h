#pragma once
// The frame every MCP tool shares: how arguments are read, the lookups of collection, request,
// environment and flow with their Spanish failure texts, and the request rows agents page through.
// A whole-number argument of another JSON kind, or a negative offset, throws ArgTypeError, which
// the dispatcher answers as that call's tool failure.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/collection.h"
#include "models/environment.h"
#include "models/flow.h"
#include "services/mcp_server/mcp_request_fields.h"

namespace tolvex {

class AppState;

namespace mcp {

// A tool's answer value, or the failure text it gives the agent.
struct ToolAnswer {
    Json value;
    std::optional<std::string> error;

    static ToolAnswer fail(std::string text) { return ToolAnswer{Json(), std::move(text)}; }
};

// The text form of an argument: a text unchanged, any other value as JSON writes it; none for a
// missing argument or null.
std::optional<std::string> argText(const Json& args, const char* key);
// The integer part of a number argument; the default when absent; ArgTypeError otherwise.
long long argInt(const Json& args, const char* key, long long fallback);
// An `offset`: like argInt with default 0, and a negative value is an ArgTypeError.
long long argOffset(const Json& args);
// On only for exactly the JSON value true.
bool argFlag(const Json& args, const char* key);

// The first collection whose id equals the argument's text exactly; absent never matches.
Collection* collectionArg(AppState& app, const Json& args);
// The request (never a folder) named by `collectionId` and `requestId`.
const Item* requestArg(AppState& app, const Json& args);
// `environmentId` or `environmentName` (not trimmed, exact); none when neither matches.
Environment* findEnv(AppState& app, const Json& args);
// The flow named by `flowId` (its id, else its name ignoring case), or the failure text.
std::variant<Flow*, std::string> buscarFlujo(AppState& app, const Json& args);
std::string listaFlujos(AppState& app);

// Requests below `items`, depth first, as rows {collectionId, requestId, name, method, url,
// folder (only inside a folder)}.
void walkRequests(const Collection& collection, const std::vector<Item>& items, const std::string& prefix, Json& rows);
int countRequests(const std::vector<Item>& items);

// "••••••" for a secret or credential-looking value, else the value.
std::string val(const std::string& name, const std::string& value, bool secret);

inline const char* const kNoCollection = "No se encontró la colección";
inline const char* const kNoRequest = "No se encontró la request";
std::string unknownCollectionId(const std::string& id);

// The reading tools; none when the name is not one of them.
bool isReadingTool(const std::string& name);
QCoro::Task<ToolAnswer> runReadingTool(AppState& app, std::string name, Json args, TextMasker masker);

}  // namespace mcp
}  // namespace tolvex
