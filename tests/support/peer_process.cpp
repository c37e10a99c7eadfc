/*
 * Runs a test peer as a child process and learns its port from its output. start() launches the
 * program and reads until a port line appears, the output ends or the time runs out; stop() asks
 * the peer to end by closing its input and kills it if it lingers. After a failed start() the
 * process object stays until stop() or the destructor clears it.
 */
#include "peer_process.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace tolvex::test {

PeerProcess::~PeerProcess() { stop(); }

bool PeerProcess::start(const QString& program, const QStringList& arguments, int timeoutMs,
                        const QStringList& extraEnvironment) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    if (!extraEnvironment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : extraEnvironment) {
            // Splits at the first equals sign, so "A=b=c" sets A to "b=c".
            const auto eq = pair.indexOf('=');
            env.insert(pair.left(eq), pair.mid(eq + 1));
        }
        process_->setProcessEnvironment(env);
    }
    process_->start(program, arguments);
    if (!process_->waitForStarted(timeoutMs)) {
        error_ = "could not start " + program.toStdString() + ": " + process_->errorString().toStdString();
        return false;
    }
    // Multiline mode lets the port line follow other output, such as a startup banner.
    static const QRegularExpression portLine(QStringLiteral("^PORT (\\d+)\\s*$"), QRegularExpression::MultilineOption);
    QByteArray seen;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Also false once the peer has exited, so one that dies early fails here without using up
        // the timeout.
        if (!process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) break;
        seen += process_->readAllStandardOutput();
        const auto match = portLine.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            port_ = match.captured(1).toInt();
            return true;
        }
    }
    error_ = "no port line from " + program.toStdString() + ": " + seen.toStdString() +
             process_->readAllStandardError().toStdString();
    return false;
}

void PeerProcess::stop() {
    if (!process_) return;
    process_->closeWriteChannel();
    if (!process_->waitForFinished(3000)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
    // Makes a second stop(), such as the destructor's, return at once.
    process_.reset();
}

QString pythonWithModule(const std::string& module) {
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QProcess p;
        p.start(python, {QStringLiteral("-c"), QStringLiteral("import ") + QString::fromStdString(module)});
        // An interpreter that is not installed fails waitForFinished, and the next candidate is
        // tried.
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return python;
    }
    return {};
}

QString peersDir() {
    return QStringLiteral(TOLVEX_SOURCE_DIR "/tests/peers");
}

}  // namespace tolvex::test
