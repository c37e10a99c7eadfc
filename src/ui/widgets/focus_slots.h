#pragma once
// Process-wide slots through which the focused view offers actions to the shell's key handler.
// A view fills a slot while focus is inside it and clears it on leaving only when the slot still
// holds its own action (the owner tag tells).
#include <functional>

namespace tolvex {

struct FocusSlot {
    std::function<void()> action;
    const void* owner = nullptr;

    void set(const void* who, std::function<void()> fn) {
        owner = who;
        action = std::move(fn);
    }
    void clearIfOwner(const void* who) {
        if (owner != who) return;
        owner = nullptr;
        action = nullptr;
    }
    explicit operator bool() const { return static_cast<bool>(action); }
};

// The focused code pane's comment toggle (run by the shell's comment chord).
FocusSlot& focusedCommentAction();
// The focused view's find action.
FocusSlot& focusedFindAction();

}  // namespace tolvex
