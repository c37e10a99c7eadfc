/*
 * Gives the codec its error paths and the text forms of times, durations and doubles. A failure
 * renders a chain of path segments and throws, whereas the parsers return no value on malformed
 * text and leave the report to their caller. Parsing a date goes from text to calendar parts, to
 * days since 1970, to UTC seconds, and formatting runs the same way back through the inverse
 * calendar helper. Nothing is shared between calls, but a time without a zone depends on the local
 * time zone of the machine.
 */
#include "services/grpc/proto_codec_support.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "services/grpc/proto_codec.h"

namespace tolvex::protocodec {

// Climbs to the root first and appends on the way back, so the links become text only when an
// error needs it. Root "pkg.Msg", field "items" and index 2 give "pkg.Msg.items[2]".
std::string renderPath(const PathSeg& path) {
    std::string parentText = path.parent ? renderPath(*path.parent) : std::string();
    switch (path.kind) {
        case PathSeg::Kind::root: return std::string(path.text);
        case PathSeg::Kind::field: return parentText + "." + std::string(path.text);
        case PathSeg::Kind::index: return parentText + "[" + std::to_string(path.index) + "]";
        case PathSeg::Kind::keyLiteral: return parentText + "[key]";
        case PathSeg::Kind::key: return parentText + "[" + std::string(path.text) + "]";
    }
    return parentText;
}

void failAt(const PathSeg& path, const std::string& detail) {
    throw ProtoCodecException(renderPath(path) + ": " + detail);
}

void failBare(const std::string& message) {
    throw ProtoCodecException(message);
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its very end; January and
    // February belong to the year before.
    y -= m <= 2;
    // The calendar repeats every 400 years, or 146097 days. Subtracting 399 first makes the
    // division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * n + 2) / 5 is the number of days before the n-th month after March: 31 for April (n =
    // 1), 61 for May (n = 2).
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the distance from 0000-03-01 to 1970-01-01. For that date era is 4 and doe 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, with the same years starting in March.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460 is the leap day closing year 3:
    // 1459 / 365 = 3, where a plain 1460 / 365 would already say 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March: day 31 gives 157 / 153 = 1, April, and the next line makes it day
    // 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Plain division rounds toward zero; this rounds down, so times before 1970 land in the right day:
// floorDiv(-1, 86400) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads exactly `count` digits at `pos`.
bool readDigits(std::string_view s, size_t& pos, size_t count, int& out) {
    // pos and out change only on success.
    if (pos + count > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!isDigit(s[pos + i])) return false;
        v = v * 10 + (s[pos + i] - '0');
    }
    pos += count;
    out = v;
    return true;
}

}  // namespace

