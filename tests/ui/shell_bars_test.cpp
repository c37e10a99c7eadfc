// The top bar (workspace selector, environment chip, settings-and-tools menu) and the status bar
// (path, MCP and mock chips, git chips and message, the saved indicator), over a workspace on
// disk.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <filesystem>

#include "services/mock/mock_service.h"
#include "services/storage/storage.h"
#include "state/git_state.h"
#include "state/work_tab.h"
#include "support/shell_commands_fixture.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/top_bar.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/searchable_menu.h"

using namespace tolvex;
using test::pumpEvents;
namespace fs = std::filesystem;

namespace {

// Fixture for both bars of a mounted shell over a workspace on disk. Flows run as coroutines
// through runFlow(), answers to their questions are queued in dialogs beforehand, and calls holds
// the names of the services they reached. Fake services are put in place before mount().
class BarsTest : public test::ShellCommandsFixture {
protected:
    // Valid only after mount(), since shell is null until then.
    TopBar* top() { return shell->topBar(); }
    StatusBar* bottom() { return shell->statusBar(); }
    // Flattens a menu into one comparable list, so a single check covers content and order: a
    // heading is "#" and its label, a divider is "-", and any other row is its value.
    std::vector<QString> menuValues(const std::vector<DsMenuItem>& items) {
        std::vector<QString> out;
        for (const auto& it : items) out.push_back(it.heading ? "#" + it.label : isDsMenuDivider(it) ? "-" : it.value.toString());
        return out;
    }
    // Puts a folder where the request's file is, so that writing it fails whoever runs the test.
    void blockRequestFile(const std::string& name) {
        for (const auto& entry : fs::recursive_directory_iterator(disk.root.path() + "/collections")) {
            const std::string file = entry.path().filename().string();
            // rfind(prefix, 0) == 0 is a "starts with" test: the file belongs to the request when
            // its name begins with the request's name and a dash.
            if (!entry.is_regular_file() || file.rfind(name + "-", 0) != 0) continue;
            fs::remove(entry.path());
            // The folder takes the file's exact path and is not empty, so the file can be neither
            // written there nor moved over it. The loop ends right after this, because the tree
            // being walked has changed.
            fs::create_directories(entry.path() / "blocked");
            return;
        }
        // Without this a name that matches nothing would block nothing, and the test would fail
        // later for a misleading reason.
        ADD_FAILURE() << "no file for " << name;
    }
    // Only takes the folder away. The request's file is not put back, so it is missing until the
    // next successful save.
    void unblockRequestFile(const std::string& name) {
        for (const auto& entry : fs::recursive_directory_iterator(disk.root.path() + "/collections")) {
            const std::string file = entry.path().filename().string();
            if (entry.is_directory() && file.rfind(name + "-", 0) == 0) {
                fs::remove_all(entry.path());
                return;
            }
        }
    }
    // Takes a function that makes the task, and runs the task to its end while the event loop
    // keeps turning, which flows that wait for dialogs or processes need.
    template <typename F>
    void runFlow(F&& make) {
        // The task is handed over as a parameter, so it lives in the coroutine's own frame and not
        // in the temporary lambda.
        auto c = test::capture([](auto task) -> QCoro::Task<bool> {
            co_await std::move(task);
            co_return true;
        }(make()));
        // On a timeout this leaves the helper only; the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return c->done; }));
        pumpEvents();
    }
};

// ---- top bar ----

TEST_F(BarsTest, SelectorAndChipShareTheRowBelow700AndSpreadFrom700) {
    // The long name makes the selector want more than its half of the row, so the narrow case has
    // something to limit.
    state.renameWorkspace("A workspace with a rather long display name for the selector");
    // The last narrow width and the first wide one, on either side of TopBar::kWideFrom.
    for (int width : {699, 700}) {
        SCOPED_TRACE(width);
        // Only the first round mounts. The second resizes the same shell, so crossing the limit
        // has to change the layout of a bar that already exists.
        if (!shell) mount(width, 600);
        else resizeTo(width, 600);
        const QRect sel = top()->selector()->geometry();
        const QRect chip = top()->envChip()->geometry();
        const int right = top()->searchButton()->x() - 8;
        EXPECT_EQ(sel.left(), 8);
        EXPECT_EQ(chip.right() + 1, right) << "the chip ends at the icon buttons";
        EXPECT_EQ(top()->height(), TopBar::kHeight);
        if (width < TopBar::kWideFrom) {
            // The row between the left margin and the icon buttons is split in two. If right were
            // 500, half would be 246: the selector may reach from 8 to 254, and the chip may not
            // start before 254.
            const int half = (right - 8) / 2;
            EXPECT_LE(sel.width(), half);
            EXPECT_GE(chip.left(), right - half);
        } else {
            EXPECT_EQ(sel.width(), top()->selector()->sizeHint().width());
        }
    }
}

TEST_F(BarsTest, WithoutAWorkspaceTheSelectorTakesNoRoom) {
    // Removed before mounting, so the bars are built without a workspace. The selector still
    // exists but is hidden, so top()->selector() can be used either way.
    state.workspaceState().setWorkspace(std::nullopt);
    mount();
    EXPECT_TRUE(top()->selector()->isHidden());
    EXPECT_EQ(top()->envChip()->name(), QStringLiteral("No environment"));
    EXPECT_EQ(bottom()->pathText(), QStringLiteral("No repository"));
}

// With the root workspace open the menu ends at "rename"; the "delete" row appears once the team
// workspace is the open one.
TEST_F(BarsTest, WorkspaceMenuMarksTheOpenOneAndNeverDeletesTheRoot) {
    mount();
    const std::string rootPath = disk.root.path();
    auto items = top()->selector()->menuItems();
    EXPECT_EQ(menuValues(items), (std::vector<QString>{"#WORKSPACES", QString::fromStdString(rootPath),
                                                       QString::fromStdString(disk.teamPath()), "-", "new", "rename"}));
    // Row 0 is the heading, so the root workspace is row 1, the team workspace row 2 and, after
    // the divider, "new" row 4.
    EXPECT_TRUE(items[1].checked);
    EXPECT_FALSE(items[2].checked);
    EXPECT_TRUE(items[4].muted);

    test::runTask(state.switchWorkspace(disk.teamPath()));
    pumpEvents();
    // The rows are built for each call, so the earlier list still shows the state before the
    // switch.
    items = top()->selector()->menuItems();
    EXPECT_EQ(menuValues(items).back(), QStringLiteral("delete"));
    EXPECT_FALSE(items[1].checked);
    EXPECT_TRUE(items[2].checked);
    top()->selector()->choose(QStringLiteral("delete"));
    pumpEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"deleteWorkspace"});
}

