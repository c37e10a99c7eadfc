// The Variables panel: scope pills and requests, the environment overview, the collection column
// and the globals column with their delayed writes.
#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/request_tab.h"
#include "state/work_tab.h"
#include "support/pane_fixture.h"
#include "support/shell_fixture.h"
#include "ui/panes/collection_settings_pane.h"
#include "ui/panes/env_kind_picker.h"
#include "ui/panes/env_editor_pane.h"
#include "ui/panes/variables_hub.h"
#include "ui/panes/vault_pane.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/shell/left_stripe.h"
#include "ui/shell/main_area.h"
#include "ui/shell/shell_services.h"
#include "ui/theme/env_kind_colour.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/shared_views.h"
#include "ui/panes/variables_hub_parts.h"
#include "ui/theme/theme_controller.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {


// Drives the variables panel against a workspace on disk, checking its columns both through their
// widgets and through what they store. SetUp writes two environments, two collections and one
// global before openAndShow, and the tests then find them in the state. A test mounts the hub,
// picks a scope and casts the current column to the type it expects; delayed writes are stepped
// with the fixture's clock and read back from storage. Later tests mount the whole shell over a
// workspace of its own, and the last two measure the row and pill layouts alone. A pending scope
// request lives in a shared instance, so both fixtures clear it when a test ends.
class VariablesHubTest : public test::PaneFixture {
protected:
    void SetUp() override {
        Environment prod;
        prod.id = "e-prod";
        prod.name = "prod api";
        prod.kind = "dev";  // the column goes by the name alone
        // The two flags are enabled, then secret. The three entries give the column a plain row, a
        // masked row and a faded row, and tests refer to them by index, so their order matters.
        prod.values = {EnvVar{"host", "api.example.com", true, false}, EnvVar{"token", "abc123", true, true},
                       EnvVar{"old", "x", false, false}};
        ASSERT_TRUE(Storage::saveEnvironment(ws.path(), prod));
        Environment dev;
        dev.id = "e-dev";
        dev.name = "dev box";
        ASSERT_TRUE(Storage::saveEnvironment(ws.path(), dev));
        for (const char* name : {"Alpha", "Beta"}) {
            Collection c;
            c.name = name;
            c.variables = {KeyValue{"base", std::string("https://") + name + ".test"}};
            c.items.push_back(Item::newRequest(std::string("get ") + name, RequestData{}));
            ASSERT_TRUE(Storage::saveCollection(ws.path(), c));
        }
        ASSERT_TRUE(Storage::saveGlobals(ws.path(), {EnvVar{"region", "eu", true, false}}));
        openAndShow(900, 700);
    }
    void TearDown() override {
        closeViewAndTabs(hub);
        // The request outlives the hub and the fixture. Left set, it would choose the starting
        // scope of the next hub mounted in this process, possibly in another test.
        VarScopeRequest::instance().pending.reset();
    }
    // The hub is held in a QPointer, which becomes null when a test deletes the widget. That lets
    // a test delete the hub to check closing, mount another, and still reach TearDown without a
    // dangling pointer.
    VariablesHub* mountHub() {
        hub = new VariablesHub(state, &window);
        hub->setGeometry(0, 0, 360, 640);
        hub->show();
        pumpEvents();
        return hub;
    }
    Collection& coll(const std::string& name) { return collectionNamed(name); }
    // The collection column follows the active tab, so opening a request is how a test chooses the
    // collection being edited.
    void openRequestOf(const std::string& name) {
        Collection& c = coll(name);
        state.openRequest(c, c.items.front());
        pumpEvents();
    }
    template <typename T>
    T* column() {
        // The column is asked for at each call because a scope change brings a different widget. A
        // cast to the wrong type gives null and fails the test, so this also checks which column
        // the hub shows.
        auto* c = qobject_cast<T*>(hub->column());
        EXPECT_NE(c, nullptr);
        return c;
    }
    static void typeInto(VarTextField* field, const QString& text) {
        QWidget* edit = field->edit() ? static_cast<QWidget*>(field->edit()) : field->masked();
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    QPointer<VariablesHub> hub;
};

TEST_F(VariablesHubTest, PillsStartAtEnvironmentAndARequestIsTakenOnceByTheNextHub) {
    VariablesHub::pedirScope(VarScope::vault);
    mountHub();
    EXPECT_EQ(hub->scope(), VarScope::vault) << "a request made before the hub exists waits for it";
    EXPECT_NE(qobject_cast<VaultPane*>(hub->column()), nullptr);
    EXPECT_TRUE(hub->pill(VarScope::vault)->isSelected());
    EXPECT_FALSE(VarScopeRequest::instance().pending.has_value());

    VariablesHub::pedirScope(VarScope::global);
    pumpEvents();
    EXPECT_NE(qobject_cast<GlobalsColumn*>(hub->column()), nullptr) << "a mounted hub follows at once";

    // The mounted hub has already followed the global request. If following did not also use the
    // request up, the hub mounted next would start at global instead of environment.
    delete hub;
    mountHub();
    EXPECT_EQ(hub->scope(), VarScope::environment) << "a new hub without a request starts at environment";
    std::vector<QString> labels;
    // The index is cast straight to VarScope, so the enum's values 0 to 3 have to stay in the
    // order of the labels listed below.
    for (int i = 0; i < 4; ++i) labels.push_back(hub->pill(static_cast<VarScope>(i))->label());
    EXPECT_EQ(labels, (std::vector<QString>{"Environment", "Collection", "Global", "Vault"}));
    EXPECT_EQ(varScopeFromName("vault"), VarScope::vault);
    EXPECT_FALSE(varScopeFromName("secrets").has_value());
}

TEST_F(VariablesHubTest, EnvironmentColumnViewsWithoutSelectingAndMarksByName) {
    mountHub();
    auto* env = column<EnvColumn>();
    ASSERT_NE(env->viewed(), nullptr);
    env->view("e-prod");
    EXPECT_EQ(env->dropdownName(), QStringLiteral("prod api"));
    EXPECT_EQ(env->dropdownColour(), QColor::fromRgba(kEnvProdColour)) << "the name says prod, the tag is ignored";
    EXPECT_NE(env->activateLink(), nullptr);
    EXPECT_EQ(env->activeMark(), nullptr);
    EXPECT_FALSE(state.envState().selectedId.has_value()) << "viewing selects nothing";

    ASSERT_EQ(env->rows().size(), 3u);
    // A missing line gives an empty string, so a renamed or absent label shows up as a failed
    // comparison and not as a crash on null.
    const auto text = [](QWidget* row, const char* name) {
        auto* line = row->findChild<ElidedLine*>(QString::fromLatin1(name));
        return line ? line->text() : QString();
    };
    EXPECT_EQ(text(env->rows()[0], "hubVarValue"), QStringLiteral("api.example.com"));
    EXPECT_EQ(text(env->rows()[1], "hubVarValue"), QStringLiteral("••••••")) << "a secret is never shown";
    EXPECT_EQ(env->rows()[0]->graphicsEffect(), nullptr);
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(env->rows()[2]->graphicsEffect());
    ASSERT_NE(dim, nullptr) << "a disabled variable is drawn faded";
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.5);

