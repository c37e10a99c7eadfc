#include "ui/theme/fonts.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QResource>

#include <fontconfig/fontconfig.h>

#include <future>
#include <memory>

#include "core/log.h"
#include "core/worker_pool.h"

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

namespace {

int registerAppFonts() {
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

// The registration a worker took on at start, if one did. Set once, before that worker starts.
std::shared_future<int>& fontsOnWorker() {
    static std::shared_future<int> pending;
    return pending;
}

}  // namespace

void installAppFontsOnWorker(std::shared_future<void> applicationMade) {
    auto registered = std::make_shared<std::promise<int>>();
    fontsOnWorker() = registered->get_future().share();
    workerPool()->start([registered, made = std::move(applicationMade)] {
        prepareFontConfig();
        made.wait();
        registered->set_value(registerAppFonts());
        // Registering leaves the font list to be read again at the database's next use. Read it
        // here: the GUI thread goes on meanwhile, and finds it read (or waits on the database's
        // lock for the rest of the reading) when it first lays out text.
        QFontDatabase::families();
    });
}

int installAppFonts() {
    // Waits for the worker's registration rather than racing it: the worker may still be
    // reading the font configuration, which this thread would otherwise read a second time.
    if (const std::shared_future<int>& pending = fontsOnWorker(); pending.valid()) return pending.get();
    return registerAppFonts();
}

bool fontFamilyAvailable(const char* family) {
    return QFontDatabase::families().contains(QString::fromUtf8(family), Qt::CaseInsensitive);
}

}  // namespace tolvex
