/*
 * Gives run-time records their stored form and answers questions about a received response and its
 * certificate. Times are counted in microseconds since the epoch; history entries store them as
 * local clock text through formatLocalDateTime and read them back through parseDateTime. Questions
 * about the body's kind go to the content type, and isBinary looks at the bytes only when the type
 * does not settle it. Bad input is met in two ways: an unreadable time gives no value, while a
 * count of the wrong kind throws.
 */
#include "models/runtime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/text_util.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

using std::chrono::microseconds;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// 86,400,000,000, which does not fit in 32 bits.
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Reads exactly `n` decimal digits at `i`.
bool readDigits(std::string_view s, size_t& i, size_t n, int& out) {
    if (i + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Both outputs change only after all digits have passed, so a failed read leaves the caller's
    // position and number as they were.
    out = v;
    i += n;
    return true;
}

// Null counts as 0; a text or a number with a fraction throws, which makes the whole record fail
// to load.
std::int64_t readCount(const Json& object, std::string_view key) {
    const Json& v = jsonMember(object, key);
    if (v.is_null()) return 0;
    if (v.is_number_integer()) return *truncatedInt(v);
    throw ModelFormatError("\"" + std::string(key) + "\" no es un entero");
}

}  // namespace

// --- Date-times ---------------------------------------------------------------------------------

DateTime currentDateTime() { return std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now()); }

std::string formatLocalDateTime(DateTime at) {
    const std::int64_t us = at.time_since_epoch().count();
    std::int64_t secs = us / kMicrosPerSecond;
    std::int64_t frac = us % kMicrosPerSecond;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. -1
    // microsecond gives 0 and -1, corrected here to second -1 and 999,999 microseconds.
    if (frac < 0) {
        frac += kMicrosPerSecond;
        --secs;
    }
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    // Fills the local `tm` instead of a shared static one, so calls on several threads do not
    // overwrite each other's result.
    localtime_r(&t, &tm);
    char buf[64];
    const int ms = static_cast<int>(frac / 1000);
    const int rest = static_cast<int>(frac % 1000);
    // Six decimals appear only when milliseconds would lose something: 123,000 microseconds is
    // written ".123" and 123,456 is written ".123456".
    if (rest != 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, rest);
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    }
    return buf;
}

// One pass from left to right, with `i` at the next unread character. Takes dashed or compact
// dates, alone or with a time, a fraction and a zone: "2024-05-06", "20240506T0708" and
// "2024-05-06 07:08:09.5+02:00" all pass. A date alone means local midnight.
std::optional<DateTime> parseDateTime(std::string_view text) {
    const std::string_view s = trimView(text);
    size_t i = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t fracUs = 0;
    if (!readDigits(s, i, 4, year)) return std::nullopt;
    const bool dashed = i < s.size() && s[i] == '-';
    if (dashed) ++i;
    if (!readDigits(s, i, 2, month)) return std::nullopt;
    // The first dash decides the form: once it is there the second is required, so "2024-0506" is
    // refused.
    if (dashed && (i >= s.size() || s[i++] != '-')) return std::nullopt;
    if (!readDigits(s, i, 2, day)) return std::nullopt;
    if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
        ++i;
        if (!readDigits(s, i, 2, hour)) return std::nullopt;
        if (i < s.size() && s[i] == ':') ++i;
        if (!readDigits(s, i, 2, minute)) return std::nullopt;
        // Seconds may be left out, and a digit here means the compact form without colons. Once
        // the hour is given, the minutes are required.
        if (i < s.size() && (s[i] == ':' || (s[i] >= '0' && s[i] <= '9'))) {
            if (s[i] == ':') ++i;
            if (!readDigits(s, i, 2, second)) return std::nullopt;
            if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
                ++i;
                const size_t start = i;
                std::int64_t scale = 100'000;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    // The first digit is worth 100,000 microseconds, so ".5" gives 500,000. From
                    // the seventh digit on `scale` is 0, so finer digits are read past and cut
                    // off, not rounded.
                    fracUs += (s[i] - '0') * scale;
                    scale /= 10;
                    ++i;
                }
                if (i == start) return std::nullopt;
            }
        }
    }
    bool utc = false;
    int offsetMinutes = 0;
    if (i < s.size()) {
        if (s[i] == 'Z' || s[i] == 'z') {
            utc = true;
            ++i;
        } else if (s[i] == '+' || s[i] == '-') {
            const int sign = s[i] == '-' ? -1 : 1;
            ++i;
            int oh = 0, om = 0;
            if (!readDigits(s, i, 2, oh)) return std::nullopt;
            if (i < s.size() && s[i] == ':') ++i;
            if (i < s.size() && !readDigits(s, i, 2, om)) return std::nullopt;
            utc = true;
            // "+05:30" and "+0530" both give 330, "-03" gives -180.
            offsetMinutes = sign * (oh * 60 + om);
        }
    }
    // Text left over, as in "2024-05-06x", makes the whole value invalid.
    if (i != s.size()) return std::nullopt;
    // Checks each field by itself, not against the calendar. The conversion below normalizes the
    // rest: hour 24 becomes 00:00 of the next day, and 31 February rolls over into March.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime work out from the zone's rules whether summer time applies to a local time.
    tm.tm_isdst = -1;
    // The offset is how far the written clock is ahead of UTC, so it is subtracted: 10:00+02:00 is
    // 08:00 UTC. Without a zone the fields are local time.
    const std::time_t secs = utc ? timegm(&tm) - offsetMinutes * 60 : std::mktime(&tm);
    return DateTime(microseconds(static_cast<std::int64_t>(secs) * kMicrosPerSecond + fracUs));
}

