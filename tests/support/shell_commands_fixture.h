#pragma once
// A mounted window shell over a real workspace on disk (the small root of `TabsWorkspace`), for
// the tests of the shell's commands: its key handling, palette, top bar and status bar. The flows
// of other parts are replaced by recorders, so a test sees which flow a key or an entry started;
// the questions the shell's own flows ask are scripted.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "l10n/strings.h"
#include "state/app_state.h"
#include "support/flow_fixture.h"
#include "support/shell_fixture.h"
#include "support/tabs_workspace.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex::test {

class ShellCommandsFixture : public ShellMountFixture {
protected:
    ShellCommandsFixture() { record(); }
    ~ShellCommandsFixture() override { unmount(state); }

    void mount(int w = 1280, int h = 800) { mountOver(state, services, w, h); }

    // Every flow of another part that the shell can start, recorded by name (a request tab's
    // flows with the tab's title: "save:one").
    void record() {
        auto flow = [this](std::string name) -> ShellFlow {
            return [this, name](QWidget*) -> QCoro::Task<void> {
                calls.push_back(name);
                co_return;
            };
        };
        auto tabFlow = [this](std::string name) -> RequestTabFlow {
            return [this, name](QWidget*, std::shared_ptr<RequestTab> tab) -> QCoro::Task<void> {
                calls.push_back(name + ":" + tab->title());
                co_return;
            };
        };
        services.sendRequest = tabFlow("send");
        services.sendAndDownload = tabFlow("sendDownload");
        services.saveRequest = tabFlow("save");
        services.saveRequestAs = tabFlow("saveAs");
        services.copyAsCurl = tabFlow("copyCurl");
        services.confirmCloseTab = [this](QWidget*, TabPtr tab) -> QCoro::Task<void> {
            calls.push_back("closeTab:" + tab->title());
            co_return;
        };
        services.showRunner = [this](QWidget*, std::string collectionId) -> QCoro::Task<void> {
            calls.push_back("runner:" + collectionId);
            co_return;
        };
        services.newRequest = flow("newRequest");
        services.newCollection = flow("newCollection");
        services.importCollection = flow("importCollection");
        services.importBackup = flow("importBackup");
        services.renameWorkspace = flow("renameWorkspace");
        services.deleteWorkspace = flow("deleteWorkspace");
        services.newFlow = flow("newFlow");
        services.startLocal = flow("startLocal");
        services.connectRepository = flow("connectRepository");
        services.showTabSwitcher = flow("tabSwitcher");
        services.showEnvironmentPicker = flow("envPicker");
        services.showAppearance = flow("appearance");
        services.showKeymapEditor = flow("keymapEditor");
        services.showNetworkSettings = flow("network");
        services.showCookies = flow("cookies");
        services.showMockServer = flow("mockServer");
        services.showHistory = flow("history");
        services.showAbout = flow("about");
        services.showIconStudio = flow("iconStudio");
        services.showMcpServer = flow("mcpServer");
        services.showGitPanel = [this](QWidget*) { calls.push_back("gitPanel"); };
        services.showVariablesScope = [this](QWidget*, const std::string& scope) { calls.push_back("scope:" + scope); };
        services.exportCollection = [this](QWidget*, Collection c) -> QCoro::Task<void> {
            calls.push_back("exportCollection:" + c.name);
            co_return;
        };
        services.exportEnvironment = [this](QWidget*, Environment e) -> QCoro::Task<void> {
            calls.push_back("exportEnvironment:" + e.name);
            co_return;
        };
    }

    // Opens a saved request of the workspace as a regular tab (collection id, item id).
    std::shared_ptr<RequestTab> openSaved(const std::string& collectionId, const std::string& itemId) {
        const auto found = state.findRequest(collectionId, itemId);
        EXPECT_TRUE(found.has_value()) << itemId;
        auto tab = state.openRequest(*found->collection, *found->item);
        state.promoteTab(tab);
        return tab;
    }
    // Tabs "one", "two" and "three" in that order, the first active.
    void threeTabs() {
        for (const TabPtr& t : std::vector<TabPtr>(state.tabs())) state.closeTab(t);
        auto first = openSaved("c1", "r1");
        openSaved("c1", "r2");
        openSaved("c2", "r3");
        state.setActiveTab(first);
        pumpEvents();
    }
    int activeIndex() { return state.tabsState().indexOf(state.activeTab().get()); }

    TabsWorkspace disk;
    std::unique_ptr<AppState> statePtr = disk.open();
    AppState& state = *statePtr;
    ScriptedDialogs dialogs;
    ShellServices services = defaultShellServices(state);
    std::vector<std::string> calls;
};

}  // namespace tolvex::test
