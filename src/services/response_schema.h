#pragma once
// The shape of a request's responses, inferred from its saved examples without sending anything:
// per status code, a flat list of field paths (in the assertion target syntax) with their JSON type
// and a short sample, and a TypeScript-like type description of one decoded body.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/collection.h"

namespace tolvex {

struct SchemaField {
    std::string path;    // "data.items[0].id"; a top-level array starts with "[0]"
    std::string type;    // "string", "number", "boolean", "null", "array" or "object"
    std::string sample;  // at most 40 characters and "…"

    std::string toString() const { return path + ": " + type; }
    bool operator==(const SchemaField&) const = default;
};

// At most this many fields are collected from one example body.
inline constexpr std::size_t kMaxSchemaFields = 200;

// The fields of the item's saved examples by status code, in order of first appearance; for a code
// seen more than once, the example with the most fields (the earliest on a tie).
std::vector<std::pair<int, std::vector<SchemaField>>> camposPorCodigo(const Item& item);

// The trimmed text decoded as JSON when it is an object or an array; otherwise none.
std::optional<Json> _decodificar(const std::string& text);

// Appends the type description of a decoded value; `depth` is the nesting level (0 at the root).
void _escribirTipo(const Json& value, std::string& out, int depth = 0);

}  // namespace tolvex
