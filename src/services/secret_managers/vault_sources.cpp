/*
 * Reads the declared secret sources from JSON and finds the references to them in a request's
 * texts. textosDeRequest gathers the texts, refsExternas scans them through refsEnTexto, and
 * parseVaultRef splits each match and pairs it with its source. Every VaultRef carries a copy of
 * its source, so it stays usable after the list changes. The key from clave identifies a reference
 * both here, to drop repeats, and in the resolver's cache.
 */
#include "services/secret_managers/vault_sources.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <optional>

#include <set>

#include "core/text_util.h"
#include "models/model_json.h"

namespace tolvex {

namespace {

const std::vector<std::string>& knownTypes() {
    static const std::vector<std::string> types{"hashicorp", "aws", "azure"};
    return types;
}

}  // namespace

// An option set to "" counts as unset, so an empty mount still yields the caller's fallback.
std::string VaultSource::opt(const std::string& key, const std::string& fallback) const {
    const auto it = options.find(key);
    return it == options.end() || it->second.empty() ? fallback : it->second;
}

Json VaultSource::toJson() const {
    Json out = Json::object();
    out["id"] = id;
    out["type"] = type;
    // Parsed sources never hold "id" or "type" among their options, so this loop does not
    // overwrite the two members above.
    for (const auto& [k, v] : options) out[k] = v;
    return out;
}

// Gives "prod/db#user", or "prod/db" without a field. Different fields of one secret therefore
// have separate keys and are fetched separately.
std::string VaultRef::clave() const {
    std::string key = source.id + "/" + secretId;
    if (!field.empty()) key += "#" + field;
    return key;
}

// Problems are appended to errors and the bad entry is skipped, so the other sources stay usable.
// Only text that is not JSON ends the parse early.
std::vector<VaultSource> parseVaultSources(const std::string& text, std::vector<std::string>& errors) {
    const auto root = tryDecode(text);
    if (!root) {
        errors.push_back("vault_sources.json ilegible: no es JSON");
        return {};
    }
    std::vector<VaultSource> sources;
    std::set<std::string> seen;
    for (const Json& element : asList(jsonMember(*root, "sources"))) {
        const Json entry = asMap(element);
        const std::string id = trimmed(textAt(entry, "id"));
        const std::string type = trimmed(textAt(entry, "type"));
        // parseVaultRef cuts a reference at its first "/", so an id containing one could never be
        // matched.
        if (id.empty() || id.find_first_of("/#") != std::string::npos) {
            errors.push_back("source sin id válido (sin \"/\" ni \"#\"): " + compactJson(element));
            continue;
        }
        if (std::find(knownTypes().begin(), knownTypes().end(), type) == knownTypes().end()) {
            errors.push_back("source " + inQuotes(id) + ": type desconocido " + inQuotes(type) +
                             " (vale: hashicorp, aws, azure)");
            continue;
        }
        // The id is recorded only after the type check, so an entry with an unknown type does not
        // block a later valid one of the same id.
        if (!seen.insert(id).second) {
            errors.push_back("source " + inQuotes(id) + " repetido: se queda el primero");
            continue;
        }
        VaultSource source{.id = id, .type = type, .options = {}};
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            // A null option is left out, which makes opt return its fallback.
            if (it.key() == "id" || it.key() == "type" || it.value().is_null()) continue;
            source.options[it.key()] = jsonText(it.value());
        }
        sources.push_back(std::move(source));
    }
    return sources;
}

// "prod/app/db#user" gives source "prod", secret "app/db" and field "user". An undeclared source
// or a blank secret id gives none.
std::optional<VaultRef> parseVaultRef(const std::string& text, const std::vector<VaultSource>& sources) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    const std::string sourceId = text.substr(0, slash);
    const auto source = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == sourceId; });
    if (source == sources.end()) return std::nullopt;

    const std::string rest = text.substr(slash + 1);
    std::string secretId = rest;
    std::string field;
    // The last "#" splits off the field, so "a#b#c" means secret "a#b" and field "c". A "#" at the
    // very start belongs to the secret id, and one at the end leaves the field empty, as if none
    // were asked for.
    const size_t hash = rest.rfind('#');
    if (hash != std::string::npos && hash >= 1) {
        secretId = rest.substr(0, hash);
        field = rest.substr(hash + 1);
    }
    if (isBlank(secretId)) return std::nullopt;
    return VaultRef{.source = *source, .secretId = secretId, .field = field};
}

std::vector<VaultRef> refsEnTexto(const std::string& text, const std::vector<VaultSource>& sources) {
    std::vector<VaultRef> refs;
    if (text.empty() || sources.empty()) return refs;
    // Accepts blanks inside the braces, as in "{{ vault:prod/db }}", but no "}" within the
    // reference.
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{\s*vault:([^}]+?)\s*\}\})"));
    auto matches = pattern.globalMatch(QString::fromStdString(text));
    while (matches.hasNext()) {
        const std::string inside = trimmed(matches.next().captured(1).toStdString());
        // Text that does not parse as a reference to a declared source is passed over without an
        // error.
        if (auto ref = parseVaultRef(inside, sources)) refs.push_back(std::move(*ref));
    }
    return refs;
}

std::vector<VaultRef> refsExternas(const std::vector<std::string>& texts, const std::vector<VaultSource>& sources) {
    std::vector<VaultRef> refs;
    std::set<std::string> keys;
    for (const std::string& text : texts) {
        for (VaultRef& ref : refsEnTexto(text, sources)) {
            // Keeps the first occurrence of each key, in the order the texts are scanned.
            if (keys.insert(ref.clave()).second) refs.push_back(std::move(ref));
        }
    }
    return refs;
}

// Collects values only, so a reference in a header name or form key is not found. Disabled rows
// are left out, which avoids fetching secrets for them, while the body texts are included whatever
// body type is in use.
std::vector<std::string> textosDeRequest(const RequestData& request) {
    std::vector<std::string> texts{request.url};
    for (const KeyValue& h : request.headers)
        if (!h.disabled) texts.push_back(h.value);
    texts.push_back(request.body.raw);
    texts.push_back(request.body.graphqlQuery);
    texts.push_back(request.body.graphqlVariables);
    for (const KeyValue& row : request.body.formdata)
        if (!row.disabled) texts.push_back(row.value);
    for (const KeyValue& row : request.body.urlencoded)
        if (!row.disabled) texts.push_back(row.value);
    for (const KeyValue& p : request.pathVars) texts.push_back(p.value);
    for (const auto& [name, value] : request.auth.params) texts.push_back(value);
    return texts;
}

}  // namespace tolvex
