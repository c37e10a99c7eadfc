#pragma once
// Icon template files made by tools we did not write: fonts by fontTools, archives by Info-ZIP's
// `zip`. Each maker answers an empty text on success, else why it could not make the file (the
// reason a test skips with when the tool is missing).
#include <string>
#include <vector>

#include "ui/icons/vx_icons.h"

namespace tolvex::test {

// Why icon template files cannot be made here, or empty when fontTools and zip are both present.
std::string iconTemplateToolsMissing();

// A TrueType font of family `family` with a glyph at each code point: a full em square when
// `solid`, else a thin upright bar, so drawings of the two tell them apart.
std::string makeIconFont(const std::string& path, const std::string& family, const std::vector<char32_t>& codePoints,
                         bool solid = true);

// The share of a glyph's drawing in a 48 px square that is inked: tells a solid glyph from a thin
// one and from none.
double glyphInk(const Glyph& glyph);

// Zips the files under `folder`, named by their paths relative to it, into `zipPath` (replaced).
std::string makeZip(const std::string& folder, const std::vector<std::string>& entries, const std::string& zipPath);

}  // namespace tolvex::test
