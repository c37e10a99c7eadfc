/*
 * Turns Set-Cookie header values into records and keeps them in memory, grouped by domain, for
 * later requests. Parsing is separate from storing: it only reads the text, while storing checks
 * the Domain attribute against the host that answered and turns Max-Age into an absolute expiry.
 * Lookup walks the groups whose domain fits the request host and filters their cookies by expiry,
 * scheme and path. Domain keys are lower case without a leading dot, and both sides of a
 * comparison rely on that. There is no locking.
 */
#include "services/http/cookie_jar.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "core/text_util.h"
#include "core/url.h"

namespace tolvex {

namespace {

// Host equals the key or lies under it; an IP address only ever matches itself.
bool domainMatches(const std::string& host, const std::string& key) {
    if (host == key) return true;
    if (isIpAddress(host)) return false;
    // The added dot keeps the match on a label boundary: "a.example.com" lies under "example.com",
    // "badexample.com" does not.
    return host.ends_with("." + key);
}

std::string hostOf(const QUrl& uri) {
    std::string host = toLowerAscii(uri.host().toStdString());
    return host;
}

// Cookie dates: "Wed, 21 Oct 2015 07:28:00 GMT", "Wednesday, 21-Oct-15 07:28:00 GMT",
// "Wed Oct 21 07:28:00 2015". Read as the tokens a browser would: a time, a day, a month, a year.
std::optional<DateTime> parseCookieDate(const std::string& text) {
    static const char* kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                    "jul", "aug", "sep", "oct", "nov", "dec"};
    // -1 means not found yet; each field is taken from the first token that fits it.
    int day = -1, month = -1, year = -1, hh = -1, mm = -1, ss = -1;
    std::string token;
    auto consume = [&](const std::string& t) {
        if (t.empty()) return;
        int a, b, c;
        // The time is tried before plain numbers, since "07:28:00" also starts with a digit and
        // would otherwise be read as a day or year.
        if (hh < 0 && std::sscanf(t.c_str(), "%d:%d:%d", &a, &b, &c) == 3) {
            hh = a, mm = b, ss = c;
            return;
        }
        if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            const int v = std::atoi(t.c_str());
            // In "21-Oct-15" the 21 becomes the day, and 15 the year because the day is already
            // taken. A four-digit number is never a day.
            if (day < 0 && t.size() <= 2) day = v;
            else if (year < 0) year = v;
            return;
        }
        // Weekday names pass through here without effect: "Wednesday" is cut to "wed", which is no
        // month.
        if (month < 0 && t.size() >= 3) {
            const std::string m = toLowerAscii(t.substr(0, 3));
            for (int i = 0; i < 12; ++i) {
                if (m == kMonths[i]) month = i;
            }
        }
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == '-' || c == '\t') {
            consume(token);
            token.clear();
        } else {
            token += c;
        }
    }
    // The last token has no separator after it, so the loop has not consumed it.
    consume(token);
    if (day < 1 || month < 0 || year < 0 || hh < 0) return std::nullopt;
    // Two-digit years: 15 becomes 2015, 94 becomes 1994.
    if (year < 70) year += 2000;
    else if (year < 100) year += 1900;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    tm.tm_sec = ss;
    // timegm reads the fields as UTC, whatever the local time zone; a zone name in the text is not
    // used.
    const std::time_t t = timegm(&tm);
    return DateTime(std::chrono::seconds(t));
}

}  // namespace

