/*
 * Holds two process-wide slots, each created on its first call.
 */
#include "ui/widgets/focus_slots.h"

namespace tolvex {

FocusSlot& focusedCommentAction() {
    static FocusSlot slot;
    return slot;
}

FocusSlot& focusedFindAction() {
    static FocusSlot slot;
    return slot;
}

}  // namespace tolvex
