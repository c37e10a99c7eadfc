/*
 * Saves a collection or an environment to a path the user picks and reports the outcome in a
 * toast. Both flows build the complete file text first, then wait for the save dialog, write the
 * file, and speak up only if the calling view is still visible. A cancelled save dialog ends the
 * flow silently.
 */
#include "ui/dialogs/export_flows.h"

#include <QPointer>

#include "core/paths.h"
#include "services/postman_export.h"
#include "platform/native_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

// False both for a destroyed view, whose QPointer is null, and for one that is hidden, itself or
// through a parent.
bool stillShown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

// Writes the file; the toast of a failure, or none.
std::optional<QString> writeExport(QWidget* context, const std::string& path, const std::string& text) {
    const Status st = writeFileAtomic(path, text);
    if (st) return std::nullopt;
    return tr2(context, "Error exporting: ", "Error al exportar: ") + QString::fromStdString(st.error());
}

}  // namespace

QCoro::Task<void> exportCollection(QWidget* context, Collection collection) {
    QPointer<QWidget> view(context);
    // The text is built before the wait, so the file holds the collection as it was when the
    // export began.
    const ExportFile file = exportCollectionFile(collection);
    const std::optional<std::string> path = co_await NativeDialogs::saveFile(file.defaultName);
    if (!path) co_return;
    // The file is written whether or not the view is still shown; only the toast depends on that.
    const std::optional<QString> failure = writeExport(view, *path, file.text);
    if (!stillShown(view)) co_return;
    toast(view, failure ? *failure
                        : tr2(view, "Collection exported · can be imported into Postman/Bruno",
                              "Colección exportada · se puede importar en Postman/Bruno"));
}

QCoro::Task<void> exportEnvironment(QWidget* context, Environment environment) {
    QPointer<QWidget> view(context);
    const ExportFile file = exportEnvironmentFile(environment);
    const std::optional<std::string> path = co_await NativeDialogs::saveFile(file.defaultName);
    if (!path) co_return;
    const std::optional<QString> failure = writeExport(view, *path, file.text);
    if (!stillShown(view)) co_return;
    if (failure) {
        toast(view, *failure);
    } else if (file.secretsEmptied == 0) {
        // The plain message is kept for exports in which no secret was emptied; otherwise the
        // count is named, so 2 gives "2 secret(s)".
        toast(view, tr2(view, "Environment exported", "Ambiente exportado"));
    } else {
        const QString n = QString::number(file.secretsEmptied);
        toast(view, tr2(view, "Environment exported · %1 secret(s) go out empty for security",
                        "Ambiente exportado · %1 secret(s) van vacíos por seguridad")
                        .arg(n));
    }
}

}  // namespace tolvex