TEST_F(BarsTest, SwitchingAsksAboutEditedTabsAndSavesThemFirst) {
    mount();
    auto tab = openSaved("c1", "r1");
    // The change goes through update() so that the tab becomes dirty, which the switch looks at
    // before asking.
    tab->update([](RequestData& r) { r.url = "https://one.test/edited"; });
    ASSERT_TRUE(tab->dirty());
    const QString team = QString::fromStdString(disk.teamPath());

    // The open workspace again: nothing at all.
    runFlow([&] { return switchWorkspaceFlow(shell, disk.root.path()); });
    // Even with a dirty tab there is no question when the target is the workspace already open.
    EXPECT_TRUE(dialogs.questions.empty());

    // Cancelled: same workspace, same tab, edits kept.
    dialogs.answers.push_back(test::choose("cancel"));
    runFlow([&] { return switchWorkspaceFlow(shell, team.toStdString()); });
    ASSERT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.questions[0].title, QStringLiteral("Unsaved changes"));
    EXPECT_TRUE(dialogs.questions[0].message.contains(QStringLiteral("will be saved")));
    // The confirming button comes last.
    EXPECT_EQ(dialogs.questions[0].buttons.back().label, QStringLiteral("Save and switch"));
    EXPECT_EQ(*state.activeWorkspacePath(), disk.root.path());
    EXPECT_TRUE(tab->dirty());

    // Confirmed: the edit is on disk, then the other workspace is open.
    dialogs.answers.push_back(test::choose("switch"));
    runFlow([&] { return switchWorkspaceFlow(shell, team.toStdString()); });
    EXPECT_EQ(*state.activeWorkspacePath(), disk.teamPath());
    // Drops what Storage keeps in memory, so that the load below reads the files and proves the
    // write.
    Storage::resetDiskCache();
    const Workspace saved = Storage::load(disk.root.path());
    bool found = false;
    // Looks for the request by id, so finding it with its old URL still leaves found false.
    for (const Collection& c : saved.collections)
        for (const Item& item : c.items)
            if (item.id == "r1") found = item.request && item.request->url == "https://one.test/edited";
    EXPECT_TRUE(found) << "the edit was written before the switch";
}

