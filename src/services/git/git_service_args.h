#pragma once
// Command-line helpers shared by the files of the host-git backend.
#include <string>
#include <utility>
#include <vector>

#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/git/git_records.h"

namespace tolvex::gitcli {

// One git command line. GCC 12 cannot take a braced list of literals inside a co_await.
template <typename... A>
std::vector<std::string> gitArgs(A&&... parts) {
    return {std::string(std::forward<A>(parts))...};
}

inline std::vector<std::string> withPaths(std::vector<std::string> args, const std::vector<std::string>& paths) {
    if (paths.empty()) return args;
    args.emplace_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
    return args;
}

// Paths in git's output as they are (UTF-8), not as octal escapes: "ñ.json", never "\303\261.json".
inline std::vector<std::string> withRawPaths(std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "core.quotePath=false"});
    return args;
}

// A name, revision or stash id from a user, a remote or an agent that git would read as an
// option. None of these can legitimately begin with "-".
inline bool looksLikeOption(const std::string& value) { return !value.empty() && value.front() == '-'; }

inline GitResult refusedOption(const std::string& value) {
    return GitResult::failure(str()->pick("Invalid name: \"" + value + "\" cannot begin with \"-\".",
                                          "Nombre inválido: \"" + value + "\" no puede empezar por \"-\"."),
                              -1);
}

inline bool saysNothingToCommit(const GitResult& r) {
    return toLowerAscii(r.message()).find("nothing to commit") != std::string::npos;
}

}  // namespace tolvex::gitcli
