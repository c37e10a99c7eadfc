#include "platform/cli_installer.h"

#include <QProcess>
#include <QStringList>

#include <qcoro/qcoroprocess.h>

#include <filesystem>
#include <system_error>

#include "core/log.h"
#include "core/text_util.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

namespace fs = std::filesystem;

// The administrator's steps, run as `/bin/sh -c SCRIPT sh TOOL LINK`: the paths arrive as
// positional parameters, so whatever characters they hold they are never parsed as shell text.
// The link's folder is made when missing; only a symbolic link at the link path is replaced.
constexpr const char* kCliLinkScript =
    "set -e\n"
    "dir=${2%/*}\n"
    "[ -n \"$dir\" ] || dir=/\n"
    "mkdir -p -- \"$dir\"\n"
    "if [ -L \"$2\" ]; then rm -f -- \"$2\"; elif [ -e \"$2\" ]; then exit 3; fi\n"
    "ln -s -- \"$1\" \"$2\"\n";
// The script's status for a file at the link path that is not a link.
constexpr int kCliForeignFileStatus = 3;

std::string cliForeignFileText(const std::string& linkPath) {
    return str()->pick("Another file is already at " + linkPath +
                           " and was left in place: remove it, then install the command again",
                       "Ya hay otro archivo en " + linkPath +
                           " y se dejó como estaba: quítalo y vuelve a instalar el comando");
}

enum class DirectLink { placed, foreignFile, failed };

// Places the link with the user's own rights.
DirectLink placeLinkDirectly(const std::string& toolPath, const std::string& linkPath) {
    std::error_code ec;
    const fs::path link(linkPath);
    const fs::file_status status = fs::symlink_status(link, ec);
    // Nothing there is the usual case (the library reports it as an error as well).
    if (ec && status.type() != fs::file_type::not_found) return DirectLink::failed;
    if (fs::is_symlink(status)) {
        if (!fs::remove(link, ec) || ec) return DirectLink::failed;
    } else if (fs::exists(status)) {
        return DirectLink::foreignFile;
    }
    fs::create_symlink(fs::path(toolPath), link, ec);
    return ec ? DirectLink::failed : DirectLink::placed;
}

}  // namespace

CliLinkSetup CliLinkSetup::forToolDir(const std::optional<std::string>& cliDir) {
    CliLinkSetup setup;
    if (cliDir) setup.toolPath = (fs::path(*cliDir) / "tolvex").string();
    return setup;
}

bool CliInstaller::available(const CliLinkSetup& setup) { return setup.toolPath.has_value(); }

bool CliInstaller::installed(const CliLinkSetup& setup) {
    if (!setup.toolPath) return false;
    std::error_code ec;
    const fs::path link(setup.linkPath);
    if (!fs::is_symlink(fs::symlink_status(link, ec)) || ec) return false;
    const fs::path target = fs::read_symlink(link, ec);
    return !ec && target.string() == *setup.toolPath;
}

QCoro::Task<std::optional<std::string>> CliInstaller::install(CliLinkSetup setup) {
    if (!setup.toolPath) co_return std::string("CLI no empaquetado en este build");
    const std::string tool = *setup.toolPath;
    switch (placeLinkDirectly(tool, setup.linkPath)) {
    case DirectLink::placed: co_return std::nullopt;
    case DirectLink::foreignFile: co_return cliForeignFileText(setup.linkPath);
    case DirectLink::failed: break;
    }

    // Typically the folder is missing or not the user's to write: ask for administrator rights.
    QProcess runner;
    runner.setProgram(QString::fromStdString(setup.adminRunner));
    runner.setArguments({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromUtf8(kCliLinkScript),
                         QStringLiteral("sh"), QString::fromStdString(tool), QString::fromStdString(setup.linkPath)});
    runner.start();
    if (!runner.waitForStarted(10000)) {
        const std::string error = runner.errorString().toStdString();
        runner.kill();
        co_return error;
    }
    // No time limit: the user may take as long as they like over the password prompt.
    if (runner.state() != QProcess::NotRunning) co_await qCoro(runner).waitForFinished(-1);
    const int status = runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    if (status == 0 || status == kPromptDismissed) co_return std::nullopt;
    if (status == kCliForeignFileStatus) co_return cliForeignFileText(setup.linkPath);
    const std::string error = trimmed(runner.readAllStandardError().toStdString());
    qCInfo(lcStorage, "the command-line link was not placed: %s exit %d", setup.adminRunner.c_str(), status);
    if (error.empty()) co_return "pkexec exit " + std::to_string(status);
    co_return error;
}

}  // namespace tolvex
