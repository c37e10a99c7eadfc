#include "services/storage/portable_path.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "core/paths.h"

namespace tolvex {

std::string portablePath(const std::string& path) {
    const QString d = QDir::cleanPath(QString::fromStdString(appDataDir()));
    const QString p = QDir::cleanPath(QString::fromStdString(path));
    if (p.startsWith(d + u'/') && p.size() > d.size() + 1) return p.mid(d.size() + 1).toStdString();
    return path;
}

std::string resolvePortablePath(const std::string& text) {
    if (text.empty()) return text;
    const QString t = QString::fromStdString(text);
    const QString d = QString::fromStdString(appDataDir());
    if (!QDir::isAbsolutePath(t)) return QDir::cleanPath(d + u'/' + t).toStdString();
    if (QFileInfo::exists(t)) return text;
    // A folder that lived in the data folder of another machine or user resolves to the same
    // place here.
    const QString last = QFileInfo(QDir::cleanPath(t)).fileName();
    if (!last.isEmpty()) {
        const QString candidate = d + u'/' + last;
        if (QFileInfo(candidate).isDir()) return candidate.toStdString();
    }
    return text;
}

}  // namespace tolvex
