// The tree search field: the quiet time before the filter applies, Enter applying it at once and
// opening the first match, the clear button, the deep-search toggle and focus requests.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>

#include "support/tree_fixture.h"
#include "ui/theme/theme_controller.h"
#include "ui/tree/collections_panel.h"
#include "ui/tree/collection_tree.h"
#include "ui/tree/tree_search_field.h"
#include "ui/widgets/ds_button.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Keeps a log of the filter values the workspace state takes on, so tests can check how often the
// filter was applied as well as its final value.
class TreeSearchTest : public test::TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        // The signal also fires for other workspace changes, such as expanding nodes, so a query
        // is logged only when it differs from the last one seen. Setting the same query twice
        // therefore leaves one entry. The window is the connection's context object and ends the
        // connection when it is destroyed.
        QObject::connect(&state.workspaceState(), &Observable::changed, &window, [this] {
            if (state.workspaceState().treeQuery() != lastQuery) {
                lastQuery = state.workspaceState().treeQuery();
                queries.push_back(lastQuery);
            }
        });
    }
    // Called by each test after it has prepared the state, since a new field picks up the filter
    // already in force.
    TreeSearchField* mount() {
        auto* f = new TreeSearchField(state, &window);
        f->setGeometry(0, 0, 300, 46);
        window.show();
        pumpEvents();
        return f;
    }
    std::string lastQuery;
    std::vector<std::string> queries;
};

}  // namespace

TEST_F(TreeSearchTest, TypingSetsTheFilterOnce150msAfterTheLastKey) {
    TreeSearchField* f = mount();
    QTest::keyClicks(f->field(), "i");
    clock.advance(100);
    QTest::keyClicks(f->field(), "n");
    clock.advance(149);
    QTest::keyClicks(f->field(), "v");
    // Each key restarts the wait. The keys fall at 0, 100 and 249 ms, so at 398 ms the last is
    // only 149 ms old and nothing has been applied; one more millisecond completes the 150.
    clock.advance(149);
    EXPECT_TRUE(queries.empty());
    EXPECT_TRUE(f->filterPending());
    clock.advance(1);
    // A single entry: "i" and "in" never became filters of their own.
    EXPECT_EQ(queries, std::vector<std::string>{"inv"});
    EXPECT_FALSE(f->filterPending());
    // The filter expanded the way to the match.
    EXPECT_TRUE(state.workspaceState().isNodeExpanded("f:f-inv"));
}

TEST_F(TreeSearchTest, ThePlaceholderHasTheHeightOfAWholeLineInBothThemes) {
    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        // A new field for each theme, created after the theme is applied.
        TreeSearchField* f = mount();
        QLineEdit* field = f->field();
        for (bool focused : {false, true}) {
            if (focused) field->setFocus();
            pumpEvents();
            // Rebuilds by hand the style option of a line edit and asks the style for the
            // rectangle left for text, after frame and padding. If that were lower than the font's
            // line height, the text would be cut off.
            QStyleOptionFrame opt;
            opt.initFrom(field);
            opt.rect = field->rect();
            opt.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field);
            // initFrom sets this flag only if the widget really has focus, which depends on the
            // window being active. Setting it by hand measures the focused look in either case.
            if (focused) opt.state |= QStyle::State_HasFocus;
            const QRect text = field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field);
            EXPECT_GE(text.height(), field->fontMetrics().height()) << "focused " << focused;
        }
        // Removes the field so that it does not share the window with the next theme's one.
        delete f;
    }
    // The controller is a single instance shared by the whole process, so the dark theme would
    // otherwise carry over into later tests.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
}

TEST_F(TreeSearchTest, EnterAppliesTheFilterAtOnce) {
    TreeSearchField* f = mount();
    QTest::keyClicks(f->field(), "Ping");
    QTest::keyClick(f->field(), Qt::Key_Return);
    EXPECT_EQ(queries, std::vector<std::string>{"Ping"});
    EXPECT_FALSE(f->filterPending());
    // Far beyond the 150 ms quiet time; no second query may turn up.
    clock.advance(1000);
    EXPECT_EQ(queries.size(), 1u);
}

