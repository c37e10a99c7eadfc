#pragma once
// Actions made from toolkit-free command states: menus, toolbars and the palette show the same
// label, chord, enabled and checked state. The chord is shown only: the shell's key handler runs
// commands, so an action never registers a window shortcut of its own.
#include <QAction>
#include <functional>

#include "state/commands.h"

namespace tolvex {

// A new action owned by `parent` that runs `run` when triggered.
QAction* makeCommandAction(QObject* parent, const CommandState& command, std::function<void()> run);
// Brings an existing action up to date with the command's label, chord and states.
void updateCommandAction(QAction* action, const CommandState& command);

}  // namespace tolvex
