/*
 * Turns each HTTP request into a run of git's CGI program and the program's output back into an
 * HTTP response. In serve a request is counted, waits at the gate and has its login checked, all
 * under the lock; the delay and the git run come after it, so requests can overlap there. The
 * mutex guards the gate, the delay and the counters, which the test changes and reads while the
 * server's threads are in serve.
 */
#include "support/git_http_backend.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <thread>

namespace tolvex::test {

void GitHttpBackend::requireLogin(std::string user, std::string password) {
    user_ = std::move(user);
    password_ = std::move(password);
}

void GitHttpBackend::mount(httplib::Server& server) {
    // The handler holds a pointer to this object, which therefore has to outlive the server's use
    // of it.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
    server.Get(R"(/.*)", handler);
    server.Post(R"(/.*)", handler);
}

void GitHttpBackend::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void GitHttpBackend::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Several requests may be waiting, so all are woken, after the lock is dropped so that they
    // can take it at once.
    open_.notify_all();
}

int GitHttpBackend::arrived() const {
    std::lock_guard lock(mutex_);
    return arrived_;
}

int GitHttpBackend::served() const {
    std::lock_guard lock(mutex_);
    return served_;
}

void GitHttpBackend::setDelayMs(int ms) {
    std::lock_guard lock(mutex_);
    delayMs_ = ms;
}

std::vector<std::string> GitHttpBackend::usersSeen() const {
    std::lock_guard lock(mutex_);
    return users_;
}

int GitHttpBackend::unauthorized() const {
    std::lock_guard lock(mutex_);
    return unauthorized_;
}

void GitHttpBackend::serve(const httplib::Request& req, httplib::Response& res) {
    // Counts on every way out, including the 401 and 500 returns. It is declared outside the
    // locked block, so its destructor runs after that lock is released; taking the mutex while it
    // was still held would deadlock.
    struct CountServed {
        GitHttpBackend* backend;
        ~CountServed() {
            std::lock_guard lock(backend->mutex_);
            ++backend->served_;
        }
    } countServed{this};
    std::string given;
    int delayMs = 0;
    {
        std::unique_lock lock(mutex_);
        ++arrived_;
        // Waiting gives up the mutex, so release and the counters stay usable while requests are
        // held.
        open_.wait(lock, [this] { return !held_; });
        // Read after the gate, so a delay set while a request is held still applies to it. The
        // copy lets the sleep run without the lock.
        delayMs = delayMs_;
        const std::string auth = req.get_header_value("Authorization");
        if (auth.rfind("Basic ", 0) == 0) {
            // "Basic dTpw" decodes to "u:p", and the part before the colon, "u", is recorded,
            // whether or not the login is then accepted.
            given = QByteArray::fromBase64(QByteArray::fromStdString(auth.substr(6))).toStdString();
            users_.push_back(given.substr(0, given.find(':')));
        }
        // An empty user_ means that no login is asked for. A client that first tries without
        // credentials, as git does, adds one to unauthorized_ before its retry.
        if (!user_.empty() && given != user_ + ":" + password_) {
            ++unauthorized_;
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"git\"");
            res.set_content("unauthorized", "text/plain");
            return;
        }
    }
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A CGI program takes the request from its environment. Git finds the repository by joining
    // GIT_PROJECT_ROOT and PATH_INFO, and GIT_HTTP_EXPORT_ALL spares each repository the marker
    // file it would otherwise need to be served.
    env.insert("GIT_PROJECT_ROOT", QString::fromStdString(root_));
    env.insert("GIT_HTTP_EXPORT_ALL", "1");
    env.insert("PATH_INFO", QString::fromStdString(req.path));
    env.insert("REQUEST_METHOD", QString::fromStdString(req.method));
    const auto q = req.target.find('?');
    // For "/repo.git/info/refs?service=git-upload-pack" this passes "service=git-upload-pack".
    env.insert("QUERY_STRING", q == std::string::npos ? QString() : QString::fromStdString(req.target.substr(q + 1)));
    env.insert("CONTENT_TYPE", QString::fromStdString(req.get_header_value("Content-Type")));
    env.insert("CONTENT_LENGTH", QString::number(req.body.size()));
    env.insert("REMOTE_ADDR", "127.0.0.1");
    // git only takes pushes from a known user.
    env.insert("REMOTE_USER", given.empty() ? QStringLiteral("anonymous") : QString::fromStdString(given.substr(0, given.find(':'))));
    if (req.has_header("Content-Encoding"))
        env.insert("HTTP_CONTENT_ENCODING", QString::fromStdString(req.get_header_value("Content-Encoding")));
    if (req.has_header("Git-Protocol"))
        env.insert("GIT_PROTOCOL", QString::fromStdString(req.get_header_value("Git-Protocol")));
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.start(QStringLiteral("git"), {QStringLiteral("http-backend")});
    proc.waitForStarted(10000);
    proc.write(req.body.data(), static_cast<qint64>(req.body.size()));
    // Gives git the end of its input, so it does not wait for more.
    proc.closeWriteChannel();
    proc.waitForFinished(60000);
    const QByteArray out = proc.readAllStandardOutput();
    // The headers end at the first empty line, which takes four bytes with CRLF line ends and two
    // with bare LF; skip keeps that length for cutting out the body.
    int split = out.indexOf("\r\n\r\n");
    int skip = 4;
    if (split < 0) {
        split = out.indexOf("\n\n");
        skip = 2;
    }
    // Without an empty line there is no CGI answer to pass on, so git's error output becomes the
    // body of a 500.
    if (split < 0) {
        res.status = 500;
        res.set_content(proc.readAllStandardError().toStdString(), "text/plain");
        return;
    }
    std::string contentType = "application/octet-stream";
    res.status = 200;
    // CGI sends the status as a header: "Status: 404 Not Found" gives 404, as atoi stops at the
    // space, and without one 200 stands. The content type is kept aside because set_content sets
    // that header itself.
    for (const QByteArray& rawLine : out.left(split).split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const int colon = line.indexOf(':');
        if (colon < 0) continue;
        const std::string key = line.left(colon).trimmed().toStdString();
        const std::string value = line.mid(colon + 1).trimmed().toStdString();
        if (key == "Status") res.status = std::atoi(value.c_str());
        else if (key == "Content-Type") contentType = value;
        else res.set_header(key.c_str(), value);
    }
    const QByteArray body = out.mid(split + skip);
    res.set_content(body.toStdString(), contentType.c_str());
}

}  // namespace tolvex::test