    // The link acts on the release alone, so no press is sent. The events are pumped afterwards
    // because the column has to swap the link for the active mark before either is read again.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(env->activateLink(), &release);
    pumpEvents();
    EXPECT_EQ(state.envState().selectedId, std::optional<std::string>("e-prod"));
    EXPECT_NE(env->activeMark(), nullptr);
    EXPECT_EQ(env->activateLink(), nullptr);

    // The reverse of the first check: with e-prod selected, viewing e-dev changes what the column
    // shows and leaves the selection where it was. The dev environment was saved without values,
    // hence no rows.
    env->view("e-dev");
    EXPECT_EQ(env->dropdownColour(), QColor::fromRgba(kEnvDevColour));
    EXPECT_TRUE(env->rows().empty());
    EXPECT_EQ(state.envState().selectedId, std::optional<std::string>("e-prod"));
}

TEST_F(VariablesHubTest, OpenInTabAndAddVariableOpenTheViewedEnvironmentsEditor) {
    mountHub();
    auto* env = column<EnvColumn>();
    env->view("e-dev");
    const auto tapOn = [](QWidget* w) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        pumpEvents();
    };
    tapOn(env->openInTab());
    auto tab = std::dynamic_pointer_cast<EnvTab>(state.activeTab());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->environmentId, "e-dev");
    EXPECT_FALSE(state.envState().selectedId.has_value()) << "opening selects nothing";

    // The column is fetched again instead of reusing the pointer, so the test does not depend on
    // the same widget outliving the tab change.
    env = column<EnvColumn>();
    env->view("e-prod");
    QTest::mouseClick(env->addVariableButton(), Qt::LeftButton);
    pumpEvents();
    tab = std::dynamic_pointer_cast<EnvTab>(state.activeTab());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->environmentId, "e-prod");
}

