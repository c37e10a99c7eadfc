/*
 * Reads the slot catalogue of a checkout, checks which slots have a "<slot>.svg" drawing in a
 * folder, changes those drawings, and runs the font-building script. The functions keep nothing
 * between calls: each gets the root or folder it needs, and coverage is looked up on disk every
 * time. iconSlotFile() builds the path for checking, assigning and removing alike, so its name
 * check covers all three. A drop goes through iconSlotForFile() to find the slot and then
 * assignIconSvg() to store the file. File and catalogue failures come back as Result or Status
 * texts, while a build reports its own inside IconBuildOutcome.
 */
#include "ui/dialogs/icon_studio_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <qcoro/qcorosignal.h>

#include "core/json.h"
#include "l10n/strings.h"

namespace tolvex {

namespace {

constexpr const char* kCatalogue = "assets/icons/plantilla.json";

// An absent key gives an empty text, so the four plain fields are optional. A key that is present
// with another type is an error, and that includes null.
Result<QString> catalogueText(const Json& entry, const char* key) {
    if (!entry.contains(key)) return QString();
    const Json& v = entry[key];
    if (!v.is_string()) return Error{std::string("\"") + key + "\" is not a text"};
    return QString::fromStdString(v.get<std::string>());
}

std::string iconStudioText(const char* en, const char* es) { return str()->pick(en, es); }

}  // namespace

bool iconStudioRepoValid(const QString& root) {
    // The empty test comes first because QDir treats an empty path as the current directory, so
    // the catalogue would be looked for wherever the program was started.
    return !root.isEmpty() && QFileInfo(QDir(root).filePath(QString::fromLatin1(kCatalogue))).isFile();
}

Result<std::vector<IconStudioSlot>> readIconCatalogue(const QString& root) {
    QFile f(QDir(root).filePath(QString::fromLatin1(kCatalogue)));
    if (!f.open(QIODevice::ReadOnly))
        return Error{iconStudioText("Couldn't read ", "No se pudo leer ") + std::string(kCatalogue)};
    const std::optional<Json> doc = tryDecode(f.readAll().toStdString());
    if (!doc || !doc->is_object() || !doc->contains("slots") || !(*doc)["slots"].is_object())
        return Error{std::string(kCatalogue) +
                     iconStudioText(" is not an object with a \"slots\" object", " no es un objeto con un objeto \"slots\"")};
    std::vector<IconStudioSlot> out;
    // One bad entry refuses the whole catalogue, and the error names the slot. A slot "add" whose
    // "px" is the number 24 gives: assets/icons/plantilla.json: add: "px" is not a text.
    for (const auto& [name, entry] : (*doc)["slots"].items()) {
        auto bad = [&name](const std::string& why) {
            return Error{std::string(kCatalogue) + ": " + name + ": " + why};
        };
        if (!entry.is_object()) return bad("not an object");
        IconStudioSlot s;
        s.name = QString::fromStdString(name);
        // The pairs point into the local slot, so the loop has to finish before the slot is moved
        // into the list.
        for (auto [key, field] : {std::pair{"sf", &s.sf}, std::pair{"material", &s.material}, std::pair{"que", &s.que},
                                  std::pair{"px", &s.px}}) {
            Result<QString> text = catalogueText(entry, key);
            if (!text) return bad(text.error());
            *field = *text;
        }
        // Absent and empty differ here: without the key the optional stays unset, while an empty
        // text sets it. The "nota" filter asks only whether it is set.
        if (entry.contains("nota")) {
            if (!entry["nota"].is_string()) return bad("\"nota\" is not a text");
            s.nota = QString::fromStdString(entry["nota"].get<std::string>());
        }
        if (entry.contains("donde")) {
            if (!entry["donde"].is_array()) return bad("\"donde\" is not a list");
            for (const Json& d : entry["donde"]) {
                if (!d.is_string()) return bad("\"donde\" holds something other than texts");
                s.donde << QString::fromStdString(d.get<std::string>());
            }
        }
        out.push_back(std::move(s));
    }
    // Plain code-unit order of the names.
    std::sort(out.begin(), out.end(), [](const IconStudioSlot& a, const IconStudioSlot& b) { return a.name < b.name; });
    return out;
}

Result<QString> iconSlotFile(const QString& folder, const QString& slot) {
    // Any ".." is refused, even inside a name such as "a..b". A single dot is fine: "doc.fill"
    // gives "doc.fill.svg".
    if (slot.isEmpty() || slot.contains(QLatin1Char('/')) || slot.contains(QLatin1Char('\\')) ||
        slot.contains(QStringLiteral("..")) || slot.contains(QChar(0)))
        return Error{iconStudioText("Slot name not usable as a file name: ", "Nombre de slot no válido como archivo: ") +
                     slot.toStdString()};
    return QDir(folder).filePath(slot + QStringLiteral(".svg"));
}

bool iconSlotCovered(const QString& folder, const QString& slot) {
    // The target folder for "user" is empty until one is chosen. Without this test the drawing
    // would be looked for in the current directory.
    if (folder.isEmpty()) return false;
    const Result<QString> file = iconSlotFile(folder, slot);
    return file && QFileInfo(*file).isFile();
}

QString iconStudioTargetDir(const QString& root, const QString& templateId, const QString& customFolder) {
    if (templateId == QLatin1String("user")) return customFolder;
    return QDir(root).filePath(QStringLiteral("assets/icons/") + templateId);
}

bool iconSlotPasses(const IconStudioSlot& slot, const QString& search, const QString& filter, bool covered) {
    // Search and filter must both pass. One hit in any of the fields or in a single "donde" text
    // is enough for the search.
    if (!search.isEmpty()) {
        const QString q = search.toLower();
        bool hit = slot.name.contains(q) || slot.sf.contains(q) || slot.material.contains(q) ||
                   slot.que.toLower().contains(q);
        for (const QString& d : slot.donde) hit = hit || d.toLower().contains(q);
        if (!hit) return false;
    }
    if (filter == QLatin1String("cubiertos")) return covered;
    if (filter == QLatin1String("pendientes")) return !covered;
    if (filter == QLatin1String("nota")) return slot.nota.has_value();
    return true;
}

const IconStudioSlot* iconSlotForFile(const std::vector<IconStudioSlot>& slots, const QString& baseName) {
    // All three names of a slot are tried before the next slot, so an earlier slot's "material"
    // wins over a later slot's own name. With "add" (material "plus") listed before "plus", the
    // base name "plus" finds "add".
    for (const IconStudioSlot& s : slots)
        if (s.name == baseName || s.sf == baseName || s.material == baseName) return &s;
    return nullptr;
}

Status assignIconSvg(const QString& folder, const QString& slot, const QString& svgPath) {
    const Result<QString> target = iconSlotFile(folder, slot);
    if (!target) return Error{target.error()};
    if (!QDir().mkpath(folder))
        return Error{iconStudioText("Couldn't create ", "No se pudo crear ") + folder.toStdString()};
    // QFile::copy() does not overwrite, so a temporary file left by an interrupted run would make
    // each later copy fail.
    QFile::remove(*target + QStringLiteral(".tmp"));
    // Copied beside the target, then put in place: a failed copy leaves the old drawing.
    if (!QFile::copy(svgPath, *target + QStringLiteral(".tmp")))
        return Error{iconStudioText("Couldn't copy ", "No se pudo copiar ") + svgPath.toStdString()};
    // QFile::rename() does not overwrite either, so the old drawing has to go first. By now the
    // new one is fully copied, which also lets the source be the target itself.
    QFile::remove(*target);
    if (!QFile::rename(*target + QStringLiteral(".tmp"), *target)) {
        QFile::remove(*target + QStringLiteral(".tmp"));
        return Error{iconStudioText("Couldn't write ", "No se pudo escribir ") + target->toStdString()};
    }
    return {};
}

Status removeIconSvg(const QString& folder, const QString& slot) {
    const Result<QString> target = iconSlotFile(folder, slot);
    if (!target) return Error{target.error()};
    // A slot without a drawing counts as removed, so calling this twice succeeds both times.
    if (QFileInfo::exists(*target) && !QFile::remove(*target))
        return Error{iconStudioText("Couldn't delete ", "No se pudo borrar ") + target->toStdString()};
    return {};
}

IconDropOutcome dropIconSvgs(const QString& folder, const std::vector<IconStudioSlot>& slots, const QStringList& paths) {
    IconDropOutcome out;
    for (const QString& path : paths) {
        if (!path.toLower().endsWith(QStringLiteral(".svg"))) continue;
        // Only the last suffix is cut: "doc.on.doc.svg" gives "doc.on.doc".
        const QString base = QFileInfo(path).completeBaseName();
        const IconStudioSlot* slot = iconSlotForFile(slots, base);
        if (!slot) {
            out.unmatched << base;
            continue;
        }
        // The copy is named after the slot, not the dropped file. Two files matching one slot both
        // count as assigned, and the later one stays. A failure is noted and the loop goes on.
        const Status copied = assignIconSvg(folder, slot->name, path);
        if (copied) ++out.assigned;
        else out.errors << QString::fromStdString(copied.error());
    }
    return out;
}

QStringList iconBuildArguments(const QString& templateId, const QString& customFolder) {
    if (templateId == QLatin1String("user")) return {templateId, customFolder, customFolder};
    return {templateId};
}

// The parameters are taken by value because the coroutine can outlive the caller's variables while
// it is suspended.
QCoro::Task<IconBuildOutcome> runIconBuild(QString root, QStringList arguments) {
    IconBuildOutcome out;
    QProcess process;
    process.setWorkingDirectory(root);
    process.setProgram(QDir(root).filePath(QStringLiteral("scripts/gen_icons.py")));
    process.setArguments(arguments);
    process.start();
    // A start failure is known within milliseconds on Linux (the child reports it through a pipe).
    if (!process.waitForStarted(10000)) {
        out.output = QString::fromStdString(iconStudioText("The script cannot be started: ",
                                                           "No se puede iniciar el script: ")) +
                     process.errorString();
        co_return out;
    }
    // A font build takes seconds; the wait has no limit of its own, as the user started it.
    if (process.state() != QProcess::NotRunning) co_await qCoro(&process, &QProcess::finished);
    out.started = true;
    // After a crash the exit code means nothing, so -1 stands for it. With started set, -1 tells a
    // crash from a failed start.
    out.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString printed =
        QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
    out.output = printed.trimmed();
    co_return out;
}

}  // namespace tolvex
