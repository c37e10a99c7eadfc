/*
 * Reads integer texts in two steps: splitInteger checks the whole text and separates sign, base
 * and digits, then each parser accumulates the digits against its own limit. Since the digits are
 * checked up front, the accumulating loops deal with range alone.
 */
#include "services/grpc/proto_numbers.h"

#include <limits>

namespace tolvex {

namespace {

struct Digits {
    bool negative = false;
    unsigned base = 10;
    std::string_view digits;
};

std::optional<Digits> splitInteger(std::string_view text) {
    Digits d;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        d.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // More than two characters are required, so a bare 0x stays decimal and fails on its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        d.base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        const bool ok = d.base == 10 ? (c >= '0' && c <= '9')
                                     : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!ok) return std::nullopt;
    }
    d.digits = text;
    return d;
}

unsigned digitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

}  // namespace

std::optional<std::int64_t> parseProtoInteger(std::string_view text) {
    const auto d = splitInteger(text);
    if (!d) return std::nullopt;
    // Magnitudes up to 2^63 (the most negative value) are representable.
    const std::uint64_t limit = d->negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    std::uint64_t value = 0;
    for (char c : d->digits) {
        const unsigned v = digitValue(c);
        // Tests before multiplying, so value never wraps. For 9223372036854775808 without a sign,
        // the last step has value 922337203685477580 and v 8; (limit - 8) / 10 is
        // 922337203685477579, so it is refused, while a final 7 passes.
        if (value > (limit - v) / d->base) return std::nullopt;
        value = value * d->base + v;
    }
    // Negates in unsigned arithmetic, since 2^63 has no positive signed form: ~2^63 + 1 is 2^63
    // again, which converts to the lowest int64.
    if (d->negative) return static_cast<std::int64_t>(~value + 1);
    return static_cast<std::int64_t>(value);
}

std::optional<ProtoWideInteger> parseProtoIntegerWide(std::string_view text) {
    const auto d = splitInteger(text);
    if (!d) return std::nullopt;
    ProtoWideInteger out;
    out.negative = d->negative;
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    for (char c : d->digits) {
        const unsigned v = digitValue(c);
        if (out.magnitude > (limit - v) / d->base) {
            // Too large is still an integer, so the caller gets the sign and this flag, not none.
            out.overflow = true;
            out.magnitude = 0;
            break;
        }
        out.magnitude = out.magnitude * d->base + v;
    }
    return out;
}

}  // namespace tolvex
