#pragma once
// A loopback server that answers every request with what it received, in the shape public echo
// services use: {"method", "url", "args", "headers", "data", "json", "form"}. Two paths differ:
// /status/<code> answers with that status, and /digest-auth wants HTTP Digest authentication
// (user "postman", password "password") and answers 401 with a challenge until it gets it.
// Every request is recorded, in arrival order.
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

namespace tolvex::test {

class EchoServer {
public:
    struct Seen {
        std::string method;
        std::string target;  // path and query as received
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;  // empty for form data, which arrives as parts
        int status = 0;
        struct Part {
            std::string name, fileName, content, contentType;
        };
        std::vector<Part> parts;  // form-data parts, in the server's order
    };

    EchoServer();
    bool start() { return server_.start(); }
    int port() const { return server_.port(); }
    std::string url(const std::string& path = "/") const { return server_.url(path); }
    std::vector<Seen> seen() const;
    void clear();

    static constexpr const char* kDigestUser = "postman";
    static constexpr const char* kDigestPassword = "password";
    static constexpr const char* kDigestRealm = "Users";
    // Whether the request answers the challenge below with the user and password above.
    static bool acceptsDigest(const httplib::Request& req);
    // The WWW-Authenticate value of the Digest challenge.
    static std::string digestChallenge();

private:
    void answer(const httplib::Request& req, httplib::Response& res);
    LoopbackServer server_;
    mutable std::mutex lock_;
    std::vector<Seen> seen_;
};

}  // namespace tolvex::test
