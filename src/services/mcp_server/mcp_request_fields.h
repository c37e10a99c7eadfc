#pragma once
// Request fields read from the arguments of MCP tools, and the masked JSON view of a stored
// request that agents read. Readers change objects in memory only (callers save) and give
// their Spanish error texts as values; a list argument of another JSON type is a type failure
// (ArgTypeError), not a field error.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "models/collection.h"
#include "models/request.h"

namespace tolvex::mcp {

// An argument of the wrong JSON kind (a list given as a text, a number as a text...). The call
// answers it as a tool failure, before any question, naming the field and what it takes.
class ArgTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // "El argumento "<field>" debe ser <what> (llegó <the kind of `got`>)."
    static ArgTypeError expected(const std::string& field, const std::string& what, const Json& got);
};

// The kind of a JSON value as the failure texts name it ("un texto", "una lista"...).
std::string jsonKindName(const Json& value);

// What agents see in place of a hidden value (six U+2022 bullets).
inline constexpr const char* kMask = "\u2022\u2022\u2022\u2022\u2022\u2022";

// Masks the known secrets inside a free text (the application state's masking); empty: none.
using TextMasker = std::function<std::string(const std::string&)>;

// The field error of a method that is empty once trimmed.
inline constexpr const char* kEmptyMethod = "method no puede estar vacío (GET, POST, PUT, PATCH, DELETE...).";

// Applies the request keys of `args` in their fixed order; the first failing key ends the call
// with its text, the keys before it stay applied. A value that comes back exactly as the view
// showed it (the mask, or a text with masked parts) keeps the stored value it stood for; null
// for a text field (method, url, description, scripts) leaves it unchanged.
std::optional<std::string> applyRequestFields(RequestData& request, const Json& args, const TextMasker& masker = {});

Result<Body> bodyFromArgs(const Json& value);
// No rows for null; throws ArgTypeError for a value that is neither a list nor null.
std::vector<KeyValue> kvList(const Json& value, const char* key = "lista");
Result<Auth> authFromArgs(const Json& value);
// No rules for null; throws ArgTypeError like kvList.
Result<std::vector<AssertRule>> assertsFromArgs(const Json& value);
// Trimmed texts of a list, empty ones left out; anything else gives no tags.
std::vector<std::string> tagsDeArgs(const Json& value);

// The parameters with credential-looking values replaced by the mask; the masker, when given,
// also hides known secrets inside the other values.
std::vector<Auth::Param> maskAuthParams(const std::vector<Auth::Param>& params, const TextMasker& masker = {});
// The view `get_request` gives of a request item; secrets are masked, variables not resolved.
Json requestJson(const Collection& collection, const Item& item, const TextMasker& masker = {});

}  // namespace tolvex::mcp
