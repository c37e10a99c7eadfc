#include "ui/theme/fonts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QResource>

#include <fontconfig/fontconfig.h>

#include "core/log.h"

// Outside the namespace: the resource initialiser of the static library.
static void initFontResources() { Q_INIT_RESOURCE(tolvex_fonts); }

namespace tolvex {

namespace {

// The bytes of an embedded font. Stored uncompressed, they are used where they lie in the
// library: no copy at start, and FreeType reads only the pages of the tables it needs, each
// time a weight is first drawn too.
QByteArray embeddedFontBytes(const QString& path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isFontFile(const QString& name) {
    return name.endsWith(QLatin1String(".ttf")) || name.endsWith(QLatin1String(".woff"));
}

}  // namespace

void prepareFontConfig() { FcInit(); }

int installAppFonts() {
    static int installed = [] {
        initFontResources();
        int count = 0;
        const QDir dir(QStringLiteral(":/fonts"));
        for (const QString& name : dir.entryList(QDir::Files)) {
            if (!isFontFile(name)) continue;
            if (QFontDatabase::addApplicationFontFromData(embeddedFontBytes(dir.filePath(name))) >= 0) {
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
