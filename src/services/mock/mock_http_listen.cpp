// The mock server's listener: the HTTP layer's handlers over the service's routes snapshot. Part
// of the HTTP server module (services/mock/loopback_httpd.h).
#include <optional>
#include <string>

#include "services/mock/loopback_httpd.h"
#include "services/mock/mock_http_server.h"
#include "services/mock/mock_routes.h"
#include "services/mock/mock_service.h"

namespace tolvex {

namespace {

// The path part of a request target as received.
std::string rawPathOf(const httplib::Request& req) {
    const std::string& target = req.target.empty() ? req.path : req.target;
    return target.substr(0, target.find('?'));
}

}  // namespace

struct MockHttpLayer {
    static LoopbackListen listen(MockService& service, const MockServerLimits& limits, int port) {
        MockService* self = &service;
        // The refusals answer in the language of the snapshot the request was checked against.
        const auto refusal = [self, maxBody = limits.maxBody](int status) {
            const bool es = self->snapshot()->locale == "es";
            if (status == 413) {
                const std::string mb = std::to_string(maxBody / (1024 * 1024));
                return es ? "Cuerpo de la petición demasiado grande: el mock acepta hasta " + mb + " MB"
                          : "Request body too large: the mock server accepts up to " + mb + " MB";
            }
            if (status == 400) {
                return std::string(es ? "Petición mal formada: las cabeceras Content-Length no coinciden o no son un número"
                                      : "Malformed request: the Content-Length headers disagree or are not a number");
            }
            return std::string(es ? "Host no permitido" : "Host not allowed");
        };
        auto server = std::make_shared<ListeningHttpServer>(limits, &mockHostAllowed, refusal);
        MockHttpServer& http = server->http;
        // Runs on the server's threads: reads only the snapshot; the service shuts the server
        // down (joining these threads) before it goes away.
        const auto handler = [self](const httplib::Request& req, httplib::Response& res) {
            const auto snap = self->snapshot();
            const std::string path = rawPathOf(req);
            std::optional<std::string> exampleName;
            if (req.has_header("x-mock-example")) exampleName = req.get_header_value("x-mock-example");
            MockAnswer answer = answerMockRequest(*snap, req.method, path, exampleName);
            res.status = answer.status;
            for (auto& [name, value] : answer.headers) res.set_header(name, value);
            res.body = std::move(answer.body);
            if (answer.route) {
                self->queueHit(snap->routes[*answer.route].itemId, req.method + " " + path + " → " +
                                                                       std::to_string(answer.status) + " · " +
                                                                       answer.exampleLabel);
            }
        };
        // Request bodies are read and dropped as they arrive: the answer never depends on them.
        const auto withBody = [handler](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
            // "curl -X POST" sends no body and no length: answered as an empty body, not waited for.
            if (!MockHttpServer::requestHasBody(req)) {
                handler(req, res);
                return;
            }
            const auto drop = [](const char*, size_t) { return true; };
            const bool read = req.is_multipart_form_data()
                                  ? reader([](const httplib::MultipartFormData&) { return true; }, drop)
                                  : reader(drop);
            // A body over the limit has left its 413 in the response; anything else cut it short.
            if (!read) {
                if (res.status < 400) res.status = 400;
                MockHttpServer::closeAfterAnswer(res);
                return;
            }
            handler(req, res);
        };
        http.Get(".*", handler);
        http.Post(".*", withBody);
        http.Put(".*", withBody);
        http.Patch(".*", withBody);
        http.Delete(".*", withBody);
        http.Options(".*", handler);
        return ListeningHttpServer::listen(std::move(server), port);
    }
};

namespace {

// Loading this code makes it the mock server's listener.
const bool mockListenerInstalled = [] {
    HttpdModule::installMock(&MockHttpLayer::listen);
    return true;
}();

}  // namespace

}  // namespace tolvex
