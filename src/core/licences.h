#pragma once
// The application-wide licence registry that the about box reads. Collectors are added once at
// start; each read runs them all again, so texts are read from the assets every time.
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace tolvex {

// One licence: the components it covers and its text, in paragraphs.
struct LicenceEntry {
    std::vector<std::string> components;
    std::vector<std::string> paragraphs;
};

// One row of the native licence table: a component and the assets ("assets/legal/...") that
// hold its licence texts, in order.
struct NativeLicenceRow {
    std::string component;
    std::vector<std::string> assets;
};

// The fixed, ordered native table, shared by the registration and the about box's ordering.
const std::vector<NativeLicenceRow>& nativeLicenceTable();

// A collector yields its entries, or the error of a text it could not read.
using LicenceCollector = std::function<Result<std::vector<LicenceEntry>>()>;
void addLicenceCollector(LicenceCollector collector);
// Every collector's entries in registration order; the first failure ends the read.
Result<std::vector<LicenceEntry>> readLicenceRegistry();
// Forgets every collector (tests).
void clearLicenceRegistry();

// Adds the native libraries' collector (each table row whose library is loaded into the
// process, one entry per asset) and the collector of the other linked components; later calls
// do nothing.
void registrarLicenciasNativas();

// Whether a shared library whose file name starts with `soname` ("libssh2.so") is loaded.
bool libraryLoaded(const std::string& soname);
// The text of an asset ("assets/legal/x.txt") from the program's resources.
Result<std::string> readLicenceAsset(const std::string& asset);
// A text cut into paragraphs at empty lines.
std::vector<std::string> licenceParagraphs(const std::string& text);

}  // namespace tolvex
