// Glue between the state and git, the MCP server, the mock server and terminals.
#include "state/app_state.h"

namespace tolvex {

void AppState::refreshGitStatusSoon() { runHook(workspaceHooks.refreshGitStatus); }

}  // namespace tolvex
