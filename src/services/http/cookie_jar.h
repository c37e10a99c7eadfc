#pragma once
// The process-wide, in-memory cookie store of every HTTP send. UI thread only.
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/runtime.h"

namespace tolvex {

// A parsed Set-Cookie record.
struct Cookie {
    std::string name;
    std::string value;
    std::optional<std::string> domain;
    std::optional<std::string> path;
    std::optional<DateTime> expires;
    std::optional<std::int64_t> maxAge;
    bool secure = false;
    bool httpOnly = false;

    // Parses one Set-Cookie header value; none when it has no name=value pair.
    static std::optional<Cookie> parse(const std::string& setCookie);
};

class CookieJar {
public:
    using DomainCookies = std::vector<std::pair<std::string, std::vector<Cookie>>>;

    static CookieJar& instance();

    // Stores the cookies of one response received for `uri`. A Domain attribute that the
    // request host does not lie under, that names a single label other than the host itself,
    // or that differs from a host given as an IP address is refused.
    void store(const QUrl& uri, const std::vector<Cookie>& cookies, DateTime now = currentDateTime());
    // The cookies to send with a request to `uri`, in store order.
    std::vector<Cookie> cookiesFor(const QUrl& uri, DateTime now = currentDateTime()) const;
    // Domain -> cookies, in store order, without empty domains.
    DomainCookies snapshot() const;
    void clear();
    void removeDomain(const std::string& domain);

private:
    // Insertion-ordered maps: replacing a cookie keeps its place.
    std::vector<std::pair<std::string, std::vector<Cookie>>> byDomain_;
};

}  // namespace tolvex
