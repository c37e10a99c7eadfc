/*
 * Gathers licence texts from the program's Qt resources through a process-wide list of collector
 * functions. Registration adds two built-in collectors, one driven by a fixed table and one by a
 * JSON index; a read then calls each collector in turn and joins the entries. Texts are cut into
 * paragraphs on the way, and a text that cannot be read ends the whole read with an error.
 */
#include "core/licences.h"

#include <QFile>

#include <link.h>

#include <cstring>

#include "core/json.h"

namespace tolvex {

namespace {

// A static inside a function is built at its first use, so a collector can be added even while
// other globals are still being initialised.
std::vector<LicenceCollector>& licenceCollectors() {
    static std::vector<LicenceCollector> collectors;
    return collectors;
}

bool nativeRegistered = false;

Result<std::vector<LicenceEntry>> collectNativeLicences() {
    std::vector<LicenceEntry> out;
    // An asset gives an entry of its own, so the two texts of libgit2 become two entries that both
    // name it.
    for (const NativeLicenceRow& row : nativeLicenceTable()) {
        // libgit2 links libssh2 only in some builds: only what the process carries is named.
        if (row.component == "libssh2" && !libraryLoaded("libssh2.so")) continue;
        for (const std::string& asset : row.assets) {
            Result<std::string> text = readLicenceAsset(asset);
            if (!text) return Error{text.error()};
            out.push_back({{row.component}, licenceParagraphs(*text)});
        }
    }
    return out;
}

// The other linked components: the index the build wrote, and the interface font when the
// build carries it.
Result<std::vector<LicenceEntry>> collectPlatformLicences() {
    std::vector<LicenceEntry> out;
    Result<std::string> index = readLicenceAsset("assets/legal/platform.json");
    if (!index) return Error{index.error()};
    const std::optional<Json> rows = tryDecode(*index);
    if (!rows || !rows->is_array()) return Error{"assets/legal/platform.json is not a list"};
    for (const Json& row : *rows) {
        // A usable row is a pair of strings, the component name and its asset path. Rows of
        // another shape are skipped, while a well-formed row whose asset is missing fails the
        // collector.
        if (!row.is_array() || row.size() != 2 || !row[0].is_string() || !row[1].is_string()) continue;
        Result<std::string> text = readLicenceAsset(row[1].get<std::string>());
        if (!text) return Error{text.error()};
        out.push_back({{row[0].get<std::string>()}, licenceParagraphs(*text)});
    }
    QFile plex(QStringLiteral(":/fonts/IBMPlexSans-LICENSE.txt"));
    // A build without the font is no error; a font licence that is present but cannot be opened
    // is.
    if (plex.exists()) {
        if (!plex.open(QIODevice::ReadOnly)) return Error{"Couldn't read the licence of IBM Plex Sans"};
        out.push_back({{"IBM Plex Sans"}, licenceParagraphs(plex.readAll().toStdString())});
    }
    return out;
}

}  // namespace

const std::vector<NativeLicenceRow>& nativeLicenceTable() {
    static const std::vector<NativeLicenceRow> table = {
        {"libgit2", {"assets/legal/libgit2.txt", "assets/legal/libgit2-fuente.txt"}},
        {"OpenSSL", {"assets/legal/openssl.txt"}},
        {"libssh2", {"assets/legal/libssh2.txt"}},
        {"Tolvex update check", {"assets/legal/update-check.txt"}},
        {"libvterm", {"assets/legal/libvterm.txt"}},
        {"Chai", {"assets/legal/chai.txt"}},
    };
    return table;
}

void addLicenceCollector(LicenceCollector collector) { licenceCollectors().push_back(std::move(collector)); }

Result<std::vector<LicenceEntry>> readLicenceRegistry() {
    std::vector<LicenceEntry> out;
    for (const LicenceCollector& collect : licenceCollectors()) {
        Result<std::vector<LicenceEntry>> entries = collect();
        if (!entries) return Error{entries.error()};
        for (LicenceEntry& e : *entries) out.push_back(std::move(e));
    }
    return out;
}

void clearLicenceRegistry() {
    licenceCollectors().clear();
    // Reset together with the list, or a later registration would return early and leave the
    // registry empty.
    nativeRegistered = false;
}

void registrarLicenciasNativas() {
    if (nativeRegistered) return;
    nativeRegistered = true;
    addLicenceCollector(&collectNativeLicences);
    addLicenceCollector(&collectPlatformLicences);
}

bool libraryLoaded(const std::string& soname) {
    struct Search {
        const std::string* name;
        bool found = false;
    } search{&soname};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            const char* path = info->dlpi_name;
            // The main program is reported with an empty name; returning 0 moves on to the next
            // object.
            if (!path || !*path) return 0;
            const char* base = std::strrchr(path, '/');
            base = base ? base + 1 : path;
            // Only the length of the wanted name is compared, so "libssh2.so" matches
            // "/usr/lib/libssh2.so.1" whatever version follows. The non-zero return below stops
            // the walk.
            if (std::strncmp(base, s->name->c_str(), s->name->size()) == 0) {
                s->found = true;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

Result<std::string> readLicenceAsset(const std::string& asset) {
    QFile f(QStringLiteral(":/") + QString::fromStdString(asset));
    if (!f.open(QIODevice::ReadOnly)) return Error{"Couldn't read " + asset};
    return f.readAll().toStdString();
}

std::vector<std::string> licenceParagraphs(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    size_t start = 0;
    // With `<=` a text without a final line feed still gets its last line handled; the step past
    // `end` then ends the loop. For example "a\r\nb\n\nc" gives "a\nb" and "c", and an empty text
    // gives no paragraph.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (blank) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before the next
            // paragraph starts.
            current.clear();
        } else {
            if (!current.empty()) current += '\n';
            current += line;
        }
        start = end + 1;
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

}  // namespace tolvex
