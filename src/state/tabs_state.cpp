#include "state/tabs_state.h"

namespace tolvex {

std::shared_ptr<WorkTab> TabsState::activeTab() const {
    if (active_ < 0 || static_cast<size_t>(active_) >= tabs_.size()) return nullptr;
    return tabs_[static_cast<size_t>(active_)];
}

void TabsState::addTab(std::shared_ptr<WorkTab> tab) {
    tabs_.push_back(std::move(tab));
    active_ = static_cast<int>(tabs_.size()) - 1;
    notifyListeners();
}

std::vector<std::shared_ptr<RequestTab>> TabsState::dirtyRequestTabs() const {
    std::vector<std::shared_ptr<RequestTab>> out;
    for (const auto& tab : tabs_) {
        if (tab->kind() != TabKind::Request || !tab->dirty()) continue;
        out.push_back(std::static_pointer_cast<RequestTab>(tab));
    }
    return out;
}

}  // namespace tolvex
