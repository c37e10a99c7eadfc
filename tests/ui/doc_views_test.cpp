// The documentation pane of collections and folders and the documentation dialog of requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>

#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/tab_fixtures.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/dialogs/doc_dialog.h"
#include "ui/panes/doc_pane.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/markdown_view.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Tests the documentation pane against a small workspace that lies both on disk and in AppState,
// and the documentation dialog through the overlay of the same window. Pane tests build a DocPane
// for the collection or its folder, press its buttons, and read the result from the widgets and
// from Storage. Dialog tests start the coroutine, find the open route, and check what the callback
// received. Many steps need pumpEvents() before the next check, because widgets are replaced and
// coroutines resumed through the event loop.
class DocViews : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        Storage::resetDiskCache();
        Collection c;
        c.id = "c-doc";
        c.name = "Shop";
        // Spaces only: blank enough for the empty state, yet still text that the editor has to
        // keep.
        c.description = "   ";
        Item folder(true, "Orders", "f-orders");
        folder.description = "## Orders\n\nAll **orders**.";
        c.items = {folder};
        Workspace ws;
        ws.path = dir.path();
        ws.collections = {c};
        // Saved before the workspace is moved into the state, since `ws` must not be read after
        // the move. Disk and state then start out equal.
        ASSERT_TRUE(Storage::saveCollection(ws.path, ws.collections[0]));
        state.workspaceState().setWorkspace(std::move(ws));
        AppScope::install(window, state);
        window.resize(900, 700);
        window.show();
    }
    // Closes whatever a test left open, from the top down, while the window and the state still
    // exist. The loop ends only because close() takes the route off the host at once.
    void TearDown() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
    }
    // Without a folder id the pane documents the collection itself. The window is the parent and
    // deletes the pane, so tests must not.
    DocPane* pane(std::optional<std::string> folderId) {
        auto* p = new DocPane(std::make_shared<DocTab>(lookup, "c-doc", std::move(folderId)), &window);
        p->setGeometry(0, 0, 880, 680);
        p->show();
        return p;
    }
    // Asks Storage and not AppState, so a test sees what was saved. at(0) throws when the
    // collection is missing, which fails the test.
    std::string stored() { return Storage::load(dir.path()).collections.at(0).description; }
    // Takes the first DsLabel among the widgets of that name. If there is none, the empty result
    // fails the comparison without a crash.
    QString title(DocPane* p) {
        for (QWidget* w : p->findChildren<QWidget*>("docTitle"))
            if (auto* l = dynamic_cast<DsLabel*>(w)) return l->text();
        return {};
    }
    DsButton* button(QWidget* p, const char* name) { return p->findChild<DsButton*>(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order: the window and its panes go first, while the state,
    // lookup, clock and directories they may use are still alive.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace dir;
    test::FakeLookup lookup;
    AppState state;
    QWidget window;
};

}  // namespace

TEST_F(DocViews, BlankDocumentationShowsTheEmptyStateAndKeepsTheSpaces) {
    DocPane* p = pane(std::nullopt);
    EXPECT_EQ(title(p), "Collection · Shop");
    EXPECT_TRUE(p->findChild<QWidget*>("docEmpty"));
    EXPECT_EQ(p->findChild<QLabel*>("docEmptyText")->text(), "No documentation yet");
    button(p, "docWrite")->tap();
    pumpEvents();  // the old header goes at the next turn of the loop
    ASSERT_TRUE(p->editing());
    EXPECT_EQ(p->editor()->toPlainText(), "   ");
    EXPECT_TRUE(button(p, "docSave"));
    EXPECT_FALSE(button(p, "docEdit"));
}

TEST_F(DocViews, FolderDocumentationRendersTrimmedMarkdown) {
    DocPane* p = pane(std::string("f-orders"));
    EXPECT_EQ(title(p), "Folder · Orders");
    auto* view = p->findChild<MarkdownView*>("docMarkdown");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->markdown(), "## Orders\n\nAll **orders**.");
}

TEST_F(DocViews, SaveWritesTheTextAsTypedAndEmptyShowsTheEmptyStateAgain) {
    DocPane* p = pane(std::nullopt);
    p->edit();
    // The trailing space and the two newlines must reach the disk unchanged: saving does not trim.
    p->editor()->setPlainText("# Shop API \n\n");
    button(p, "docSave")->tap();
    pumpEvents();
    EXPECT_FALSE(p->editing());
    EXPECT_EQ(stored(), "# Shop API \n\n");
    ASSERT_TRUE(currentToast());
    EXPECT_EQ(currentToast()->message(), "Documentation saved");
    EXPECT_TRUE(p->findChild<MarkdownView*>("docMarkdown"));

    p->edit();
    p->editor()->clear();
    // Saves by direct call, since the button was covered above. Empty text is stored as such and
    // brings the empty state back.
    p->save();
    pumpEvents();
    EXPECT_EQ(stored(), "");
    EXPECT_TRUE(p->findChild<QWidget*>("docEmpty"));
}

