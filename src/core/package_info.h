#pragma once
// The program's version and build number, as the about box shows them.
#include <optional>
#include <string>

namespace tolvex {

struct PackageInfo {
    std::string version;
    std::string buildNumber;
};

// None when the build carries no version.
std::optional<PackageInfo> packageInfo();

}  // namespace tolvex
