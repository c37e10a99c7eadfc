/*
 * Finds jq on the search path and pipes text through it as a blocking child process; a failed
 * start, a timeout, a crash or a non-zero exit all come back as an empty optional.
 */
#include "support/jq_run.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace tolvex::test {

std::optional<std::string> jqProgram() {
    const QString path = QStandardPaths::findExecutable(QStringLiteral("jq"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> runJq(const std::string& jq, const std::vector<std::string>& args, const std::string& input) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    QProcess p;
    p.start(QString::fromStdString(jq), list);
    if (!p.waitForStarted(10000)) return std::nullopt;
    p.write(QByteArray::fromStdString(input));
    // jq reads until its input ends, so with the channel left open it would never finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput().toStdString();
}

}  // namespace tolvex::test
