// The MCP server's HTTP listener: its worker threads and the hop of every request to the UI
// thread and back. Part of the HTTP server module (services/mock/loopback_httpd.h).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/spawn.h"
#include "core/text_util.h"
#include "services/mcp_server/mcp_service.h"
#include "services/mock/loopback_httpd.h"
#include "services/mock/mock_http_server.h"
#include "services/mock/mock_routes.h"

namespace tolvex {

namespace {

// One request waiting on a worker thread for the UI thread's answer.
struct McpUiWait {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<McpHttpResponse> answer;
};

MockServerLimits mcpServerLimits() {
    MockServerLimits limits;
    limits.maxBody = McpService::kMaxBody;
    // Calls that wait for the user hold a worker each; pings still find one free.
    limits.minWorkers = 8;
    limits.maxWorkers = 256;
    // Agents keep their connection between calls.
    limits.keepAliveIdle = std::chrono::milliseconds(5000);
    return limits;
}

McpHttpRequest mcpRequestOf(const httplib::Request& req) {
    McpHttpRequest out;
    out.method = req.method;
    out.path = req.path;
    for (const auto& [name, value] : req.params) out.query.emplace(name, value);
    for (const auto& [name, value] : req.headers) out.headers.emplace(toLowerAscii(name), value);
    out.body = req.body;
    return out;
}

// The answer's body is moved, not copied, into the library's response.
void mcpApply(McpHttpResponse answer, httplib::Response& res) {
    res.status = answer.status;
    for (const auto& [name, value] : answer.headers) res.set_header(name, value);
    if (!answer.body.empty() || !answer.contentType.empty()) {
        res.body = std::move(answer.body);
        const auto typed = res.headers.equal_range("Content-Type");
        res.headers.erase(typed.first, typed.second);
        res.set_header("Content-Type", answer.contentType);
    }
}

// A declared body up to this size is read before the bearer check, which is then made with the
// request on one trip to the UI thread instead of two; larger or unsized bodies are refused, when
// they must be, before a byte of them is read.
constexpr std::size_t kBodyReadBeforeBearer = 64 * 1024;

bool mcpSmallDeclaredBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return false;
    if (!req.has_header("Content-Length")) return true;
    const std::string length = req.get_header_value("Content-Length");
    if (length.empty() || length.size() > 7 || length.find_first_not_of("0123456789") != std::string::npos) return false;
    return std::stoul(length) <= kBodyReadBeforeBearer;
}

// Runs `work` on the UI thread and waits for its answer; none when the server stops first.
std::optional<McpHttpResponse> mcpOnUi(const LoopbackServer& server, McpService* service,
                                       std::function<QCoro::Task<McpHttpResponse>()> work) {
    auto wait = std::make_shared<McpUiWait>();
    QMetaObject::invokeMethod(
        service,
        [wait, work = std::move(work)] {
            auto run = [](std::function<QCoro::Task<McpHttpResponse>()> fn,
                          std::shared_ptr<McpUiWait> into) -> QCoro::Task<void> {
                McpHttpResponse answer;
                try {
                    answer = co_await fn();
                } catch (const OwnerGone&) {
                    answer.drop = true;
                } catch (...) {
                    answer = McpHttpResponse{};
                    answer.drop = true;
                }
                {
                    std::lock_guard lock(into->mutex);
                    into->answer = std::move(answer);
                }
                // Woken outside the lock, the worker does not wake only to wait for it.
                into->done.notify_all();
            };
            spawn(run(work, wait), "mcp request");
        },
        Qt::QueuedConnection);
    std::unique_lock lock(wait->mutex);
    while (!wait->answer) {
        if (server.stopping) return std::nullopt;
        wait->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (wait->answer->drop) return std::nullopt;
    return std::move(wait->answer);
}

LoopbackListen listenMcp(McpService& service, int port) {
    McpService* self = &service;
    auto server = std::make_shared<ListeningHttpServer>(mcpServerLimits(), &mockHostAllowed,
                                                        [](int) { return std::string(); });
    // The handlers run on the server's threads, which end before the server goes.
    ListeningHttpServer* raw = server.get();
    // Runs on a worker: the head's checks (Origin, method, bearer) answer before any body is read.
    raw->http.setAdmission([self, raw](const httplib::Request& req, httplib::Response& res) {
        McpHttpRequest head = mcpRequestOf(req);
        bool bearerLeft = false;
        if (auto refused = McpService::admitWithoutState(head, bearerLeft)) {
            mcpApply(std::move(*refused), res);
            return true;
        }
        // The front checks the bearer again with the request, before anything else.
        if (!bearerLeft || mcpSmallDeclaredBody(req)) return false;
        const auto verdict = mcpOnUi(*raw, self, [self, head = std::move(head)]() -> QCoro::Task<McpHttpResponse> {
            McpHttpResponse pass;
            pass.status = 0;
            co_return self->admit(head).value_or(pass);
        });
        if (!verdict) {
            res.status = 503;
            return true;
        }
        if (verdict->status == 0) return false;
        mcpApply(std::move(*verdict), res);
        return true;
    });
    const auto answerOnUi = [self, raw](McpHttpRequest request, httplib::Response& res) {
        // Shared, so that the handed-over function is copied without the request's body.
        auto held = std::make_shared<McpHttpRequest>(std::move(request));
        auto answer = mcpOnUi(*raw, self, [self, held]() -> QCoro::Task<McpHttpResponse> {
            co_return co_await self->handle(std::move(*held));
        });
        if (!answer) {
            // The server stopped while this request waited: the connection goes without an answer.
            res.status = 503;
            MockHttpServer::closeAfterAnswer(res);
            return;
        }
        mcpApply(std::move(*answer), res);
    };
    const auto serve = [answerOnUi](const httplib::Request& req, httplib::Response& res) {
        answerOnUi(mcpRequestOf(req), res);
    };
    // Bodies are read through a reader: the library would otherwise parse (and cap at 8 KiB) a
    // form-encoded body of its own accord. Reading stops as soon as the limit is passed.
    const auto withBody = [answerOnUi](const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader) {
        McpHttpRequest request = mcpRequestOf(req);
        const bool read = reader([&request](const char* data, size_t size) {
            if (request.body.size() + size > McpService::kMaxBody) {
                request.bodyTooLarge = true;
                return false;
            }
            request.body.append(data, size);
            return true;
        });
        if (!read) {
            if (request.bodyTooLarge) res.status = 413;
            else if (res.status < 400) res.status = 400;
            MockHttpServer::closeAfterAnswer(res);
            return;
        }
        answerOnUi(std::move(request), res);
    };
    raw->http.Get(".*", serve);
    raw->http.Post(".*", withBody);
    raw->http.Put(".*", withBody);
    raw->http.Patch(".*", withBody);
    raw->http.Delete(".*", withBody);
    raw->http.Options(".*", serve);
    return ListeningHttpServer::listen(std::move(server), port);
}

// Loading this code makes it the MCP server's listener.
const bool mcpListenerInstalled = [] {
    HttpdModule::installMcp(&listenMcp);
    return true;
}();

}  // namespace

}  // namespace tolvex
