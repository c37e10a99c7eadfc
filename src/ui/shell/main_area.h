#pragma once
// The editor island's content: the tab strip over the pane of the active tab, with the panes of
// the ten most recently used tabs kept alive and hidden behind it; without tabs, the first-run
// welcome (no workspace) or a short list of key hints.
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "state/tabs_state.h"
#include "ui/shell/shell_services.h"

class QStackedLayout;

namespace tolvex {

class AppState;
class TabStrip;

class MainArea : public QWidget {
    Q_OBJECT
public:
    static constexpr size_t kRecent = 10;
    enum class Showing { welcome, hints, tabs };

    MainArea(AppState& state, const ShellServices& services, QWidget* parent = nullptr);
    void rebuild();

    Showing showing() const { return showing_; }
    TabStrip* tabStrip() const { return strip_; }
    const std::vector<TabPtr>& recent() const { return recent_; }
    QWidget* paneFor(const WorkTab* tab) const;
    QWidget* visiblePane() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildWelcome();
    QWidget* buildHints();
    void dropPane(const WorkTab* tab);

    AppState& state_;
    const ShellServices& services_;
    QStackedLayout* pages_;
    QWidget* welcome_ = nullptr;
    QWidget* hints_ = nullptr;
    QWidget* tabView_;
    TabStrip* strip_;
    QStackedLayout* panes_;
    Showing showing_ = Showing::welcome;
    bool hintsDue_ = false;      // the hints page replaces the welcome page once the timer fires
    bool hintsWaiting_ = false;  // that timer runs
    bool hintsPrepared_ = false;  // the hints page is made ahead, after the first show
    std::string lang_;
    std::vector<TabPtr> recent_;
    std::map<const WorkTab*, std::string> keys_;
    std::map<const WorkTab*, QPointer<QWidget>> cache_;
};

}  // namespace tolvex
