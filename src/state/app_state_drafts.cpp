// Drafts: unsaved requests kept per workspace root.
#include "state/app_state.h"

namespace tolvex {

namespace {
[[noreturn]] void notYet(const char* what) { throw std::logic_error(std::string(what) + ": not available yet"); }
}  // namespace

bool AppState::isDraftTab(const WorkTab& tab) const {
    const auto* request = dynamic_cast<const RequestTab*>(&tab);
    return request && request->collectionId == kDraftsCollectionId;
}
Item AppState::newDraft(DraftOptions) { notYet("newDraft"); }
std::optional<std::pair<Collection*, Item*>> AppState::draftDestino(const RequestTab&) { return std::nullopt; }
void AppState::saveDraftTo(RequestTab&, Collection&, const std::string&, Item*) { notYet("saveDraftTo"); }
void AppState::_persistDrafts() {}
void AppState::_cargarDrafts(const std::string&) {}
void AppState::_reabrirDrafts() {}

}  // namespace tolvex
