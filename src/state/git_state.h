#pragma once
// The git connection of the workspace folder: status, branch and synchronisation.
#include <functional>
#include <optional>
#include <string>

#include "state/observable.h"

namespace tolvex {

struct GitStateHooks {
    std::function<std::optional<std::string>()> repositoryPath;
    std::function<void()> flushDirtyTabs;
    std::function<void()> reloadWorkspace;
    std::function<void(const std::string&)> announce;
};

class GitState : public Observable {
    Q_OBJECT
public:
    explicit GitState(GitStateHooks hooks = {}, QObject* parent = nullptr)
        : Observable(parent), hooks_(std::move(hooks)) {}
    const GitStateHooks& hooks() const { return hooks_; }

private:
    GitStateHooks hooks_;
};

}  // namespace tolvex
