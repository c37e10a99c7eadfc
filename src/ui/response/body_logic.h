#pragma once
// The decisions of the response body view that need no widget: the size thresholds, the
// language of a body, which of the six modes shows it, what an apply does with the text, and the
// formatting jobs that run on a worker (plain text in, plain text out). Character counts are
// UTF-16 code units, as users count them.
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tolvex {

struct HttpResult;

namespace body_limits {
inline constexpr qsizetype kDisplayMax = 8388608;      // above: the large-body notice until asked
inline constexpr qsizetype kPrettyMax = 3145728;       // Pretty/Raw pills and pretty printing
inline constexpr qsizetype kPreviewMax = 2097152;      // HTML preview
inline constexpr qsizetype kForegroundMax = 262144;    // decode/filter/pretty on the UI thread
inline constexpr qsizetype kAsyncLinesAbove = 65536;   // editor lines built on a worker
inline constexpr qsizetype kSniffPrefix = 512;         // body prefix read for the language
inline constexpr qsizetype kGrammarMax = 524288;       // HTML, XML and JavaScript colouring
}  // namespace body_limits

// The length the size limits below are decided on: the exact UTF-16 length, except for a text
// so long that its byte count alone passes every limit, where a lower bound stands in (no
// reading of tens of megabytes to learn that they are too many).
qsizetype sizeDecisionLength(std::string_view utf8);

// "json", "html", "xml", "javascript" or "text": the content type first, else the body's start.
std::string sniffLang(const std::optional<std::string>& contentType, std::string_view bodyText);

// "512 B", "1.5 KB", "3.25 MB".
QString humanSize(std::int64_t bytes);

// The media type of a content type: the text before the first ";", trimmed (empty for none).
QString mediaTypeOf(const std::optional<std::string>& contentType);

enum class BodyMode { events, image, binary, largeNotice, htmlPreview, code };

struct BodyModeInputs {
    bool eventStream = false;
    bool sseRaw = false;
    bool isImage = false;
    bool isBinary = false;
    bool binaryAsText = false;
    bool showAnyway = false;
    bool htmlPreview = false;
    std::string lang;
    qsizetype chars = 0;
};
// The first rule that holds chooses the mode.
BodyMode chooseBodyMode(const BodyModeInputs& in);

bool canPrettyPrint(const std::string& lang, qsizetype chars);
bool canPreviewHtml(const std::string& lang, qsizetype chars);
bool offersFilter(const std::string& lang, qsizetype chars);

// What one apply puts into the editor.
enum class ApplyStep {
    empty,              // above the display limit, not asked for
    filterForeground,   // decode and filter now
    filterWorker,       // empty now, filter on a worker
    prettyForeground,   // decode and pretty-print now
    prettyWorker,       // empty now, pretty-print on a worker
    raw,                // the body as received (lines built on a worker above 65,536)
};
ApplyStep planApply(qsizetype chars, const std::string& lang, const std::string& filter, bool pretty, bool showAnyway);

// Pretty form of a JSON body, or none when it is not JSON (nested too deep included) or its pretty
// form would pass prettyBudgetFor the body: the body is then shown as it came.
std::optional<std::string> isoPrettyJson(const std::string& body);
// Pretty form of the value at a path of a JSON body, or none (not JSON, no such path, or past the
// same budget).
std::optional<std::string> isoFilterJson(const std::string& body, const std::string& path);

// The comment line shown when a filter path selects nothing.
QString missingPathLine(const QString& path, bool spanish);

// The fallback preview's HTML: form controls with their contents and every image removed.
QString sanitizeHtmlPreview(const QString& html);

}  // namespace tolvex
