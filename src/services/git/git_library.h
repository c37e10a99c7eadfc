#pragma once
// The libgit2 backend's work lives in a module of its own (libtolvex_git2.so), opened the first
// time a request needs it: the library serves only machines without a git program, and every
// start would otherwise map and relocate it. The module (or, in the tests, the same code linked
// in) installs its entry points here when it is loaded.
#include <any>
#include <memory>
#include <string>

#include "services/git/git_net_gate.h"
#include "services/git/git_worker.h"

namespace tolvex {

struct GitLibraryCalls {
    // Runs one request on this thread (see serveGitRequest in git_lib2_work.h).
    std::any (*serve)(const GitRequest& request, std::shared_ptr<GitNetGate> gate);
    // Close the repository handles cached on this thread.
    void (*closeAll)();
    void (*close)(const std::string& path);
};

class GitLibrary {
public:
    // Called once by the code that holds the library work, when it is loaded; `calls` lives as
    // long as that code.
    static void install(const GitLibraryCalls* calls);
    // What is installed now, without opening anything.
    static const GitLibraryCalls* installed();

    // Runs one request on this thread, opening the module first when nothing is installed yet.
    // Throws std::runtime_error, in this thread's language, when the module cannot be opened.
    static std::any serve(const GitRequest& request, std::shared_ptr<GitNetGate> gate = nullptr);
    // Nothing to close while the module was never opened.
    static void closeAll();
    static void close(const std::string& path);
};

}  // namespace tolvex