std::optional<Cookie> Cookie::parse(const std::string& setCookie) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets an empty text or a trailing ";" yield one last empty part; the start then moves
    // past the size and ends the loop.
    while (start <= setCookie.size()) {
        size_t end = setCookie.find(';', start);
        if (end == std::string::npos) end = setCookie.size();
        parts.push_back(setCookie.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    // Only the first "=" separates, so "id=a=b" has the value "a=b".
    const auto eq = parts[0].find('=');
    if (eq == std::string::npos) return std::nullopt;
    Cookie c;
    c.name = trimmed(parts[0].substr(0, eq));
    c.value = trimmed(parts[0].substr(eq + 1));
    if (c.value.size() >= 2 && c.value.front() == '"' && c.value.back() == '"') c.value = c.value.substr(1, c.value.size() - 2);
    if (c.name.empty()) return std::nullopt;
    for (size_t i = 1; i < parts.size(); ++i) {
        const auto e = parts[i].find('=');
        // For an attribute without "=", such as Secure, e is npos and substr takes the whole part
        // as the key.
        const std::string key = toLowerAscii(trimmed(parts[i].substr(0, e)));
        const std::string value = e == std::string::npos ? std::string() : trimmed(parts[i].substr(e + 1));
        if (key == "domain") {
            if (!value.empty()) c.domain = value;
        } else if (key == "path") {
            // A path that does not start with "/" is dropped, and the lookup then treats the
            // cookie as having the path "/".
            if (!value.empty() && value[0] == '/') c.path = value;
        } else if (key == "expires") {
            // An unreadable date leaves the expiry as it was instead of rejecting the cookie.
            if (auto at = parseCookieDate(value)) c.expires = at;
        } else if (key == "max-age") {
            try {
                size_t used = 0;
                const long long v = std::stoll(value, &used);
                // "60" is accepted, "60x" is not, as stoll stops after two characters. Empty or
                // out-of-range text makes stoll throw, and the attribute is ignored.
                if (used == value.size()) c.maxAge = v;
            } catch (...) {
            }
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    return c;
}

CookieJar& CookieJar::instance() {
    static CookieJar jar;
    return jar;
}

void CookieJar::store(const QUrl& uri, const std::vector<Cookie>& cookies, DateTime now) {
    const std::string host = hostOf(uri);
    // Each cookie is copied, because its expiry may be rewritten and the copy is then moved into
    // the jar.
    for (Cookie cookie : cookies) {
        std::string key = toLowerAscii(cookie.domain.value_or(host));
        // ".example.com" and "example.com" share one key.
        if (!key.empty() && key[0] == '.') key.erase(0, 1);
        if (cookie.domain) {
            if (key.empty() || !domainMatches(host, key)) continue;
            // A single label other than the host itself ("com", "local") would reach every site
            // under it.
            if (key != host && key.find('.') == std::string::npos) continue;
        }
        // Max-Age wins over Expires when both are given. The result is absolute, so the lookup
        // needs to compare only one field.
        if (cookie.maxAge) cookie.expires = now + std::chrono::seconds(*cookie.maxAge);
        auto domain = std::find_if(byDomain_.begin(), byDomain_.end(), [&](const auto& d) { return d.first == key; });
        if (domain == byDomain_.end()) {
            byDomain_.emplace_back(key, std::vector<Cookie>{});
            // emplace_back may reallocate and invalidate the iterator, so it is taken again.
            domain = std::prev(byDomain_.end());
        }
        auto& list = domain->second;
        auto same = std::find_if(list.begin(), list.end(), [&](const Cookie& c) { return c.name == cookie.name; });
        if (same != list.end()) *same = std::move(cookie);
        else list.push_back(std::move(cookie));
    }
}

std::vector<Cookie> CookieJar::cookiesFor(const QUrl& uri, DateTime now) const {
    const std::string host = hostOf(uri);
    const bool https = uri.scheme() == QLatin1String("https");
    const std::string path = uri.path(QUrl::FullyEncoded).toStdString();
    std::vector<Cookie> out;
    for (const auto& [key, list] : byDomain_) {
        if (!domainMatches(host, key)) continue;
        for (const Cookie& c : list) {
            if (c.expires && *c.expires < now) continue;
            if (c.secure && !https) continue;
            const std::string cookiePath = c.path.value_or("/");
            if (cookiePath != "/" && path.rfind(cookiePath, 0) != 0) continue;
            out.push_back(c);
        }
    }
    return out;
}

CookieJar::DomainCookies CookieJar::snapshot() const {
    DomainCookies out;
    for (const auto& [key, list] : byDomain_) {
        if (!list.empty()) out.emplace_back(key, list);
    }
    return out;
}

void CookieJar::clear() { byDomain_.clear(); }

// Takes a key as the snapshot gives it: the comparison is exact, so subdomains keep their cookies
// and a leading dot or capital letters match nothing.
void CookieJar::removeDomain(const std::string& domain) {
    byDomain_.erase(std::remove_if(byDomain_.begin(), byDomain_.end(), [&](const auto& d) { return d.first == domain; }),
                    byDomain_.end());
}

}  // namespace tolvex