// The user agrees to save and switch, but the write fails. The flow has to stop there, with the
// workspace, the tab and its edit as they were.
TEST_F(BarsTest, ASwitchWhoseSaveFailsStaysAndShowsWhy) {
    mount();
    auto tab = openSaved("c1", "r1");
    tab->update([](RequestData& r) { r.url = "https://one.test/kept"; });
    // Request r1 is kept in a file whose name starts with "one-".
    blockRequestFile("one");
    dialogs.answers.push_back(test::choose("switch"));
    runFlow([&] { return switchWorkspaceFlow(shell, disk.teamPath()); });
    EXPECT_EQ(*state.activeWorkspacePath(), disk.root.path()) << "no switch: the edit would be lost";
    EXPECT_FALSE(tab->disposed());
    EXPECT_EQ(tab->request.url, "https://one.test/kept");
    EXPECT_FALSE(toastText().isEmpty());
}

// The name is trimmed before use: three spaces count as no name and leave the two workspaces
// alone, while "  Payments  " becomes "Payments".
TEST_F(BarsTest, NewWorkspaceIgnoresABlankNameAndOpensANamedOne) {
    mount();
    dialogs.prompts.push_back(QStringLiteral("   "));
    runFlow([&] { return newWorkspaceFlow(shell); });
    EXPECT_EQ(state.workspaces().size(), 2u);
    EXPECT_EQ(dialogs.promptCalls.back().title, QStringLiteral("New workspace"));

    dialogs.prompts.push_back(QStringLiteral("  Payments  "));
    runFlow([&] { return newWorkspaceFlow(shell); });
    // Waits until the active path is no longer the root's instead of expecting that as soon as the
    // flow returns.
    ASSERT_TRUE(test::waitUntil([&] { return state.activeWorkspacePath() != disk.root.path(); }));
    EXPECT_EQ(state.workspaceName(*state.activeWorkspacePath()), "Payments");
    EXPECT_EQ(state.workspaces().size(), 3u);
}

// An explicit kind decides before the name does: "prod" with kind dev is green, and "Production"
// with kind none gets the accent. Without a kind the name is used, so "prod-eu" is red, "staging"
// amber and "local" green, and a name like "misc" falls back to the accent.
TEST_F(BarsTest, EnvironmentChipColoursFollowTheKind) {
    mount();
    const QColor accent = QColor::fromRgba(0xFFF54900u);
    auto env = [](std::string id, std::string name, std::optional<std::string> kind) {
        Environment e;
        e.id = std::move(id);
        e.name = std::move(name);
        e.kind = std::move(kind);
        return e;
    };
    struct Case {
        Environment environment;
        QColor colour;
    };
    const std::vector<Case> cases = {
        {env("a", "prod-eu", std::nullopt), QColor::fromRgba(0xFFF93E3E)},
        {env("b", "Production", std::string("none")), accent},  // "none" wins over the name
        {env("c", "staging", std::nullopt), QColor::fromRgba(0xFFE8A33D)},
        {env("d", "local", std::nullopt), QColor::fromRgba(0xFF4CAF7D)},
        {env("e", "prod", std::string("dev")), QColor::fromRgba(0xFF4CAF7D)},
        {env("f", "misc", std::nullopt), accent},
    };
    std::vector<Environment> list;
    for (const Case& c : cases) list.push_back(c.environment);
    state.setEnvironments(list);
    // Announced by hand, so that the chip follows the new list before it is read.
    state.envState().notifyListeners();
    EnvChip* chip = top()->envChip();
    // With nothing selected the chip's dot uses the muted text colour, while the matching menu row
    // below uses the fainter one.
    EXPECT_EQ(chip->dotColour(), Vx::of(chip).textMuted) << "no environment selected";
    const std::vector<QColor> menu = chip->menuColours();
    // The menu has one colour more than there are cases, because row 0 stands for no environment;
    // case i is therefore row i + 1.
    ASSERT_EQ(menu.size(), cases.size() + 1);
    EXPECT_EQ(menu[0], Vx::of(chip).textFaint);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].environment.name);
        EXPECT_EQ(menu[i + 1], cases[i].colour);
        chip->choose(cases[i].environment.id);
        EXPECT_EQ(state.selectedEnv()->id, cases[i].environment.id);
        EXPECT_EQ(chip->dotColour(), cases[i].colour);
        EXPECT_EQ(chip->name(), QString::fromStdString(cases[i].environment.name));
    }
}

