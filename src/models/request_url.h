#pragma once
// The URL of a request in its two written forms: the text this application edits and sends, and
// the Postman URL object (raw text plus protocol, host, port, path, query rows, hash and path
// variables) that other tools read. Also the query rows of the Params page, which the URL text
// carries only while they are enabled.
#include <string>
#include <vector>

#include "core/json.h"
#include "models/request.h"

namespace tolvex {

// The URL up to (not including) its first "?"; the whole URL when it has none.
std::string urlBase(const std::string& url);
// The query as rows, exactly as written (nothing decoded): the text after the first "?" split
// on "&", empty pieces skipped, the key before a piece's first "=" and the value after it.
std::vector<KeyValue> parseQueryRows(const std::string& url);
// Whether the URL would carry the row: enabled and with a key.
bool queryRowInUrl(const KeyValue& row);
// The base, then "?" and the rows the URL carries as key=value joined by "&" (nothing encoded);
// the base alone when no row qualifies.
std::string urlWithQuery(const std::string& base, const std::vector<KeyValue>& rows);
// The rows to show for a freshly parsed URL, given the rows kept with the request: the kept
// rows as they are while the URL still says what they say; otherwise the URL's rows with the
// descriptions kept for their keys, and the kept rows the URL leaves out put back in place.
std::vector<KeyValue> mergeQueryRows(std::vector<KeyValue> parsed, const std::vector<KeyValue>& kept);

// The text of a Postman URL object: its "raw" text when that is not empty, otherwise the URL
// built from "protocol", "host", "port", "path", the enabled "query" rows and "hash".
std::string urlTextOf(const Json& urlObject);

// The Postman URL object for the URL text, with every query row (disabled ones too, from the
// rows kept with the request) and the path variables. Tools that build the address from the
// parts get the same address as the text.
Json postmanUrlObject(const std::string& url, const std::vector<KeyValue>& queryRows,
                      const std::vector<KeyValue>& pathVars);

}  // namespace tolvex