TEST_F(VariablesHubTest, TheNewEnvironmentButtonSavesTheAnsweredEnvironmentAndOpensIt) {
    mountHub();
    auto* env = column<EnvColumn>();
    // The column is passed as a parameter, not captured. A coroutine copies its parameters into
    // its frame, while captures stay in the lambda object, which is destroyed at the end of this
    // statement, long before the dialog is answered.
    auto done = capture([](EnvColumn* column) -> QCoro::Task<int> {
        co_await column->newEnvironment();
        co_return 0;
    }(env));
    pumpEvents();
    ASSERT_NE(top(), nullptr);
    auto* dialog = top()->findChild<DsDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("newEnvName"))->setText(QStringLiteral("  Staging  "));
    dialog->findChild<EnvKindPicker*>()->choose("qa");
    dialog->findChild<DsButton*>(QStringLiteral("newEnvSave"))->tap();
    pumpEvents();
    ASSERT_TRUE(done->done);
    const Environment* made = nullptr;
    // The name was typed with two spaces on each side and is compared without them, so this search
    // also fails if the dialog stores the text untrimmed.
    for (const Environment& e : state.environments())
        if (e.name == "Staging") made = &e;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind, std::optional<std::string>("qa"));
    ASSERT_TRUE(made->path.has_value());
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(*made->path)));
    auto tab = std::dynamic_pointer_cast<EnvTab>(state.activeTab());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->environmentId, made->id);
}

TEST_F(VariablesHubTest, CollectionColumnWritesAfterQuietAndAtOnceOnACollectionSwitch) {
    openRequestOf("Alpha");
    mountHub();
    hub->showScope(VarScope::collection);
    auto* col = column<CollectionScope>();
    ASSERT_EQ(col->rows().size(), 1u);
    EXPECT_FALSE(col->dirty()) << "showing values marks nothing";
    // Each key changes the collection in memory at once and leaves only the file for later. The
    // clock stands still while typing, so the wait is measured from here: nothing on disk at 799,
    // written at 800.
    typeInto(col->rows()[0]->valueField(), QStringLiteral("/v2"));
    EXPECT_TRUE(col->dirty());
    EXPECT_EQ(coll("Alpha").variables[0].value, "https://Alpha.test/v2") << "edited in place";
    clock.advance(799);
    EXPECT_EQ(test::collectionFilesText(coll("Alpha")).find("Alpha.test/v2"), std::string::npos);
    clock.advance(1);
    EXPECT_NE(test::collectionFilesText(coll("Alpha")).find("Alpha.test/v2"), std::string::npos);
    EXPECT_FALSE(col->dirty());

    // Only 300 of the 800 pass before the switch. Without a write at the switch the column would
    // move on to Beta with Alpha's /x still unsaved.
    typeInto(col->rows()[0]->valueField(), QStringLiteral("/x"));
    clock.advance(300);
    openRequestOf("Beta");
    EXPECT_NE(test::collectionFilesText(coll("Alpha")).find("Alpha.test/v2/x"), std::string::npos)
        << "switching collections writes the pending edit at once";
    EXPECT_EQ(col->collectionId(), coll("Beta").id);
    ASSERT_EQ(col->rows().size(), 1u);
    EXPECT_EQ(col->rows()[0]->valueField()->text(), QStringLiteral("https://Beta.test"));

    // The new row can be used without pumping events, so the column has to build it within this
    // call. The pair starts with an empty key and enabled.
    col->addVariable();
    ASSERT_EQ(coll("Beta").variables.size(), 2u);
    EXPECT_EQ(coll("Beta").variables[1].key, "");
    EXPECT_FALSE(coll("Beta").variables[1].disabled);
    col->rows()[1]->keyField()->setFocus();
    QTest::keyClicks(col->rows()[1]->keyField(), QStringLiteral("token"));
    // Closing the panel inside the wait still writes.
    delete hub;
    pumpEvents();
    // The quotes are part of the search, so only a whole JSON string matches and not a longer text
    // that happens to contain the word.
    EXPECT_NE(test::collectionFilesText(coll("Beta")).find("\"token\""), std::string::npos);
}

