#pragma once
// The rendered preview of an HTML body, and the two things the body view does with a body's
// bytes: hand an HTML body to the browser and save a body to a file of the user's choice.
#include <QTextBrowser>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"

namespace tolvex {

struct HttpResult;

// A static rendering that fetches nothing: every resource (images, style sheets, anything a
// page refers to) loads as empty, links do not navigate and no script exists to run.
class SafeHtmlBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit SafeHtmlBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    int resourceRequests() const { return resourceRequests_; }

Q_SIGNALS:
    // A large page was parsed off the UI thread and is now shown.
    void documentReady();

private:
    int resourceRequests_ = 0;
};

// The preview of an HTML text. This build has no embedded web engine, so the view always shows
// what `fallback` builds: the sanitised static rendering.
class WebPreview : public QWidget {
    Q_OBJECT
public:
    // The page's UTF-8 text, shared with the result it came from (a page of megabytes is not
    // copied on the UI thread).
    using Html = std::shared_ptr<const std::string>;
    using Fallback = std::function<QWidget*(QWidget* parent)>;
    WebPreview(Html html, std::string baseUrl, Fallback fallback, QWidget* parent = nullptr);
    void setInputs(Html html, std::string baseUrl);
    QWidget* shown() const { return shown_; }
    // The base address used for relative references: the given one when it is absolute with a
    // scheme, else none.
    static std::optional<QUrl> baseFor(const std::string& baseUrl);

private:
    void build();
    Html html_;
    std::string baseUrl_;
    Fallback fallback_;
    QWidget* shown_ = nullptr;
};

// Pages up to this many bytes are read and parsed at once; larger ones on a worker.
constexpr qsizetype kPreviewInlineLimit = 65536;

// The fallback rendering of the body view: the sanitised HTML, 16 px in, 14 px text in 0xFF222222.
QWidget* makeSanitisedPreview(WebPreview::Html html, QWidget* parent);

// Writes the body bytes to "respuesta.html" in a new private folder ("tolvex-preview-…", 0700,
// the file 0600) that is removed when the application quits; answers the file's path.
Result<std::string> writePreviewFile(const std::string& bodyBytes);
// Removes every preview folder made so far (at quit).
void removePreviewFolders();

// The save dialog's proposal: "response." and the media type's extension.
std::string saveFileNameFor(const HttpResult& result);

// Asks for a path and writes the body there on a worker; the toast reports the outcome while
// `context` still exists. Cancelling does nothing.
void saveResponseBody(QWidget* context, std::shared_ptr<const HttpResult> result);
// Writes the preview file and opens it with the system; a failure becomes a toast.
void openBodyInBrowser(QWidget* context, const HttpResult& result);

}  // namespace tolvex
