#include "ui/response/html_preview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "models/runtime.h"
#include "platform/native_dialogs.h"
#include "ui/response/body_logic.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/toast.h"
#include "core/worker_pool.h"

namespace tolvex {

SafeHtmlBrowser::SafeHtmlBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

QVariant SafeHtmlBrowser::loadResource(int, const QUrl&) {
    // Nothing is fetched, from the network or from local files.
    ++resourceRequests_;
    return {};
}

WebPreview::WebPreview(Html html, std::string baseUrl, Fallback fallback, QWidget* parent)
    : QWidget(parent), html_(std::move(html)), baseUrl_(std::move(baseUrl)), fallback_(std::move(fallback)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    qCDebug(lcUi) << "[web_preview] sin motor nativo, uso fallback: no embedded web engine in this build";
    build();
}

void WebPreview::setInputs(Html html, std::string baseUrl) {
    const bool sameHtml = html == html_ || (html && html_ && *html == *html_);
    if (sameHtml && baseUrl == baseUrl_) return;
    html_ = std::move(html);
    baseUrl_ = std::move(baseUrl);
    build();
}

std::optional<QUrl> WebPreview::baseFor(const std::string& baseUrl) {
    const QUrl url(QString::fromStdString(baseUrl), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.scheme().isEmpty()) return std::nullopt;
    return url;
}

void WebPreview::build() {
    delete shown_;
    shown_ = fallback_ ? fallback_(this) : nullptr;
    if (shown_) layout()->addWidget(shown_);
}

namespace {

// A document that never loads anything: what the preview shows is built without any resource.
class InertDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// One paragraph longer than this is cut at spaces: laying out a single paragraph of megabytes
// takes the text engine seconds on every resize, while many short ones lay out lazily.
constexpr int kLongestBlock = 8192;

void cutLongBlocks(QTextDocument& doc) {
    QTextCursor cursor(&doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        while (block.length() > kLongestBlock) {
            const QString text = block.text();
            // A block's length counts its separator: its text keeps one character less.
            int at = text.lastIndexOf(QLatin1Char(' '), kLongestBlock - 1);
            if (at <= 0) at = kLongestBlock - 1;
            cursor.setPosition(block.position() + at);
            cursor.insertBlock();
            block = cursor.block();
        }
    }
}

// Reading, parsing and cutting happen here, on a worker for a large page; the document moves to
// the UI thread at the end.
QTextDocument* buildPreviewDocument(const std::string& html, const QFont& font, QThread* uiThread) {
    auto* doc = new InertDocument;
    doc->setDefaultFont(font);
    doc->setDocumentMargin(16);
    // No page size: nothing is laid out until the view gives the document its width (a layout
    // made before would be made at no width, a line per paragraph, on the UI thread).
    doc->setPageSize(QSizeF(0, 0));
    doc->setHtml(sanitizeHtmlPreview(QString::fromStdString(html)));
    cutLongBlocks(*doc);
    doc->moveToThread(uiThread);
    return doc;
}

}  // namespace

QWidget* makeSanitisedPreview(WebPreview::Html html, QWidget* parent) {
    auto* browser = new SafeHtmlBrowser(parent);
    browser->setFrameShape(QFrame::NoFrame);
    QPalette pal = browser->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, QColor::fromRgba(0xFF222222));
    browser->setPalette(pal);
    browser->setStyleSheet(QStringLiteral("QTextBrowser, QTextBrowser:focus{background:#ffffff;color:#222222;border:none;}"));
    QFont font = uiFont(14);
    QThread* uiThread = browser->thread();
    if (!html) html = std::make_shared<const std::string>();
    if (static_cast<qsizetype>(html->size()) <= kPreviewInlineLimit) {
        QTextDocument* doc = buildPreviewDocument(*html, font, uiThread);
        doc->setParent(browser);
        browser->setDocument(doc);
        return browser;
    }
    // A large page is laid out on the UI thread a piece at a time while it scrolls into view:
    // without kerning and ligatures, which Latin text does not need, a piece costs a third as
    // much (scripts that need shaping still get it).
    font.setStyleStrategy(QFont::PreferNoShaping);
    // It is read and parsed off the UI thread; the view stays empty for that moment. When the
    // view is gone by then, the document is dropped.
    QPointer<SafeHtmlBrowser> target(browser);
    auto* watcher = new QFutureWatcher<QTextDocument*>();
    QObject::connect(watcher, &QFutureWatcher<QTextDocument*>::finished, [watcher, target] {
        watcher->deleteLater();
        QTextDocument* doc = watcher->result();
        if (!target) {
            delete doc;
            return;
        }
        doc->setParent(target);
        target->setDocument(doc);
        Q_EMIT target->documentReady();
    });
    watcher->setFuture(QtConcurrent::run(workerPool(), [html, font, uiThread] { return buildPreviewDocument(*html, font, uiThread); }));
    return browser;
}

