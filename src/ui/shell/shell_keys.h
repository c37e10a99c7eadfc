#pragma once
// The window-wide key handling of the shell. An application event filter sees every key-down of
// the window before the focused view does: under a dialog or menu it runs nothing; Ctrl+F goes to
// the focused view's find or else to the tree search; otherwise the first entry of one ordered
// table runs (the key map's chords, read anew for every key, then the fixed keys); a key nothing
// matches while nothing has focus gives the focus back to the shell.
//
// The key then still reaches the focused view, with one exception: a text field or code editor
// does not also get a key whose entry ran (its own binding of the same chord, such as a line
// edit's Ctrl+K, would act a second time). Shortcut overrides of the table's keys are claimed, so
// no window shortcut takes them away from the handler.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "state/keymap.h"

class QKeyEvent;

namespace tolvex {

class AppState;
struct ShellServices;

class ShellKeys : public QObject {
    Q_OBJECT
public:
    // Installs the handler on the application for the shell (or shell-like root) `context`; the
    // actions start their flows with it as their context. Removed when this object goes.
    ShellKeys(QWidget* context, AppState& state, const ShellServices& services, QObject* parent = nullptr);
    ~ShellKeys() override;

    struct Shortcut {
        KeyMatcher matcher;
        std::function<void()> action;
        // The key still belongs to a focused text field (the tree's Alt+arrow keys).
        bool leavesTextKeys = false;
    };
    // The ordered table for the key map as it is now.
    std::vector<Shortcut> shortcuts();

    struct Outcome {
        bool handled = false;  // what the handler reports for the key
        bool claimed = false;  // the focused view does not get the key
    };
    // One key-down.
    Outcome handleKey(const KeyPress& press);

    // Whether the focused view is, or lies inside, an editable text field or a code editor.
    static bool isTextEditingFocused();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mounted() const;
    // A dialog, menu or popover lies above the shell, or another window is modal.
    bool covered() const;
    static bool isFind(const KeyPress& press);
    bool matchesTable(const KeyPress& press);
    void runFind();

    QPointer<QWidget> context_;
    AppState& state_;
    const ShellServices& services_;
    // The key-down being delivered: Qt shows it to the filter once per widget it propagates to.
    const QEvent* current_ = nullptr;
    bool currentClaimed_ = false;
};

}  // namespace tolvex
