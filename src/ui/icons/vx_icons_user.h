#pragma once
// Icon templates of the user's own: imported from a .zip into "icon_templates" in the data
// folder, loaded from such a folder (the font "VxUser.ttf" and the slot list "slots.json"), and
// the application of a template id ("sf", "material" or "user:<folder>"), which start-up and the
// appearance settings do. None of these throws; failure is an empty result.
#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "ui/icons/vx_icons.h"

namespace tolvex {

inline constexpr const char* kIconTemplatesFolder = "icon_templates";
inline constexpr const char* kTemplateFontFile = "VxUser.ttf";
inline constexpr const char* kTemplateSlotsFile = "slots.json";
inline constexpr const char* kUserTemplatePrefix = "user:";
// A template is a font and a short list: an archive or an entry beyond these is refused before
// it is unpacked into memory.
inline constexpr std::uint64_t kMaxTemplateZipBytes = 32u << 20;
inline constexpr std::uint64_t kMaxTemplateEntryBytes = 16u << 20;

// The two files a template archive must hold: for each name, among the file entries whose last
// path segment is exactly that name, the one with the fewest segments. None when the bytes are
// not a zip archive, either file is missing, or an entry passes the size cap.
struct TemplateZipFiles {
    std::string font;
    std::string slots;
};
// Throws LateLibraryError when libzip cannot be loaded.
std::optional<TemplateZipFiles> readTemplateZip(const std::string& zipBytes);

// "<data folder>/icon_templates/<slug of the file name without its extension>".
std::string iconTemplateFolderFor(const std::string& zipPath);

// The slot names "slots.json" lists, in order: strings that name a slot of the table; none when
// the text is not a JSON array.
std::optional<QStringList> parseTemplateSlots(const std::string& text);

// Imports the .zip; answers the template folder it filled, or none (nothing is written when a
// file is missing). Throws LateLibraryError when libzip cannot be loaded.
QCoro::Task<std::optional<std::string>> importarPlantillaZip(std::string zipPath);
// Loads a template folder: registers its font (replacing the previous user font) and answers
// the template, or null.
QCoro::Task<IconTemplatePtr> cargarPlantillaUsuario(std::string folder);
// Makes the template of an id active; a user template that cannot be loaded gives the empty one.
QCoro::Task<void> aplicarPlantillaIconos(std::string id);
// The same, done at once: start-up applies the stored id before the first frame.
void aplicarPlantillaIconosNow(const std::string& id);

// The setting a loaded template folder is stored as: "user:" and the folder's portable form.
std::string userTemplateId(const std::string& folder);

}  // namespace tolvex
