// The environment editor pane, its tag chips and the new-environment dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/json.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/work_tab.h"
#include "support/fake_clock.h"
#include "support/pane_fixture.h"
#include "support/shell_fixture.h"
#include "support/memory_keychain.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "ui/app_scope.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/dialogs/env_picker.h"
#include "ui/panes/vault_pane.h"
#include "ui/shell/main_area.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/panes/env_editor_pane.h"
#include "ui/panes/env_kind_picker.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/env_kind_colour.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Sends the press and release straight to the widget at local point (3, 3), so the widget must be
// at least that large but need not be under a real pointer. Events are pumped last, so work the
// tap queued has run when the caller checks. `w` is not touched after the release, so a tap may
// destroy it, as choosing a chip in a popover can.
void envTestTap(QWidget* w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The left button is named as the one that changed, but the held-buttons state is empty
    // because nothing is down after a release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
    pumpEvents();
}

// Stores two environments in the workspace before the state opens it, so each case starts from
// loaded data. Cases then run the pane against a fake clock and compare three places: the widgets,
// the environment in the state and the JSON file.
class EnvEditorTest : public test::PaneFixture {
protected:
    void SetUp() override {
        Environment prod;
        prod.id = "e-prod";
        prod.name = "prod api";
        // The fields are key, value, enabled and secret. The order matters, as cases address these
        // rows by index: 0 is plain, 1 is secret and 2 is disabled.
        prod.values = {EnvVar{"host", "api.example.com", true, false}, EnvVar{"token", "abc123", true, true},
                       EnvVar{"old", "x", false, false}};
        ASSERT_TRUE(Storage::saveEnvironment(ws.path(), prod));
        Environment local;
        local.id = "e-local";
        // No kind is set here, so the tag has to be derived from the name; the mixed case shows
        // that the derivation ignores case.
        local.name = "My LOCAL box";
        ASSERT_TRUE(Storage::saveEnvironment(ws.path(), local));
        openAndShow(1000, 700);
    }
    void TearDown() override {
        closeViewAndTabs(pane);
    }
    // Gives a reference into the state's own list, so edits through it change what the pane works
    // on. An unknown id throws, which the delete case uses to prove that the environment is gone.
    Environment& env(const std::string& id) {
        for (Environment& e : state.environments())
            if (e.id == id) return e;
        throw std::runtime_error("no environment " + id);
    }
    // Opens the tab through the state and puts a pane on it, a child of the window. Assigning
    // `pane` does not delete the previous one, so a case that opens twice deletes the first pane
    // itself.
    EnvEditorPane* open(const std::string& id) {
        auto tab = std::static_pointer_cast<EnvTab>(state.openEnvTab(env(id)));
        pane = new EnvEditorPane(state, tab, &window);
        pane->setGeometry(0, 0, 980, 680);
        pane->show();
        pumpEvents();
        return pane;
    }
    // The environment's file as stored.
    Json onDisk(const std::string& id) { return Json::parse(test::readTextFile(*env(id).path)); }
    int saves = 0;
    // Counts change notifications of the environment state, not file writes, which is why cases
    // also read the file. It is connected after `open()`, so the count covers only what the case
    // does with the pane already up.
    void countSaves() {
        QObject::connect(&state.envState(), &Observable::changed, &window, [this] { ++saves; });
    }
    // Clears itself when a case deletes the pane, so TearDown is not handed a dangling pointer.
    QPointer<EnvEditorPane> pane;
};

TEST_F(EnvEditorTest, ABurstOfKeystrokesIsWrittenOnce800msAfterTheLast) {
    open("e-prod");
    countSaves();
    VarLineEdit* value = pane->row(0)->valueField()->findChild<VarLineEdit*>();
    ASSERT_NE(value, nullptr);
    value->setFocus();
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        QTest::keyClicks(value, QString::fromLatin1(key));
        // The keys fall at 0, 150, 300, 450 and 600 ms, each well inside the 800 ms delay left by
        // the one before.
        clock.advance(150);
    }
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(onDisk("e-prod")["values"][0]["value"], "api.example.com");
    // The clock stands 150 ms after the last key, so 649 more makes 799 ms of quiet. That is 1399
    // ms after the first key, so a timer that was not restarted by later keys would already have
    // saved.
    clock.advance(800 - 150 - 1);
    EXPECT_EQ(saves, 0) << "nothing before 800 ms of quiet";
    clock.advance(1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(onDisk("e-prod")["values"][0]["value"], "api.example.comabcde");
    // The secret variable's value never reaches the file.
    EXPECT_EQ(onDisk("e-prod")["values"][1]["value"], "");
    // The type still marks the variable as secret in the file, although its value is left blank.
    EXPECT_EQ(onDisk("e-prod")["values"][1]["type"], "secret");
    // With nothing edited since, the timer must not fire a second time.
    clock.advance(5000);
    EXPECT_EQ(saves, 1);
}

