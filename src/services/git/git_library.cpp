/*
 * Forwards git requests through a table of calls held by one shared module entry; serving demands
 * that table, while the close calls use it only if already installed.
 */
#include "services/git/git_library.h"

#include <stdexcept>

#include "core/late_library.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

// Built on first use, so a call to install during static initialisation still finds a constructed
// entry.
ModuleEntry<const GitLibraryCalls*>& callsEntry() {
    static ModuleEntry<const GitLibraryCalls*> entry("libtolvex_git2.so", "the git library module (libtolvex_git2.so)");
    return entry;
}

// Turns a LateLibraryError into a runtime_error with localised text that keeps the loader's
// reason.
const GitLibraryCalls& loadedGitLibrary() {
    try {
        return *callsEntry().get();
    } catch (const LateLibraryError& e) {
        const std::string reason = e.what();
        throw std::runtime_error(str()->pick("Git without the git program is not available: " + reason,
                                             "Git sin el programa git no está disponible: " + reason));
    }
}

}  // namespace

void GitLibrary::install(const GitLibraryCalls* calls) { callsEntry().install(calls); }

const GitLibraryCalls* GitLibrary::installed() { return callsEntry().installed(); }

std::any GitLibrary::serve(const GitRequest& request, std::shared_ptr<GitNetGate> gate) {
    return loadedGitLibrary().serve(request, std::move(gate));
}

// With no table installed this does nothing, so cleanup never raises the unavailable-library
// error.
void GitLibrary::closeAll() {
    if (const GitLibraryCalls* calls = callsEntry().installed()) calls->closeAll();
}

void GitLibrary::close(const std::string& path) {
    if (const GitLibraryCalls* calls = callsEntry().installed()) calls->close(path);
}

}  // namespace tolvex
