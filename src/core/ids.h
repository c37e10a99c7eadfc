#pragma once
// Random ids and the file-name parts made from display names and ids.
#include <string>

namespace tolvex {

// A random version-4 UUID from the system's secure random source, lower-case, 36 characters.
std::string uuidV4();

// A file-name-safe form of a display name: ASCII letters, digits, "_", "-" and "." kept,
// white space runs folded to "_", "sin-nombre" when empty, at most 60 UTF-16 code units.
std::string slug(const std::string& text);

// The short form of an id used in file names: the last "-" part, else the first 8 characters.
std::string shortId(const std::string& id);

}  // namespace tolvex
