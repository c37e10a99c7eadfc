#pragma once
// A request being edited. Edits stay in the tab until it is saved.
#include <string>

#include "state/work_tab.h"

namespace tolvex {

class RequestTab : public WorkTab {
public:
    explicit RequestTab(std::string title) : WorkTab(TabKind::Request), title_(std::move(title)) {}

    std::string title() const override { return title_; }
    bool dirty() const override { return dirty_; }
    void setDirty(bool d) { dirty_ = d; }

private:
    std::string title_;
    bool dirty_ = false;
};

}  // namespace tolvex
