#include "ui/theme/fonts.h"

#include <QDir>
#include <QFontDatabase>

#include "core/log.h"

// Outside the namespace: the resource initialiser of the static library.
static void initFontResources() { Q_INIT_RESOURCE(tolvex_fonts); }

namespace tolvex {

int installAppFonts() {
    static int installed = [] {
        initFontResources();
        int count = 0;
        const QDir dir(QStringLiteral(":/fonts"));
        const auto names = dir.entryList({QStringLiteral("*.woff"), QStringLiteral("*.ttf")}, QDir::Files);
        for (const auto& name : names) {
            if (QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0) {
                ++count;
            } else {
                qCWarning(lcUi) << "could not load the embedded font" << name;
            }
        }
        return count;
    }();
    return installed;
}

bool fontFamilyAvailable(const char* family) {
    return QFontDatabase::families().contains(QString::fromUtf8(family), Qt::CaseInsensitive);
}

}  // namespace tolvex
