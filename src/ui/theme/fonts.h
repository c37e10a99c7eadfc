#pragma once
// The fonts the interface uses: "IBM Plex Sans" (embedded), "JetBrains Mono" (installed from the
// system's packages), the icon fonts (embedded). DejaVu stands in for what is missing.

namespace tolvex {

inline constexpr const char* kUiFontFamily = "IBM Plex Sans";
inline constexpr const char* kMonoFontFamily = "JetBrains Mono";

// Reads the system's font configuration and font list. It needs no application object, so a
// worker can do it while the application object is made; the first use of the font database
// then finds it done. Safe to call from any thread, any number of times.
void prepareFontConfig();

// Registers the embedded fonts with Qt once (later calls do nothing). Returns the number of
// font files registered by this process.
int installAppFonts();

// Whether a family is known to the font database (after installAppFonts).
bool fontFamilyAvailable(const char* family);

}  // namespace tolvex
