#pragma once
// Structural edits of one collection for the MCP tools: the engine of one operation (create,
// rename, move, delete and reorder folders and requests, create and edit requests), shared by
// `apply_batch` and the single structural tools, and the batch itself: every operation tried on
// a copy first, one permission question, and the real collection put back from a snapshot when
// any operation fails while applying, so an agent's edit lands whole or not at all.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "models/collection.h"
#include "services/mcp_server/mcp_dispatch.h"
#include "services/mcp_server/mcp_request_fields.h"

namespace tolvex {

class AppState;
class McpService;
struct McpCallNote;

namespace mcp {

// What a "#name" reference declared by a create operation stands for; kept by id because the
// tree's nodes move while a pass runs.
struct BatchRef {
    std::string id;
    bool folder = false;
};
using BatchRefs = std::map<std::string, BatchRef>;

struct BatchOpResult {
    std::string summary;
    // The folder of create_folder and update_folder, the request of create_request and
    // update_request; none for the others. Valid until the tree next changes.
    Item* item = nullptr;
};

// Applies one operation object to the collection in place, using and filling `refs`. Throws
// OpError when the operation cannot be carried out; an argument of the wrong JSON kind throws
// ArgTypeError (not an operation error). A failing operation may leave part of its change.
BatchOpResult applyBatchOp(Collection& collection, const Json& op, BatchRefs& refs, const TextMasker& masker = {});

// The folder a batch names: blank or "/" is the root (none), "#name" a declared reference, then
// a folder id, then a path or unambiguous name. Throws OpError.
Item* batchFolderRef(Collection& collection, const std::optional<std::string>& text, const BatchRefs& refs);

// The ids of every node of the tree: what a change removed is the difference of two of these.
std::set<std::string> treeIds(const Collection& collection);

// Puts the collection back from its workspace JSON; it keeps its id and its place on disk.
void restoreCollection(Collection& collection, const Json& snapshot);

// The tool `apply_batch`: validates, answers a dry run, asks once, applies, saves once and
// brings the open tabs in step.
QCoro::Task<ToolAnswer> applyBatch(AppState& app, McpService& service, Json args, std::shared_ptr<McpCallNote> note);

}  // namespace mcp
}  // namespace tolvex
