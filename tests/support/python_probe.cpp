/*
 * Runs Python snippets in a blocking child process and uses the same call to probe which
 * interpreter has the modules a test needs.
 */
#include "support/python_probe.h"

#include <QProcess>
#include <QStringList>

namespace tolvex::test {

PythonRun runPython(const std::string& python, const std::string& script, const std::string& input) {
    QProcess p;
    p.start(QString::fromStdString(python), {QStringLiteral("-c"), QString::fromStdString(script)});
    PythonRun run;
    // The default exit code of -1 stands for a program that never started, so the probe below
    // passes over it.
    if (!p.waitForStarted(10000)) return run;
    p.write(QByteArray::fromStdString(input));
    p.closeWriteChannel();
    p.waitForFinished(30000);
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput().toStdString();
    run.err = p.readAllStandardError().toStdString();
    return run;
}

std::optional<std::string> pythonWithModules(const std::vector<std::string>& modules) {
    std::string imports = "import sys\n";
    // For modules json and ssl the script imports sys, json and ssl in turn; one failed import
    // makes Python exit non-zero.
    for (const auto& m : modules) imports += "import " + m + "\n";
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        if (runPython(candidate, imports).exitCode == 0) return std::string(candidate);
    }
    return std::nullopt;
}

}  // namespace tolvex::test
