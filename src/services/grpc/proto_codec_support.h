#pragma once
// Pieces shared by the encoder and the decoder: lazily built JSON paths and the date-time and duration texts of the well-known types. Internal to the codec.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::protocodec {

// One step of a JSON path, linked to its parent on the stack. The text is only built when an
// error needs it, so the happy path never formats paths.
struct PathSeg {
    enum class Kind : std::uint8_t { root, field, index, keyLiteral, key };
    const PathSeg* parent = nullptr;
    Kind kind = Kind::root;
    std::string_view text;
    std::size_t index = 0;

    PathSeg child(std::string_view name) const { return PathSeg{this, Kind::field, name, 0}; }
    PathSeg element(std::size_t i) const { return PathSeg{this, Kind::index, {}, i}; }
    PathSeg mapKey() const { return PathSeg{this, Kind::keyLiteral, {}, 0}; }
    PathSeg mapValue(std::string_view key) const { return PathSeg{this, Kind::key, key, 0}; }
};

std::string renderPath(const PathSeg& path);

// Throws ProtoCodecException with "<path>: <detail>".
[[noreturn]] void failAt(const PathSeg& path, const std::string& detail);
// Throws ProtoCodecException with the bare message (reader errors carry no path).
[[noreturn]] void failBare(const std::string& message);

// Nested messages (and Struct values) deeper than this fail instead of exhausting the stack: a
// response of a few megabytes could otherwise nest a million levels.
constexpr int kMaxNesting = 1000;

// Counts one level of nesting for the life of the guard.
class NestingGuard {
public:
    NestingGuard(int& depth, const PathSeg& path) : depth_(depth) {
        if (++depth_ > kMaxNesting) {
            --depth_;
            failAt(path, "demasiados niveles de anidamiento (más de " + std::to_string(kMaxNesting) + ")");
        }
    }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& depth_;
};

// A moment as Timestamp holds it: seconds since the Unix epoch and 0-999,999,999 nanoseconds.
struct ProtoInstant {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
};

// RFC 3339 / ISO 8601 date-time (a date alone, "T" or a blank, "Z" or a numeric offset; local
// time without a zone), to the nanosecond (further digits are dropped), or none.
std::optional<ProtoInstant> parseDateTime(std::string_view text);
// UTC ISO 8601 text with milliseconds, plus microseconds and then nanoseconds when they are not 0:
// 2024-05-01T12:00:00.000Z, 2024-05-01T12:00:00.000250Z, 2024-05-01T12:00:00.000000001Z.
std::string formatDateTime(ProtoInstant instant);

// Seconds as the shortest text that reads back as the same double ("1.5", "90").
std::string formatDurationSeconds(double seconds);
// A decimal floating text (optional sign, exponent, Infinity, NaN), or none.
std::optional<double> parseDouble(std::string_view text);

}  // namespace tolvex::protocodec
