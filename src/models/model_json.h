#pragma once
// Tolerant readers shared by the model records: a missing key or a value of the wrong kind
// gives the field's default, never an error.
#include <cstdint>
#include <optional>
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

}  // namespace tolvex