// choose() takes an optional value with four outcomes: a known id selects it, an unknown id or no
// value leaves the selection alone, and kNoneValue clears it.
TEST_F(BarsTest, EnvironmentMenuChoosesNoneAnIdOrNothing) {
    mount();
    EnvChip* chip = top()->envChip();
    auto options = chip->menuOptions();
    // No environment, then dev, then the row that creates a new one.
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].value, EnvChip::kNoneValue);
    EXPECT_EQ(options[0].label, QStringLiteral("No environment"));
    EXPECT_TRUE(options[0].selected);
    EXPECT_EQ(options[1].label, QStringLiteral("dev"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Environment: none · click to change it"));

    chip->choose(std::string("e1"));
    EXPECT_EQ(state.selectedEnv()->id, "e1");
    EXPECT_TRUE(chip->menuOptions()[1].selected);
    EXPECT_EQ(chip->toolTip(), QStringLiteral("Environment: dev · click to change it"));
    chip->choose(std::nullopt);
    EXPECT_EQ(state.selectedEnv()->id, "e1") << "a dismissed menu changes nothing";
    chip->choose(std::string("gone"));
    EXPECT_EQ(state.selectedEnv()->id, "e1") << "an environment that went away changes nothing";
    // "No environment" needs a value of its own, since an empty optional already means that the
    // menu was closed without a choice.
    chip->choose(std::string(EnvChip::kNoneValue));
    EXPECT_EQ(state.selectedEnv(), nullptr);
}

// The chip's menu ends with "New environment…", also when a search finds nothing, and it asks with
// the Variables panel's dialog, saves the environment and opens its editor.
TEST_F(BarsTest, TheEnvironmentMenuEndsWithNewEnvironmentWhateverIsTyped) {
    mount();
    EnvChip* chip = top()->envChip();
    const auto options = chip->menuOptions();
    EXPECT_EQ(options.back().value, EnvChip::kNewValue);
    EXPECT_EQ(options.back().label, QStringLiteral("New environment…"));
    EXPECT_TRUE(options.back().pinned);
    // A real click, so the menu opens as an overlay over the root widget and is looked up there.
    QTest::mouseClick(chip, Qt::LeftButton);
    pumpEvents();
    OverlayRoute* route = OverlayHost::of(&root).top();
    ASSERT_NE(route, nullptr);
    auto* menu = route->findChild<SearchableMenuBody*>();
    ASSERT_NE(menu, nullptr);
    QTest::keyClicks(menu->searchField(), QStringLiteral("staging"));
    // The message and the action row appear together: the pinned row is exempt from the filter but
    // does not count as a match.
    EXPECT_TRUE(menu->showsNoMatches()) << "no environment is called that";
    ASSERT_EQ(menu->filtered().size(), 1u) << "but the action row stays";
    EXPECT_TRUE(menu->findChild<QWidget*>(QStringLiteral("noMatches")));
    // The action row is the only one left, so Return picks it.
    QTest::keyClick(menu->searchField(), Qt::Key_Return);
    pumpEvents();
    // The menu's route has given way to the dialog's, so the topmost route is looked up again.
    route = OverlayHost::of(&root).top();
    ASSERT_NE(route, nullptr);
    auto* dialog = route->findChild<DsDialog*>(QStringLiteral("newEnvironmentDialog"));
    ASSERT_NE(dialog, nullptr) << "the Variables panel's dialog asks";
    dialog->findChild<QLineEdit*>(QStringLiteral("newEnvName"))->setText(QStringLiteral("staging"));
    dialog->findChild<DsButton*>(QStringLiteral("newEnvSave"))->tap();
    pumpEvents();
    const Environment* made = nullptr;
    for (const Environment& e : state.environments())
        if (e.name == "staging") made = &e;
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->path && fs::exists(*made->path)) << "written to the workspace";
    // The cast gives null when the active tab is of another kind, so this also checks which editor
    // is open.
    auto tab = std::dynamic_pointer_cast<EnvTab>(state.tabsState().activa());
    ASSERT_NE(tab, nullptr) << "its editor opens";
    EXPECT_EQ(tab->environmentId, made->id);
}