// --- CertInfo -----------------------------------------------------------------------------------

std::optional<std::int64_t> CertInfo::daysLeft(DateTime now) const {
    if (!validTo) return std::nullopt;
    // 47 hours left give 1, and both 5 hours left and 5 hours past give 0, so 0 does not tell
    // whether the certificate has ended; `expired` does.
    return (*validTo - now).count() / kMicrosPerDay;  // integer division truncates toward zero
}

// No end date counts as not expired, and so does the exact moment of the end.
bool CertInfo::expired(DateTime now) const { return validTo && *validTo < now; }

// Takes the first "CN=" that has a value, up to the next "," or "/", which covers both ways of
// writing a name. "CN=,CN=b" skips the empty one and gives "b"; with none found the whole name
// comes back trimmed.
std::string CertInfo::cn(const std::string& dn) {
    size_t from = 0;
    while (true) {
        const size_t at = dn.find("CN=", from);
        if (at == std::string::npos) break;
        const size_t start = at + 3;
        const size_t end = dn.find_first_of(",/", start);
        const size_t stop = end == std::string::npos ? dn.size() : end;
        if (stop > start) return trimmed(std::string_view(dn).substr(start, stop - start));
        from = at + 1;
    }
    return trimmed(dn);
}

// --- HttpResult ---------------------------------------------------------------------------------

HttpResult HttpResult::failure(std::string error, std::int64_t elapsedMs) {
    HttpResult r;
    r.error = std::move(error);
    r.elapsedMs = elapsedMs;
    return r;
}

void HttpResult::setBodyBytes(std::string bytes) {
    // A second copy is kept only when the bytes differ from the text. `bodyText` must therefore
    // hold its final value before this call, as the comparison is made just once, here.
    if (bytes == bodyText) bytesApart.reset();
    else bytesApart = std::move(bytes);
}

// Header names are compared without regard to case, and the first match wins.
std::optional<std::string> HttpResult::contentType() const {
    for (const auto& [name, value] : headers)
        if (toLowerAscii(name) == "content-type") return value;
    return std::nullopt;
}

