#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// The path of a request URL in a comparable form: query, base-URL variable, scheme and host
// dropped, {param} written as :param, one leading "/" and no trailing "/".
std::string normalizePath(const std::string& url);

// RFC 3986 percent-encoding of the bytes: letters, digits, "-._~" and the characters of `keep`
// stay, every other byte becomes %XX (upper-case hexadecimal); a space becomes %20.
std::string percentEncode(std::string_view bytes, std::string_view keep = {});
// application/x-www-form-urlencoded: as percentEncode, but a space becomes "+".
std::string formEncode(std::string_view text);
// application/x-www-form-urlencoded decoding: "+" is a space and %XX a byte (either case of
// hexadecimal digit); none when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> formDecode(std::string_view text);
// The same, keeping a malformed escape as it is written.
std::string formDecodeLenient(std::string_view text);
// The value of a hexadecimal digit of either case, -1 for any other character.
int hexDigitValue(char c);

// True when `host` is an IP address written out: IPv4 in the forms a URL host may take (dotted,
// "127.1", "0x7f.0.0.1", "2130706433"), or IPv6 with an optional zone ("fe80::1%eth0").
bool isIpAddress(std::string_view host);
// True when `host` is a loopback address written out: 127.0.0.0/8, ::1, or an IPv4 loopback
// address mapped into IPv6 (::ffff:127.0.0.1). "localhost" is a name, not an address.
bool isLoopbackAddress(std::string_view host);

}  // namespace tolvex
