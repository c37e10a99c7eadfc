#pragma once
// The MCP tools that edit the tree of a collection, the collections themselves and the active
// environment. Each checks its arguments, asks the "write" permission with a description of the
// change, finds its targets again by id after the wait, writes through AppState and answers a
// small object.
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/json.h"
#include "services/mcp_server/mcp_dispatch.h"

namespace tolvex {

class AppState;
class McpService;
struct McpCallNote;

namespace mcp {

// The failure when the workspace was loaded again (a reload, a pull, a switch) while the tool
// waited for the user's answer: what the user approved was read from the workspace before.
inline const char* const kReloadedMeanwhile =
    "El workspace se recargó mientras se esperaba la confirmación: no se cambió nada. Vuelve a leerlo y reintenta.";

// The failure of a tool that would store something new (a collection, an environment, a global,
// a flow, an import) while no workspace is open: without one nothing could be kept.
inline const char* const kNoWorkspace =
    "No hay ningún workspace abierto en Tolvex: no se guardó nada. Pide al usuario que abra uno y reintenta.";
std::optional<std::string> noWorkspaceFailure(AppState& app);

// Asks the "write" permission under `tool`; none when granted with the same workspace still
// loaded, else the failure text (`refusal` when the user said no).
QCoro::Task<std::optional<std::string>> askWrite(AppState& app, McpService& service, std::string tool,
                                                 std::string description, std::string refusal,
                                                 std::shared_ptr<McpCallNote> note);

// Appends a new item to the folder the `folder` argument names (the collection's top level
// without one) and saves the collection; a failed save takes the item out of memory again.
// None, or the failure text (the folder lookup's or the storage's).
std::optional<std::string> addToFolderAndSave(AppState& app, Collection& collection, const Json& args, Item item);

bool isTreeEditingTool(const std::string& name);
QCoro::Task<ToolAnswer> runTreeEditingTool(AppState& app, McpService& service, std::string name, Json args,
                                           std::shared_ptr<McpCallNote> note);

}  // namespace mcp
}  // namespace tolvex
