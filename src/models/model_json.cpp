/*
 * Reads loosely typed JSON into texts and integers, and carries through a load and save what a
 * record has no field for. Lookups go through jsonMember, so calls can be nested without checks.
 * On load, unknownMembers builds the extra bag and keepKind adds to it, in that order, since the
 * first returns a fresh bag. On save, putKept draws on the bag for the record's own keys and
 * appendUnknown adds the rest.
 */
#include "models/model_json.h"

#include <cmath>
#include <limits>

namespace tolvex {

const Json& jsonMember(const Json& object, std::string_view key) {
    // Static because a reference to it is returned. Any other result points into `object`, which
    // must therefore outlive it.
    static const Json kNull;
    if (!object.is_object()) return kNull;
    const auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

std::string jsonText(const Json& value, const std::string& fallback) {
    switch (value.type()) {
        case Json::value_t::string: return value.get_ref<const std::string&>();
        case Json::value_t::null: return fallback;
        case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
        case Json::value_t::number_float: return formatJsonDouble(value.get<double>());
        default: return compactJson(value);
    }
}

std::string textAt(const Json& object, std::string_view key, const std::string& fallback) {
    return jsonText(jsonMember(object, key), fallback);
}

std::optional<std::string> optTextAt(const Json& object, std::string_view key) {
    const Json& v = jsonMember(object, key);
    if (v.is_null()) return std::nullopt;
    return jsonText(v);
}

std::string descriptionText(const Json& value) {
    if (value.is_object()) return textAt(value, "content");
    return jsonText(value);
}

namespace {

bool isKnown(std::string_view key, KnownKeys known) {
    for (std::string_view k : known)
        if (k == key) return true;
    return false;
}

}  // namespace

Json unknownMembers(const Json& object, KnownKeys known) {
    Json out;
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isKnown(it.key(), known)) continue;
        // The bag becomes an object only at the first unknown member, so callers can test is_null
        // to learn that nothing was left over.
        if (out.is_null()) out = Json::object();
        out[it.key()] = it.value();
    }
    return out;
}

void keepKind(Json& extra, std::string_view key, const Json& value) {
    // A text needs no copy, because putKept writes the field's own text when the bag has no entry.
    if (value.is_string()) return;
    if (extra.is_null()) extra = Json::object();
    extra[std::string(key)] = value;
}

void putKept(Json& out, const char* key, const std::string& text, const Json& extra,
             std::string (*read)(const Json&)) {
    // A number 5 is read as "5" and goes back as the number while the field still says "5"; once
    // edited to "6", the text "6" is written.
    if (extra.is_object()) {
        const auto it = extra.find(key);
        if (it != extra.end() && (read ? read(*it) : jsonText(*it)) == text) {
            out[key] = *it;
            return;
        }
    }
    out[key] = text;
}

void appendUnknown(Json& out, const Json& extra, KnownKeys known) {
    if (!extra.is_object()) return;
    // Known keys are skipped so that a remembered value does not return after the record left its
    // key out, as with a cleared description.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!isKnown(it.key(), known) && !out.contains(it.key())) out[it.key()] = it.value();
}

std::optional<std::int64_t> truncatedInt(const Json& value) {
    // is_number_integer is also true for unsigned values, so those are tested first.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // NaN would pass both range checks below, and casting it to an integer is undefined.
        if (std::isnan(d)) return 0;
        // 2^63 is exactly representable; anything at or above it is clamped.
        if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace tolvex
