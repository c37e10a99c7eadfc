/*
 * Turns a finished exchange into the values the response panel draws: texts, colours, icon slot
 * names and a JSON record. The functions keep no state; the current time, the time zone and the
 * language come in as arguments. The security chip and the certificate banner each judge the
 * certificate on their own, testing expiry first, then trust, then the days left, so a change to
 * one of these rules belongs in both. Log lines must already be masked when they reach
 * consoleLine.
 */
#include "ui/response/panel_logic.h"

#include <QDateTime>

#include <chrono>

#include "core/text_util.h"

namespace tolvex {

namespace {

// Both literals are UTF-8 with accented letters or dashes in them, hence fromUtf8 and not a
// Latin-1 conversion.
QString pick(bool spanish, const char* en, const char* es) { return QString::fromUtf8(spanish ? es : en); }

}  // namespace

// The ranges are tested from the lowest up, and what matches neither, such as 0, a negative code
// or 400 and above, ends as red. So 204 is green, 304 amber and 404 red.
QColor httpStatusColor(long long code) {
    if (code >= 1 && code <= 299) return QColor::fromRgba(kOutcomeGreen);
    if (code >= 300 && code <= 399) return QColor::fromRgba(kOutcomeAmber);
    return QColor::fromRgba(kOutcomeRed);
}

StatusLine statusLine(const HttpResult& result, const std::string& preparedMethod, bool spanish) {
    // An error is answered before the status code is looked at, so whatever code the result holds
    // is not shown.
    if (result.error) return {pick(spanish, "Network error", "Error de red"), QColor::fromRgba(kOutcomeRed)};
    const QString reason = QString::fromStdString(result.reasonPhrase);
    // For these two methods 0 is the success code, while httpStatusColor would paint it red. A
    // reason "X" with code 5 reads "X (5)" in red; with code 0 it is just "X" in green.
    if (preparedMethod == "GRPC" || preparedMethod == "MCP") {
        if (result.statusCode != 0)
            return {reason + QStringLiteral(" (") + QString::number(result.statusCode) + QStringLiteral(")"),
                    QColor::fromRgba(kOutcomeRed)};
        return {reason, QColor::fromRgba(kOutcomeGreen)};
    }
    return {QString::number(result.statusCode) + QLatin1Char(' ') + reason, httpStatusColor(result.statusCode)};
}

QColor SecurityChip::color() const {
    switch (tone) {
    case Tone::green: return QColor::fromRgba(kOutcomeGreen);
    case Tone::amber: return QColor::fromRgba(kOutcomeAmber);
    // Red shares the return after the switch, so a colour comes back for every value of the enum.
    case Tone::red: break;
    }
    return QColor::fromRgba(kOutcomeRed);
}

SecurityChip securityChip(const HttpResult& result, DateTime now, bool spanish) {
    using Tone = SecurityChip::Tone;
    SecurityChip chip;
    // With no certificate to open, `certificate` stays false and `info` must be filled, since it
    // is the text a click shows instead.
    if (!result.cert) {
        if (!result.isHttps()) {
            chip.tone = Tone::amber;
            chip.iconSlot = QStringLiteral("lock_slash_fill");
            chip.label = pick(spanish, "Not encrypted", "Sin cifrar");
            chip.info = pick(spanish,
                             "Unencrypted connection (HTTP). Data travels in plain text; avoid sending credentials "
                             "over this channel.",
                             "Conexión sin cifrar (HTTP). Los datos viajan en texto plano; evita enviar credenciales "
                             "por este canal.");
        } else {
            chip.tone = Tone::green;
            chip.iconSlot = QStringLiteral("conexion_cifrada");
            chip.label = QStringLiteral("TLS");
            chip.info = pick(spanish,
                             "Encrypted connection (TLS). The server didn't expose its certificate for inspection.",
                             "Conexión cifrada (TLS). El servidor no expuso el certificado para inspección.");
        }
        return chip;
    }
    const CertInfo& cert = *result.cert;
    chip.certificate = true;
    // When there is no day count, 999 stands in and passes the 14-day test below, so an unknown
    // end date alone does not turn the chip amber.
    const std::int64_t days = cert.daysLeft(now).value_or(999);
    // Expiry comes before trust, so an expired certificate is red in either case and trust only
    // picks the label: an expired one that is also untrusted reads "Untrusted".
    if (cert.expired(now)) {
        chip.tone = Tone::red;
        chip.iconSlot = QStringLiteral("lock_slash_fill");
        chip.label = cert.trusted ? pick(spanish, "Expired", "Vencido") : pick(spanish, "Untrusted", "No confiable");
    } else if (cert.trusted) {
        // With 14 days left the chip is green, with 13 it is amber. certBanner warns below the
        // same limit; change both together or chip and dialog will disagree.
        chip.tone = days >= 14 ? Tone::green : Tone::amber;
        chip.iconSlot = QStringLiteral("conexion_cifrada");
        chip.label = QStringLiteral("TLS");
    } else {
        chip.tone = Tone::amber;
        chip.iconSlot = QStringLiteral("exclamationmark_shield_fill");
        chip.label = pick(spanish, "Untrusted", "No confiable");
    }
    return chip;
}

QString fmtCertDate(const std::optional<DateTime>& at, const QTimeZone& zone) {
    if (!at) return QStringLiteral("—");
    // QDateTime counts milliseconds from the epoch, so the finer part of the clock's ticks is
    // dropped here.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch()).count();
    // The zone can move the calendar day too: 23:30 UTC on 2031-03-05 becomes "2031-03-06 01:30"
    // two hours east.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, zone);
    const QDate d = local.date();
    const QTime t = local.time();
    // Pads to two digits with zeros, so 3 gives "03" and 12 stays "12".
    auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-') + two(d.day()) +
           QLatin1Char(' ') + two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

std::optional<CertBanner> certBanner(const CertInfo& cert, DateTime now, bool spanish, const QTimeZone& zone) {
    using Tone = SecurityChip::Tone;
    const QString end = fmtCertDate(cert.validTo, zone);
    // The first matching case wins, so an expired certificate that is also untrusted gets only the
    // expiry banner.
    if (cert.expired(now)) {
        return CertBanner{Tone::red, QStringLiteral("xmark_octagon_fill"),
                          pick(spanish, "Certificate EXPIRED on ", "Certificado VENCIDO el ") + end +
                              pick(spanish, ". The server shouldn't be using it anymore.",
                                   ". El servidor ya no debería usarlo.")};
    }
    if (!cert.trusted) {
        return CertBanner{
            Tone::amber, QStringLiteral("exclamationmark_shield_fill"),
            pick(spanish,
                 "The system doesn't trust whoever issued this certificate (probably self-signed). It was accepted "
                 "because you have \"allow unverified certificates\" enabled.",
                 "El sistema no confía en quien emitió este certificado (probablemente autofirmado). Se aceptó "
                 "porque tienes activado \"permitir certificados no verificados\".")};
    }
    // Reached only by a trusted certificate that has not expired. Without a day count there is no
    // warning; 13 days give one, 14 do not.
    if (const auto days = cert.daysLeft(now); days && *days < 14) {
        return CertBanner{Tone::amber, QStringLiteral("exclamationmark_triangle_fill"),
                          pick(spanish, "Expires in ", "Vence en ") + QString::number(*days) +
                              pick(spanish, " day(s) (", " día(s) (") + end +
                              pick(spanish, "). You should renew it soon.", "). Conviene renovarlo pronto.")};
    }
    return std::nullopt;
}

std::string previewLanguageOf(const HttpResult& result) {
    // A substring test, so "application/problem+json" counts as json too. A result without a
    // content type is "text".
    const auto type = result.contentType();
    return type && type->find("json") != std::string::npos ? "json" : "text";
}

Json exampleRecord(const HttpResult& result, const std::string& name) {
    Json header = Json::array();
    for (const auto& [key, value] : result.headers) {
        // Header names are compared without regard to case, because servers send both "Set-Cookie"
        // and "set-cookie".
        const bool cookie = equalsIgnoreCaseAscii(key, "set-cookie");
        header.push_back(Json{{"key", key}, {"value", cookie ? std::string() : value}});
    }
    Json record = Json::object();
    record["name"] = name;
    record["status"] = result.reasonPhrase;
    record["code"] = result.statusCode;
    record["_postman_previewlanguage"] = previewLanguageOf(result);
    record["header"] = std::move(header);
    // The body goes in whole; kExampleMaxChars is not applied here, so the caller has to check the
    // length first.
    record["body"] = result.bodyText;
    return record;
}

QString sentBodyText(const std::string& preview, bool spanish) {
    QString text = QString::fromStdString(preview);
    // The length is counted in UTF-16 units, so an emoji outside the basic plane counts as two.
    // Exactly 204,800 units are still returned uncut.
    if (text.size() <= kSentBodyMaxChars) return text;
    qsizetype cut = kSentBodyMaxChars;
    // Never leave half of a surrogate pair at the end.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    // The notice comes on top of the limit, so a cut text ends up slightly longer than
    // kSentBodyMaxChars.
    return text.left(cut) + pick(spanish, "\n… (truncated)", "\n… (recortado)");
}

ConsoleLine consoleLine(const std::string& masked) {
    const QString text = QString::fromStdString(masked);
    // The arrow or cross at the start of the line is the only mark of its kind. It stays in the
    // shown text, so only the lines without one get "› " put before them.
    if (masked.starts_with("→")) return {text, ConsoleLine::Tone::muted};
    if (masked.starts_with("←")) return {text, ConsoleLine::Tone::green};
    if (masked.starts_with("✗")) return {text, ConsoleLine::Tone::red};
    return {QStringLiteral("› ") + text, ConsoleLine::Tone::normal};
}

}  // namespace tolvex
