#pragma once
// OpenAPI 3 and Swagger 2 documents (JSON or YAML) turned into a new collection: one request per
// path and method, folders by first tag, and the API's base address in the collection variable
// "base_url" that every request URL starts with. References inside the document are followed,
// form bodies get one row per field, and a body example the document gives is used as given.
// Pure: no input or output, no exceptions.
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "models/collection.h"

namespace tolvex {

// The collection; none when the text is not a document, not an OpenAPI or Swagger document, or
// yields no request; an error when it is a document nested deeper than kMaxJsonDepth levels or
// whose YAML aliases or references expand past kMaxSpecValues values (input_limits.h).
std::optional<Result<Collection>> importOpenApi(const std::string& text);
// importOpenApi without the reason: none for every refusal.
std::optional<Collection> collectionFromOpenApi(const std::string& text);

// The document as a JSON object: JSON first, else YAML (whose mapping keys must be texts).
std::optional<Json> _parseSpec(const std::string& text);

// An example value for a schema; none past depth 6.
std::optional<Json> _exampleFromSchema(const Json& schema, const Json& schemas, int depth);

}  // namespace tolvex