TEST_F(BarsTest, GearMenuRowsAndTheirFlows) {
    bool cli = false;
    // The flag is captured by reference, so changing it after mounting changes what the next menu
    // shows.
    services.cliAvailable = [&cli] { return cli; };
    mount();
    const std::vector<QString> base = {"cookies", "network", "mock", "-", "importCollection", "import", "reload", "-",
                                       "history", "keymap", "iconStudio", "-", "checkUpdates", "-", "about"};
    EXPECT_EQ(menuValues(top()->gearMenuItems()), base);
    cli = true;
    auto withCli = base;
    // Position 12 is where "checkUpdates" stands in the list without the command, so the install
    // row goes right before it, after the divider.
    withCli.insert(withCli.begin() + 12, QStringLiteral("installCli"));
    EXPECT_EQ(menuValues(top()->gearMenuItems()), withCli) << "rows are built when the menu opens";

    // Some menu ids and the services they reach have different names: mock calls mockServer,
    // import calls importBackup and keymap calls keymapEditor.
    for (const char* id :
         {"cookies", "network", "mock", "importCollection", "import", "history", "keymap", "about", "iconStudio"})
        runFlow([&] { return top()->onMenu(QString::fromLatin1(id)); });
    EXPECT_EQ(calls, (std::vector<std::string>{"cookies", "network", "mockServer", "importCollection", "importBackup",
                                               "history", "keymapEditor", "about", "iconStudio"}));
    calls.clear();
    // An unknown id ends the flow normally and reaches no service.
    runFlow([&] { return top()->onMenu(QStringLiteral("nonsense")); });
    EXPECT_TRUE(calls.empty());
}

// The absence of an error is not enough to report success. When the administrator prompt is
// cancelled the installer returns no error but the link is not there, so nothing is said. The flow
// has to look at cliInstalled again after installing.
TEST_F(BarsTest, InstallingTheCommandTellsSuccessOnlyWhenTheLinkIsThere) {
    struct Case {
        const char* what;
        bool installedBefore;
        std::optional<std::string> error;
        bool installedAfter;
        QString toast;
    };
    const std::vector<Case> cases = {
        {"already there", true, std::nullopt, true, "The tolvex command is already installed"},
        {"installed", false, std::nullopt, true, "Command installed: type tolvex in any terminal"},
        {"administrator prompt cancelled", false, std::nullopt, false, ""},
        {"failed", false, std::string("pkexec exit 1"), false, "pkexec exit 1"},
    };
    bool installed = false;
    int installs = 0;
    services.cliAvailable = [] { return true; };
    services.cliInstalled = [&installed] { return installed; };
    mount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installed = c.installedBefore;
        installs = 0;
        // Set on the mounted shell, since each round needs another installer. It takes its case by
        // value and the flags by reference, so running it changes what cliInstalled reports next.
        shell->mutableServices().cliInstall = [&, c]() -> QCoro::Task<std::optional<std::string>> {
            ++installs;
            installed = c.installedAfter;
            co_return c.error;
        };
        // The cancelled case expects no text at all, so the toast of the round before has to be
        // gone; deleteLater() takes effect only once events are processed.
        if (currentToast()) currentToast()->deleteLater();
        pumpEvents();
        runFlow([&] { return top()->onMenu(QStringLiteral("installCli")); });
        EXPECT_EQ(toastText(), c.toast);
        // When the link is already there the installer must not run.
        EXPECT_EQ(installs, c.installedBefore ? 0 : 1);
    }
}

