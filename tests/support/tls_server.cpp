/*
 * Runs an HTTPS server on a thread of its own. makeCertificate() creates the server object,
 * start() binds and launches the thread, and stop(), also called by the destructor, ends the loop
 * and joins it.
 */
#include "support/tls_server.h"

#include <QProcess>

namespace tolvex::test {

TlsServer::~TlsServer() { stop(); }

bool TlsServer::makeCertificate(const std::string& subject) {
    const QString key = dir_.filePath(QStringLiteral("key.pem")), cert = dir_.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                   "-subj", QString::fromStdString(subject), "-addext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    // The wait also fails when openssl could not be started, so a missing tool gives false like a
    // failed run does.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return false;
    server_ = std::make_unique<httplib::SSLServer>(cert.toUtf8().constData(), key.toUtf8().constData());
    server_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    return server_->is_valid();
}

bool TlsServer::start() {
    if (!server_) return false;
    // Binding happens on the calling thread, so port_ is known before the server thread starts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing until the accept loop runs, so wait for it.
    while (!server_->is_running()) std::this_thread::yield();
    return true;
}

void TlsServer::stop() {
    // Without a running thread there is nothing to stop, so a second call does nothing.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string TlsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace tolvex::test
