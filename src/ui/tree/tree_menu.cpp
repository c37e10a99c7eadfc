/*
 * Supplies the context menu of a tree row as plain data: the row kind selects a fixed list, and
 * each entry pairs an action with its English and Spanish text. Nothing is run or translated here;
 * the caller picks the language and acts on the chosen TreeAction.
 */
#include "ui/tree/tree_menu.h"

namespace tolvex {

// Builds a new vector on each call, so the caller may change its copy. The texts are string
// literals and stay valid for the whole run.
std::vector<TreeMenuEntry> treeMenuFor(TreeRowKind kind) {
    using A = TreeAction;
    switch (kind) {
    case TreeRowKind::collection:
        // Entries that leave out the fourth value get danger = false; only the removal, last in
        // each list, sets it.
        return {
            {A::documentation, "Documentation", "Documentación"},
            {A::copyLink, "Copy link", "Copiar liga"},
            {A::run, "Run collection", "Ejecutar colección"},
            {A::edit, "Edit (variables, auth, scripts)", "Editar (variables, auth, scripts)"},
            {A::newRequest, "New request", "Nueva request"},
            {A::newGrpc, "gRPC request", "Request gRPC"},
            {A::newMcp, "MCP request", "Request MCP"},
            {A::newSse, "SSE request (live events)", "Request SSE (eventos en vivo)"},
            {A::newFolder, "New folder", "Nueva carpeta"},
            {A::exportCollection, "Export (Postman .json)", "Exportar (.json Postman)"},
            {A::rename, "Rename", "Renombrar"},
            {A::remove, "Delete collection", "Eliminar colección", true},
        };
    case TreeRowKind::folder:
        // Unlike a collection, a folder can be duplicated, moved and copied, but has no link or
        // export entry.
        return {
            {A::documentation, "Documentation", "Documentación"},
            {A::run, "Run folder", "Ejecutar carpeta"},
            {A::edit, "Edit (auth, scripts)", "Editar (auth, scripts)"},
            {A::newRequest, "New request", "Nueva request"},
            {A::newGrpc, "gRPC request", "Request gRPC"},
            {A::newMcp, "MCP request", "Request MCP"},
            {A::newSse, "SSE request (live events)", "Request SSE (eventos en vivo)"},
            {A::newFolder, "New folder", "Nueva carpeta"},
            {A::duplicate, "Duplicate", "Duplicar"},
            {A::moveTo, "Move to…", "Mover a…"},
            {A::copyTo, "Copy to…", "Copiar a…"},
            {A::rename, "Rename", "Renombrar"},
            {A::remove, "Delete", "Eliminar", true},
        };
    case TreeRowKind::request:
        // A request holds no items, so the run, edit and creation entries are absent.
        return {
            {A::open, "Open", "Abrir"},
            {A::copyLink, "Copy link", "Copiar liga"},
            {A::documentation, "Documentation", "Documentación"},
            {A::duplicate, "Duplicate", "Duplicar"},
            {A::moveTo, "Move to…", "Mover a…"},
            {A::copyTo, "Copy to…", "Copiar a…"},
            {A::rename, "Rename", "Renombrar"},
            {A::remove, "Delete", "Eliminar", true},
        };
    }
    // Reached only for a value outside the three kinds; the menu is then empty.
    return {};
}

}  // namespace tolvex
