#pragma once
// What the icon studio works on, without widgets: the slot catalogue of a checkout of the
// application's repository, coverage of a template folder by "<slot>.svg" drawings, the filters,
// the matching of dropped files, the file operations and the font-building script's run.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/result.h"

namespace tolvex {

struct IconStudioSlot {
    QString name;
    QString sf;
    QString material;
    QString que;
    QString px;
    std::optional<QString> nota;
    QStringList donde;
};

// True when the folder is not empty and holds "assets/icons/plantilla.json".
bool iconStudioRepoValid(const QString& root);
// The catalogue's slots sorted by name; an error for a file that cannot be read or that is not
// an object with a "slots" object of entries of the documented types.
Result<std::vector<IconStudioSlot>> readIconCatalogue(const QString& root);

// The drawing file of a slot in a folder; an error for a slot name that would leave the folder
// (a path separator, "..", or nothing at all).
Result<QString> iconSlotFile(const QString& folder, const QString& slot);
bool iconSlotCovered(const QString& folder, const QString& slot);

// The template's drawing folder: "assets/icons/sf" or "assets/icons/material" under the root, or
// the custom folder for "user" (empty when none is chosen).
QString iconStudioTargetDir(const QString& root, const QString& templateId, const QString& customFolder);

// Whether the slot passes the search text (already trimmed) and the status filter ("todos",
// "cubiertos", "pendientes", "nota").
bool iconSlotPasses(const IconStudioSlot& slot, const QString& search, const QString& filter, bool covered);

// The first slot in name order whose name, "sf" or "material" equals the base name exactly.
const IconStudioSlot* iconSlotForFile(const std::vector<IconStudioSlot>& slots, const QString& baseName);

// Copies a drawing to the slot's file (replacing one there), creating the folder first.
Status assignIconSvg(const QString& folder, const QString& slot, const QString& svgPath);
// Deletes the slot's drawing when there is one.
Status removeIconSvg(const QString& folder, const QString& slot);

struct IconDropOutcome {
    int assigned = 0;
    QStringList unmatched;
    QStringList errors;
};
// Files not ending in ".svg" are skipped; matched ones are copied to their slot.
IconDropOutcome dropIconSvgs(const QString& folder, const std::vector<IconStudioSlot>& slots, const QStringList& paths);

// The arguments of "scripts/gen_icons.py" for a template.
QStringList iconBuildArguments(const QString& templateId, const QString& customFolder);

struct IconBuildOutcome {
    bool started = false;
    int exitCode = -1;
    QString output;  // standard output, then standard error, trimmed; or the reason it did not start
};
// Runs the script under the root as a program of its own (no shell), with the root as working
// folder.
QCoro::Task<IconBuildOutcome> runIconBuild(QString root, QStringList arguments);

}  // namespace tolvex
