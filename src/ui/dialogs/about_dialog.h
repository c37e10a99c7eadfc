#pragma once
// The about box: the program's name, version and release date, and the licences of the
// third-party components it carries, one expandable row per component.
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/licences.h"

class QLabel;
class QVBoxLayout;

namespace tolvex {

// Component name → its licence texts, in the order the names were first met.
using LicenceMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each entry's paragraphs joined by an empty line, appended to each of its components.
LicenceMap licenceMapOf(const std::vector<LicenceEntry>& entries);
// The native table's components that the map holds, in table order; then the others, compared
// in lower case.
std::vector<std::string> aboutComponentOrder(const LicenceMap& map);
// "Version <version> · Released 2026-08-04", or the date alone without a version.
QString aboutVersionLine(const QWidget* context, const QString& version);

class AboutLicenceRow;

class AboutDialogBody : public QWidget {
    Q_OBJECT
public:
    explicit AboutDialogBody(QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    QString versionText() const { return version_; }
    QString errorText() const { return error_; }
    // The component names of the rows, in order.
    QStringList rowNames() const;
    // The expanded row's name (empty: none) and the text it shows.
    QString expandedName() const { return expanded_; }
    QString expandedText() const;
    // A click on a row, as the pointer gives it.
    void clickRow(const QString& name);

private:
    void load();
    void rebuildRows();

    QString version_;
    bool loading_ = true;
    QString error_;
    LicenceMap licences_;
    QString expanded_;
    QLabel* status_ = nullptr;
    QWidget* scroll_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    std::vector<AboutLicenceRow*> rowViews_;
};

// Shows the about box; completes when it is closed.
QCoro::Task<void> showAbout(QWidget* context);

}  // namespace tolvex
