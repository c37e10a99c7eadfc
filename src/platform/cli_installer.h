#pragma once
// Makes the command-line tool that the build carries reachable from any terminal: a symbolic link
// at "/usr/local/bin/tolvex" pointing to the tool. When the link cannot be placed directly, the
// same steps run with administrator rights through pkexec, given as an argument list (the paths
// never enter a command line). Only a symbolic link at the link path is ever replaced: another
// program's file there is reported and left alone. No state: every call looks at the disk again.
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tolvex {

// Where the link goes, the tool it points to and the program that grants administrator rights.
struct CliLinkSetup {
    static constexpr const char* kLinkPath = "/usr/local/bin/tolvex";

    std::string linkPath = kLinkPath;
    // The tool inside the build; none when the build carries none.
    std::optional<std::string> toolPath;
    std::string adminRunner = "pkexec";

    // The system's setup for the tool in `cliDir` (none: the build carries no tool).
    static CliLinkSetup forToolDir(const std::optional<std::string>& cliDir);
};

class CliInstaller {
public:
    // pkexec's exit status when the user dismissed its authentication prompt.
    static constexpr int kPromptDismissed = 126;

    // The build carries the tool.
    static bool available(const CliLinkSetup& setup);
    // The link path is a symbolic link whose stored target is the tool path. Never fails.
    static bool installed(const CliLinkSetup& setup);
    // Places the link: none when it is in place or the administrator prompt was dismissed (ask
    // `installed` to tell them apart), else a text to show as it stands.
    static QCoro::Task<std::optional<std::string>> install(CliLinkSetup setup);
};

}  // namespace tolvex
