#pragma once
// Tolerant readers shared by the model records: a missing key or a value of the wrong kind
// gives the field's default, never an error.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tolvex {

// The one failure a model reader raises: a value that is present but unusable where the
// format allows no default (the whole document is then skipped by its loader).
class ModelFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The member `key` of an object, or a shared JSON null when the value is not an object or has
// no such key.
const Json& jsonMember(const Json& object, std::string_view key);

// Text form of a value where text is expected: a text is itself, a number or boolean its
// literal, a list or map its compact JSON (such values only come from outside files); null
// gives `fallback`.
std::string jsonText(const Json& value, const std::string& fallback = {});

// jsonText of a member; absent or null gives `fallback`.
std::string textAt(const Json& object, std::string_view key, const std::string& fallback = {});
// jsonText of a member; absent or null gives none.
std::optional<std::string> optTextAt(const Json& object, std::string_view key);

// Whether the value is exactly the JSON boolean true (or false); texts such as "true" are not.
inline bool isJsonTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }
inline bool isJsonFalse(const Json& v) { return v.is_boolean() && !v.get<bool>(); }

// A JSON number truncated toward zero and clamped to the 64-bit range; none for other kinds.
std::optional<std::int64_t> truncatedInt(const Json& value);

// Text of a "description": a text as it is, the "content" of a {content, type} object (an
// empty object is an empty description), anything else as jsonText.
std::string descriptionText(const Json& value);

// ---- What a record keeps of an outside object ----
// A record reads the keys its writer produces into its fields; the rest of the object goes into
// the record's `extra` bag and is written back after the record's own keys, in the order read.
// The bag also remembers the JSON value of a produced key that was not a text (a number, a
// boolean, null, a list, an object), so that the value goes back in its own kind as long as
// the field still reads the same.
using KnownKeys = std::span<const std::string_view>;

// The members of `object` whose keys are not known; null when there are none.
Json unknownMembers(const Json& object, KnownKeys known);
// Remembers `value` under `key` in the bag when it is present and not a text.
void keepKind(Json& extra, std::string_view key, const Json& value);
// Writes `text` under `key`, or the remembered value when `read` of it still gives `text`.
void putKept(Json& out, const char* key, const std::string& text, const Json& extra,
             std::string (*read)(const Json&) = nullptr);
// Appends the bag's members whose keys are not known and not yet written.
void appendUnknown(Json& out, const Json& extra, KnownKeys known);

}  // namespace tolvex