// Takes dashed or compact dates, with an optional time and zone. "2024-01-02T03:04:05.5+02:00"
// gives 01:04:05 UTC and 500000000 nanoseconds; a date alone means local midnight.
std::optional<ProtoInstant> parseDateTime(std::string_view s) {
    size_t pos = 0;
    bool negativeYear = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negativeYear = s[pos] == '-';
        ++pos;
    }
    // Four to six year digits; in a compact date (no "-") the last four digits are month and day.
    size_t run = 0;
    while (pos + run < s.size() && isDigit(s[pos + run])) ++run;
    const bool dashed = pos + run < s.size() && s[pos + run] == '-';
    // "20240102" is a run of 8 digits, so 4 remain for the year; in "2024-01-02" the run is the
    // year itself. A compact run shorter than 8 leaves too few and is refused.
    const size_t yearDigits = dashed ? run : run - std::min<size_t>(run, 4);
    if (yearDigits < 4 || yearDigits > 6) return std::nullopt;
    std::int64_t year = 0;
    for (size_t i = 0; i < yearDigits; ++i) year = year * 10 + (s[pos + i] - '0');
    pos += yearDigits;
    if (negativeYear) year = -year;
    int month = 0;
    int day = 0;
    if (pos < s.size() && s[pos] == '-') ++pos;
    if (!readDigits(s, pos, 2, month)) return std::nullopt;
    if (pos < s.size() && s[pos] == '-') ++pos;
    if (!readDigits(s, pos, 2, day)) return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    std::int32_t nano = 0;
    bool hasZone = false;
    std::int64_t offsetMinutes = 0;
    if (pos < s.size()) {
        if (s[pos] != 'T' && s[pos] != ' ') return std::nullopt;
        ++pos;
        if (!readDigits(s, pos, 2, hour)) return std::nullopt;
        // Tries a copy of pos and leaves pos alone when two digits do not follow. A miss is no
        // error: in "T10Z" the minute stays 0 and the Z is still there for the zone step.
        auto optionalColonDigits = [&](int& out) {
            size_t p = pos;
            if (p < s.size() && s[p] == ':') ++p;
            if (p + 2 <= s.size() && isDigit(s[p]) && isDigit(s[p + 1])) {
                out = (s[p] - '0') * 10 + (s[p + 1] - '0');
                pos = p + 2;
                return true;
            }
            return false;
        };
        if (optionalColonDigits(minute)) {
            if (optionalColonDigits(second)) {
                if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
                    ++pos;
                    const size_t start = pos;
                    while (pos < s.size() && isDigit(s[pos])) ++pos;
                    if (pos == start) return std::nullopt;
                    // Nanosecond precision: further digits are dropped.
                    for (size_t i = 0; i < 9; ++i) {
                        // Missing digits count as zeros, so ".5" becomes 500000000.
                        nano = nano * 10 + (start + i < pos ? s[start + i] - '0' : 0);
                    }
                }
            }
        }
        // The space is skipped on a copy, so one with no zone behind it stays unread and fails the
        // end check.
        size_t p = pos;
        if (p < s.size() && s[p] == ' ') ++p;
        if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
            hasZone = true;
            pos = p + 1;
        } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
            const bool minus = s[p] == '-';
            ++p;
            int oh = 0, om = 0;
            if (!readDigits(s, p, 2, oh)) return std::nullopt;
            pos = p;
            optionalColonDigits(om);
            hasZone = true;
            // The sign covers hours and minutes together: "-05:30" is -330.
            offsetMinutes = (minus ? -1 : 1) * (oh * 60 + om);
        }
        if (pos != s.size()) return std::nullopt;
    }

    // Out-of-range parts carry over (month 13 is January of the next year), as date arithmetic does.
    const std::int64_t monthIndex = year * 12 + (month - 1);
    // Month 0 of 2024 gives index 24287, so year 2023 and month 12. Rounding down keeps the month
    // in 1-12 for negative years too.
    const std::int64_t y = floorDiv(monthIndex, 12);
    const unsigned m = static_cast<unsigned>(monthIndex - y * 12) + 1;
    // Days are counted on from the first of the month, so 30 February 2023 becomes 2 March.
    const std::int64_t days = daysFromCivil(y, m, 1) + (day - 1);
    std::int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    if (hasZone) {
        // The written time is ahead of UTC by the offset: 10:00+02:00 is 08:00 UTC.
        secs -= offsetMinutes * 60;
    } else {
        // Local time: the zone offset in force at that wall-clock time.
        const QDateTime local(QDate(1970, 1, 1).addDays(days), QTime(0, 0).addSecs(hour * 3600 + minute * 60 + second),
                              Qt::LocalTime);
        // If Qt cannot form the local time, the parts are taken as UTC.
        if (local.isValid()) secs -= local.offsetFromUtc();
    }
    return ProtoInstant{secs, nano};
}

