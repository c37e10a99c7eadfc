#pragma once
// Which panel each dock zone shows and their sizes.
#include <functional>

#include "state/observable.h"

namespace tolvex {

// What the layout asks of the application state; each operation is optional.
struct ShellLayoutHooks {
    std::function<void(int panel)> onPanelOpened;
    std::function<void(int panel)> onPanelClosed;
    std::function<bool()> activeTabIsRequest;
    std::function<bool()> activeTabHasResult;
    std::function<bool()> flowStepSelected;
    std::function<bool()> hasFlowRuns;
};

class ShellLayout : public Observable {
    Q_OBJECT
public:
    explicit ShellLayout(ShellLayoutHooks hooks = {}, QObject* parent = nullptr)
        : Observable(parent), hooks_(std::move(hooks)) {}
    const ShellLayoutHooks& hooks() const { return hooks_; }

private:
    ShellLayoutHooks hooks_;
};

}  // namespace tolvex
