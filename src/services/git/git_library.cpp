#include "services/git/git_library.h"

#include <atomic>
#include <stdexcept>

#include "core/late_library.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

std::atomic<const GitLibraryCalls*> gGitLibraryCalls{nullptr};

LateLibrary& gitModule() {
    static LateLibrary module({besideOurLibrary("libtolvex_git2.so")}, "the git library module (libtolvex_git2.so)");
    return module;
}

const GitLibraryCalls& loadedGitLibrary() {
    if (const GitLibraryCalls* calls = gGitLibraryCalls.load()) return *calls;
    std::string reason;
    try {
        // Opening the module runs its initialiser, which installs the calls.
        gitModule().ensureOpen();
        reason = "the module installed nothing";
    } catch (const LateLibraryError& e) {
        reason = e.what();
    }
    if (const GitLibraryCalls* calls = gGitLibraryCalls.load()) return *calls;
    throw std::runtime_error(str()->pick("Git without the git program is not available: " + reason,
                                         "Git sin el programa git no está disponible: " + reason));
}

}  // namespace

void GitLibrary::install(const GitLibraryCalls* calls) { gGitLibraryCalls.store(calls); }

const GitLibraryCalls* GitLibrary::installed() { return gGitLibraryCalls.load(); }

std::any GitLibrary::serve(const GitRequest& request, std::shared_ptr<GitNetGate> gate) {
    return loadedGitLibrary().serve(request, std::move(gate));
}

void GitLibrary::closeAll() {
    if (const GitLibraryCalls* calls = gGitLibraryCalls.load()) calls->closeAll();
}

void GitLibrary::close(const std::string& path) {
    if (const GitLibraryCalls* calls = gGitLibraryCalls.load()) calls->close(path);
}

}  // namespace tolvex