TEST_F(EnvEditorTest, ClosingWithinTheDelayWritesAtOnce) {
    open("e-prod");
    countSaves();
    pane->nameField()->setFocus();
    QTest::keyClicks(pane->nameField(), QStringLiteral(" v2"));
    // The secret row is edited through a plain QLineEdit, the masked field, not the VarLineEdit
    // used for ordinary values.
    pane->row(1)->valueField()->findChild<QLineEdit*>()->setFocus();
    QTest::keyClicks(pane->row(1)->valueField()->findChild<QLineEdit*>(), QStringLiteral("!"));
    // Only 100 of the 800 ms pass, so the save seen below can come only from closing the pane.
    clock.advance(100);
    EXPECT_EQ(saves, 0);
    // Destroying the pane writes the pending edits before `delete` returns. Both edited fields go
    // out in one save.
    delete pane;
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(onDisk("e-prod")["name"], "prod api v2");
    EXPECT_EQ(onDisk("e-prod")["values"][1]["value"], "") << "a secret stays blank in the file";
    EXPECT_EQ(env("e-prod").values[1].value, "abc123!") << "and keeps its value in memory";
    clock.advance(2000);
    EXPECT_EQ(saves, 1) << "the cancelled timer does not save again";
}

TEST_F(EnvEditorTest, SecretTickObscuresTheValueAndDropsTheWarning) {
    open("e-prod");
    Environment& e = env("e-prod");
    // Replaces the variable behind the pane's back, without a notification from the state, hence
    // the explicit `refresh()`. A credential-like key and value in a row not marked secret is what
    // brings up the warning.
    e.values[0] = EnvVar{"api_key", "sk_live_123456789", true, false};
    pane->refresh();
    EnvVarRow* row = pane->row(0);
    EXPECT_TRUE(static_cast<CredentialWarnButton*>(row->credentialMark())->shown());
    EXPECT_EQ(row->lockIcon(), nullptr);
    auto* plain = qobject_cast<VarTextField*>(row->valueField());
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->obscured());

    // The warning's click makes the row secret: the field is made anew, obscured, with its lock.
    static_cast<CredentialWarnButton*>(row->credentialMark())->click();
    pumpEvents();
    // The row object outlives the switch, but its value field does not: `plain` must not be used
    // from here on, and the field is asked for again.
    auto* hidden = qobject_cast<VarTextField*>(row->valueField());
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->obscured());
    EXPECT_EQ(hidden->masked()->echoMode(), QLineEdit::Password);
    EXPECT_NE(row->lockIcon(), nullptr);
    EXPECT_FALSE(static_cast<CredentialWarnButton*>(row->credentialMark())->shown());
    EXPECT_TRUE(e.values[0].secret);
    // The switch to secret goes through the same delayed save as typing, so the file changes only
    // once the 800 ms have passed.
    EXPECT_TRUE(pane->savePending());
    clock.advance(800);
    EXPECT_EQ(onDisk("e-prod")["values"][0]["type"], "secret");
    EXPECT_EQ(onDisk("e-prod")["values"][0]["value"], "");
}

