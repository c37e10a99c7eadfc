#pragma once
// Open editor tabs in strip order and the active one.
#include <memory>
#include <vector>

#include "state/observable.h"
#include "state/request_tab.h"
#include "state/work_tab.h"

namespace tolvex {

class TabsState : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    const std::vector<std::shared_ptr<WorkTab>>& openTabs() const { return tabs_; }
    int activeIndex() const { return active_; }
    std::shared_ptr<WorkTab> activeTab() const;

    // Adds a tab at the end and makes it active.
    void addTab(std::shared_ptr<WorkTab> tab);

    // The request tabs with unsaved edits, in tab order.
    std::vector<std::shared_ptr<RequestTab>> dirtyRequestTabs() const;

private:
    std::vector<std::shared_ptr<WorkTab>> tabs_;
    int active_ = -1;
};

}  // namespace tolvex
