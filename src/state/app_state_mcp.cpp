// Sends on behalf of the MCP server: the editor's execution routine, answered as JSON in which
// no known secret appears and the body is bounded.
#include <QString>

#include "core/log.h"
#include "state/app_state.h"

namespace tolvex {

QCoro::Task<Json> AppState::executeForMcp(const Collection& collection, const Item& item,
                                          std::shared_ptr<const LocalGrant> grant) {
    // Everything from the arguments is read before the first suspension: the tree may change
    // while the request runs.
    const RequestData request = item.request ? *item.request : RequestData{};
    // Script changes go back into the environment selected at the start (see RunVarMaps).
    RunVarMaps vars = _runVarMaps(collection);

    ExecOptions options;
    options.source = "mcp";
    options.localGrant = std::move(grant);
    const ExecResult exec = co_await _execute(collection, item, request, vars.environment, vars.collectionVars, vars.globals,
                                              std::move(options));

    if (vars.environmentId) {
        if (Status st = _persistEnvChangesTo(*vars.environmentId, vars.environment, vars.baseline); !st)
            qCWarning(lcStorage, "environment changes of an MCP run not saved: %s", st.error().c_str());
    }

    const HttpResult& r = exec.result;
    Json out = Json::object();
    out["status"] = r.statusCode;
    out["statusText"] = r.reasonPhrase;
    out["ok"] = r.statusCode >= 200 && r.statusCode <= 299;
    out["elapsedMs"] = r.elapsedMs;
    out["sizeBytes"] = r.bodyBytes().size();
    out["url"] = maskSecretText(exec.prepared.url);
    if (r.error) out["error"] = maskSecretText(*r.error);
    Json headers = Json::array();
    for (const auto& [name, value] : r.headers) headers.push_back(Json{{"key", name}, {"value", maskSecretText(value)}});
    out["headers"] = std::move(headers);
    // Masked before the cut, so a secret across the bound is hidden whole.
    QString body = QString::fromStdString(maskSecretText(r.bodyText));
    if (body.size() > kMcpBodyMax) body = body.left(kMcpBodyMax) + QStringLiteral("\n…(recortado)");
    out["body"] = body.toStdString();
    if (!exec.tests.empty()) {
        Json tests = Json::array();
        for (const TestResult& t : exec.tests) {
            Json entry = Json{{"name", t.name}, {"passed", t.passed}};
            if (t.error && !t.error->empty()) entry["error"] = maskSecretText(*t.error);
            tests.push_back(std::move(entry));
        }
        out["tests"] = std::move(tests);
    }
    if (exec.scriptError && !exec.scriptError->empty()) out["scriptError"] = maskSecretText(*exec.scriptError);
    if (!exec.logs.empty()) {
        Json logs = Json::array();
        for (const std::string& line : exec.logs) logs.push_back(maskSecretText(line));
        out["logs"] = std::move(logs);
    }
    co_return out;
}

}  // namespace tolvex