std::string HttpResult::suggestedExtension() const {
    std::string type = toLowerAscii(contentType().value_or(""));
    // Parameters are cut off because the table is matched whole: "Text/HTML; charset=utf-8"
    // becomes "text/html" and gives "html". A missing or unlisted type gives "bin".
    type = trimmed(std::string_view(type).substr(0, type.find(';')));
    static const std::pair<const char*, const char*> kTable[] = {
        {"image/png", "png"},       {"image/jpeg", "jpg"},         {"image/gif", "gif"},
        {"image/webp", "webp"},     {"image/bmp", "bmp"},          {"image/svg+xml", "svg"},
        {"image/x-icon", "ico"},    {"application/pdf", "pdf"},    {"application/zip", "zip"},
        {"application/gzip", "gz"}, {"application/json", "json"},  {"text/html", "html"},
        {"text/csv", "csv"},        {"text/plain", "txt"},         {"application/xml", "xml"},
        {"text/xml", "xml"},        {"audio/mpeg", "mp3"},         {"audio/wav", "wav"},
        {"video/mp4", "mp4"},       {"application/octet-stream", "bin"},
    };
    for (const auto& [media, ext] : kTable)
        if (type == media) return ext;
    return "bin";
}

bool HttpResult::isImage() const {
    const std::string type = toLowerAscii(contentType().value_or(""));
    // SVG is left out because it is XML text; in `isBinary` it then reaches the word list and
    // counts as text through "xml".
    return type.starts_with("image/") && type.find("svg") == std::string::npos;
}

bool HttpResult::isBinary() const {
    if (isImage()) return false;
    const std::string type = toLowerAscii(contentType().value_or(""));
    static constexpr std::string_view kBinaryPrefixes[] = {
        "application/octet-stream", "application/pdf", "application/zip", "application/gzip",
        "application/x-tar",        "application/x-7z-compressed",        "application/vnd.",
        "audio/",                   "video/",                             "font/",
    };
    for (auto prefix : kBinaryPrefixes)
        if (type.starts_with(prefix)) return true;
    if (type.starts_with("text/")) return false;
    for (std::string_view word : {"json", "xml", "javascript", "html"})
        if (type.find(word) != std::string::npos) return false;
    // Reached only when the type is missing or unknown. A zero byte among the first 512 marks the
    // body as binary; later ones are not looked for, and an empty body is not binary.
    const size_t n = std::min<size_t>(bodyBytes().size(), 512);
    return std::string_view(bodyBytes()).substr(0, n).find('\0') != std::string_view::npos;
}

bool HttpResult::isHttps() const { return finalUrl.starts_with("https://"); }

// --- HistoryEntry -------------------------------------------------------------------------------

Json HistoryEntry::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["at"] = formatLocalDateTime(at);
    out["method"] = method;
    out["url"] = url;
    out["statusCode"] = statusCode;
    out["elapsedMs"] = elapsedMs;
    out["sizeBytes"] = sizeBytes;
    // Written as null when absent, whereas the optional keys below are left out altogether.
    out["environmentName"] = environmentName ? Json(*environmentName) : Json();
    if (collectionId) out["collectionId"] = *collectionId;
    if (itemId) out["itemId"] = *itemId;
    if (itemName) out["itemName"] = *itemName;
    if (snapshot) out["snapshot"] = *snapshot;
    return out;
}

HistoryEntry HistoryEntry::fromJson(const Json& object) {
    HistoryEntry e;
    e.id = textAt(object, "id");
    if (const Json& at = jsonMember(object, "at"); at.is_string()) {
        // A time that cannot be read does not reject the entry; `at` keeps its default.
        if (auto parsed = parseDateTime(at.get_ref<const std::string&>())) e.at = *parsed;
    }
    e.method = textAt(object, "method");
    e.url = textAt(object, "url");
    e.statusCode = readCount(object, "statusCode");
    e.elapsedMs = readCount(object, "elapsedMs");
    e.sizeBytes = readCount(object, "sizeBytes");
    e.environmentName = optTextAt(object, "environmentName");
    e.collectionId = optTextAt(object, "collectionId");
    e.itemId = optTextAt(object, "itemId");
    e.itemName = optTextAt(object, "itemName");
    // A snapshot that is not an object is dropped and the entry loads without one.
    if (const Json& s = jsonMember(object, "snapshot"); s.is_object()) e.snapshot = s;
    return e;
}

}  // namespace tolvex
