#pragma once
// Serves the bare repositories under a folder over git's smart HTTP protocol by running
// `git http-backend` for each request, on a loopback server of the caller's (plain or TLS).
// Optional basic authentication, and a gate that can hold requests to show ordering.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

namespace tolvex::test {

class GitHttpBackend {
public:
    // `root` holds the served repositories ("<root>/repo.git" is "/repo.git").
    explicit GitHttpBackend(std::string root) : root_(std::move(root)) {}

    // Requests without these basic credentials are answered 401.
    void requireLogin(std::string user, std::string password);
    void mount(httplib::Server& server);

    // While held, requests wait at the door (they are counted as they arrive).
    void hold();
    void release();
    int arrived() const;
    // Requests whose answer has been made (the handler returned).
    int served() const;
    // A slow server: every request waits this long before it is served.
    void setDelayMs(int ms);
    // User names of every Authorization header received, in order.
    std::vector<std::string> usersSeen() const;
    int unauthorized() const;

private:
    void serve(const httplib::Request& req, httplib::Response& res);

    std::string root_;
    std::string user_, password_;
    mutable std::mutex mutex_;
    std::condition_variable open_;
    bool held_ = false;
    int arrived_ = 0;
    int served_ = 0;
    int delayMs_ = 0;
    int unauthorized_ = 0;
    std::vector<std::string> users_;
};

}  // namespace tolvex::test