TEST_F(EnvEditorTest, RowsAddRemoveAndDisabledRowsKeepTheirControls) {
    open("e-prod");
    EXPECT_EQ(pane->rowCount(), 3);
    EXPECT_NE(pane->row(2)->keyField()->graphicsEffect(), nullptr) << "a disabled row is dimmed";
    // Only the row's other controls are dimmed; the enable box stays at full strength because it
    // is the way to turn the row on again.
    EXPECT_EQ(pane->row(2)->enableBox()->graphicsEffect(), nullptr);
    envTestTap(pane->row(2)->enableBox());
    EXPECT_TRUE(env("e-prod").values[2].enabled);
    EXPECT_EQ(pane->row(2)->keyField()->graphicsEffect(), nullptr);

    envTestTap(pane->findChild<DsButton*>(QStringLiteral("envAddVariable")));
    ASSERT_EQ(pane->rowCount(), 4);
    // A new variable starts blank, enabled and not secret.
    EXPECT_EQ(env("e-prod").values[3], (EnvVar{"", "", true, false}));
    // Removes from the last row to the first, so the remaining indexes stay valid while the list
    // shrinks from 4 to 0.
    for (int i = 3; i >= 0; --i) {
        pane->row(i)->findChild<DsIconButton*>(QStringLiteral("envVarRemove"))->tap();
        pumpEvents();
    }
    EXPECT_EQ(pane->rowCount(), 0);
    EXPECT_TRUE(env("e-prod").values.empty());
    // The add button must survive an empty list, or no variable could be added again.
    EXPECT_NE(pane->findChild<DsButton*>(QStringLiteral("envAddVariable")), nullptr);
    clock.advance(800);
    EXPECT_TRUE(onDisk("e-prod")["values"].empty());
}

// A change made elsewhere (an agent's tool writes through the state) rebuilds the rows, so a
// row never edits a variable other than the one it shows.
TEST_F(EnvEditorTest, AChangeMadeElsewhereRebuildsTheRows) {
    open("e-prod");
    ASSERT_EQ(pane->rowCount(), 3);
    // The list goes from host, token, old to token, old, added. It still has three entries, so a
    // pane that compared only the number of rows would miss the change.
    Environment changed = env("e-prod");
    changed.values.erase(changed.values.begin());
    changed.values.push_back(EnvVar{"added", "1", true, false});
    env("e-prod") = changed;
    // Saving through the state is what tells the pane; the assignment above only changes the data.
    ASSERT_TRUE(state.saveEnvironment(env("e-prod")).ok());
    pumpEvents();
    ASSERT_EQ(pane->rowCount(), 3);
    EXPECT_EQ(pane->row(0)->keyField()->text(), QStringLiteral("token"));
    EXPECT_EQ(pane->row(2)->keyField()->text(), QStringLiteral("added"));

    // Typing in the last row edits "added", and the pane's own edits leave the rows in place.
    VarLineEdit* value = pane->row(2)->valueField()->findChild<VarLineEdit*>();
    ASSERT_NE(value, nullptr);
    value->setFocus();
    QTest::keyClicks(value, QStringLiteral("2"));
    clock.advance(800);
    EXPECT_EQ(env("e-prod").values[2], (EnvVar{"added", "12", true, false}));
    // The same widget pointer proves that the row was kept. A rebuild here would take the focus
    // and cursor away from someone who is still typing.
    EXPECT_EQ(pane->row(2)->valueField()->findChild<VarLineEdit*>(), value) << "no rebuild after the pane's own save";
}

TEST_F(EnvEditorTest, TagPopoverStoresTheChoiceAtOnce) {
    open("e-local");
    // Derived from the name: the popover opens on Development, and the icon is green.
    pane->editTag();
    pumpEvents();
    ASSERT_NE(top(), nullptr);
    auto* picker = top()->findChild<EnvKindPicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selected(), "dev");
    EXPECT_TRUE(picker->chip("dev")->isSelected());
    EXPECT_FALSE(picker->chip("none")->isSelected());
    // Choosing a chip stores the tag, closes the popover and writes the file without the 800 ms
    // delay; the clock is not advanced anywhere in this case.
    envTestTap(picker->chip("qa"));
    EXPECT_EQ(top(), nullptr) << "choosing closes the popover";
    EXPECT_EQ(env("e-local").kind, "qa");
    EXPECT_EQ(onDisk("e-local")["kind"], "qa") << "saved without waiting";

    // The first pane has to go before `open()` overwrites the only pointer to it.
    delete pane;
    open("e-prod");
    // "none" is stored as a choice of its own, unlike an environment with no kind, whose tag is
    // derived from its name. `effectiveEnvKind` then reports no kind at all.
    pane->setTag("none");
    EXPECT_EQ(onDisk("e-prod")["kind"], "none");
    EXPECT_EQ(AppState::effectiveEnvKind(env("e-prod")), std::nullopt);
}