TEST_F(BarsTest, CheckingForUpdatesSpeaksOfTheDownloadPage) {
    bool ready = false;
    // The fake check returns this variable as it is at the time of the call, so each step below
    // only assigns a new outcome.
    UpdateCheckOutcome outcome;
    std::vector<std::string> opened;
    services.updaterReady = [&ready] { return ready; };
    services.updaterCheck = [&outcome]() -> QCoro::Task<UpdateCheckOutcome> { co_return outcome; };
    // Records the address instead of opening a browser.
    services.openExternal = [&opened](const std::string& address) { opened.push_back(address); };
    mount();
    runFlow([&] { return top()->onMenu(QStringLiteral("checkUpdates")); });
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Update feed not configured")));

    ready = true;
    // A successful check that names no newer release means the program is up to date.
    outcome = UpdateCheckOutcome{true, std::nullopt, {}};
    runFlow([&] { return top()->onMenu(QStringLiteral("checkUpdates")); });
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Tolvex is up to date")));

    outcome = UpdateCheckOutcome{false, std::nullopt, "HTTP 500"};
    runFlow([&] { return top()->onMenu(QStringLiteral("checkUpdates")); });
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't check for updates: HTTP 500"));

    // A newer release gives a toast with a button, and pressing the button hands the page's
    // address to openExternal.
    outcome = UpdateCheckOutcome{true, UpdateInfo{"3.0.0", std::string("https://tolvex.test/download"), ""}, {}};
    runFlow([&] { return top()->onMenu(QStringLiteral("checkUpdates")); });
    EXPECT_EQ(toastText(), QStringLiteral("Tolvex 3.0.0 is available on its download page"));
    ASSERT_NE(currentToast(), nullptr);
    ASSERT_TRUE(currentToast()->hasAction());
    QTest::mouseClick(currentToast()->actionButton(), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(opened, std::vector<std::string>{"https://tolvex.test/download"});

    // A feed naming something that is no web page offers no button.
    outcome.newer->url = "file:///etc/passwd";
    // Only the button depends on the address; the toast itself is still shown for a file: address.
    runFlow([&] { return top()->onMenu(QStringLiteral("checkUpdates")); });
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_FALSE(currentToast()->hasAction());
}

TEST_F(BarsTest, TopBarButtonsOpenThePaletteAndTheAppearance) {
    mount();
    top()->searchButton()->tap();
    pumpEvents();
    EXPECT_TRUE(commandPaletteOpen());
    // The palette is an overlay, so it is closed before the next button is tried. It opened
    // without going through a recorded service, which is why calls holds just "appearance" below.
    closeOverlays();
    top()->appearanceButton()->tap();
    pumpEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"appearance"});
    EXPECT_EQ(top()->appearanceButton()->objectName(), QString::fromLatin1(kAppearanceAnchorName));
}

// ---- status bar ----

TEST_F(BarsTest, McpChipNeeds560Pixels) {
    mount(559, 600);
    // Below the limit the chip does not exist at all, so code that uses mcpChip() has to check for
    // null and ask again after a resize.
    EXPECT_EQ(bottom()->mcpChip(), nullptr);
    EXPECT_EQ(bottom()->height(), StatusBar::kHeight);
    resizeTo(560, 600);
    ASSERT_NE(bottom()->mcpChip(), nullptr);
    EXPECT_EQ(bottom()->mcpChip()->look().label, QStringLiteral("MCP"));
    EXPECT_FALSE(bottom()->mcpChip()->look().glow) << "the server is not running";
    QTest::mouseClick(bottom()->mcpChip(), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"mcpServer"});
}

