// The Problems panel: its scope following the active tab, chips counting past the switches and
// the filter, Re-analyze after its short wait, fixes, and opening what a finding is about.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/env_state.h"
#include "state/request_tab.h"
#include "state/work_tab.h"
#include "support/pane_fixture.h"
#include "ui/panes/problems_pane.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Linter input is mostly the URL here: the method stays GET throughout, so two requests built with
// the same URL are alike and can be reported as duplicates.
RequestData problemsGet(const std::string& url) {
    RequestData r;
    r.method = "GET";
    r.url = url;
    return r;
}

// The seeded data gives 2 errors, 4 warnings and 1 info, 7 findings in total. The tests below
// assert these numbers, so a request, folder or variable added in SetUp changes their expected
// counts and headers.
class ProblemsPaneTest : public test::PaneFixture {
protected:
    // Alpha: an undefined reference (error), an empty URL and a duplicate pair (warnings), a
    // credential in a collection variable (warning, with a fix) and an empty folder (info).
    // Beta: an undefined reference. Dev: a credential in an environment variable.
    void SetUp() override {
        // The linter writes in the application's language, not a view's.
        setStringsLocale("en");
        Collection alpha;
        alpha.name = "Alpha";
        alpha.variables = {KeyValue{"apiKey", "abcd1234efgh5678"}};
        alpha.items.push_back(Item::newRequest("Users", problemsGet("{{nope}}/users")));
        alpha.items.push_back(Item::newRequest("Blank", problemsGet("")));
        alpha.items.push_back(Item::newFolder("Empty"));
        // The pair sits in its own folder. It yields a single warning with two related requests,
        // not one warning per request, and because the folder has content only "Empty" is reported
        // as an empty folder.
        Item dup = Item::newFolder("Dup");
        dup.items.push_back(Item::newRequest("One", problemsGet("https://x.test/same")));
        dup.items.push_back(Item::newRequest("Two", problemsGet("https://x.test/same")));
        alpha.items.push_back(std::move(dup));
        ASSERT_TRUE(Storage::saveCollection(ws.path(), alpha));
        Collection beta;
        beta.name = "Beta";
        beta.items.push_back(Item::newRequest("Orders", problemsGet("{{missing}}/orders")));
        ASSERT_TRUE(Storage::saveCollection(ws.path(), beta));
        Environment dev;
        dev.name = "Dev";
        dev.values = {EnvVar{"password", "hunter2hunter2"}};
        ASSERT_TRUE(Storage::saveEnvironment(ws.path(), dev));
        // Opening comes last because the workspace has to find the saved collections and
        // environment on disk.
        openAndShow(1000, 700);
    }
    void TearDown() override {
        // The pane is already gone here when a test deleted it itself; the QPointer then passes
        // null instead of a dangling address.
        closeViewAndTabs(pane);
        // The language is process-wide, so English must not leak into the cases that run next.
        setStringsLocale("es");
    }
    // Called by the tests rather than by SetUp, so a test can change the workspace before the
    // pane's first analysis. The events are pumped so that the rows are ready to read on return.
    ProblemsPane* show() {
        pane = new ProblemsPane(state, &window);
        pane->setGeometry(0, 0, 900, 600);
        pane->show();
        pumpEvents();
        return pane;
    }
    // The result refers into the collection itself, so it is good only while that collection's
    // items stay in place. A missing name throws, which fails the test with the name in the
    // message.
    const Item& itemNamed(Collection& c, const std::string& name) {
        const Item* found = nullptr;
        // The visit goes on after a match, so the check on found keeps the first item of that
        // name. Nested items are reached too, such as "One" inside "Dup".
        c.forEachItem([&](const Item& i) {
            if (!found && i.name == name) found = &i;
        });
        if (!found) throw std::runtime_error("no item " + name);
        return *found;
    }
    // Reads the rows now listed, after scope, switches and filter. Codes do not depend on the
    // display language, unlike the messages.
    QStringList codes() const {
        QStringList out;
        for (const ProblemRow* r : pane->rows()) out << QString::fromStdString(r->issue().code);
        return out;
    }
    QStringList locations() const {
        QStringList out;
        for (const ProblemRow* r : pane->rows()) out << QString::fromStdString(r->issue().location);
        return out;
    }
    // Empty when no tab is active or the active one is not a request; the kind has to be checked
    // before the cast.
    std::string activeItemId() {
        const TabPtr& t = state.tabsState().activa();
        return t && t->kind() == TabKind::Request ? static_cast<RequestTab&>(*t).itemId : std::string();
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }

