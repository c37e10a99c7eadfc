/*
 * Hashes, encodes and compares byte strings held as std::string, so embedded zero bytes are
 * ordinary data throughout. Digests and HMACs pass through two small wrappers around QtCore, while
 * random bytes alone go through cryptoApi() to OpenSSL. Both Base64 encoders share one routine,
 * and the decoder reads the output of either. The functions keep no state between calls.
 */
#include "core/crypto.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include <cstdint>
#include <stdexcept>

#include "core/openssl_api.h"

namespace tolvex {

namespace {

// Digests and HMAC come from QtCore, which is loaded anyway: the instance lock hashes the data
// folder's path before the window exists, and libcrypto would cost that start its loading.
QByteArray rawBytes(std::string_view data) {
    // No copy is made: the QByteArray points into the caller's memory and must not outlive it. The
    // wrappers below use it within a single expression and return a std::string of their own.
    return QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
}

std::string digest(QCryptographicHash::Algorithm algorithm, std::string_view data) {
    return QCryptographicHash::hash(rawBytes(data), algorithm).toStdString();
}

std::string hmac(QCryptographicHash::Algorithm algorithm, std::string_view key, std::string_view message) {
    return QMessageAuthenticationCode::hash(rawBytes(message), rawBytes(key), algorithm).toStdString();
}

// Accepts both alphabets at once, which lets base64Decode take standard and URL-safe text without
// being told which. Anything else gives -1, "=" included.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

}  // namespace

std::string sha1Bytes(std::string_view data) { return digest(QCryptographicHash::Sha1, data); }
std::string sha256Bytes(std::string_view data) { return digest(QCryptographicHash::Sha256, data); }
std::string hmacSha1(std::string_view key, std::string_view message) { return hmac(QCryptographicHash::Sha1, key, message); }
std::string hmacSha256(std::string_view key, std::string_view message) {
    return hmac(QCryptographicHash::Sha256, key, message);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // The lengths are not hidden, only the position of the first difference.
    if (a.size() != b.size()) return false;
    // Every byte is looked at whatever differs first; volatile keeps the loop from ending early.
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
    return diff == 0;
}

std::string toHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: a negative char shifted right would index outside kHex.
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // Eight bits fill one character and part of a second, the rest being zero bits: "M" (0x4D)
    // becomes "TQ==".
    if (rest == 1) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64UrlEncode(std::string_view bytes) {
    std::string out = base64Encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Padding may be present or missing, but only at the end.
    size_t len = text.size();
    size_t pad = 0;
    // Takes off two "=" at most; a third stays in the text and fails in base64Value.
    while (len > 0 && text[len - 1] == '=' && pad < 2) {
        --len;
        ++pad;
    }
    // A single leftover character carries 6 bits, too few for a byte.
    if (len % 4 == 1) return std::nullopt;
    // Padding that is present must complete the group of four: "TQ" and "TQ==" pass, "TQ=" is
    // refused.
    if (pad > 0 && (len + pad) % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(len * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < len; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0) return std::nullopt;
        // Older bits may run off the top of acc; they have already been written out, and the shift
        // is well defined on an unsigned type.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// A count of zero returns an empty string without loading OpenSSL. A generator failure throws, so
// the zero-filled buffer is never returned as if it were random.
std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count && cryptoApi().RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("random generator failed");
    return out;
}

}  // namespace tolvex
