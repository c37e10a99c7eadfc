// The command palette: its sections for one, two and seven open tabs, the word filter, the
// conditional entries, keyboard selection that wraps, running an entry after the palette closed,
// and the single instance.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "state/keymap.h"
#include "support/git_fixture.h"
#include "support/shell_commands_fixture.h"
#include "ui/shell/command_palette.h"
#include "ui/shell/palette_entries.h"

using namespace tolvex;
using test::pumpEvents;

namespace {

// Runs the palette both as plain data, through sections and its helpers, and as the real widget,
// through open. Entries act on the fixture's state or leave a name in its list of calls.
class PaletteTest : public test::ShellCommandsFixture {
protected:
    void SetUp() override { mount(); }
    // The key map is shared by the whole process, so a chord changed in one test would otherwise
    // show up in the hints of the next.
    void TearDown() override { Keymap::resetAll(); }

    // The table is built from the current state on each call. A test that changes tabs,
    // environment or chords has to call this again, because sections fetched earlier keep their
    // old labels and hints. An empty query keeps all entries.
    std::vector<PaletteSection> sections(const QString& query = {}) {
        return filterPalette(paletteSections(state, shell->services(), shell), query);
    }
    static std::vector<QString> titles(const std::vector<PaletteSection>& all) {
        std::vector<QString> out;
        for (const auto& s : all) out.push_back(s.title);
        return out;
    }
    static std::vector<QString> labels(const std::vector<PaletteSection>& all) {
        std::vector<QString> out;
        for (const auto& s : all)
            for (const auto& e : s.entries) out.push_back(e.label);
        return out;
    }
    // The pointer leads into the vector passed in and is valid just as long as that vector is
    // neither destroyed nor assigned again. An absent title gives nullptr, which is how tests
    // check that a section is not offered.
    static const PaletteSection* section(const std::vector<PaletteSection>& all, const QString& title) {
        for (const auto& s : all)
            if (s.title == title) return &s;
        return nullptr;
    }
    static bool has(const std::vector<QString>& list, const QString& label) {
        return std::find(list.begin(), list.end(), label) != list.end();
    }
    // The palette is started without waiting for it to finish, since the test has to act on it
    // while it is open. Pumping lets the widget appear; without one the result is nullptr.
    CommandPalette* open() {
        spawn(showCommandPalette(shell), "palette");
        pumpEvents();
        return root.findChild<CommandPalette*>();
    }
};

TEST_F(PaletteTest, TheFilterKeepsEntriesHoldingEveryWordInAnyOrder) {
    threeTabs();
    // Neither "two" nor "three" contains "post", so these entries can match only by their method.
    // The two export entries are found through text other than their label, and they exist only
    // because a collection tab is active and an environment is selected below.
    state.findRequest("c1", "r2")->item->request->method = "POST";
    state.findRequest("c2", "r3")->item->request->method = "POST";
    state.selectEnvironment(state.findEnvironment("e1"));
    struct Case {
        const char* query;
        std::vector<QString> want;  // exactly these labels, in this order
    };
    const std::vector<Case> cases = {
        {"send req", {"Send request"}},
        {"req send", {"Send request"}},
        {"SEND", {"Send request"}},
        {"  send   request ", {"Send request"}},
        {"post", {"Export active collection…", "Export active environment…", "three", "two"}},
        {"coleccion", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(labels(sections(QString::fromUtf8(c.query))), c.want);
    }
    EXPECT_TRUE(titles(sections(QStringLiteral("zzz"))).empty()) << "sections without entries go";

    // No folding of accents: in Spanish "coleccion" does not find "Nueva colección" (only the
    // terminal, whose hint says "colecciones"); "colección" does.
    L10nScope::install(lookupL10n("es"));
    EXPECT_EQ(labels(sections(QStringLiteral("coleccion"))), std::vector<QString>{QStringLiteral("Terminal")});
    EXPECT_TRUE(has(labels(sections(QString::fromUtf8("colección"))), QString::fromUtf8("Nueva colección")));
    // The installed language stays in force after this test, and the other tests compare English
    // labels.
    L10nScope::install(lookupL10n("en"));
}

TEST_F(PaletteTest, EveryEntryHasItsOwnLabelAndTheFilterKeepsTheTablesOrder) {
    threeTabs();
    // No two entries read the same: each label says which action it runs.
    for (const char* lang : {"en", "es"}) {
        SCOPED_TRACE(lang);
        L10nScope::install(lookupL10n(lang));
        std::vector<QString> all = labels(sections());
        // Sorting puts equal labels next to each other, so adjacent_find reaching the end proves
        // there are no duplicates. With tabs open, "Go to: two" and "two" both occur, and just the
        // prefix keeps them apart.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    }
    L10nScope::install(lookupL10n("en"));

    // Typing narrows and never reorders: what survives keeps its place in the full list.
    const std::vector<QString> full = labels(sections());
    for (const char* query : {"keyboard", "history", "two"}) {
        SCOPED_TRACE(query);
        const std::vector<QString> got = labels(sections(QString::fromUtf8(query)));
        ASSERT_FALSE(got.empty());
        auto at = full.begin();
        for (const QString& label : got) {
            // The search resumes behind the last match, so a label that comes too early in the
            // full list is no longer found. With a full list A, B, C and a result C, A, the search
            // for A starts after C and hits the end. The assertion stops there, before the
            // iterator would be moved past the end.
            at = std::find(at, full.end(), label);
            ASSERT_NE(at, full.end()) << label.toStdString() << " out of the tables' order";
            ++at;
        }
    }
    const std::vector<QString> keys = labels(sections(QStringLiteral("keyboard")));
    for (const char* want : {"Keyboard shortcuts", "Edit keyboard shortcuts…", "Show/hide keyboard shortcuts"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), QString::fromUtf8(want)), keys.end()) << want;
}

TEST_F(PaletteTest, OpenTabsNeedTwoTabsAndListTheOthers) {
    auto one = openSaved("c1", "r1");
    pumpEvents();
    auto all = sections();
    EXPECT_EQ(section(all, QStringLiteral("OPEN TABS")), nullptr);
    EXPECT_TRUE(has(labels(all), QStringLiteral("Close all tabs")));
    EXPECT_EQ(titles(all), (std::vector<QString>{"ACTIONS", "TOOLS", "NAVIGATE"}));

    openSaved("c1", "r2");
    // Opening "two" made it the active tab. Going back to "one" leaves "two" as the recent one,
    // and the active tab is not offered as a target.
    state.setActiveTab(one);
    all = sections();
    const PaletteSection* tabs = section(all, QStringLiteral("OPEN TABS"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(all.front().title, QStringLiteral("OPEN TABS"));
    ASSERT_EQ(tabs->entries.size(), 2u);
    EXPECT_EQ(tabs->entries[0].label, QStringLiteral("Open tabs…"));
    EXPECT_EQ(tabs->entries[0].hint, QStringLiteral("2 open"));
    EXPECT_EQ(tabs->entries[1].label, QStringLiteral("Go to: two"));
    EXPECT_EQ(tabs->entries[1].hint, QStringLiteral("recent · Shop › Folder"));
    EXPECT_EQ(tabs->entries[1].method, QStringLiteral("GET"));
    EXPECT_EQ(tabs->entries[1].icon, VxIcons::clock_fill());

    // Choosing a tab entry activates it.
    tabs->entries[1].run();
    EXPECT_EQ(state.activeTab()->title(), "two");
}

TEST_F(PaletteTest, WithSevenTabsTheFiveRecentComeFirstThenTheRestInStripOrder) {
    Collection* shop = state.collectionById("c1");
    auto settings = state.openCollectionTab(*shop);  // opened first, never used again
    state.promoteTab(settings);
    auto one = openSaved("c1", "r1");
    auto two = openSaved("c1", "r2");
    auto three = openSaved("c2", "r3");
    auto env = state.openEnvTab(*state.findEnvironment("e1"));
    auto vault = state.openVaultTab();
    auto sheet = state.openCheatSheetTab();
    ASSERT_EQ(state.tabs().size(), 7u);
    // Activation sets the order of use. The settings tab is left out of the list, so it is the
    // oldest of the six inactive tabs and falls outside the five recent places.
    for (const TabPtr& t : {TabPtr(one), TabPtr(two), TabPtr(three), env, vault, sheet}) state.setActiveTab(t);
    // Active: the sheet; recent, newest first: vault, env, three, two, one.
    const auto all = sections();
    const PaletteSection* tabs = section(all, QStringLiteral("OPEN TABS"));
    ASSERT_NE(tabs, nullptr);
    // One entry for the list of open tabs and six for the tabs that are not active. The first
    // shifts the rest, hence i + 1 in the loop below.
    ASSERT_EQ(tabs->entries.size(), 7u);
    EXPECT_EQ(tabs->entries[0].hint, QStringLiteral("7 open"));
    const std::vector<std::pair<QString, QString>> want = {
        {"Go to: " + QString::fromStdString(vault->title()), "recent · Vault (local secrets)"},
        {"Go to: dev", "recent · Environment"},
        {"Go to: three", "recent · Other"},
        {"Go to: two", "recent · Shop › Folder"},
        {"Go to: one", "recent · Shop"},
        {"Go to: " + QString::fromStdString(settings->title()), "open tab"},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tabs->entries[i + 1].label, want[i].first);
        EXPECT_EQ(tabs->entries[i + 1].hint, want[i].second);
    }
    // Entry 5 is "one", the last of the five recent tabs, and still has the clock. Entry 6 is the
    // settings tab, which holds no request and so has no method to show.
    EXPECT_EQ(tabs->entries[5].icon, VxIcons::clock_fill());
    EXPECT_NE(tabs->entries[6].icon, VxIcons::clock_fill());
    EXPECT_FALSE(tabs->entries[6].method.has_value());
}

TEST_F(PaletteTest, ConditionalEntriesFollowTheState) {
    auto all = labels(sections());
    for (const char* absent : {"Send request", "Save request", "Close all tabs", "Export active collection…",
                               "Export active environment…", "Delete workspace…", "Check for updates…",
                               "Install ‘tolvex’ command…"})
        EXPECT_FALSE(has(all, QString::fromUtf8(absent))) << absent;
    EXPECT_TRUE(has(all, QStringLiteral("Rename workspace"))) << "the root is open";

    threeTabs();
    state.selectEnvironment(state.findEnvironment("e1"));
    // The palette asks these services each time its sections are built, so replacing them on the
    // running shell is enough, and no real updater or command installer takes part.
    shell->mutableServices().updaterReady = [] { return true; };
    shell->mutableServices().cliAvailable = [] { return true; };
    all = labels(sections());
    for (const char* present : {"Send request", "Save request", "Duplicate request", "Run active collection",
                                "Copy as cURL", "Close all tabs", "Export active collection…",
                                "Export active environment…", "Check for updates…", "Install ‘tolvex’ command…"})
        EXPECT_TRUE(has(all, QString::fromUtf8(present))) << present;
    // The whole label is compared, so the entries for editing and for showing or hiding the
    // shortcuts do not count here.
    EXPECT_EQ(std::count(all.begin(), all.end(), QStringLiteral("Keyboard shortcuts")), 1);

    // Waiting for the switch to finish matters, because the next table is built from whichever
    // workspace is open at that moment.
    test::runTask(state.switchWorkspace(disk.teamPath()));
    pumpEvents();
    all = labels(sections());
    EXPECT_TRUE(has(all, QStringLiteral("Delete workspace…"))) << "a sub-workspace can go";
}

TEST_F(PaletteTest, ADraftOffersNoCollectionToRunOrExport) {
    state.newDraft({});
    pumpEvents();
    ASSERT_TRUE(state.activeRequest() && state.isDraftTab(*state.activeRequest()));
    const auto all = labels(sections());
    EXPECT_TRUE(has(all, QStringLiteral("Send request")));
    EXPECT_FALSE(has(all, QStringLiteral("Run active collection")));
    EXPECT_FALSE(has(all, QString::fromUtf8("Export active collection…")));

    // The runner's chord on a draft says why nothing runs instead of running every draft.
    const ShellServices real = defaultShellServices(state);
    test::runTask(real.showRunner(shell, AppState::kDraftsCollectionId));
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("A draft is in no collection yet: save it to one to run it"));
    EXPECT_EQ(root.findChild<QWidget*>(QStringLiteral("runner-dialog")), nullptr);
}

TEST_F(PaletteTest, HintsShowTheCurrentChords) {
    threeTabs();
    // Each call builds the sections again, so a chord changed in between is seen. The first entry
    // with the label gives the hint, and an unknown label gives an empty string, which fails the
    // comparison.
    auto hintOf = [this](const QString& label) {
        for (const auto& s : sections())
            for (const auto& e : s.entries)
                if (e.label == label) return e.hint;
        return QString();
    };
    EXPECT_EQ(hintOf(QStringLiteral("Send request")), QStringLiteral("Ctrl+↵"));
    Keymap::setChord("send", KeyChord(keys::kEnter, true, true));
    EXPECT_EQ(hintOf(QStringLiteral("Send request")), QStringLiteral("Ctrl+Shift+↵"));
}

TEST_F(PaletteTest, NavigateListsRequestsFlowsAndEnvironments) {
    const auto all = sections();
    const PaletteSection* nav = section(all, QStringLiteral("NAVIGATE"));
    ASSERT_NE(nav, nullptr);
    std::vector<std::pair<QString, QString>> got;
    for (const auto& e : nav->entries) got.emplace_back(e.label, e.hint);
    const std::vector<std::pair<QString, QString>> want = {
        // Collections in workspace order (by name while no order file says otherwise).
        {"three", "Other"}, {"one", "Shop"}, {"two", "Shop"}, {"Checkout", "Flows"}, {"dev", "Environment"}};
    EXPECT_EQ(got, want);
    // Choosing the environment selects it; its hint then says so.
    nav->entries.back().run();
    EXPECT_EQ(state.selectedEnv()->id, "e1");
    // The sections fetched at the start still hold the hint from before the choice, so they are
    // built again here. The old entries can still be run, as the next step does with the request
    // at index 2.
    EXPECT_EQ(section(sections(), QStringLiteral("NAVIGATE"))->entries.back().hint, QStringLiteral("current"));
    // Choosing a request opens it.
    nav->entries[2].run();
    EXPECT_EQ(state.activeTab()->title(), "two");
}

TEST_F(PaletteTest, ArrowsWrapTypingSelectsTheFirstAndEnterRunsAfterClosing) {
    CommandPalette* palette = open();
    ASSERT_NE(palette, nullptr);
    QLineEdit* query = palette->queryField();
    const int count = static_cast<int>(palette->entries().size());
    // More than three entries are needed for the steps below to mean something: in a shorter list,
    // index 2 could be the last one and be reached by wrapping too.
    ASSERT_GT(count, 3);
    EXPECT_EQ(palette->selected(), 0);
    // Keys go to the query field, which keeps the focus while the arrows move the selection in the
    // list.
    QTest::keyClick(query, Qt::Key_Up);
    EXPECT_EQ(palette->selected(), count - 1) << "up from the first reaches the last";
    QTest::keyClick(query, Qt::Key_Down);
    EXPECT_EQ(palette->selected(), 0) << "down from the last reaches the first";
    QTest::keyClick(query, Qt::Key_Down);
    QTest::keyClick(query, Qt::Key_Down);
    EXPECT_EQ(palette->selected(), 2);
    // The selection stood at 2 and typing puts it back to 0, so Enter runs the best visible entry
    // and not whatever slid into the old place.
    QTest::keyClicks(query, QStringLiteral("new "));
    EXPECT_EQ(palette->selected(), 0);
    EXPECT_EQ(palette->entries().front()->label, QStringLiteral("New request"));

    // Enter with no results does nothing and leaves the palette open.
    query->setText(QStringLiteral("nothing matches this"));
    EXPECT_TRUE(palette->showsNoResults());
    QTest::keyClick(query, Qt::Key_Return);
    pumpEvents();
    EXPECT_TRUE(commandPaletteOpen());
    EXPECT_TRUE(calls.empty());

    query->setText(QStringLiteral("new request"));
    QTest::keyClick(query, Qt::Key_Return);
    // The entry runs after the palette has closed, so both happen while events are pumped. From
    // here on the palette and its query field are gone, and the pointers to them must not be used.
    pumpEvents();
    EXPECT_FALSE(commandPaletteOpen());
    EXPECT_EQ(root.findChild<CommandPalette*>(), nullptr);
    // The list is compared whole: the action ran exactly once, and the earlier Enter without
    // results left nothing behind.
    EXPECT_EQ(calls, std::vector<std::string>{"newRequest"});
}

TEST_F(PaletteTest, OffsetOfTheSelectionCountsTitleAndEntryRows) {
    CommandPalette* palette = open();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->offsetOfSelected(), 8 + 26) << "inset and the ACTIONS title";
    palette->move(2);
    // Two rows of 34 lie above the selected one: 8 + 26 + 68 = 102. With no tabs open ACTIONS
    // comes first, and the third entry is still in it, so no further section title adds to the
    // sum.
    EXPECT_EQ(palette->offsetOfSelected(), 8 + 26 + 2 * 34);
    EXPECT_LE(palette->scroller()->height(), CommandPalette::kMaxBody);
    EXPECT_EQ(palette->geometry().top(), CommandPalette::kTop);
    EXPECT_EQ(palette->width(), 620);
}

TEST_F(PaletteTest, OnlyOnePaletteAtATime) {
    open();
    // The first palette is still open, so this call has to end without adding a widget or a route
    // to the overlay host.
    spawn(showCommandPalette(shell), "second palette");
    pumpEvents();
    EXPECT_EQ(root.findChildren<CommandPalette*>().size(), 1);
    EXPECT_EQ(OverlayHost::of(shell).routes().size(), 1u);
    closeOverlays();
    EXPECT_FALSE(commandPaletteOpen());
    ASSERT_NE(open(), nullptr) << "a new one opens once the first has gone";
    EXPECT_EQ(root.findChild<CommandPalette*>()->queryField()->text(), QString()) << "nothing carried over";
}

TEST_F(PaletteTest, ToolEntriesOpenTheirPanelsAndScopes) {
    // Stops after the first match, so one call runs one entry. A hint, when given, must match as
    // well, which also checks the chord shown. A label that is not offered is reported as a
    // failure instead of passing silently.
    const auto run = [this](const QString& label, const QString& hint = {}) {
        for (const auto& s : sections())
            for (const auto& e : s.entries)
                if (e.label == label && (hint.isEmpty() || e.hint == hint)) return e.run();
        ADD_FAILURE() << "no entry " << label.toStdString();
    };
    run(QStringLiteral("Vault"));
    EXPECT_EQ(state.abiertoEn(Zona::izquierda), Panel::variables);
    EXPECT_EQ(calls, std::vector<std::string>{"scope:vault"});
    run(QStringLiteral("Problems"));
    EXPECT_EQ(state.abiertoEn(Zona::abajo), Panel::problemas);
    run(QStringLiteral("Show/hide keyboard shortcuts"), QStringLiteral("Ctrl+/"));
    EXPECT_EQ(state.activeTab()->kind(), TabKind::CheatSheet);
    run(QStringLiteral("Show/hide keyboard shortcuts"), QStringLiteral("Ctrl+/"));
    // The sheet was the active tab, so closing it may leave no active tab at all; the pointer is
    // checked before its kind is read.
    EXPECT_FALSE(state.activeTab() && state.activeTab()->kind() == TabKind::CheatSheet) << "the third one toggles";
    // Emptied so that the comparison below sees just the two entries run after it.
    calls.clear();
    run(QStringLiteral("Session cookies"));
    run(QStringLiteral("Git (branches, changes, history)"));
    EXPECT_EQ(calls, (std::vector<std::string>{"cookies", "gitPanel"}));
}

TEST_F(PaletteTest, GitToolsReportTheirOutcome) {
    const auto run = [this](const QString& label) {
        for (const auto& s : sections())
            for (const auto& e : s.entries)
                if (e.label == label) return e.run();
    };
    // The fetch goes on after the entry returns, so the outcome is awaited through its toast
    // rather than read at once.
    run(QStringLiteral("Fetch changes (fetch/pull)"));
    // The workspace folder is no repository: the advice for the pull's error is the toast.
    ASSERT_TRUE(test::waitUntil([] { return !toastText().isEmpty(); }));
    EXPECT_EQ(toastText(), QStringLiteral("This folder isn't a git repository: initialize it or clone one."));

    // The answer has to be queued before the entry runs, because the fixture's dialogs reply from
    // this list. An empty answer stands for cancelling.
    dialogs.prompts.push_back(std::nullopt);  // the commit message prompt, cancelled
    run(QStringLiteral("Push changes (commit + push)"));
    pumpEvents();
    ASSERT_EQ(dialogs.promptCalls.size(), 1u);
    EXPECT_EQ(dialogs.promptCalls[0].title, QStringLiteral("Commit message"));
    EXPECT_EQ(dialogs.promptCalls[0].initial, QStringLiteral("Update collections"));
}

TEST_F(PaletteTest, GitToolsInAWorkspaceWithoutARemoteSayWhatIsMissing) {
    test::setGitIdentity();
    const std::string folder = *state.rootPath();
    // The folder becomes a repository without a remote, so fetch and push get past the check for a
    // repository and fail for lack of a remote instead.
    ASSERT_TRUE(test::runTask(state.initLocalRepo(folder)).ok);
    const QString noRemote = QStringLiteral("This workspace has no remote yet — connect a repository to share it");
    const auto run = [this](const QString& label) {
        for (const auto& s : sections())
            for (const auto& e : s.entries)
                if (e.label == label) return e.run();
    };
    // The toast that replaces the one on screen (a new toast is a new view, even with the same text).
    const auto nextToast = [] {
        // The toast on screen is remembered when nextToast is called, so that call must come
        // before the entry runs. The returned function waits for a different view and then reads
        // it. QPointer turns null if the old toast is destroyed meanwhile, and then any toast
        // counts as new.
        const QPointer<ToastView> before = currentToast();
        return [before] {
            EXPECT_TRUE(test::waitUntil([&] { return currentToast() && currentToast() != before.data(); }));
            return toastText();
        };
    };

    auto fetched = nextToast();
    run(QStringLiteral("Fetch changes (fetch/pull)"));
    EXPECT_EQ(fetched(), noRemote);
    EXPECT_EQ(state.gitState().errorText, noRemote.toStdString());

    // The new file gives the commit something to record, and the queued answer below is its
    // message.
    test::writeTextFile(folder + "/note.md", "local");
    dialogs.prompts.push_back(QStringLiteral("Local note"));
    auto pushed = nextToast();
    run(QStringLiteral("Push changes (commit + push)"));
    EXPECT_EQ(pushed(), noRemote);
    // The text is the same as after the fetch, so the message kind is what shows that the push was
    // the step that failed.
    EXPECT_EQ(state.gitState().msg, GitMsg::pushError);
    EXPECT_EQ(state.gitState().errorText, noRemote.toStdString());
}

}  // namespace