std::string formatDateTime(ProtoInstant instant) {
    // Nanoseconds outside 0-999,999,999 (from a peer) carry into the seconds.
    const std::int64_t carry = floorDiv(instant.nanos, 1000000000);
    // Nanos of -1 carry -1 second and leave 999999999.
    const std::int64_t nanos = instant.nanos - carry * 1000000000;
    // Wrapping arithmetic: absurd seconds from a peer must not be undefined behaviour.
    const auto seconds =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(instant.seconds) + static_cast<std::uint64_t>(carry));
    const std::int64_t days = floorDiv(seconds, 86400);
    // Within 0-86399 because days was rounded down: second -1 is day -1 with rest 86399, printed
    // as 1969-12-31T23:59:59.000Z.
    const std::int64_t rest = seconds - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    const int hour = static_cast<int>(rest / 3600);
    const int minute = static_cast<int>(rest % 3600 / 60);
    const int second = static_cast<int>(rest % 60);
    char yearText[16];
    if (y >= 0 && y <= 9999) {
        std::snprintf(yearText, sizeof yearText, "%04lld", static_cast<long long>(y));
    } else {
        // Other years get a sign and at least six digits, 10000 as +010000 and -1 as -000001, a
        // form parseDateTime reads back up to six digits. Even the largest seconds give a year of
        // 12 digits, which fits yearText.
        std::snprintf(yearText, sizeof yearText, "%c%06lld", y < 0 ? '-' : '+', static_cast<long long>(y < 0 ? -y : y));
    }
    char fraction[16];
    // Picks the shortest of 9, 6 or 3 digits that loses nothing: 1500 prints as 000001500, 1000 as
    // 000001, 500000000 as 500.
    if (nanos % 1000 != 0) std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanos));
    else if (nanos % 1000000 != 0) std::snprintf(fraction, sizeof fraction, "%06lld", static_cast<long long>(nanos / 1000));
    else std::snprintf(fraction, sizeof fraction, "%03lld", static_cast<long long>(nanos / 1000000));
    char buf[80];
    std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02d:%02d:%02d.%sZ", yearText, m, d, hour, minute, second, fraction);
    return buf;
}

std::string formatDurationSeconds(double seconds) {
    // Whole numbers print without a point. The bound keeps the cast within long long, beyond which
    // it would be undefined.
    if (std::isfinite(seconds) && seconds == std::trunc(seconds) && std::fabs(seconds) < 9.2e18) {
        return std::to_string(static_cast<long long>(seconds));
    }
    char buf[64];
    const double a = std::fabs(seconds);
    if (!std::isfinite(seconds)) return std::isnan(seconds) ? "NaN" : (seconds < 0 ? "-Infinity" : "Infinity");
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double. Sizes outside this range use an exponent, which keeps the text well within buf.
    if (a >= 1e-6 && a < 1e21) {
        auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
        return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::scientific);
    std::string text(buf, r.ptr);
    // 1e-09 -> 1e-9: no padded exponent.
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        // Starts behind the exponent's sign and keeps at least one digit. The plus goes last
        // because this offset counts on a sign being there; 1e+21 ends as 1e21.
        size_t digits = e + 2;
        while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
        if (text[e + 1] == '+') text.erase(e + 1, 1);
    }
    return text;
}

// The whole text must be a number, with no spaces around it. The sign is taken off first because
// from_chars accepts no leading plus.
std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
    // Keeps out spellings from_chars would take, such as "inf" and "nan", and a second sign as in
    // "--1".
    if (body.empty() || !(isDigit(body.front()) || body.front() == '.')) return std::nullopt;
    double value = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return std::nullopt;
    if (r.ptr != body.data() + body.size()) return std::nullopt;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then: too large is infinity (which the encoder
        // refuses), too small is zero. Which one it is follows from the decimal order.
        const size_t e = body.find_first_of("eE");
        const std::string_view mantissa = body.substr(0, e);
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view digits = body.substr(e + 1);
            // from_chars refuses a plus in the exponent digits as well.
            if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        }
        const size_t point = std::min(mantissa.find('.'), mantissa.size());
        const size_t first = mantissa.find_first_of("123456789");
        // Place of the first nonzero digit relative to the point: "123.4" gives 3, "0.001" gives
        // -2.
        const long long order = first == std::string_view::npos ? 0
                                : first < point ? static_cast<long long>(point - first)
                                                : -static_cast<long long>(first - point - 1);
        // "1e400" gives 1 + 400, above zero, so infinity; "1e-400" gives 1 - 400, so zero.
        value = first != std::string_view::npos && order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

}  // namespace tolvex::protocodec
