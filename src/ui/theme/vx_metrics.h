#pragma once
// Sizes the views lay themselves out with, kept beside the colour tokens so that a size is
// changed in one place and every view that depends on it follows. Logical pixels.

namespace tolvex::VxMetrics {

// The editor island keeps at least this width in the wide frame: the method button, a readable
// part of the URL and Send. Side zones give way before it gets narrower.
inline constexpr int editorMinWidth = 420;

// A read-only variable row of the Variables panel: the name's column, and the least room the
// value keeps beside it before it moves to a line of its own under the name.
inline constexpr int hubNameColumn = 96;
inline constexpr int hubValueMinWidth = 64;
inline constexpr int hubRowGap = 8;
inline constexpr int hubRowInset = 4;
// The gap above the value when it has moved to a line under the name.
inline constexpr int hubWrappedGap = 2;

// The scope pills of the Variables panel: the padding either side of a label and the gap
// between two pills.
inline constexpr int hubPillPadding = 6;
inline constexpr int hubPillGap = 3;

// The gap between two buttons of a wrapping tool row (the flow pane's add-step buttons).
inline constexpr int toolRowGap = 6;

}  // namespace tolvex::VxMetrics
