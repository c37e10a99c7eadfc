/*
 * Opens shared libraries on demand and keeps the outcome, good or bad, for the life of each
 * object. Symbol lookups and availability checks pass through one guarded open; preloading runs
 * that same open on a worker.
 */
#include "core/late_library.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <utility>

#include "core/worker_pool.h"

namespace tolvex {

LateLibrary::LateLibrary(std::vector<std::string> candidates, std::string what)
    : candidates_(std::move(candidates)), what_(std::move(what)) {}

LateLibrary::~LateLibrary() = default;

void LateLibrary::ensureOpen() {
    // A search that finds nothing also returns normally, so the flag is set either way: handle_
    // stays null and error_ holds the text each later call throws.
    std::call_once(once_, [this] {
        std::string reasons;
        for (const std::string& name : candidates_) {
            // Local binding: the library's symbols serve our lookups only, never other
            // libraries' (as a library named at link time would not either, with our order).
            handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle_) return;
            const char* why = dlerror();
            if (!reasons.empty()) reasons += "; ";
            reasons += why ? why : name;
        }
        error_ = what_ + " could not be loaded: " + reasons;
    });
    if (!handle_) throw LateLibraryError(error_);
}

void* LateLibrary::symbol(const char* name) {
    ensureOpen();
    // Clears any older loader error, so that the text read after a failed lookup belongs to this
    // one.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) {
        const char* why = dlerror();
        throw LateLibraryError(what_ + " lacks " + name + (why ? std::string(": ") + why : std::string()));
    }
    return address;
}

bool LateLibrary::available() {
    try {
        ensureOpen();
        return true;
    } catch (const LateLibraryError&) {
        return false;
    }
}

void LateLibrary::preload() {
    // The task holds a bare `this`, so the object must outlive it.
    workerPool()->start([this] { available(); });
}

std::string besideOurLibrary(const std::string& file) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&besideOurLibrary), &info) == 0 || !info.dli_fname) return file;
    std::string folder = info.dli_fname;
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return file;
    folder.resize(slash + 1);
    return folder + file;
}

void openOurModule(const char* file, const char* what) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<LateLibrary>> modules;
    LateLibrary* module = nullptr;
    {
        // Held for the map alone: the module's initialisers run outside it, and its own once flag
        // keeps two callers from opening it twice.
        const std::lock_guard<std::mutex> held(lock);
        std::unique_ptr<LateLibrary>& slot = modules[file];
        if (!slot) slot = std::make_unique<LateLibrary>(std::vector<std::string>{besideOurLibrary(file)}, what);
        module = slot.get();
    }
    module->ensureOpen();
}

void preloadOurModule(const char* file, const char* what) {
    // The task keeps the pointers, not the text: both must stay valid until it ends, as literals
    // do.
    workerPool()->start([file, what] {
        try {
            openOurModule(file, what);
        } catch (const LateLibraryError&) {
        }
    });
}

}  // namespace tolvex