    QPointer<ProblemsPane> pane;
};

TEST_F(ProblemsPaneTest, ScopeFollowsTheActiveTabUntilTheUserChoosesOne) {
    show();
    EXPECT_EQ(pane->scope(), std::nullopt) << "no tab: every collection";
    EXPECT_EQ(pane->scopeLabel(), QStringLiteral("All collections"));
    EXPECT_TRUE(locations().contains(QStringLiteral("Dev"))) << "environment findings show without a scope";

    Collection& alpha = collectionNamed("Alpha");
    state.openRequest(alpha, itemNamed(alpha, "Users"));
    pumpEvents();
    EXPECT_EQ(pane->scope(), alpha.id);
    EXPECT_EQ(pane->scopeLabel(), QStringLiteral("Alpha"));
    // Comparing the collection pointer also rules out the "Dev" finding, which belongs to no
    // collection and so leaves the list once a scope applies.
    for (const ProblemRow* r : pane->rows()) EXPECT_EQ(r->issue().collection, &alpha) << r->issue().location;
    EXPECT_EQ(pane->chipCount(LintSeverity::error), 1) << "Beta's error is outside the scope";

    Collection& beta = collectionNamed("Beta");
    state.openRequest(beta, itemNamed(beta, "Orders"));
    pumpEvents();
    EXPECT_EQ(pane->scope(), beta.id);
    // Comparing the whole list, not just looking for a code, proves that nothing from Alpha or Dev
    // remains.
    EXPECT_EQ(codes(), QStringList{QStringLiteral("var-sin-definir")});
    EXPECT_EQ(locations(), QStringList{QStringLiteral("Beta · Orders")});

    // "All collections" from the menu stops the following.
    pane->chooseScope("");
    EXPECT_TRUE(pane->scopeChosen());
    // Activating an Alpha tab would move a following scope to Alpha. An explicit "All collections"
    // reads as nullopt too, so only scopeChosen() tells it from the initial state.
    state.openRequest(alpha, itemNamed(alpha, "Users"));
    pumpEvents();
    EXPECT_EQ(pane->scope(), std::nullopt);
    EXPECT_TRUE(locations().contains(QStringLiteral("Beta · Orders")));
    EXPECT_TRUE(locations().contains(QStringLiteral("Dev")));

    // A chosen collection that leaves the workspace gives the scope back to the active tab.
    pane->chooseScope(beta.id);
    EXPECT_EQ(pane->scope(), beta.id);
    // The beta reference must not be used after this. The active tab is still Alpha's "Users",
    // which is why the scope falls back to Alpha, looked up afresh below.
    ASSERT_TRUE(state.deleteCollection(beta));
    pumpEvents();
    EXPECT_FALSE(pane->scopeChosen());
    EXPECT_EQ(pane->scope(), collectionNamed("Alpha").id);
}