TEST_F(VariablesHubTest, CollectionColumnWithoutACollectionAsksToOpenARequest) {
    mountHub();
    hub->showScope(VarScope::collection);
    auto* col = column<CollectionScope>();
    // With no tab open there is no collection to edit. The column still exists, but has an empty
    // id, no rows and no add button, since there would be nowhere to put a new variable.
    EXPECT_TRUE(col->collectionId().empty());
    EXPECT_TRUE(col->rows().empty());
    EXPECT_EQ(col->addButton(), nullptr);
    EXPECT_NE(col->findChild<QLabel*>(QStringLiteral("collectionScopeHint")), nullptr);

    state.openDocTab(coll("Beta"));
    pumpEvents();
    // The same column pointer is read before and after the tab opens, so the column has to refresh
    // itself in place when the active tab changes.
    EXPECT_EQ(col->collectionId(), coll("Beta").id) << "a documentation tab's collection is edited too";
    ASSERT_EQ(col->rows().size(), 1u);
    EXPECT_TRUE(col->sessionRows().empty());
    EXPECT_NE(col->addButton(), nullptr);
}

TEST_F(VariablesHubTest, GlobalsAreWrittenOnCloseAndSecretTogglingRecreatesTheField) {
    mountHub();
    hub->showScope(VarScope::global);
    auto* g = column<GlobalsColumn>();
    ASSERT_EQ(g->rows().size(), 1u);
    EXPECT_FALSE(g->rows()[0]->valueField()->obscured());
    g->rows()[0]->secretToggle()->tap();
    pumpEvents();
    // working() is the column's own copy and state.globals() the saved one. The toggle changes
    // only the first until the save runs, which is why the two disagree here.
    EXPECT_TRUE(g->working()[0].secret);
    // The row is looked up again after the toggle, because its value field has been recreated and
    // a pointer kept from before could be dangling.
    EXPECT_TRUE(g->rows()[0]->valueField()->obscured());
    EXPECT_FALSE(state.globals()[0].secret) << "the workspace globals wait for the save";
    clock.advance(200);
    delete hub;
    pumpEvents();
    const auto onDisk = Storage::loadGlobals(ws.path());
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_TRUE(onDisk[0].secret) << "closing within the wait still writes";
}

TEST_F(VariablesHubTest, AGlobalAScriptAddsWhileTheColumnIsOpenIsNotLost) {
    mountHub();
    hub->showScope(VarScope::global);
    auto* g = column<GlobalsColumn>();
    // A script (or a value card) writes the globals while the column has no pending edit.
    auto scripted = state.globals();
    scripted.push_back(EnvVar{"sessionToken", "", true, false});
    // The write goes through the state, not straight to storage, so the open column gets to hear
    // of it. With nothing pending it reloads, going from one row to two.
    ASSERT_TRUE(state.saveGlobals(scripted));
    pumpEvents();
    ASSERT_EQ(g->rows().size(), 2u) << "a clean column reads the newer globals";
    // The save carries the column's list, so sessionToken is still on disk afterwards only because
    // the column had read it before this edit.
    typeInto(g->rows()[0]->valueField(), QStringLiteral("-west"));
    clock.advance(800);
    pumpEvents();
    auto onDisk = Storage::loadGlobals(ws.path());
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[0].value, "eu-west");
    EXPECT_EQ(onDisk[1].key, "sessionToken");

    // With an edit pending, a newer write makes the save ask: refusing keeps theirs.
    typeInto(g->rows()[0]->valueField(), QStringLiteral("-1"));
    // The pending -1 is only in the column's copy, so this list starts from eu-west and gains a
    // third entry. The column still holds two entries, the first being eu-west-1, and the two
    // versions now conflict.
    scripted = state.globals();
    scripted.push_back(EnvVar{"other", "1", true, false});
    ASSERT_TRUE(state.saveGlobals(scripted));
    clock.advance(800);
    pumpEvents();
    ASSERT_NE(top(), nullptr) << "the save asks before replacing newer globals";
    auto* dialog = top()->findChild<DsDialog*>();
    ASSERT_NE(dialog, nullptr);
    // Refusing drops the pending edit as well as the save: the disk keeps eu-west with three
    // entries, and the working list goes from two entries to those three.
    dialog->finish(false);
    pumpEvents();
    onDisk = Storage::loadGlobals(ws.path());
    ASSERT_EQ(onDisk.size(), 3u);
    EXPECT_EQ(onDisk[0].value, "eu-west");
    EXPECT_EQ(g->working().size(), 3u) << "the column shows theirs again";

    // Accepting writes the column's version.
    typeInto(g->rows()[0]->valueField(), QStringLiteral("-2"));
    // Now the newer list is the shorter one, with two entries against the column's three. Finding
    // three on disk after accepting shows that the column's list was written as a whole.
    scripted = state.globals();
    scripted.pop_back();
    ASSERT_TRUE(state.saveGlobals(scripted));
    clock.advance(800);
    pumpEvents();
    ASSERT_NE(top(), nullptr);
    top()->findChild<DsDialog*>()->finish(true);
    pumpEvents();
    onDisk = Storage::loadGlobals(ws.path());
    ASSERT_EQ(onDisk.size(), 3u);
    EXPECT_EQ(onDisk[0].value, "eu-west-2");
}

