/*
 * Decides how a response body is shown, without touching a widget. A body's length and language
 * come first, from sizeDecisionLength and sniffLang; chooseBodyMode then picks the view, and
 * planApply picks what the editor receives and whether the work runs on a worker. The two JSON
 * jobs work on plain strings and share no state, which lets them run on another thread. Size
 * limits are inclusive: a body exactly at a limit still gets the feature.
 */
#include "ui/response/body_logic.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>

#include "core/input_limits.h"
#include "core/text_util.h"

namespace tolvex {

using namespace body_limits;

// Counting means reading the whole text, so very long ones are only estimated: 30,000,000 bytes
// give 10,000,000, which is above kDisplayMax.
qsizetype sizeDecisionLength(std::string_view utf8) {
    // A UTF-16 unit takes one to three bytes: past three times the largest limit every limit is
    // passed whatever the exact count, and a third of the byte count says as much.
    constexpr size_t kCountedUpTo = static_cast<size_t>(kDisplayMax) * 3;
    if (utf8.size() > kCountedUpTo) return static_cast<qsizetype>(utf8.size() / 3);
    return static_cast<qsizetype>(utf16Length(utf8));
}

// The order of the tests matters: "application/xhtml+xml" contains both words and counts as html.
// A type that matches none of them, such as text/plain, falls through to the body's first
// characters.
std::string sniffLang(const std::optional<std::string>& contentType, std::string_view bodyText) {
    const QString ct = contentType ? QString::fromStdString(*contentType).toLower() : QString();
    if (ct.contains(QLatin1String("json"))) return "json";
    if (ct.contains(QLatin1String("html"))) return "html";
    if (ct.contains(QLatin1String("xml"))) return "xml";
    if (ct.contains(QLatin1String("javascript")) || ct.contains(QLatin1String("ecmascript"))) return "javascript";
    // 512 UTF-16 units never need more than 4 bytes each.
    const std::string_view head = bodyText.substr(0, static_cast<size_t>(kSniffPrefix) * 4);
    // The byte cut may split a character, but even three-byte characters yield 682 units from 2048
    // bytes, so the broken end lies past the 512 kept.
    QString prefix = QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).left(kSniffPrefix);
    qsizetype i = 0;
    while (i < prefix.size() && prefix[i].isSpace()) ++i;
    // Leading space counts towards the prefix, so a body that opens with 512 or more blanks ends
    // up as "text".
    prefix = prefix.mid(i);
    if (prefix.startsWith(QLatin1Char('{')) || prefix.startsWith(QLatin1Char('['))) return "json";
    const QString lower = prefix.toLower();
    if (lower.startsWith(QLatin1String("<!doctype html")) || lower.startsWith(QLatin1String("<html"))) return "html";
    if (lower.startsWith(QLatin1Char('<'))) return "xml";
    return "text";
}

// The steps are powers of 1024: 1536 gives "1.5 KB" and 3407872 gives "3.25 MB". The decimal sign
// is a point in either language.
QString humanSize(std::int64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576) return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024.0, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1048576.0, 0, 'f', 2);
}

QString mediaTypeOf(const std::optional<std::string>& contentType) {
    if (!contentType) return {};
    const QString ct = QString::fromStdString(*contentType);
    return ct.section(QLatin1Char(';'), 0, 0).trimmed();
}

// A body can meet several conditions, so the order is the rule. An HTML body of 9,000,000 units
// gets the notice first; once shown anyway it opens as code, since it is also past the preview
// limit.
BodyMode chooseBodyMode(const BodyModeInputs& in) {
    if (in.eventStream && !in.sseRaw) return BodyMode::events;
    if (in.isImage) return BodyMode::image;
    if (in.isBinary && !in.binaryAsText) return BodyMode::binary;
    if (in.chars > kDisplayMax && !in.showAnyway) return BodyMode::largeNotice;
    if (in.htmlPreview && canPreviewHtml(in.lang, in.chars)) return BodyMode::htmlPreview;
    return BodyMode::code;
}

bool canPrettyPrint(const std::string& lang, qsizetype chars) { return lang == "json" && chars <= kPrettyMax; }
bool canPreviewHtml(const std::string& lang, qsizetype chars) { return lang == "html" && chars <= kPreviewMax; }
bool offersFilter(const std::string& lang, qsizetype chars) { return lang == "json" && chars <= kDisplayMax; }

// A filter wins over pretty printing and works with it switched off, but it is ignored for
// anything except JSON. A JSON body of 4,000,000 units is filtered on a worker, yet without a
// filter it stays raw, being above kPrettyMax.
ApplyStep planApply(qsizetype chars, const std::string& lang, const std::string& filter, bool pretty, bool showAnyway) {
    if (chars > kDisplayMax && !showAnyway) return ApplyStep::empty;
    if (!filter.empty() && lang == "json")
        return chars <= kForegroundMax ? ApplyStep::filterForeground : ApplyStep::filterWorker;
    if (pretty && lang == "json" && chars <= kPrettyMax)
        return chars <= kForegroundMax ? ApplyStep::prettyForeground : ApplyStep::prettyWorker;
    return ApplyStep::raw;
}

std::optional<std::string> isoPrettyJson(const std::string& body) {
    const auto value = tryDecode(body);
    if (!value) return std::nullopt;
    return prettyJsonWithin(*value, prettyBudgetFor(body.size()));
}

std::optional<std::string> isoFilterJson(const std::string& body, const std::string& path) {
    const auto value = tryDecode(body);
    if (!value) return std::nullopt;
    const auto picked = jsonPathExtract(*value, path);
    if (!picked) return std::nullopt;
    // The budget follows the size of the whole body, not that of the picked value.
    return prettyJsonWithin(*picked, prettyBudgetFor(body.size()));
}

QString missingPathLine(const QString& path, bool spanish) {
    return spanish ? QStringLiteral("// La ruta \"%1\" no existe en esta respuesta").arg(path)
                   : QStringLiteral("// The path \"%1\" does not exist in this response").arg(path);
}

// Paired controls must go first, because that pass takes their contents too. The second pass
// removes images and inputs without a closing tag: "<button>Go</button><img src=a>ok" leaves "ok".
QString sanitizeHtmlPreview(const QString& html) {
    static const QRegularExpression paired(QStringLiteral(R"(<(input|select|textarea|button)\b[^>]*>[\s\S]*?</\1>)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression single(QStringLiteral(R"(<(input|img)\b[^>]*/?>)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    out.replace(paired, QString());
    out.replace(single, QString());
    return out;
}

}  // namespace tolvex