// The error's own text replaces the general wording and is not translated, so both languages show
// it unchanged. An empty error text counts as none: a failed push with "" still reads "Push
// failed".
TEST(StatusBarText, GitMessageForEveryKind) {
    struct Case {
        GitMsg msg;
        std::optional<std::string> error;
        const char* en;
        const char* es;
    };
    const std::vector<Case> cases = {
        {GitMsg::none, std::nullopt, "", ""},
        {GitMsg::syncing, std::nullopt, "Syncing…", "Sincronizando…"},
        {GitMsg::updated, std::nullopt, "Updated", "Actualizado"},
        {GitMsg::pushing, std::nullopt, "Pushing…", "Subiendo…"},
        {GitMsg::pushed, std::nullopt, "Changes pushed", "Cambios subidos"},
        {GitMsg::syncError, std::nullopt, "Sync failed", "Error al sincronizar"},
        {GitMsg::syncError, std::string("rejected: non-fast-forward"), "rejected: non-fast-forward",
         "rejected: non-fast-forward"},
        {GitMsg::pushError, std::string(""), "Push failed", "Error al subir"},
        {GitMsg::pushError, std::string("auth failed"), "auth failed", "auth failed"},
    };
    GitState git;
    for (const Case& c : cases) {
        git.msg = c.msg;
        git.errorText = c.error;
        EXPECT_EQ(gitMsgText(git, *lookupL10n("en")), QString::fromUtf8(c.en));
        EXPECT_EQ(gitMsgText(git, *lookupL10n("es")), QString::fromUtf8(c.es));
    }
}