class VariablesHubShell : public test::ShellMountFixture {
protected:
    // The setup runs in the constructor, where gtest's ASSERT macros cannot be used, hence EXPECT.
    // The disk cache is cleared first so that nothing remembered from an earlier test stands in
    // for the files of this workspace.
    VariablesHubShell() {
        Storage::resetDiskCache();
        Collection shop;
        shop.name = "Shop";
        EXPECT_TRUE(Storage::saveCollection(ws.path(), shop));
        test::runTask(state.openWorkspace(ws.path()));
        mountOver(state, services, 1280, 800);
    }
    // The shell has to be taken down here, while the members are still alive. They are destroyed
    // right after this body, before the base class, and the shell works on the state and the
    // services.
    ~VariablesHubShell() override {
        VarScopeRequest::instance().pending.reset();
        unmount(state);
    }
    // Members are built in this order and destroyed in reverse. The services are made from the
    // state, so they must stay below it, and the data folder, clock, keychain and workspace come
    // before the state that runs on them.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace ws;
    AppState state;
    ShellServices services = defaultShellServices(state);
};

TEST_F(VariablesHubShell, TheStripeButtonShowsTheHubAndThePaletteScopeReachesIt) {
    StripeButton* button = shell->leftStripe()->buttonFor(Panel::variables);
    ASSERT_NE(button, nullptr);
    button->tap();
    pumpEvents();
    shell->finishAnimations();
    auto* hub = shell->findChild<VariablesHub*>();
    ASSERT_NE(hub, nullptr);
    auto* env = qobject_cast<EnvColumn*>(hub->column());
    ASSERT_NE(env, nullptr);
    EXPECT_NE(env->newButton(), nullptr) << "no environments: the column offers to make one";

    services.showVariablesScope(shell, "vault");
    pumpEvents();
    EXPECT_NE(qobject_cast<VaultPane*>(hub->column()), nullptr);
}

TEST_F(VariablesHubShell, ACollectionTabShowsTheSettingsPane) {
    state.openCollectionTab(state.collections().front());
    pumpEvents();
    auto* pane = qobject_cast<CollectionSettingsPane*>(shell->mainArea()->visiblePane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->title(), QStringLiteral("Collection · Shop"));
}

// The environment column's rows, in the window a user has: the name and the value never share a
// pixel, in either theme, and the scope pills show their whole labels.
TEST_F(VariablesHubShell, EnvironmentRowsKeepTheNameApartFromTheValueAndPillsKeepTheirLabels) {
    Environment dev;
    dev.name = "dev";
    // The middle entry is the hard case: a long name and a long value compete for the same row.
    // The other two are short, and the last is a secret.
    dev.values = {EnvVar{"host", "127.0.0.1:18190", true, false},
                  EnvVar{"a_rather_long_variable_name", "https://api.example.com/v1", true, false},
                  EnvVar{"token", "abc", true, true}};
    ASSERT_TRUE(state.saveEnvironment(dev));
    shell->leftStripe()->buttonFor(Panel::variables)->tap();
    for (const char* theme : {"light", "dark"}) {
        ThemeController::instance().apply({theme, 0xFFF54900u, 1.0});
        for (const int width : {1280, 900}) {
            SCOPED_TRACE(std::string(theme) + " at " + std::to_string(width));
            resizeTo(width, 800);
            auto* hub = shell->findChild<VariablesHub*>();
            ASSERT_NE(hub, nullptr);
            auto* env = qobject_cast<EnvColumn*>(hub->column());
            ASSERT_NE(env, nullptr);
            ASSERT_EQ(env->rows().size(), 3u);
            for (QWidget* row : env->rows()) {
                auto* name = row->findChild<ElidedLine*>(QStringLiteral("hubVarName"));
                auto* value = row->findChild<ElidedLine*>(QStringLiteral("hubVarValue"));
                ASSERT_TRUE(name && value);
                SCOPED_TRACE(name->text().toStdString());
                EXPECT_FALSE(name->geometry().intersects(value->geometry()));
                EXPECT_GT(value->width(), 0);
                EXPECT_TRUE(row->rect().contains(value->geometry())) << "the value stays inside its row";
            }
            auto* host = env->rows()[0]->findChild<ElidedLine*>(QStringLiteral("hubVarName"));
            // A long name may be shortened, but one as short as host must get at least the width
            // its text measures, even in the narrower window.
            EXPECT_GE(host->width(), host->fontMetrics().horizontalAdvance(QStringLiteral("host")));
            for (int i = 0; i < 4; ++i) {
                ScopePill* pill = hub->pill(static_cast<VarScope>(i));
                EXPECT_GE(pill->width(), pill->naturalWidth()) << pill->label().toStdString() << " is cut";
            }
        }
    }
    // The theme controller is shared by the whole process, so the light theme is put back for the
    // tests that run later.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
}

