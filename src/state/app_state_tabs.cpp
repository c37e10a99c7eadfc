// Saving request tabs.
#include <utility>

#include "core/log.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"

namespace tolvex {

Status AppState::saveTab(RequestTab& tab) {
    const auto folder = activeWorkspacePath();
    // Without a workspace there is nowhere to write: the tab stays dirty.
    // Every failure is also kept on the tab, so the status bar shows it instead of "Saved".
    auto failed = [&tab](std::string error) -> Status {
        tab.markSaveFailed(error);
        return Error{std::move(error)};
    };
    if (!folder) {
        return failed(str()->pick("Could not save \"" + tab.title() + "\": no workspace is open.",
                                  "No se pudo guardar \"" + tab.title() + "\": no hay un workspace abierto."));
    }
    const auto found = _findItem(tab.collectionId, tab.itemId);
    if (!found) {
        return failed(str()->pick("Could not save \"" + tab.title() + "\": the request no longer exists.",
                                  "No se pudo guardar \"" + tab.title() + "\": la request ya no existe."));
    }
    if (isDraftTab(tab)) {
        _volcarDraft(tab);
        _persistDrafts();
        tab.markSaved();
        return {};
    }
    // The item takes the tab's request for the write and gives it back when the write fails.
    std::optional<RequestData> before = std::exchange(found->item->request, tab.request.clone());
    if (Status st = Storage::saveItem(*folder, *found->collection, *found->item); !st) {
        // The tab keeps its edits and stays dirty, so the next save tries again.
        qCWarning(lcStorage, "request not saved: %s", st.error().c_str());
        found->item->request = std::move(before);
        return failed(st.error());
    }
    tab.markSaved();
    refreshGitStatusSoon();
    return {};
}

void AppState::_volcarDraft(RequestTab& tab) {
    const auto found = _findItem(tab.collectionId, tab.itemId);
    if (!found) return;
    // A full copy: the item shares nothing the tab can still change.
    found->item->request = tab.request.clone();
}

void AppState::flushDirtyTabs() {
    // A tab whose write fails stays dirty and says so on its own; the others still save.
    for (const auto& tab : tabsState().dirtyRequestTabs()) (void)saveTab(*tab);
}

}  // namespace tolvex