TEST_F(DocViews, CancelRestoresAndEditStartsFromTheStoredText) {
    DocPane* p = pane(std::string("f-orders"));
    button(p, "docEdit")->tap();
    p->editor()->setPlainText("half-written");
    button(p, "docCancel")->tap();
    pumpEvents();
    EXPECT_FALSE(p->editing());
    EXPECT_EQ(p->editor()->toPlainText(), "## Orders\n\nAll **orders**.");
    p->editor()->setPlainText("left over");  // whatever an earlier edit left behind
    p->edit();
    EXPECT_EQ(p->editor()->toPlainText(), "## Orders\n\nAll **orders**.");
    // Neither the cancelled text nor the leftover one may have reached the disk.
    EXPECT_EQ(Storage::load(dir.path()).collections.at(0).items.at(0).description, "## Orders\n\nAll **orders**.");
}

TEST_F(DocViews, DialogPreviewFollowsTheFieldAndSaveHandsBackTheText) {
    // An optional tells a callback that never ran from one that handed back empty text. The
    // callback holds a reference to it, so it is declared before the dialog.
    std::optional<QString> saved;
    // The task is made outside a coroutine: g++ 12 mishandles temporaries in co_await operands.
    QCoro::Task<void> dialog =
        showDocumentation(&window, QString(), [&saved](const QString& t) { saved = t; }, QStringLiteral("Get order"));
    // Wraps the void task in one that returns an int for capture(). The task moves into a
    // parameter, which lives in the coroutine's frame; the lambda captures nothing, so it may
    // vanish while the coroutine is suspended.
    auto done = capture([](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(dialog)));
    pumpEvents();
    OverlayRoute* route = OverlayHost::of(&window).top();
    ASSERT_TRUE(route);
    auto* body = route->findChild<DocDialogBody*>();
    ASSERT_TRUE(body);
    // The test never switches tabs, yet the preview below has to follow the field.
    EXPECT_EQ(body->tabs()->index(), 0);
    auto* empty = body->preview()->findChild<QLabel*>("docDialogEmpty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text(), "No documentation yet.");
    body->field()->setPlainText("Returns **one** order ");
    // Looked up only after the typing, because the Markdown view takes the place of the empty
    // label once there is text.
    auto* md = body->preview()->findChild<MarkdownView*>("docDialogMarkdown");
    ASSERT_TRUE(md);
    EXPECT_EQ(md->markdown(), "Returns **one** order ");
    route->findChild<DsButton*>("saveButton")->tap();
    pumpEvents(6);
    EXPECT_TRUE(done->done);
    EXPECT_EQ(saved, QStringLiteral("Returns **one** order "));
    EXPECT_EQ(currentToast()->message(), "Documentation saved");
}

TEST_F(DocViews, DialogCancelSavesNothing) {
    bool called = false;
    QCoro::Task<void> dialog = showDocumentation(&window, "x", [&called](const QString&) { called = true; }, "R");
    auto done = capture([](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(dialog)));
    pumpEvents();
    ASSERT_TRUE(OverlayHost::of(&window).top());
    OverlayHost::of(&window).top()->findChild<DsButton*>("cancelButton")->tap();
    pumpEvents(6);
    // Checked first: that the callback did not run means something only once the dialog has ended.
    EXPECT_TRUE(done->done);
    EXPECT_FALSE(called);
}

TEST_F(DocViews, Screenshots) {
    // Within this test the local `dir` hides the fixture's workspace of the same name.
    const QString dir = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set TOLVEX_SHOTS_DIR to write pictures";
    QDir().mkpath(dir);
    DocPane* p = pane(std::string("f-orders"));
    pumpEvents();
    EXPECT_TRUE(p->grab().save(dir + "/doc_pane_view.png"));
    p->edit();
    pumpEvents();
    EXPECT_TRUE(p->grab().save(dir + "/doc_pane_edit.png"));
    // This pane covers the first one in the window. grab() renders the widget itself, so the
    // overlap does not show in the picture.
    DocPane* e = pane(std::nullopt);
    pumpEvents();
    EXPECT_TRUE(e->grab().save(dir + "/doc_pane_empty.png"));
}
