// gRPC and MCP requests: they leave the execution routine right after external secrets and go
// to their own clients.
#include "l10n/strings.h"
#include "state/app_state.h"

namespace tolvex {

namespace {

ExecResult notAvailable(const RequestData& request, const char* en, const char* es) {
    ExecResult out;
    out.prepared.method = request.method;
    out.prepared.url = request.url;
    out.result = HttpResult::failure(str()->pick(en, es), 0);
    return out;
}

}  // namespace

QCoro::Task<ExecResult> AppState::_executeGrpc(RequestData request, VarMap, VarMap, VarMap) {
    co_return notAvailable(request, "gRPC requests can't be sent from here yet",
                           "Las requests gRPC aún no se pueden enviar desde aquí");
}

QCoro::Task<ExecResult> AppState::_executeMcp(RequestData request, VarMap, VarMap, VarMap) {
    co_return notAvailable(request, "MCP requests can't be sent from here yet",
                           "Las requests MCP aún no se pueden enviar desde aquí");
}

}  // namespace tolvex