TEST_F(EnvEditorTest, UseAndDeleteWithUndo) {
    open("e-prod");
    // The path is copied now because `env()` throws once the environment is deleted.
    const std::string file = *env("e-prod").path;
    auto* use = pane->findChild<DsButton*>(QStringLiteral("envUse"));
    ASSERT_TRUE(use->isVisibleTo(pane));
    use->tap();
    EXPECT_EQ(state.envState().selectedId, "e-prod");
    EXPECT_FALSE(use->isVisibleTo(pane));
    EXPECT_TRUE(pane->findChild<QWidget*>(QStringLiteral("envActivePill"))->isVisibleTo(pane));

    pane->askDelete();
    pumpEvents();
    auto* body = top() ? top()->findChild<DestructiveDialogBody*>() : nullptr;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(top()->findChild<DsDialog*>()->title(), QStringLiteral("Delete environment"));
    bool saysThree = false;
    // Looks for the sentence through the `text` property of every child, so the check does not
    // depend on which widget class shows it. A child without that property yields an empty string
    // and is passed over.
    for (QWidget* w : body->findChildren<QWidget*>()) {
        const QString text = w->property("text").toString();
        if (text == QStringLiteral("Delete \"prod api\" and its 3 variable(s)?")) saysThree = true;
    }
    EXPECT_TRUE(saysThree) << "disabled variables count too";
    EXPECT_FALSE(body->canConfirm());
    // The confirm button is checked at 0, 1000 and 2000 ms; only the last may find it open.
    clock.advance(1000);
    EXPECT_FALSE(body->canConfirm());
    clock.advance(1000);
    ASSERT_TRUE(body->canConfirm()) << "the button opens after two seconds";
    body->tryConfirm();
    pumpEvents();
    EXPECT_FALSE(fileExists(file));
    // Deleting the environment in use also clears the selection, so no id is left pointing at
    // nothing.
    EXPECT_FALSE(state.envState().selectedId.has_value());
    EXPECT_THROW(env("e-prod"), std::runtime_error);
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Environment \"prod api\" deleted"));
    // The toast's action undoes the delete. The list, the file and the secret's value in memory
    // all come back, though the file itself holds that value blank.
    envTestTap(currentToast()->actionButton());
    EXPECT_EQ(env("e-prod").values.size(), 3u);
    EXPECT_EQ(onDisk("e-prod")["name"], "prod api");
    EXPECT_EQ(onDisk("e-prod")["values"][1]["value"], "") << "the restored file keeps secrets blank";
    EXPECT_EQ(env("e-prod").values[1].value, "abc123");
}

TEST_F(EnvEditorTest, AddVariableRequestAndScrollOffsetLiveInTheTab) {
    // The tab is made before the pane, so its scroll offset and add request are already set when
    // the pane first reads them.
    auto tab = std::static_pointer_cast<EnvTab>(state.openEnvTab(env("e-prod")));
    tab->scrollOffset = 40;
    // Reuses the tab that is already open: the flag turns up on the same `tab` object.
    state.openEnvTabAddVar(env("e-prod"));
    EXPECT_TRUE(tab->addVar);
    pane = new EnvEditorPane(state, tab, &window);
    // A height of 220 is too little for four rows, which gives the scroll bar a range to move in.
    pane->setGeometry(0, 0, 600, 220);
    pane->show();
    // Checked before events are pumped: the pane clears the flag while it is being built or shown.
    // A flag left set would add another row for the next pane on this tab.
    EXPECT_FALSE(tab->addVar) << "the request is taken at once";
    pumpEvents();
    EXPECT_EQ(env("e-prod").values.size(), 4u);
    EXPECT_EQ(pane->rowCount(), 4);
    QScrollBar* bar = pane->scroller()->verticalScrollBar();
    // The stored offset of 40 gives way to the add request, which scrolls to the end.
    EXPECT_EQ(bar->value(), bar->maximum()) << "the new row is in view";
    // Scrolling writes back to the tab, so the position outlives the pane.
    bar->setValue(10);
    EXPECT_EQ(tab->scrollOffset, 10);
    clock.advance(800);
    EXPECT_EQ(onDisk("e-prod")["values"].size(), 4u);
}

