// Putting a sent request back from the history.
#include "core/json.h"
#include "l10n/strings.h"
#include "state/app_state.h"
#include "core/text_util.h"

namespace tolvex {

namespace {

// Gives an empty string when the key is missing or holds something other than text, so an
// incomplete snapshot does not throw.
std::string textOf(const Json& snapshot, const char* key) {
    const auto it = snapshot.find(key);
    return it != snapshot.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Returns the sentence to show the user, for success and failure alike. If the request still
// exists, its tab is filled from the snapshot; otherwise a copy goes into the first collection.
std::string AppState::restoreHistory(const HistoryEntry& entry) {
    if (!entry.snapshot) {
        return str()->pick("This entry is from an older version and doesn't store the full request",
                           "Esta entrada es de una versión anterior y no guarda la request completa");
    }
    const Json snapshot = asMap(*entry.snapshot);
    const auto requestIt = snapshot.find("request");
    RequestData restored = RequestData::fromJson(requestIt != snapshot.end() ? asMap(*requestIt) : Json::object());
    // The scripts sit beside "request" in the snapshot, not inside it, so they are filled in
    // separately.
    restored.preRequest = textOf(snapshot, "pre");
    restored.test = textOf(snapshot, "test");

    if (const auto found = _findItem(entry.collectionId.value_or(""), entry.itemId.value_or(""))) {
        const std::string name = found->item->name;
        openRequest(*found->collection, *found->item);
        if (auto tab = activeRequest()) {
            // Changes the open tab, not the stored request. Fields not listed, such as its name,
            // keep their present value.
            tab->update([&](RequestData& request) {
                request.method = restored.method;
                request.url = restored.url;
                request.headers = restored.headers;
                request.body = restored.body;
                request.auth = restored.auth;
                request.preRequest = restored.preRequest;
                request.test = restored.test;
            });
        }
        return str()->pick("Restored exactly as it was sent in ", "Restaurada tal como se envió en ") + inQuotes(name);
    }

    auto& list = collections();
    if (list.empty()) return str()->pick("No collections to restore into", "No hay colecciones donde restaurar");
    Collection& target = list.front();
    // An entry named "Login" becomes "Login (from history)"; a missing or empty name gives
    // "Request (from history)".
    const std::string base = entry.itemName && !entry.itemName->empty() ? *entry.itemName : "Request";
    target.items.push_back(Item::newRequest(base + str()->pick(" (from history)", " (del historial)"), std::move(restored)));
    // Copied out while the references are valid, since they are needed after the save.
    const std::string collectionId = target.id;
    const std::string itemId = target.items.back().id;
    const std::string collectionName = target.name;
    if (Status st = saveCollection(target); !st) {
        // The copy was appended last, so pop_back removes exactly it and the list in memory does
        // not show a request that was not saved.
        target.items.pop_back();
        return str()->pick("Couldn't restore the request: ", "No se pudo restaurar la request: ") + st.error();
    }
    openRequestById(collectionId, itemId);
    return str()->pick("The original request no longer exists: a copy was created in ",
                       "La request original ya no existe: se creó una copia en ") +
           inQuotes(collectionName);
}

}  // namespace tolvex
