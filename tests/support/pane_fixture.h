#pragma once
// A real AppState over a temporary workspace and a window for one pane: English texts, the
// light theme, a private data folder, a fake clock and an in-memory keychain.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QWidget>

#include <stdexcept>
#include <string>

#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlay_host.h"

namespace tolvex::test {

// Every file of a collection's folder, concatenated: what its saves wrote.
inline std::string collectionFilesText(const Collection& collection) {
    std::string all;
    QDirIterator it(QString::fromStdString(*collection.path), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) all += readTextFile(it.next().toStdString());
    return all;
}

class PaneFixture : public ::testing::Test {
protected:
    PaneFixture() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        Storage::resetDiskCache();
    }
    // Opens the workspace (write its files first) and shows the window the panes go in.
    void openAndShow(int w = 1000, int h = 760) {
        runTask(state.openWorkspace(ws.path()));
        AppScope::install(window, state);
        window.resize(w, h);
        window.show();
        pumpEvents();
    }
    void closeOverlays() {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
    }
    OverlayRoute* top() { return OverlayHost::of(&window).top(); }
    // Closes the overlays, deletes the view under test (null is fine) and drops every tab it opened.
    void closeViewAndTabs(QWidget* view) {
        closeOverlays();
        delete view;
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pumpEvents();
    }
    // The loaded collection of that name; throws when there is none.
    Collection& collectionNamed(const std::string& name) {
        for (Collection& c : state.collections())
            if (c.name == name) return c;
        throw std::runtime_error("no collection " + name);
    }

    TempDataDir data;
    FakeClock clock;
    MemoryKeychain keychain;
    TempWorkspace ws;
    AppState state;
    QWidget window;
};

}  // namespace tolvex::test
