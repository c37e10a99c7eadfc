#pragma once
// The fonts the interface uses: "IBM Plex Sans" (embedded), "JetBrains Mono" (installed from the
// system's packages), the icon fonts (embedded). DejaVu stands in for what is missing.

#include <future>

namespace tolvex {

inline constexpr const char* kUiFontFamily = "IBM Plex Sans";
inline constexpr const char* kMonoFontFamily = "JetBrains Mono";

// Reads the system's font configuration and font list. It needs no application object, so a
// worker can do it while the application object is made; the first use of the font database
// then finds it done. Safe to call from any thread, any number of times.
void prepareFontConfig();

// At start: a worker reads the font configuration at once and registers the embedded fonts once
// `applicationMade` is ready (the font database needs the application object). Call it once,
// before anything else uses the fonts.
void installAppFontsOnWorker(std::shared_future<void> applicationMade);

// Registers the embedded fonts with Qt once (later calls do nothing), or waits for the worker's
// registration if one was started. Returns the number of font files registered by this process.
int installAppFonts();

// Whether a family is known to the font database (after installAppFonts).
bool fontFamilyAvailable(const char* family);

}  // namespace tolvex
