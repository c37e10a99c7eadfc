#pragma once
// An HTTPS server on 127.0.0.1 with an ephemeral port and a self-signed certificate made for the
// test (valid two days, for localhost and 127.0.0.1). "/" answers "secure"; register further
// handlers on server() before start().
#include <memory>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include <httplib.h>

namespace tolvex::test {

class TlsServer {
public:
    TlsServer() = default;
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // Makes the certificate with the given subject; false when openssl is not available.
    bool makeCertificate(const std::string& subject = "/CN=localhost");
    // Valid after makeCertificate.
    httplib::SSLServer& server() { return *server_; }
    // Binds and starts serving; false when binding failed.
    bool start();
    void stop();
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tolvex::test
