#pragma once
// The staging half of imports (import_staging.cpp), used by the importers of storage_import.cpp.
#include <cstddef>
#include <string>

#include "core/result.h"
#include "services/storage/storage.h"

namespace tolvex {

// A fresh staging folder of the workspace, registered as running until the import is committed
// or discarded.
Result<std::string> stagingFolderFor(const std::string& w);
// Writes the collection's files into its own folder of the staging folder and records them in
// `staged`; `written`/`total` count files across the whole import for its progress.
Status stageCollection(const std::string& staging, Collection collection, Storage::StagedImport& staged,
                       const Storage::ImportContext& context, std::size_t& written, std::size_t& total);
// Flushes everything staged once, before any of it is moved into place.
void finishStaging(const Storage::StagedImport& staged);

}  // namespace tolvex