TEST_F(ProblemsPaneTest, ChipCountsIgnoreSwitchesAndFilterWhileTheListNarrows) {
    show();
    const int errors = pane->chipCount(LintSeverity::error);
    const int warnings = pane->chipCount(LintSeverity::warning);
    const int infos = pane->chipCount(LintSeverity::info);
    EXPECT_EQ(errors, 2);
    EXPECT_EQ(warnings, 4) << "empty URL, duplicates, two credentials";
    EXPECT_EQ(infos, 1);
    EXPECT_EQ(pane->sectionHeaders(),
              (QStringList{QStringLiteral("ERRORS (2)"), QStringLiteral("WARNINGS (4)"), QStringLiteral("INFO (1)")}));
    // Taken after the first analysis, as the baseline for showing that narrowing the list works on
    // findings already held.
    const int runs = pane->lintRuns();

    // Warnings stay switched off through the filter cases below, so none of their expected headers
    // has a WARNINGS section.
    pane->toggleSeverity(LintSeverity::warning);
    EXPECT_FALSE(codes().contains(QStringLiteral("url-vacia")));
    EXPECT_EQ(pane->sectionHeaders(), (QStringList{QStringLiteral("ERRORS (2)"), QStringLiteral("INFO (1)")}));
    EXPECT_EQ(pane->chipCount(LintSeverity::warning), warnings);

    // The code matches as typed; message and location ignore case.
    struct Case {
        const char* filter;
        QStringList headers;
    };
    // Spaces around the filter are dropped: "  ALPHA · USERS " finds the location "Alpha · Users"
    // and leaves one of the two errors. "EMPTY FOLDER" finds the info by its message, as its code
    // is "carpeta-vacia".
    const Case cases[] = {
        {"var-sin", {QStringLiteral("ERRORS (2)")}},
        {"  ALPHA · USERS ", {QStringLiteral("ERRORS (1)")}},
        {"EMPTY FOLDER", {QStringLiteral("INFO (1)")}},
        {"VAR-SIN", {QStringLiteral("ERRORS (2)")}},
        {"nowhere-at-all", {}},
    };
    for (const Case& c : cases) {
        // No events are pumped before the checks, so the list has to narrow within setText itself.
        // Headers count the matching rows while chips keep the full count: ERRORS (1) beside a
        // chip of 2.
        pane->filterField()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(pane->sectionHeaders(), c.headers) << c.filter;
        EXPECT_EQ(pane->chipCount(LintSeverity::error), errors) << c.filter;
        EXPECT_EQ(pane->chipCount(LintSeverity::info), infos) << c.filter;
    }
    EXPECT_EQ(pane->emptyText(), QStringLiteral("Nothing matches the filter"));
    EXPECT_EQ(pane->lintRuns(), runs) << "typing and switching never re-run the linter";

    pane->filterField()->clear();
    // Warnings are already off, so these two switches empty the list with no filter typed. The
    // text must still not claim a clean workspace.
    pane->toggleSeverity(LintSeverity::error);
    pane->toggleSeverity(LintSeverity::info);
    EXPECT_TRUE(pane->rows().empty());
    EXPECT_EQ(pane->emptyText(), QStringLiteral("Nothing matches the filter"));
}

TEST_F(ProblemsPaneTest, ReanalyzeToastsTheWholeWorkspaceAfterItsWait) {
    show();
    Collection& beta = collectionNamed("Beta");
    // Scopes the list to Beta's single error, so the 7 problems in the toast can only come from
    // the whole workspace.
    state.openRequest(beta, itemNamed(beta, "Orders"));
    pumpEvents();
    const int runs = pane->lintRuns();
    QTest::mouseClick(pane->reanalyzeButton(), Qt::LeftButton);
    EXPECT_TRUE(pane->analyzing());
    EXPECT_FALSE(pane->reanalyzeButton()->isVisible()) << "the spinner stands in for the button";
    // The clock is the test's own: 50 ms short of the wait nothing may have happened, and the next
    // 50 ms complete it.
    clock.advance(ProblemsPane::kReanalyzeMs - 50);
    pumpEvents();
    EXPECT_TRUE(pane->analyzing());
    EXPECT_NE(toastText().left(9), QStringLiteral("Analysis:"));
    clock.advance(50);
    // Infos have no figure of their own in the text: 2 errors and 4 warnings make 6, and the empty
    // folder brings the total to 7.
    QTRY_COMPARE(toastText(), QStringLiteral("Analysis: 7 problem(s) — 2 error(s), 4 warning(s)"));
    EXPECT_FALSE(pane->analyzing());
    EXPECT_TRUE(pane->reanalyzeButton()->isVisible());
    EXPECT_EQ(pane->lintRuns(), runs + 1);

    // A pane that goes away during the wait shows nothing.
    QTest::mouseClick(pane->reanalyzeButton(), Qt::LeftButton);
    // A known toast replaces the analysis one, so a late result from the deleted pane would show
    // as a changed text.
    toast(&window, QStringLiteral("before"));
    delete pane;
    clock.advance(ProblemsPane::kReanalyzeMs * 2);
    pumpEvents();
    EXPECT_EQ(toastText(), QStringLiteral("before"));
}

