/*
 * Reduces request URLs to comparable paths, converts text to and from percent and form encoding,
 * and recognizes IP addresses written as text. Both encoders run through one byte loop and differ
 * only in the characters kept and in how a space is written. The two decoders likewise share a
 * loop, where a flag decides whether a malformed escape ends the work. The address tests parse the
 * host into raw network-order bytes and look at those, so different spellings of one address get
 * the same answer.
 */
#include "core/url.h"

#include <QRegularExpression>
#include <QString>

#include <cctype>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tolvex {

namespace {

// The address `host` writes out: 4 bytes (IPv4) or 16 (IPv6); none for anything else.
std::optional<std::string> ipAddressBytes(std::string_view host) {
    // The forms are short; anything longer is a name.
    if (host.empty() || host.size() > 64) return std::nullopt;
    // The inet functions need a terminated string, which a view does not promise.
    std::string text(host);
    if (text.find(':') != std::string::npos) {
        // The zone names an interface and plays no part in the address itself.
        const size_t zone = text.find('%');
        // Without a "%", zone is npos and zone + 1 wraps to 0, which cannot equal the size of this
        // non-empty text. Only an empty address or an empty zone is refused here.
        if (zone == 0 || zone + 1 == text.size()) return std::nullopt;
        if (zone != std::string::npos) text.resize(zone);
        in6_addr address{};
        if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(&address), sizeof address);
    }
    // IPv4 in any form a URL host may take: dotted, shortened, hexadecimal or one number.
    if (text.back() == '.') return std::nullopt;
    // Checked first because glibc's inet_aton accepts white space followed by other text after an
    // address.
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'x' && c != 'X') return std::nullopt;
    in_addr address{};
    if (::inet_aton(text.c_str(), &address) == 0) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// `keep` is tested before the space rule. A literal "+" becomes %2B unless kept, so form decoding
// can tell it from a space.
std::string encode(std::string_view bytes, std::string_view keep, bool spaceAsPlus) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (isUnreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else if (c == ' ' && spaceAsPlus) {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string normalizePath(const std::string& url) {
    QString s = QString::fromStdString(url).trimmed();
    if (const auto q = s.indexOf(u'?'); q >= 0) s.truncate(q);
    static const QRegularExpression leadingVar(QStringLiteral(R"(^\s*\{\{[^}]*\}\})"));
    s.remove(leadingVar);
    static const QRegularExpression schemeHost(QStringLiteral(R"(^https?://[^/]*)"));
    s.remove(schemeHost);
    // "{{id}}" inside the path becomes ":{id}", a placeholder like ":id".
    static const QRegularExpression param(QStringLiteral(R"(\{([^}]+)\})"));
    s.replace(param, QStringLiteral(":\\1"));
    if (!s.startsWith(u'/')) s.prepend(u'/');
    if (s.size() > 1 && s.endsWith(u'/')) s.chop(1);
    return s.toStdString();
}

std::string percentEncode(std::string_view bytes, std::string_view keep) { return encode(bytes, keep, false); }

std::string formEncode(std::string_view text) { return encode(text, {}, true); }

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

namespace {

// Decodes into `out`; false at the first malformed escape unless `lenient` keeps it as written.
bool decodeForm(std::string_view text, bool lenient, std::string& out) {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // A digit past the end counts as -1, so a cut escape such as "%4" takes the malformed
            // branch.
            const int hi = i + 1 < text.size() ? hexDigitValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? hexDigitValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                if (!lenient) return false;
                out += c;
                // Only the "%" is copied; what follows is decoded as usual, so "%%41" gives "%A".
                continue;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> formDecode(std::string_view text) {
    std::string out;
    if (!decodeForm(text, false, out)) return std::nullopt;
    return out;
}

std::string formDecodeLenient(std::string_view text) {
    std::string out;
    // The result can be ignored: lenient decoding has no failing path.
    decodeForm(text, true, out);
    return out;
}

bool isIpAddress(std::string_view host) { return ipAddressBytes(host).has_value(); }

bool isLoopbackAddress(std::string_view host) {
    const std::optional<std::string> bytes = ipAddressBytes(host);
    if (!bytes) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes->data());
    // The first byte is the leading octet: "127.1" and "2130706433" both parse to 127, 0, 0, 1.
    if (bytes->size() == 4) return b[0] == 127;
    static constexpr unsigned char kLoopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kLoopback6, 16) == 0) return true;
    return std::memcmp(b, kMappedPrefix, 12) == 0 && b[12] == 127;
}

}  // namespace tolvex
