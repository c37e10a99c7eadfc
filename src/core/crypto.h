#pragma once
// Digests and HMAC (QtCore), Base64, and random bytes from OpenSSL 3 (opened at first use:
// randomBytes throws LateLibraryError, a std::runtime_error, when libcrypto cannot be loaded).
// Byte strings are std::string.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

std::string sha1Bytes(std::string_view data);    // 20 bytes
std::string sha256Bytes(std::string_view data);  // 32 bytes
std::string hmacSha1(std::string_view key, std::string_view message);    // 20 bytes
std::string hmacSha256(std::string_view key, std::string_view message);  // 32 bytes

// Whether the two byte strings are equal, in a time that depends on their lengths only.
bool constantTimeEquals(std::string_view a, std::string_view b);

// Each byte as two lower-case hexadecimal digits, no separator.
std::string toHex(std::string_view bytes);

// Standard alphabet with padding.
std::string base64Encode(std::string_view bytes);
// URL-safe alphabet ("-", "_") without padding.
std::string base64UrlEncode(std::string_view bytes);
// Either alphabet, trailing "=" optional; none when the text is no Base64.
std::optional<std::string> base64Decode(std::string_view text);

// Bytes from OpenSSL's cryptographic generator.
std::string randomBytes(std::size_t count);

}  // namespace tolvex
