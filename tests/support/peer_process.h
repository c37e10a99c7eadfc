#pragma once
// A peer server of the tests run as a child process: it prints "PORT <n>" on its standard output
// once it listens on 127.0.0.1 and ends when its standard input is closed.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace tolvex::test {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts the program and waits for its port line; false (with `error()`) when it fails.
    bool start(const QString& program, const QStringList& arguments, int timeoutMs = 20000,
               const QStringList& extraEnvironment = {});
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    std::string error_;
};

// A Python 3 interpreter that can import the module (a peer's library from a Debian package,
// which a python3 earlier on PATH may not see); empty when none can.
QString pythonWithModule(const std::string& module);

// The folder of the test peers (tests/peers) in the source tree.
QString peersDir();

}  // namespace tolvex::test