TEST_F(TreeSearchTest, ClearEmptiesFieldAndFilterAtOnceAndHidesItself) {
    TreeSearchField* f = mount();
    // isHidden tells whether the button itself was hidden, whatever the visibility of its parents.
    EXPECT_TRUE(f->clearButton()->isHidden());
    QTest::keyClicks(f->field(), "ord");
    EXPECT_FALSE(f->clearButton()->isHidden());
    // Lets the filter take effect first, so that clearing has an applied query to remove and not
    // just a pending one.
    clock.advance(150);
    f->clearButton()->tap();
    EXPECT_EQ(f->field()->text(), QString());
    // The clock is not advanced after the tap: clearing skips the quiet time.
    EXPECT_EQ(state.workspaceState().treeQuery(), "");
    EXPECT_TRUE(f->clearButton()->isHidden());
    EXPECT_FALSE(f->filterPending());
    // Clearing keeps the expansion the filter made.
    EXPECT_TRUE(state.workspaceState().isNodeExpanded("c:c-shop"));
}

TEST_F(TreeSearchTest, DeepToggleFlipsTheSwitchAndItsLook) {
    TreeSearchField* f = mount();
    EXPECT_FALSE(f->deepToggle()->options().active);
    EXPECT_EQ(f->deepToggle()->options().tooltip, QStringLiteral("Also search headers, body, and scripts"));
    f->deepToggle()->tap();
    EXPECT_TRUE(state.workspaceState().deepSearch());
    EXPECT_TRUE(f->deepToggle()->options().active);
    EXPECT_EQ(f->deepToggle()->options().tooltip, QStringLiteral("Deep search ACTIVE (headers, body, scripts)"));
}

TEST_F(TreeSearchTest, AFieldShowsTheFilterInForceAndFollowsOnlyLaterFocusRequests) {
    // The query and both focus requests come before the field exists. It must take over the query
    // but not act on requests made earlier.
    state.workspaceState().setTreeQuery("inv");
    state.workspaceState().requestFocusTreeSearch();
    state.workspaceState().requestFocusTreeSearch();
    // Another widget holds the focus, so it would show if the search field took it while being
    // mounted.
    auto* elsewhere = new QLineEdit(&window);
    elsewhere->setGeometry(0, 100, 100, 30);
    TreeSearchField* f = mount();
    window.activateWindow();
    elsewhere->setFocus();
    pumpEvents();
    EXPECT_EQ(f->field()->text(), QStringLiteral("inv"));
    EXPECT_FALSE(f->field()->hasSelectedText());
    EXPECT_NE(QApplication::focusWidget(), f->field());
    // The second round starts with the field already focused, and a request must select the text
    // again even then. Deselecting first makes sure the selection comes from the request.
    for (int press = 0; press < 2; ++press) {
        f->field()->deselect();
        state.workspaceState().requestFocusTreeSearch();
        EXPECT_EQ(f->field()->selectedText(), QStringLiteral("inv"));
        EXPECT_EQ(QApplication::focusWidget(), f->field());
    }
}

TEST_F(TreeSearchTest, PanelSwitchesBetweenTreeAndEmptyStateWithTheWorkspace) {
    auto* panel = new CollectionsPanel(state, &window);
    panel->setGeometry(0, 0, 300, 600);
    window.show();
    pumpEvents();
    EXPECT_TRUE(panel->content()->isVisible());
    EXPECT_FALSE(panel->emptyState()->isVisible());
    // Nothing is expanded in this fixture, so the rows are just the three collections.
    EXPECT_EQ(panel->tree()->rows().rows.size(), 3u);
    // No workspace is open from here. The panel switches within this call, as no events are pumped
    // before the checks.
    state.workspaceState().setWorkspace(std::nullopt);
    EXPECT_FALSE(panel->content()->isVisible());
    EXPECT_TRUE(panel->emptyState()->isVisible());
}
