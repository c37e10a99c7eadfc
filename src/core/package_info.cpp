#include "core/package_info.h"

// The build number comes from the source tree's history when the build was configured; a tree
// without history reads "0".
#ifndef TOLVEX_BUILD_NUMBER
#define TOLVEX_BUILD_NUMBER "0"
#endif

namespace tolvex {

std::optional<PackageInfo> packageInfo() {
    const std::string version = TOLVEX_VERSION;
    if (version.empty()) return std::nullopt;
    return PackageInfo{version, TOLVEX_BUILD_NUMBER};
}

}  // namespace tolvex