// However a row is added (the pane's own button, or the Variables panel's request), its key takes
// the keyboard: typing names the variable and Tab moves on to its value.
TEST_F(EnvEditorTest, ANewRowTakesTheKeyboardSoTypingNamesItAndTabReachesItsValue) {
    for (const bool fromPanel : {false, true}) {
        SCOPED_TRACE(fromPanel ? "the panel's request" : "the pane's button");
        auto tab = std::static_pointer_cast<EnvTab>(state.openEnvTab(env("e-local")));
        // The panel's request has to be in the tab before the pane is built, while the button can
        // only be tapped once the pane is up.
        if (fromPanel) state.openEnvTabAddVar(env("e-local"));
        pane = new EnvEditorPane(state, tab, &window);
        pane->setGeometry(0, 0, 900, 400);
        pane->show();
        // QApplication reports a focus widget only for the active window, so without this the
        // focus check below could not pass.
        window.activateWindow();
        pumpEvents();
        if (!fromPanel) envTestTap(pane->findChild<DsButton*>(QStringLiteral("envAddVariable")));
        pumpEvents();
        ASSERT_EQ(pane->rowCount(), 1);
        ASSERT_EQ(QApplication::focusWidget(), pane->row(0)->keyField()) << "the new key has the keyboard";
        // The keys go to whichever widget has the focus, not to a field looked up by name, so a
        // wrong Tab order would put the text in the wrong place and fail the case.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("host"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("127.0.0.1:18190"));
        ASSERT_EQ(env("e-local").values.size(), 1u);
        EXPECT_EQ(env("e-local").values[0].key, "host");
        EXPECT_EQ(env("e-local").values[0].value, "127.0.0.1:18190");
        closeViewAndTabs(pane);
        // Empties the list so that the second pass again starts without rows and ends with exactly
        // one.
        env("e-local").values.clear();
    }
}

// ---- tag chips and the new-environment dialog ----

TEST_F(EnvEditorTest, ChipsReportEveryTapAndShowOnlyAKnownSelection) {
    std::vector<std::string> taps;
    EnvKindPicker picker("qa", [&](const std::string& v) { taps.push_back(v); }, &window);
    ASSERT_EQ(envKindChoices().size(), 4u);
    EXPECT_TRUE(picker.chip("qa")->isSelected());
    // Tapping the chip that is already selected is still reported, and tapping another one does
    // not move the selection. Only `setSelected` does that.
    envTestTap(picker.chip("qa"));
    envTestTap(picker.chip("prod"));
    EXPECT_EQ(taps, (std::vector<std::string>{"qa", "prod"}));
    EXPECT_TRUE(picker.chip("qa")->isSelected()) << "the caller decides what is selected";
    // No choice has this value, so every chip must end up unselected instead of keeping the old
    // one.
    picker.setSelected("staging");
    for (const auto& choice : envKindChoices()) EXPECT_FALSE(picker.chip(choice.value)->isSelected());
    EXPECT_EQ(envKindChipColour("prod", &picker), QColor::fromRgba(kEnvProdColour));
    EXPECT_EQ(envKindChipColour("none", &picker), Vx::of(&picker).textMuted);
}

// Runs the dialog through both ways of accepting it, Return and the save button. A case without a
// name expects the dialog to refuse, stay open and give no answer once cancelled.
TEST_F(EnvEditorTest, NewEnvironmentDialogTrimsAndDefaultsToNoTag) {
    struct Case {
        const char* typed;
        const char* chip;  // nullptr: chips untouched
        bool viaEnter;
        std::optional<std::string> kind;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"   ", nullptr, false, std::nullopt, std::nullopt},
        {"  prod  ", nullptr, true, "none", "prod"},
        {"Staging", "qa", false, "qa", "Staging"},
    };
    for (const Case& c : cases) {
        // The dialog's task stays suspended while the case drives the widgets; `answer->done`
        // turns true only when the dialog closes.
        auto answer = capture(showNewEnvironmentDialog(&window));
        pumpEvents();
        ASSERT_NE(top(), nullptr);
        auto* dialog = top()->findChild<DsDialog*>();
        EXPECT_EQ(dialog->title(), QStringLiteral("New environment"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("newEnvName"));
        name->setText(QString::fromUtf8(c.typed));
        if (c.chip) {
            envTestTap(dialog->findChild<EnvKindPicker*>()->chip(c.chip));
            // The dialog's icon takes the colour of the chosen chip at once, before saving.
            EXPECT_EQ(dialog->iconColor(), envKindChipColour(c.chip, dialog));
        }
        if (c.viaEnter) QTest::keyClick(name, Qt::Key_Return);
        else dialog->findChild<DsButton*>(QStringLiteral("newEnvSave"))->tap();
        pumpEvents();
        if (!c.name) {
            EXPECT_FALSE(answer->done) << "a blank name keeps the dialog open";
            dialog->findChild<DsButton*>(QStringLiteral("newEnvCancel"))->tap();
            pumpEvents();
            ASSERT_TRUE(answer->done);
            EXPECT_FALSE(answer->value->has_value());
            // Skips the checks below, which read `kind` and `name`; both are empty for this case.
            continue;
        }
        ASSERT_TRUE(answer->done) << c.typed;
        ASSERT_TRUE(answer->value->has_value());
        EXPECT_EQ((*answer->value)->kind, *c.kind);
        EXPECT_EQ((*answer->value)->name, *c.name);
    }
}