TEST_F(ProblemsPaneTest, ACollectionFixLeavesTheListAtOnceAndAnEnvironmentFixOnTheNextAnalysis) {
    show();
    // The location is needed as well as the code, since Alpha and Dev both have a
    // "credencial-en-claro" row. Rows are looked up again after a change because the list may have
    // replaced them.
    auto rowAt = [this](const std::string& code, const std::string& location) -> ProblemRow* {
        for (ProblemRow* r : pane->rows())
            if (r->issue().code == code && r->issue().location == location) return r;
        return nullptr;
    };
    ProblemRow* collectionRow = rowAt("credencial-en-claro", "Alpha");
    ASSERT_NE(collectionRow, nullptr);
    ASSERT_NE(collectionRow->fixButton(), nullptr);
    EXPECT_EQ(collectionRow->fixButton()->label(), QStringLiteral("Mark as secret"));
    QTest::mouseClick(collectionRow->fixButton(), Qt::LeftButton);
    // Checked before any events are pumped, so the row has to go during the click. The next two
    // checks cover the variable in memory and the collection's file on disk.
    EXPECT_EQ(rowAt("credencial-en-claro", "Alpha"), nullptr) << "gone without waiting";
    EXPECT_EQ(collectionNamed("Alpha").variables.front().type, "secret");
    EXPECT_NE(test::collectionFilesText(collectionNamed("Alpha")).find("\"secret\""), std::string::npos);
    pumpEvents();

    ProblemRow* envRow = rowAt("credencial-en-claro", "Dev");
    ASSERT_NE(envRow, nullptr);
    envRow->fixButton()->tap();
    // An environment variable marks a secret with a flag, a collection variable with the type
    // "secret".
    EXPECT_TRUE(state.envState().environments.front().values.front().secret);
    pane->reanalyze();
    clock.advance(ProblemsPane::kReanalyzeMs);
    QTRY_VERIFY(!pane->analyzing());
    EXPECT_EQ(rowAt("credencial-en-claro", "Dev"), nullptr);
}

TEST_F(ProblemsPaneTest, RowsOpenWhatTheirFindingIsAbout) {
    show();
    auto rowWith = [this](const std::string& code) -> ProblemRow* {
        for (ProblemRow* r : pane->rows())
            if (r->issue().code == code) return r;
        return nullptr;
    };
    Collection& alpha = collectionNamed("Alpha");
    ProblemRow* dup = rowWith("duplicados");
    ASSERT_NE(dup, nullptr);
    ASSERT_EQ(dup->relatedChips().size(), 2u);
    // The related chips follow the order of the requests, so index 1 is "Two".
    QTest::mouseClick(dup->relatedChips()[1], Qt::LeftButton);
    pumpEvents();
    EXPECT_EQ(activeItemId(), itemNamed(alpha, "Two").id);
    // Opening the request made an Alpha tab active and with it changed the scope, so the earlier
    // row pointer may no longer be valid.
    dup = rowWith("duplicados");
    // The click lands in the row's corner, clear of the chips, which would open their own request.
    QTest::mouseClick(dup, Qt::LeftButton, {}, QPoint(3, 3));
    pumpEvents();
    EXPECT_EQ(activeItemId(), itemNamed(alpha, "One").id) << "the row opens the first request";

    rowWith("carpeta-vacia")->open();
    const TabPtr folderTab = state.tabsState().activa();
    ASSERT_EQ(folderTab->kind(), TabKind::Collection);
    EXPECT_EQ(static_cast<CollectionTab&>(*folderTab).folderId, itemNamed(alpha, "Empty").id);

    // The active Alpha tab would otherwise keep the environment's finding out of the list. If no
    // "Dev" row were found, the folder's tab would stay active and the last check would fail.
    pane->chooseScope("");
    for (ProblemRow* r : pane->rows())
        if (r->issue().location == "Dev") r->open();
    ASSERT_EQ(state.tabsState().activa()->kind(), TabKind::Env);
}

// Everything is removed before the pane is shown, so its first analysis already finds nothing. The
// assertion in the loop ends the test if a deletion fails, instead of looping forever.
TEST_F(ProblemsPaneTest, ACleanWorkspaceSaysSo) {
    while (!state.collections().empty()) ASSERT_TRUE(state.deleteCollection(state.collections().front()));
    state.envState().environments.clear();
    show();
    EXPECT_TRUE(pane->rows().empty());
    EXPECT_EQ(pane->emptyText(), QStringLiteral("No problems: the workspace is clean."));
}

}  // namespace
