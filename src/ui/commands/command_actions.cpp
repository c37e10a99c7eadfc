/*
 * Copies a command state onto a QAction and ties the action's trigger to a callback. Creation runs
 * the same update as a later refresh, so both give the same result.
 */
#include "ui/commands/command_actions.h"

namespace tolvex {

void updateCommandAction(QAction* action, const CommandState& command) {
    QString text = QString::fromStdString(command.label);
    // Menus draw what follows a tab as the shortcut column.
    if (command.shortcut) text += QLatin1Char('\t') + QString::fromStdString(command.shortcutLabel());
    action->setText(text);
    action->setObjectName(QString::fromStdString(command.id));
    action->setEnabled(command.enabled);
    action->setCheckable(command.checkable);
    // The checked flag counts only for a checkable command; otherwise the tick is cleared.
    action->setChecked(command.checkable && command.checked);
}

QAction* makeCommandAction(QObject* parent, const CommandState& command, std::function<void()> run) {
    auto* action = new QAction(parent);
    updateCommandAction(action, command);
    QObject::connect(action, &QAction::triggered, action, [run = std::move(run)] {
        if (run) run();
    });
    return action;
}

}  // namespace tolvex
