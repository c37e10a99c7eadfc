#pragma once
// The decisions of the response panel that need no widget: the outcome colours, the status
// line, the security chip's state, the certificate date text, the saved-example record, the
// sent body as shown, and the look of a console line. Texts come in the language asked for.
#include <QColor>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/runtime.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

inline constexpr QRgb kOutcomeGreen = kFixedGreen;
inline constexpr QRgb kOutcomeAmber = kFixedAmber;
inline constexpr QRgb kOutcomeRed = kFixedRed;

// Green from 1 to 299, amber from 300 to 399, red from 400 up and for 0 (a failed exchange).
QColor httpStatusColor(long long code);

struct StatusLine {
    QString text;
    QColor color;
};
// The strip's outcome line. `preparedMethod` is the method text of the request as sent ("GRPC"
// and "MCP" name their own status rules).
StatusLine statusLine(const HttpResult& result, const std::string& preparedMethod, bool spanish);

// The connection-security chip of a result without error.
struct SecurityChip {
    enum class Tone { green, amber, red };
    Tone tone = Tone::green;
    QString iconSlot;         // a VxIcons slot name
    QString label;
    bool certificate = false;  // a click opens the certificate dialog, else the short text
    QString info;              // the short dialog's text when there is no certificate
    QColor color() const;
};
SecurityChip securityChip(const HttpResult& result, DateTime now, bool spanish);

// "2031-03-05 08:04" in `zone`; "—" for none.
QString fmtCertDate(const std::optional<DateTime>& at, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The certificate dialog's banner (none: the green trusted line instead).
struct CertBanner {
    SecurityChip::Tone tone = SecurityChip::Tone::amber;
    QString iconSlot;
    QString text;
};
std::optional<CertBanner> certBanner(const CertInfo& cert, DateTime now, bool spanish,
                                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// ---- saved examples ----
// Longest body (in characters) that may be saved as an example.
inline constexpr qsizetype kExampleMaxChars = 1048576;
// "json" when the response's Content-Type contains "json" (as written), else "text".
std::string previewLanguageOf(const HttpResult& result);
// The record "Save as example" appends to the item: name, status, code, preview language,
// header, body, in that order. Cookie values never go into the shared workspace: every
// Set-Cookie entry keeps its place with an empty value.
Json exampleRecord(const HttpResult& result, const std::string& name);

// ---- sent request ----
inline constexpr qsizetype kSentBodyMaxChars = 204800;
// The body preview as the Sent page shows it: cut after 204,800 characters with a closing line.
QString sentBodyText(const std::string& preview, bool spanish);

// ---- console ----
struct ConsoleLine {
    enum class Tone { muted, green, red, normal };
    QString text;
    Tone tone = Tone::normal;
};
// How an already masked log line is shown: request, response and failure lines as they are,
// anything else after "› ".
ConsoleLine consoleLine(const std::string& masked);

}  // namespace tolvex