TEST_F(BarsTest, GitChipsFollowTheGitState) {
    mount();
    EXPECT_EQ(bottom()->pathText(), QString::fromStdString(disk.root.path()));
    // The fields are set directly and do not announce themselves, so each group of changes ends
    // with notifyListeners() and a pump before the bar is read.
    GitState& git = state.gitState();
    git.branch = "main";
    git.ahead = 2;
    git.behind = 0;
    git.changeCount = 0;
    git.notifyListeners();
    pumpEvents();
    ASSERT_NE(bottom()->branchChip(), nullptr);
    EXPECT_EQ(bottom()->branchChip()->look().label, QStringLiteral("main"));
    // Only counts above zero are shown: 2 ahead and 0 behind give the single mark "↑2". A change
    // count of 0 leaves the changes chip out altogether.
    ASSERT_EQ(bottom()->branchChip()->look().trailing.size(), 1u);
    EXPECT_EQ(bottom()->branchChip()->look().trailing[0].first, QStringLiteral("↑2"));
    EXPECT_EQ(bottom()->changesChip(), nullptr);
    // A change the bar does not show keeps its chips as they are.
    const QPointer<DockChip> kept = bottom()->branchChip();
    git.busy = true;
    git.notifyListeners();
    state.tabsState().notifyListeners();
    pumpEvents();
    // Put back without an announcement, so that the wait for the end of the pull further down
    // starts from an idle state.
    git.busy = false;
    // A QPointer turns null when its widget is destroyed, so a rebuilt chip is noticed even if it
    // landed at the same address.
    EXPECT_EQ(bottom()->branchChip(), kept.data());

    git.ahead = 0;
    git.behind = 3;
    git.changeCount = 4;
    git.msg = GitMsg::pushError;
    // Without an error text the general "Push failed" is expected.
    git.errorText = std::nullopt;
    git.notifyListeners();
    pumpEvents();
    ASSERT_EQ(bottom()->branchChip()->look().trailing.size(), 1u);
    EXPECT_EQ(bottom()->branchChip()->look().trailing[0].first, QStringLiteral("↓3"));
    ASSERT_NE(bottom()->changesChip(), nullptr);
    EXPECT_EQ(bottom()->changesChip()->toolTip(), QStringLiteral("Changes (4)"));
    EXPECT_EQ(bottom()->gitMessage(), QStringLiteral("Push failed"));
    QTest::mouseClick(bottom()->changesChip(), Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(calls, std::vector<std::string>{"gitPanel"});

    git.ahead = 0;
    git.behind = 0;
    git.msg = GitMsg::none;
    git.notifyListeners();
    pumpEvents();
    EXPECT_TRUE(bottom()->branchChip()->look().trailing.empty());
    EXPECT_EQ(bottom()->gitMessage(), QString());

    // A pull from the branch chip: the workspace folder is no repository, so it fails, and the
    // bar tells so only through the git message.
    QTest::mouseClick(bottom()->branchChip(), Qt::LeftButton);
    // Waits for the failure and for the end of the work, so the pull is not still running when the
    // test goes on.
    ASSERT_TRUE(test::waitUntil([&git] { return git.msg == GitMsg::syncError && !git.busy; }));
    pumpEvents();
    EXPECT_FALSE(bottom()->gitMessage().isEmpty());
    EXPECT_EQ(bottom()->gitMessage(), gitMsgText(git, *lookupL10n("en")));
}

// Follows one tab through an autosave that works, one that fails and a manual save that works
// again, then leaves it for a tab of another kind.
TEST_F(BarsTest, SavedShowsOnlyAfterASuccessfulWrite) {
    mount();
    auto tab = openSaved("c1", "r1");
    pumpEvents();
    ASSERT_NE(bottom()->savedIndicator(), nullptr);
    EXPECT_EQ(bottom()->savedIndicator()->text(), QStringLiteral("Saved"));

    // The edit alone switches the text; nothing has been written at this point.
    tab->update([](RequestData& r) { r.url = "https://one.test/a"; });
    EXPECT_EQ(bottom()->savedIndicator()->text(), QStringLiteral("Saving…"));
    // Moves the test clock just past the autosave delay, so the write happens inside this call and
    // the result can be read at once.
    disk.clock.advance(RequestTab::kAutosaveDelayMs + 10);
    EXPECT_EQ(bottom()->savedIndicator()->text(), QStringLiteral("Saved"));

    // A write that fails leaves "Saved" off and says why, also after the autosave retries.
    blockRequestFile("one");
    tab->update([](RequestData& r) { r.url = "https://one.test/b"; });
    disk.clock.advance(RequestTab::kAutosaveDelayMs + 10);
    // The pointer is kept through the next steps, up to the successful save: the indicator changes
    // its text in place while the same tab stays active.
    SavedIndicator* saved = bottom()->savedIndicator();
    EXPECT_EQ(saved->kind(), SavedIndicator::Kind::failed);
    EXPECT_NE(saved->text(), QStringLiteral("Saved"));
    EXPECT_FALSE(saved->text().isEmpty());
    // The failed write must leave the tab dirty, or the edit would count as saved.
    EXPECT_TRUE(tab->dirty());
    // A further edit would normally show "Saving…", but the failure is not covered up by it.
    tab->update([](RequestData& r) { r.url = "https://one.test/c"; });
    EXPECT_EQ(saved->kind(), SavedIndicator::Kind::failed) << "the error stays until a write succeeds";

    unblockRequestFile("one");
    // Saved directly instead of through the clock, which also shows that any successful write of
    // the tab clears the error.
    ASSERT_TRUE(state.saveTab(*tab).ok());
    EXPECT_EQ(saved->text(), QStringLiteral("Saved"));

    state.openEnvTab(*state.findEnvironment("e1"));
    pumpEvents();
    EXPECT_EQ(bottom()->savedIndicator(), nullptr) << "no indicator for an environment tab";
}

TEST_F(BarsTest, TheMockChipAndPaletteEntryFollowARunningMockServer) {
    mount();
    EXPECT_EQ(bottom()->mockChip(), nullptr);
    // Port 0 lets the system pick a free port, which is read back from the service below. The
    // task's result is an error text, so no value means that the server started.
    ASSERT_FALSE(test::runTask(state.startMockServer(0)).has_value());
    pumpEvents();
    const QString port = QString::number(MockService::instance().port());
    ASSERT_NE(bottom()->mockChip(), nullptr);
    EXPECT_EQ(bottom()->mockChip()->toolTip(), QStringLiteral("MOCK :") + port);
    // The palette's entries are collected for this call, so the port in the label is that of the
    // server running now.
    bool listed = false;
    for (const auto& s : paletteSections(state, shell->services(), shell))
        for (const auto& e : s.entries) listed |= e.label == QStringLiteral("Mock server (active on :") + port + ")…";
    EXPECT_TRUE(listed);
    // MockService is one shared instance, so a server left running would also be seen by later
    // tests.
    test::runTask(state.stopMockServer());
    pumpEvents();
    EXPECT_EQ(bottom()->mockChip(), nullptr);
}

}  // namespace
