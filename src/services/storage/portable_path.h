#pragma once
// Paths inside the data folder are stored relative to it, so the data folder can move.
#include <string>

namespace tolvex {

// Relative to the data folder when the path lies strictly inside it; otherwise unchanged.
std::string portablePath(const std::string& path);
// The absolute path a stored portable path names here (see the rules in the source).
std::string resolvePortablePath(const std::string& text);

}  // namespace tolvex
