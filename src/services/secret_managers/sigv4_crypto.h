#pragma once
// The hash primitives of request signing (SHA-256 and HMAC-SHA256 through OpenSSL).
#include <string>
#include <string_view>

namespace tolvex {

// Raw 32-byte SHA-256 digest of the bytes.
std::string sha256Bytes(std::string_view data);
// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256Hex(std::string_view data);
// Raw 32-byte HMAC-SHA256 of the data under the key.
std::string hmacSha256(std::string_view key, std::string_view data);
// Lower-case hexadecimal form of raw bytes.
std::string lowerHex(std::string_view bytes);

}  // namespace tolvex
