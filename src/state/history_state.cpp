#include "state/history_state.h"

#include "core/log.h"
#include "services/storage/user_stores.h"

namespace tolvex {

namespace {

void write(const std::vector<HistoryEntry>& entries) {
    // A failed write loses history, not the send: log it and go on.
    if (Status st = HistoryStore::save(entries); !st) qCWarning(lcStorage, "history not written: %s", st.error().c_str());
}

}  // namespace

void HistoryState::cargar() {
    entries = HistoryStore::load();
    notifyListeners();
}

void HistoryState::registrar(HistoryEntry entry) {
    entries.insert(entries.begin(), std::move(entry));
    write(entries);
    notifyListeners();
}

void HistoryState::limpiar() {
    entries.clear();
    write(entries);
    notifyListeners();
}

}  // namespace tolvex
