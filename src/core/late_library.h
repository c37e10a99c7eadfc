#pragma once
// Libraries opened at their first use instead of at start. Every shared library a program
// names is mapped and relocated before main() runs; the large ones that only some actions need
// (the HTTP transport, the script engine, gRPC, the git library) would make every start wait
// for them. A LateLibrary opens its library the first time a symbol is asked for, or earlier
// on a worker through preload(), and answers every later call from what it found.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex {

// The library could not be opened or lacks a symbol; what() is the loader's own text.
class LateLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LateLibrary {
public:
    // `candidates`: file names tried in turn (a soname such as "libcurl.so.4", or a full path);
    // `what` names the library in error texts ("the HTTP transport (libcurl)").
    LateLibrary(std::vector<std::string> candidates, std::string what);
    ~LateLibrary();  // the library stays loaded: code of it may still run at exit
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    // Opens the library if it is not open yet; throws LateLibraryError when none of the
    // candidates opens (every later call throws the same text without trying again).
    void ensureOpen();
    // The address of `name`; throws LateLibraryError when the library cannot be opened or
    // lacks the symbol.
    void* symbol(const char* name);
    // True when the library is (or could now be) opened; never throws.
    bool available();
    // Opens the library on a worker thread, so that the first use finds it ready.
    void preload();

private:
    std::vector<std::string> candidates_;
    std::string what_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

// Opens our own module `file` (beside our library) once; `what` names it in error texts. Throws
// LateLibraryError when it cannot be opened (every later call throws the same text).
void openOurModule(const char* file, const char* what);
// Opens our own module on a worker, so that its first use finds it ready; a failure is left for
// that use to report.
void preloadOurModule(const char* file, const char* what);

// The entry a module of our own installs into the core when it is loaded (a function pointer or a
// pointer to a table of them). Tests link the module's code in, which installs it at start.
template <typename Entry>
class ModuleEntry {
public:
    // `file`: the module's file beside our library; `what`: its name in error texts.
    ModuleEntry(const char* file, const char* what) : file_(file), what_(what) {}
    void install(Entry entry) { entry_.store(entry); }
    Entry installed() const { return entry_.load(); }
    // The installed entry, opening the module if none is installed yet (its initialiser installs
    // it). Throws LateLibraryError when the module cannot be opened or installs nothing.
    Entry get() {
        if (Entry entry = entry_.load()) return entry;
        openOurModule(file_, what_);
        if (Entry entry = entry_.load()) return entry;
        throw LateLibraryError(std::string(what_) + " installed nothing");
    }
    // Opens the module on a worker unless its entry is installed already.
    void preload() {
        if (!entry_.load()) preloadOurModule(file_, what_);
    }

private:
    std::atomic<Entry> entry_{nullptr};
    const char* file_;
    const char* what_;
};

// The path of `file` in the folder of the library (or program) that holds this code: where our
// own modules are built and installed, beside the application library.
std::string besideOurLibrary(const std::string& file);

}  // namespace tolvex
