#include "core/licences.h"

namespace tolvex {

namespace {

std::vector<LicenceEntry>& registry() {
    static std::vector<LicenceEntry> entries;
    return entries;
}

LicenceEntry debianPackage(const char* library, const char* licence, const char* package) {
    return {library, licence, std::string("/usr/share/doc/") + package + "/copyright"};
}

}  // namespace

void registrarLicenciasNativas() {
    auto& entries = registry();
    if (!entries.empty()) return;
    entries = {
        debianPackage("Qt 6", "LGPL-3.0-only", "libqt6core6"),
        debianPackage("QCoro", "MIT", "libqcoro6core0"),
        debianPackage("libcurl", "curl", "libcurl4"),
        debianPackage("OpenSSL", "Apache-2.0", "libssl3"),
        debianPackage("gRPC", "Apache-2.0", "libgrpc++1.51"),
        debianPackage("Protocol Buffers", "BSD-3-Clause", "libprotobuf32"),
        debianPackage("JavaScriptCore", "LGPL-2.1-or-later", "libjavascriptcoregtk-4.1-0"),
        debianPackage("Chai", "MIT", "libjs-chai"),
        debianPackage("QScintilla", "GPL-3.0-only", "libqscintilla2-qt6-15"),
        debianPackage("libgit2", "GPL-2.0-only WITH GCC-exception-2.0", "libgit2-1.5"),
        debianPackage("qtkeychain", "BSD-3-Clause", "libqt6keychain1"),
        debianPackage("libvterm", "MIT", "libvterm0"),
        debianPackage("cmark-gfm", "BSD-2-Clause", "libcmark-gfm0.29.0.gfm.6"),
        debianPackage("nlohmann/json", "MIT", "nlohmann-json3-dev"),
        debianPackage("yaml-cpp", "MIT", "libyaml-cpp0.7"),
        debianPackage("libzip", "BSD-3-Clause", "libzip4"),
        debianPackage("cpp-httplib", "MIT", "libcpp-httplib0.11"),
    };
}

const std::vector<LicenceEntry>& registeredLicences() { return registry(); }

}  // namespace tolvex
