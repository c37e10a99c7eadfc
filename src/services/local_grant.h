#pragma once
// What a run that the user approved may start or read on this machine, beyond sending over the
// network: the programs of stdio MCP requests and the local files of form-data bodies. The
// permission question lists them; the execution refuses any other one, so a request or a
// variable changed while the question was open (or during a long run) cannot start a program or
// send a file the user was never shown. Runs the user starts in the application carry none.
#include <set>
#include <string>

namespace tolvex {

struct LocalGrant {
    // Command lines with their variable references resolved, as the question showed them.
    std::set<std::string> commands;
    // Paths of form-data files, as stored in the requests.
    std::set<std::string> files;
};

}  // namespace tolvex
