// The application library's identity; everything else in it lives in its own units.
namespace tolvex {
const char* applicationLibraryVersion() { return TOLVEX_VERSION; }
}  // namespace tolvex
