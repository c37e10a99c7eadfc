#pragma once
// The history of sent requests, newest first. The list in memory grows without limit during a
// run; the history file keeps the newest 200.
#include <vector>

#include "core/observable.h"
#include "models/runtime.h"

namespace tolvex {

class HistoryState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    std::vector<HistoryEntry> entries;

    // Replaces the list with the history file's entries; notifies.
    void cargar();
    // Puts the entry first and writes the file at once; notifies.
    void registrar(HistoryEntry entry);
    // Empties the list and the file; notifies.
    void limpiar();
};

}  // namespace tolvex
