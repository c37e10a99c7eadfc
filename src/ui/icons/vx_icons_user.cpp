#include "ui/icons/vx_icons_user.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>
#include <QtConcurrent/QtConcurrentRun>

#include <zip.h>

#include <algorithm>

#include <qcoro/qcorofuture.h>

#include "core/ids.h"
#include "core/json.h"
#include "core/late_library.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/worker_pool.h"
#include "services/storage/portable_path.h"

namespace tolvex {

namespace {

// libzip's functions, found when the first template is imported instead of at every start (it
// also pulls in libcrypto). Throws LateLibraryError with the loader's words when it is missing.
struct ZipApi {
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat_index) stat_index;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_error_init) error_init;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_source_buffer_create) source_buffer_create;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_open_from_source) open_from_source;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_get_name) get_name;
    decltype(&::zip_discard) discard;
};

const ZipApi& zipApi() {
    static LateLibrary library({"libzip.so.4"}, "the zip library (libzip)");
    static const ZipApi api = [] {
        ZipApi a{};
#define TOLVEX_ZIP_FUNCTION(field) a.field = reinterpret_cast<decltype(a.field)>(library.symbol("zip_" #field))
        TOLVEX_ZIP_FUNCTION(stat_init);
        TOLVEX_ZIP_FUNCTION(stat_index);
        TOLVEX_ZIP_FUNCTION(fopen_index);
        TOLVEX_ZIP_FUNCTION(fread);
        TOLVEX_ZIP_FUNCTION(fclose);
        TOLVEX_ZIP_FUNCTION(error_init);
        TOLVEX_ZIP_FUNCTION(error_fini);
        TOLVEX_ZIP_FUNCTION(source_buffer_create);
        TOLVEX_ZIP_FUNCTION(source_free);
        TOLVEX_ZIP_FUNCTION(open_from_source);
        TOLVEX_ZIP_FUNCTION(get_num_entries);
        TOLVEX_ZIP_FUNCTION(get_name);
        TOLVEX_ZIP_FUNCTION(discard);
#undef TOLVEX_ZIP_FUNCTION
        return a;
    }();
    return api;
}

// The zip entry chosen for one wanted name: the shallowest file entry of exactly that name.
struct ChosenEntry {
    zip_uint64_t index = 0;
    int depth = 0;
    bool found = false;
};

std::optional<std::string> readZipEntry(zip_t* archive, zip_uint64_t index) {
    const ZipApi& zip = zipApi();
    zip_stat_t st;
    zip.stat_init(&st);
    if (zip.stat_index(archive, index, 0, &st) != 0) return std::nullopt;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxTemplateEntryBytes) return std::nullopt;
    zip_file_t* file = zip.fopen_index(archive, index, 0);
    if (!file) return std::nullopt;
    // The stated size may lie: never hold more than the cap.
    std::string bytes;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip.fread(file, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxTemplateEntryBytes) {
            ok = false;
            break;
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    zip.fclose(file);
    if (!ok) return std::nullopt;
    return bytes;
}

// The id of the user font registered last; it is removed when the next one comes, so the
// glyphs drawn are always those of the template loaded last.
int& currentUserFontId() {
    static int id = -1;
    return id;
}

// Registers the font bytes and answers the family they registered under (the one inside the
// file, which need not be "VxUser").
std::optional<QString> registerUserFont(const QByteArray& bytes) {
    if (!QRawFont(bytes, 16).isValid()) return std::nullopt;
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    if (id < 0) return std::nullopt;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        return std::nullopt;
    }
    int& previous = currentUserFontId();
    if (previous >= 0) QFontDatabase::removeApplicationFont(previous);
    previous = id;
    return families.first();
}

// "slots.json" of a folder, checked before the font is touched.
std::optional<QStringList> readFolderSlots(const std::string& folder) {
    const std::string fontPath = joinPath(folder, kTemplateFontFile);
    const std::string slotsPath = joinPath(folder, kTemplateSlotsFile);
    if (!fileExists(fontPath) || !fileExists(slotsPath)) return std::nullopt;
    const BoundedRead read = readFileTextBounded(slotsPath, kMaxTemplateEntryBytes);
    if (!read.text) return std::nullopt;
    std::optional<QStringList> slots = parseTemplateSlots(*read.text);
    if (!slots || slots->isEmpty()) return std::nullopt;
    return slots;
}

std::optional<std::string> readTemplateFont(const std::string& folder) {
    return readFileTextBounded(joinPath(folder, kTemplateFontFile), kMaxTemplateEntryBytes).text;
}

IconTemplatePtr userTemplateFrom(const QStringList& slots, const std::optional<std::string>& fontBytes) {
    if (!fontBytes) return nullptr;
    const std::optional<QString> family = registerUserFont(QByteArray::fromStdString(*fontBytes));
    if (!family) return nullptr;
    return VxIcons::userTemplate(slots, *family);
}

IconTemplatePtr loadUserTemplateNow(const std::string& folder) {
    const std::optional<QStringList> slots = readFolderSlots(folder);
    if (!slots) return nullptr;
    return userTemplateFrom(*slots, readTemplateFont(folder));
}

// The template an id names when it is not a user template.
bool isUserTemplateId(const std::string& id) { return id.rfind(kUserTemplatePrefix, 0) == 0; }
std::string userTemplateFolderOf(const std::string& id) {
    return resolvePortablePath(id.substr(std::char_traits<char>::length(kUserTemplatePrefix)));
}

}  // namespace

