#pragma once
// A window shell over a real AppState for widget tests: English texts, the light theme, a private
// data folder, a fake clock, and helpers to open tabs, press, drag and drop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "l10n/strings.h"
#include "models/workspace.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/shell/shell.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

namespace tolvex::test {

// What every shell fixture shares: a root view holding the shell over the fixture's state, in
// English and the light theme; built, resized and taken down with its overlays and tabs.
class ShellMountFixture : public ::testing::Test {
protected:
    ShellMountFixture() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
    }

    // Builds the shell inside a root of the given size and shows it.
    void mountOver(AppState& state, const ShellServices& services, int w, int h) {
        root.resize(w, h);
        AppScope::install(root, state);
        shell = new Shell(state, services, &root);
        shell->setGeometry(0, 0, w, h);
        root.show();
        root.activateWindow();
        pumpEvents();
        shell->finishAnimations();
    }
    void resizeTo(int w, int h) {
        root.resize(w, h);
        shell->setGeometry(0, 0, w, h);
        pumpEvents();
        shell->finishAnimations();
    }
    void closeOverlays() {
        while (OverlayRoute* r = root.isVisible() ? OverlayHost::of(&root).top() : nullptr) r->close();
        pumpEvents();
    }
    // Called by the derived fixture's destructor: the shell, and every tab, must go before the
    // state they show does.
    void unmount(AppState& state) {
        closeOverlays();
        delete shell;
        shell = nullptr;
        qDeleteAll(root.findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
        for (const TabPtr& t : state.tabsState().tabs()) t->dispose();
        state.tabsState().mutableTabs().clear();
        pumpEvents();
    }
    static QString toastText() {
        ToastView* t = currentToast();
        return t ? t->message() : QString();
    }

    QWidget root;
    Shell* shell = nullptr;
};

class ShellFixture : public ShellMountFixture {
protected:
    ShellFixture() {
        lookup.collection.id = "col1";
        lookup.collection.name = "Col";
    }
    // Tabs look their items up here; they must go before the lookup does.
    ~ShellFixture() override { unmount(state); }

    void mount(int w = 1280, int h = 800) { mountOver(state, services, w, h); }
    // Without a path: an empty folder of the test's own, since imports write into it.
    void openWorkspace(const std::string& path = {}) {
        Workspace ws;
        ws.path = path.empty() ? scratch.path() : path;
        state.workspaceState().setWorkspace(std::move(ws));
    }
    std::shared_ptr<RequestTab> addRequest(const std::string& name, bool activate = true) {
        auto tab = lookup.requestTab(name);
        state.tabsState().append(tab);
        if (activate) state.tabsState().setActiva(tab);
        return tab;
    }
    std::shared_ptr<EnvTab> addEnv(const std::string& envId, bool activate = true) {
        auto tab = std::make_shared<EnvTab>(lookup, envId);
        state.tabsState().append(tab);
        if (activate) state.tabsState().setActiva(tab);
        return tab;
    }
    void settle() {
        pumpEvents();
        if (shell) shell->finishAnimations();
    }
    // A press, moves and a release of the left button, starting at a point of the widget. Screen
    // positions are fixed at the start, as a real pointer's are, even when the widget moves.
    static void drag(QWidget* w, QPoint from, QPoint delta) {
        const QPoint start = w->mapToGlobal(from);
        auto send = [w](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
            const QPoint local = w->mapFromGlobal(global);
            QMouseEvent e(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, start + QPoint(delta.x() / 2, delta.y() / 2), Qt::LeftButton);
        send(QEvent::MouseMove, start + delta, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, start + delta, Qt::NoButton);
    }

    TempDataDir data;
    TempWorkspace scratch;
    FakeClock clock;
    FakeLookup lookup;
    AppState state;
    ShellServices services = defaultShellServices(state);
};

}  // namespace tolvex::test
