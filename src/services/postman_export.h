#pragma once
// One collection or one environment as a single Postman v2.1 file for other API tools. Secret
// values never leave the machine this way: everything the workspace saver keeps in the secret
// store is written empty (secret variables and rows, OAuth 2.0 tokens and credentials, typed-in
// bearer tokens, API keys and passwords). The records themselves are not changed.
#include <string>

#include "core/json.h"
#include "models/collection.h"
#include "models/environment.h"

namespace tolvex {

struct ExportFile {
    std::string defaultName;  // what the save dialog offers
    std::string text;         // JSON, two-space indentation
    int secretsEmptied = 0;   // non-empty secret values that were written empty
};

// The whole tree nested in one document, each URL as a Postman URL object (query rows and path
// variables inside it); every value the saver keeps in the secret store gets the value "".
Json collectionExportJson(const Collection& collection, int* secretsEmptied = nullptr);
// Every "secret" entry of "values" gets the value "" (a missing value counts as "").
Json environmentExportJson(const Environment& environment, int* secretsEmptied = nullptr);

// slug(name) + ".postman_collection.json" / ".postman_environment.json".
std::string collectionExportName(const std::string& name);
std::string environmentExportName(const std::string& name);

ExportFile exportCollectionFile(const Collection& collection);
ExportFile exportEnvironmentFile(const Environment& environment);

}  // namespace tolvex