std::optional<TemplateZipFiles> readTemplateZip(const std::string& zipBytes) {
    if (zipBytes.size() > kMaxTemplateZipBytes) return std::nullopt;
    const ZipApi& zip = zipApi();
    zip_error_t error;
    zip.error_init(&error);
    zip_source_t* source = zip.source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
    if (!source) {
        zip.error_fini(&error);
        return std::nullopt;
    }
    zip_t* archive = zip.open_from_source(source, ZIP_RDONLY, &error);
    zip.error_fini(&error);
    if (!archive) {
        zip.source_free(source);
        return std::nullopt;
    }
    const std::string wanted[2] = {kTemplateFontFile, kTemplateSlotsFile};
    ChosenEntry chosen[2];
    const zip_int64_t count = zip.get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* rawName = zip.get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!rawName) continue;
        const std::string name = rawName;
        if (name.empty() || name.back() == '/') continue;  // a folder entry
        const size_t slash = name.rfind('/');
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        const int depth = 1 + static_cast<int>(std::count(name.begin(), name.end(), '/'));
        for (int w = 0; w < 2; ++w) {
            if (last != wanted[w]) continue;
            // Of entries at the same depth, the first in the archive wins.
            if (!chosen[w].found || depth < chosen[w].depth) chosen[w] = {static_cast<zip_uint64_t>(i), depth, true};
        }
    }
    std::optional<TemplateZipFiles> out;
    if (chosen[0].found && chosen[1].found) {
        std::optional<std::string> font = readZipEntry(archive, chosen[0].index);
        std::optional<std::string> slots = font ? readZipEntry(archive, chosen[1].index) : std::nullopt;
        if (font && slots) out = TemplateZipFiles{std::move(*font), std::move(*slots)};
    }
    zip.discard(archive);  // frees the source too
    return out;
}

std::string iconTemplateFolderFor(const std::string& zipPath) {
    std::string name = slug(QFileInfo(QString::fromStdString(zipPath)).completeBaseName().toStdString());
    // "." or ".." from a name like "...zip" must not name the folder itself or its parent.
    if (name.front() == '.') name.front() = '_';
    return joinPath(joinPath(appDataDir(), kIconTemplatesFolder), name);
}

std::optional<QStringList> parseTemplateSlots(const std::string& text) {
    const std::optional<Json> doc = tryDecode(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    QStringList out;
    for (const Json& e : *doc) {
        if (!e.is_string()) continue;
        const QString name = QString::fromStdString(e.get<std::string>());
        if (VxIcons::slot(name)) out << name;
    }
    return out;
}

QCoro::Task<std::optional<std::string>> importarPlantillaZip(std::string zipPath) {
    // The future is a named local: g++ 12 destroys a lambda temporary of a co_await twice.
    // The worker answers the loader's words when libzip cannot be loaded.
    using Reading = std::pair<std::optional<TemplateZipFiles>, std::string>;
    QFuture<Reading> reading = QtConcurrent::run(workerPool(), [zipPath]() -> Reading {
        const BoundedRead read = readFileTextBounded(zipPath, kMaxTemplateZipBytes);
        if (!read.text) return {};
        try {
            return {readTemplateZip(*read.text), std::string()};
        } catch (const LateLibraryError& e) {
            return {std::nullopt, e.what()};
        }
    });
    const Reading result = co_await reading;
    if (!result.second.empty()) throw LateLibraryError(result.second);
    const std::optional<TemplateZipFiles>& files = result.first;
    if (!files) co_return std::nullopt;
    const std::string folder = iconTemplateFolderFor(zipPath);
    if (!QDir().mkpath(QString::fromStdString(folder))) co_return std::nullopt;
    for (const auto& [name, bytes] : {std::pair{kTemplateFontFile, &files->font}, {kTemplateSlotsFile, &files->slots}}) {
        const Status written = writeFileAtomic(joinPath(folder, name), *bytes);
        if (!written.ok()) {
            qCWarning(lcUi, "icon template: %s", written.error().c_str());
            co_return std::nullopt;
        }
    }
    co_return folder;
}

QCoro::Task<IconTemplatePtr> cargarPlantillaUsuario(std::string folder) {
    const std::optional<QStringList> slots = readFolderSlots(folder);
    if (!slots) co_return IconTemplatePtr{};
    QFuture<std::optional<std::string>> reading =
        QtConcurrent::run(workerPool(), [folder] { return readTemplateFont(folder); });
    const std::optional<std::string> font = co_await reading;
    co_return userTemplateFrom(*slots, font);
}

namespace {
// A user template that could not be loaded leaves every slot on its built-in glyph.
void useTemplateOf(const std::string& id, IconTemplatePtr loadedUser) {
    if (isUserTemplateId(id)) VxIcons::usar(loadedUser ? std::move(loadedUser) : VxIcons::emptyTemplate());
    else VxIcons::usar(VxIcons::porId(QString::fromStdString(id)));
}
}  // namespace

QCoro::Task<void> aplicarPlantillaIconos(std::string id) {
    IconTemplatePtr loaded;
    if (isUserTemplateId(id)) loaded = co_await cargarPlantillaUsuario(userTemplateFolderOf(id));
    useTemplateOf(id, std::move(loaded));
}

void aplicarPlantillaIconosNow(const std::string& id) {
    useTemplateOf(id, isUserTemplateId(id) ? loadUserTemplateNow(userTemplateFolderOf(id)) : nullptr);
}

std::string userTemplateId(const std::string& folder) { return kUserTemplatePrefix + portablePath(folder); }

}  // namespace tolvex
