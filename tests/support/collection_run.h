#pragma once
// Runs an exported collection through the application's own execution routine, as the
// collection runner calls it: the collection and environment files imported into a fresh
// workspace, every request executed in tree order with one set of variable maps for the run.
#include <string>
#include <vector>

#include "models/collection.h"
#include "models/runtime.h"
#include "state/exec_result.h"

namespace tolvex::test {

struct RunStep {
    std::string name;
    ExecResult exec;
};

// The requests of the tree, depth first in stored order.
void collectRequests(const std::vector<Item>& items, std::vector<const Item*>& out);

// `environmentFile` may be empty (no environment). `environment` ends holding the run's changes.
std::vector<RunStep> runImportedCollection(const std::string& collectionFile, const std::string& environmentFile,
                                           VarMap& environment);

}  // namespace tolvex::test