// ---- the environment picker, and the panes as the window reaches them ----

TEST(EnvPickerRows, QueriesAreTrimmedAndMatchAnyCase) {
    const std::vector<std::string> names = {"Dev local", "prod", "Nodes"};
    struct Case {
        const char* query;
        const char* none;
        bool showsNone;
        std::vector<size_t> kept;
    };
    // The "no environment" entry is matched by its translated label: "no" finds "No environment"
    // but not "Sin ambiente". The indexes refer to the unfiltered names, so "Nodes" stays 2 even
    // when it is the only name kept.
    const Case cases[] = {
        {"", "No environment", true, {0, 1, 2}},
        {"  DEV ", "No environment", false, {0}},
        {"no", "No environment", true, {2}},
        {"no", "Sin ambiente", false, {2}},
        {"sin", "Sin ambiente", true, {}},
        {"zzz", "No environment", false, {}},
    };
    for (const Case& c : cases) {
        const EnvPickerList rows = envPickerRows(names, QString::fromUtf8(c.query), QString::fromUtf8(c.none));
        EXPECT_EQ(rows.showsNone, c.showsNone) << c.query << " / " << c.none;
        EXPECT_EQ(rows.indexes, c.kept) << c.query << " / " << c.none;
    }
}

// Mounts the whole shell over a real state and workspace, to check that the panes are reached
// through the window and not built by hand.
class EnvShellReach : public test::ShellMountFixture {
protected:
    EnvShellReach() {
        Storage::resetDiskCache();
        Environment dev;
        dev.id = "e-dev";
        dev.name = "dev";
        dev.values = {EnvVar{"host", "localhost", true, false}};
        // An ASSERT macro returns from the function, which a constructor does not allow, so this
        // uses EXPECT.
        EXPECT_TRUE(Storage::saveEnvironment(ws.path(), dev).ok());
        test::runTask(state.openWorkspace(ws.path()));
        mountOver(state, services, 1280, 800);
    }
    ~EnvShellReach() override { unmount(state); }

    // Members are built in this order and destroyed in reverse. The data folder, clock, keychain
    // and workspace therefore exist before the state and outlive it, and `services`, built from
    // the state, goes first.
    test::TempDataDir data;
    test::FakeClock clock;
    test::MemoryKeychain keychain;
    test::TempWorkspace ws;
    AppState state;
    ShellServices services = defaultShellServices(state);
};

TEST_F(EnvShellReach, ThePickersPencilOpensTheEditorAndTheVaultTabShowsTheVaultPane) {
    // The coroutine takes its pointers as parameters because those are kept in its frame. Captures
    // would live in the temporary lambda, which is gone by the time the picker resumes.
    auto picked = capture([](ShellServices* sv, QWidget* ctx) -> QCoro::Task<int> {
        co_await sv->showEnvironmentPicker(ctx);
        co_return 0;
    }(&services, shell));
    pumpEvents();
    OverlayRoute* route = OverlayHost::of(&root).top();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->findChild<DsDialog*>()->title(), QStringLiteral("Select environment"));
    EXPECT_NE(route->findChild<DsListRow*>(QStringLiteral("envPickerNone")), nullptr);
    auto* pencil = route->findChild<DsIconButton*>(QStringLiteral("envPickerEdit"));
    ASSERT_NE(pencil, nullptr);
    pencil->tap();
    pumpEvents();
    // The pencil also closes the picker, which lets the waiting task finish.
    EXPECT_TRUE(picked->done);
    EXPECT_NE(qobject_cast<EnvEditorPane*>(shell->mainArea()->visiblePane()), nullptr);
    EXPECT_FALSE(state.envState().selectedId.has_value()) << "the pencil opens without selecting";

    state.openVaultTab();
    pumpEvents();
    EXPECT_NE(qobject_cast<VaultPane*>(shell->mainArea()->visiblePane()), nullptr);
}

}  // namespace
