/*
 * Turns a collection or an environment into the name and text of a Postman export file, with the
 * secrets emptied. Each export first builds a JSON copy, blanks secret values in it and adds up
 * how many held something, so the model itself keeps its values. The file functions at the end
 * combine that JSON with a default name and pass the count along.
 */
#include "services/postman_export.h"

#include "core/ids.h"
#include "services/storage/user_stores.h"

namespace tolvex {

namespace {

// Empties the value of every entry whose "type" is "secret"; counts those that held text.
int emptySecrets(Json& list) {
    int count = 0;
    if (!list.is_array()) return 0;
    for (Json& entry : list) {
        if (!entry.is_object()) continue;
        const auto type = entry.find("type");
        if (type == entry.end() || !type->is_string() || type->get<std::string>() != "secret") continue;
        const auto value = entry.find("value");
        // Worked out before the write below, which would hide the answer. A missing, null or empty
        // value is not counted, yet the entry still gets "value": "". So a secret "abc", a secret
        // without value and a plain "x" give 1, and only the plain one is unchanged.
        const bool held = value != entry.end() && !(value->is_string() && value->get<std::string>().empty()) &&
                          !value->is_null();
        if (held) ++count;
        entry["value"] = "";
    }
    return count;
}

// Empties what the workspace saver keeps in the secret store, in every node of the tree.
int emptyStoredInItems(Json& items) {
    int count = 0;
    if (!items.is_array()) return 0;
    for (Json& item : items) {
        if (!item.is_object()) continue;
        if (item.contains("auth")) count += SecretStore::blankStoredInAuthJson(item["auth"]);
        if (item.contains("request") && item["request"].is_object()) {
            Json& request = item["request"];
            if (request.contains("auth")) count += SecretStore::blankStoredInAuthJson(request["auth"]);
            count += SecretStore::blankSecretRowsInRequestJson(request);
        }
        // Folders nest through their own "item" list, so the recursion goes as deep as the folders
        // do.
        if (item.contains("item")) count += emptyStoredInItems(item["item"]);
    }
    return count;
}

}  // namespace

Json collectionExportJson(const Collection& collection, int* secretsEmptied) {
    Json out = collection.toJson(JsonStyle::PostmanFile);
    int n = 0;
    if (out.contains("variable")) n += emptySecrets(out["variable"]);
    if (out.contains("auth")) n += SecretStore::blankStoredInAuthJson(out["auth"]);
    if (out.contains("item")) n += emptyStoredInItems(out["item"]);
    // The count is optional: callers that do not need it pass null.
    if (secretsEmptied) *secretsEmptied = n;
    return out;
}

Json environmentExportJson(const Environment& environment, int* secretsEmptied) {
    Json out = environment.toJson();
    const int n = out.contains("values") ? emptySecrets(out["values"]) : 0;
    if (secretsEmptied) *secretsEmptied = n;
    return out;
}

std::string collectionExportName(const std::string& name) { return slug(name) + ".postman_collection.json"; }
std::string environmentExportName(const std::string& name) { return slug(name) + ".postman_environment.json"; }

ExportFile exportCollectionFile(const Collection& collection) {
    ExportFile f;
    f.defaultName = collectionExportName(collection.name);
    // The count is filled in by the same call that produces the text, so the two belong together.
    f.text = prettyJson(collectionExportJson(collection, &f.secretsEmptied));
    return f;
}

ExportFile exportEnvironmentFile(const Environment& environment) {
    ExportFile f;
    f.defaultName = environmentExportName(environment.name);
    f.text = prettyJson(environmentExportJson(environment, &f.secretsEmptied));
    return f;
}

}  // namespace tolvex