// Too narrow for both on one line, the value moves under the name; wide again, it comes back.
TEST(HubVarLineLayout, ANarrowRowPutsTheValueUnderTheName) {
    QWidget host;
    auto* line = new HubVarLine(Qt::green, QStringLiteral("host"), QStringLiteral("127.0.0.1:18190"), true, 34, &host);
    host.show();
    // The third step repeats the first width to show that wrapping can be undone and does not
    // stick once the row has been narrow.
    for (const int width : {300, 150, 300}) {
        SCOPED_TRACE(width);
        line->resize(width, line->height());
        pumpEvents();
        // The 200 only tells the tested widths apart, 150 below and 300 above. It does not fix the
        // width at which the row itself decides to wrap.
        const bool narrow = width < 200;
        EXPECT_EQ(line->wrapped(), narrow);
        // The resize passes the old height on purpose. The row has to correct its own height for
        // the new width, and heightAt must predict the same figure for layouts that ask
        // beforehand.
        EXPECT_EQ(line->height(), line->heightAt(width));
        auto* name = line->findChild<ElidedLine*>(QStringLiteral("hubVarName"));
        auto* value = line->findChild<ElidedLine*>(QStringLiteral("hubVarValue"));
        auto* lock = line->findChild<QWidget*>(QStringLiteral("hubVarLock"));
        ASSERT_TRUE(name && value && lock);
        EXPECT_FALSE(name->geometry().intersects(value->geometry()));
        EXPECT_FALSE(lock->geometry().intersects(value->geometry()));
        // QRect::bottom() is y plus height minus one, so this bound alone would let the two share
        // a pixel line. The intersects check above rules that out.
        if (narrow) EXPECT_GE(value->y(), name->geometry().bottom()) << "the value is on the line under the name";
        else EXPECT_EQ(value->y(), name->y());
        EXPECT_TRUE(line->rect().contains(value->geometry()));
    }
}

// The pill row: equal widths while every label fits in one, else each label's own width plus an
// even share of the rest.
TEST(ScopePillRowLayout, PillsGetEqualWidthsUntilALabelWouldBeCut) {
    QWidget host;
    auto* row = new ScopePillRow(&host);
    std::vector<ScopePill*> pills;
    for (const char* label : {"Environment", "Collection", "Global", "Vault"}) {
        pills.push_back(new ScopePill(QString::fromLatin1(label), false, {}, &host));
        row->add(pills.back());
    }
    int natural = 0, widest = 0;
    for (ScopePill* p : pills) {
        natural += p->naturalWidth();
        widest = std::max(widest, p->naturalWidth());
    }
    // The 9 is width that goes to no pill, as the last sum shows. With natural widths of 90, 80,
    // 50 and 40, equal pills need 4 * 90 + 9 = 369, and this row has 20 more.
    const int roomy = widest * 4 + 9 + 20;
    std::vector<int> w = row->widthsAt(roomy);
    EXPECT_EQ(w[0], w[3]) << "room for all: equal widths";
    // With the same widths the row is 260 + 9 + 8 = 277, too narrow for equal pills. The spare 8
    // is split evenly, giving 92, 82, 52 and 42, which with the 9 makes 277 again.
    const int tight = natural + 9 + 8;
    // In a font where the labels measure nearly the same, the narrow row would still have room for
    // equal widths and the checks below would pass without testing the uneven split.
    ASSERT_LT(tight, widest * 4 + 9) << "the case needs a row too narrow for equal widths";
    w = row->widthsAt(tight);
    for (size_t i = 0; i < pills.size(); ++i) EXPECT_GE(w[i], pills[i]->naturalWidth()) << i;
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3] + 9, tight);
}

}  // namespace