namespace {

std::vector<std::unique_ptr<QTemporaryDir>>& previewFolders() {
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    static const bool hooked = [] {
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { removePreviewFolders(); });
        return true;
    }();
    (void)hooked;
    return folders;
}

}  // namespace

Result<std::string> writePreviewFile(const std::string& bodyBytes) {
    // QTemporaryDir creates the folder with owner-only permissions and a unique name.
    auto dir = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tolvex-preview-XXXXXX")));
    if (!dir->isValid()) return Error{dir->errorString().toStdString()};
    const std::string path = joinPath(dir->path().toStdString(), "respuesta.html");
    const Status written = writeFileAtomic(path, bodyBytes, FileAccess::OwnerOnly);
    if (!written) return Error{written.error()};
    previewFolders().push_back(std::move(dir));
    return path;
}

void removePreviewFolders() { previewFolders().clear(); }

std::string saveFileNameFor(const HttpResult& result) { return "response." + result.suggestedExtension(); }

namespace {

QCoro::Task<void> saveResponseBodyTask(QPointer<QWidget> ctx, std::shared_ptr<const HttpResult> result) {
    const std::string proposed = saveFileNameFor(*result);
    const std::optional<std::string> path = co_await NativeDialogs::saveFile(proposed);
    if (!path || !ctx) co_return;
    auto* watcher = new QFutureWatcher<Status>();
    QObject::connect(watcher, &QFutureWatcher<Status>::finished, watcher, [watcher, ctx, p = *path] {
        watcher->deleteLater();
        if (!ctx) return;
        const Status s = watcher->result();
        const QString qp = QString::fromStdString(p);
        if (s) toast(ctx, tr2(ctx, "Saved to ", "Guardado en ") + qp);
        else toast(ctx, tr2(ctx, "Error saving: ", "Error al guardar: ") + QString::fromStdString(s.error()));
    });
    // A large body is written off the UI thread; the worker holds its own reference to it.
    watcher->setFuture(QtConcurrent::run(workerPool(), [result, p = *path] { return writeFileAtomic(p, result->bodyBytes()); }));
}

}  // namespace

void saveResponseBody(QWidget* context, std::shared_ptr<const HttpResult> result) {
    if (!result) return;
    spawn(saveResponseBodyTask(QPointer<QWidget>(context), std::move(result)), "save the response body");
}

void openBodyInBrowser(QWidget* context, const HttpResult& result) {
    const auto path = writePreviewFile(result.bodyBytes());
    if (!path) {
        if (context) toast(context, tr2(context, "Couldn't open it: ", "No se pudo abrir: ") + QString::fromStdString(path.error()));
        return;
    }
    spawn(NativeDialogs::openExternal(QUrl::fromLocalFile(QString::fromStdString(path.value())).toString().toStdString()),
          "open the body in the browser");
}

}  // namespace tolvex
