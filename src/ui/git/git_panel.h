#pragma once
// The git panel of the dock: the repository of the open workspace in four tabs (changes,
// branches, history, stash) under a progress strip, the error banner and the conflict banner.
#include <QWidget>

#include <memory>

class QStackedWidget;

namespace tolvex {

class AppState;
class DsProgressBar;
class DsTabController;
class GitTabBar;
class GitBranchesTab;
class GitChangesTab;
class GitHistoryTab;
class GitPanelController;
class GitPanelPort;
class GitStashTab;

class GitPanel : public QWidget {
    Q_OBJECT
public:
    explicit GitPanel(AppState& state, QWidget* parent = nullptr);
    ~GitPanel() override;

    GitPanelController& controller() const { return *controller_; }
    GitTabBar* tabBar() const { return tabs_; }
    GitChangesTab* changesTab() const { return changes_; }
    GitBranchesTab* branchesTab() const { return branches_; }
    GitHistoryTab* historyTab() const { return history_; }
    GitStashTab* stashTab() const { return stash_; }
    QWidget* errorBanner() const { return errorBanner_; }
    QWidget* conflictBanner() const { return conflictBanner_; }
    DsProgressBar* progress() const { return progress_; }
    // The conflict banner's sentence for the merge or rebase in progress.
    QString conflictBannerText() const;

private:
    void refresh();
    void rebuildBanners();
    // Rebuilds the shown tab now and the others when they are shown.
    void rebuildTabs();

    std::unique_ptr<GitPanelPort> port_;
    GitPanelController* controller_ = nullptr;
    DsTabController* tabController_ = nullptr;
    DsProgressBar* progress_ = nullptr;
    QWidget* progressSpace_ = nullptr;
    QWidget* errorBanner_ = nullptr;
    QWidget* conflictBanner_ = nullptr;
    GitTabBar* tabs_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    GitChangesTab* changes_ = nullptr;
    GitBranchesTab* branches_ = nullptr;
    GitHistoryTab* history_ = nullptr;
    GitStashTab* stash_ = nullptr;
    bool dirty_[4] = {true, true, true, true};
};

}  // namespace tolvex
