#pragma once
// What one execution of a request gives back, and how a caller tunes it.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/request.h"
#include "models/runtime.h"
#include "services/http/http_service.h"
#include "services/http/prepared_request.h"
#include "services/local_grant.h"
#include "services/variables.h"

namespace tolvex {

struct ExecResult {
    HttpResult result;  // status 0 and an error text when the exchange failed
    PreparedRequest prepared;  // the request as sent
    // Pre-request script results, then assertion results, then test script results.
    std::vector<TestResult> tests;
    std::vector<std::string> logs;
    std::optional<std::string> scriptError;  // the last error a script of this execution reported
    // Set when `ExecOptions::holdBeforeSend` stopped the execution: nothing was sent, and this
    // is why (the result carries the same text as its error).
    std::optional<std::string> heldBack;
};

// Optional parts of an execution; every caller but the request tab names itself in `source`.
struct ExecOptions {
    std::shared_ptr<CancelSignal> cancel;
    HttpService::ProgressFn onProgress;
    HttpService::TextChunkFn onTextChunk;
    bool retryOn401 = true;
    std::string source = "ui";  // "ui", "runner", "flow" or "mcp"
    // Set for a run an agent started: the only programs and local files it may use.
    std::shared_ptr<const LocalGrant> localGrant;
    // Asked once the pre-request scripts have run, with the variables as they left them (for
    // gRPC and MCP requests, which run no scripts, before anything starts): a text stops the
    // execution there, so nothing is sent, and becomes its error.
    std::function<std::optional<std::string>(const RequestData& request, const VariableScope& scope)> holdBeforeSend;
};

// The text of what an execution threw: a thrown text as it stands, anything else by its
// message; the protocol layer's "HttpException: " prefix is left out.
std::string execThrownText(const std::exception_ptr& error);

}  // namespace tolvex
