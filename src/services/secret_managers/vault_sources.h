#pragma once
// External secret sources: the declarations of "vault_sources.json" and the `{{vault:...}}`
// references of a request that name one of them. Resolving the references is SecretResolver's.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/request.h"

namespace tolvex {

// One declared secret manager: its id (the first part of a reference), its type ("hashicorp",
// "aws" or "azure") and every other key of its declaration as text.
struct VaultSource {
    std::string id;
    std::string type;
    std::map<std::string, std::string> options;

    // The option's value; `fallback` when it is absent or empty.
    std::string opt(const std::string& key, const std::string& fallback = {}) const;
    // "id", "type", then every option.
    Json toJson() const;

    bool operator==(const VaultSource&) const = default;
};

// `{{vault:<source>/<secretId>#<field>}}`, the field being optional.
struct VaultRef {
    VaultSource source;
    std::string secretId;  // as written, not trimmed
    std::string field;     // empty for none

    // "<source>/<secretId>", plus "#<field>" when a field is named: the key under which the
    // value enters the resolver's cache and the vault map.
    std::string clave() const;

    // Two references are the same when their keys are.
    bool operator==(const VaultRef& other) const { return clave() == other.clave(); }
};

struct VaultRefHash {
    size_t operator()(const VaultRef& ref) const { return std::hash<std::string>{}(ref.clave()); }
};

inline constexpr const char* kVaultSourcesFile = "vault_sources.json";

// The accepted declarations, in file order; one message per rejected entry goes to `errors`.
std::vector<VaultSource> parseVaultSources(const std::string& text, std::vector<std::string>& errors);

// The inside of a reference without the "vault:" prefix; none unless it names a declared source
// and a secret id that is not blank.
std::optional<VaultRef> parseVaultRef(const std::string& text, const std::vector<VaultSource>& sources);

// The external references of one text, in order of appearance (repeats included).
std::vector<VaultRef> refsEnTexto(const std::string& text, const std::vector<VaultSource>& sources);

// The distinct external references of several texts, in order of first appearance.
std::vector<VaultRef> refsExternas(const std::vector<std::string>& texts, const std::vector<VaultSource>& sources);

// The texts of a request that may hold references: the URL, the enabled headers' values, the raw
// body, the GraphQL query and variables, the enabled form-data and url-encoded values, every
// path variable's value and every authorisation parameter's value.
std::vector<std::string> textosDeRequest(const RequestData& request);

}  // namespace tolvex
