#pragma once
// The open-source libraries the program carries, for the about box.
#include <string>
#include <vector>

namespace tolvex {

struct LicenceEntry {
    std::string library;
    std::string licence;      // SPDX identifier
    std::string textPath;     // the licence text installed with the library, read on demand
};

// Registers the native libraries' licence entries once; later calls do nothing.
void registrarLicenciasNativas();
const std::vector<LicenceEntry>& registeredLicences();

}  // namespace tolvex
