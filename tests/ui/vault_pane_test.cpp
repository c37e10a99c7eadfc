// The vault pane: local secrets, the team vault section and its password dialog, and the
// external secret sources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include "core/json.h"
#include "core/paths.h"
#include "l10n/strings.h"
#include "services/storage/storage.h"
#include "services/storage/vault_stores.h"
#include "state/app_state.h"
#include "support/fake_clock.h"
#include "support/memory_keychain.h"
#include "support/pane_fixture.h"
#include "support/python_probe.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "ui/app_scope.h"
#include "ui/panes/vault_pane.h"
#include "ui/panes/vault_pane_parts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::pumpEvents;
using tolvex::test::waitUntil;
using Section = VaultPane::Section;

namespace {

// Exercises the vault pane's local, team and external sections against a fake keychain, a fake
// clock and files in a temporary workspace. Edits are typed into row views, the clock is moved
// past the write delay, and the test then waits for the stored result, because saves finish
// asynchronously. The team tests go through the password dialog and the unlock card, with longer
// time limits for the work on passwords. Two panes can be open over the same state, which is how
// the tests show that one does not undo the other's save. The external sources test changes the
// real process environment and clears its variables again.
class VaultPaneTest : public test::PaneFixture {
protected:
    void SetUp() override { openAndShow(1000, 800); }
    void TearDown() override {
        // Overlays go before the panes, so that a dialog still open is ended while the pane that
        // opened it exists. Deleting a null QPointer does nothing, so tests that made one pane, or
        // deleted it themselves, need no special case.
        closeOverlays();
        delete first;
        delete second;
        pumpEvents();
    }
    VaultPane* makePane() {
        auto* p = new VaultPane(state, &window);
        p->setGeometry(0, 0, 900, 760);
        p->show();
        pumpEvents();
        return p;
    }
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    // The local secrets are one keychain item holding a JSON object. A missing item gives an empty
    // map, so a test can poll this before the first save without treating that case apart.
    std::map<std::string, std::string> storedLocal() {
        auto it = keychain.items.find(VaultStore::kKeychainItem);
        if (it == keychain.items.end()) return {};
        std::map<std::string, std::string> out;
        const Json j = Json::parse(it->second);
        for (auto e = j.begin(); e != j.end(); ++e) out[e.key()] = e.value().get<std::string>();
        return out;
    }
    template <typename T = QWidget>
    T* in(QWidget* root, const char* name) {
        return root->findChild<T*>(QString::fromLatin1(name));
    }
    static void tapWidget(QWidget* w) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), QPointF(), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(w, &release);
        pumpEvents();
    }
    // Fills the open password dialog and saves; `current` only when the dialog asks it.
    void answerPasswordDialog(const QString& fresh, const QString& repeat, const QString& current = {}) {
        // In a helper, ASSERT returns only from the helper, and the test that called it goes on.
        // The checks after each call are what tie the answer to a result.
        ASSERT_NE(top(), nullptr);
        auto* dialog = top()->findChild<DsDialog*>();
        ASSERT_NE(dialog, nullptr);
        if (auto* c = in<QLineEdit>(dialog, "teamPwCurrent")) c->setText(current);
        // setText replaces the whole text, so the helper can be called again on a dialog that
        // refused an earlier answer, without mixing the two.
        in<QLineEdit>(dialog, "teamPwNew")->setText(fresh);
        in<QLineEdit>(dialog, "teamPwRepeat")->setText(repeat);
        in<DsButton>(dialog, "teamPwSave")->tap();
        pumpEvents();
    }
    // Gives an empty string when no dialog is open, when the label is missing and when it is
    // hidden, so it can be polled at any point of the exchange.
    QString dialogError() {
        auto* l = top() ? in<QLabel>(top(), "teamPwError") : nullptr;
        return l && l->isVisible() ? l->text() : QString();
    }

    QPointer<VaultPane> first;
    QPointer<VaultPane> second;
};

TEST(VaultRows, TheStoredMapTrimsKeysSkipsBlankOnesAndTheLastValueWins) {
    const std::vector<SecretRow> rows = {
        {1, "  token ", " spaced value "}, {2, "", "dropped"}, {3, "   ", "dropped too"}, {4, "db", "first"},
        {5, "db", "second"},
    };
    // Only keys are trimmed. The spaces around the first value are kept, since they may be part of
    // the secret, and of the two db rows the later one wins.
    EXPECT_EQ(secretRowsMap(rows),
              (std::map<std::string, std::string>{{"db", "second"}, {"token", " spaced value "}}));
}

TEST_F(VaultPaneTest, LocalSecretsAreWrittenOnceAfterTheBurstAndAtOnceOnClose) {
    first = makePane();
    EXPECT_NE(in(first, "vaultLocalEmpty"), nullptr);
    in<QWidget>(first, "vaultLocalAdd");
    first->addRow(Section::local);
    ASSERT_EQ(first->rowViews(Section::local).size(), 1u);
    // This pointer is used again after the save, so saving must not rebuild the rows. Rebuilding
    // would also put the trimmed key in the field and take the cursor from someone still typing.
    SecretRowView* row = first->rowViews(Section::local)[0];
    EXPECT_EQ(row->valueField()->echoMode(), QLineEdit::Password);
    type(row->keyField(), QStringLiteral("  apiKey "));
    type(row->valueField(), QStringLiteral("s3cret"));
    // The clock stands still while both fields are typed, so all the keys count as one burst. The
    // timer fires at 800, and the keychain write may finish a little later, which is why the next
    // step waits.
    clock.advance(799);
    EXPECT_TRUE(storedLocal().empty());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !storedLocal().empty(); }));
    EXPECT_EQ(storedLocal(), (std::map<std::string, std::string>{{"apiKey", "s3cret"}}));
    EXPECT_EQ(row->keyField()->text(), QStringLiteral("  apiKey ")) << "typing is not disturbed by the save";
    EXPECT_EQ(row->valueField()->displayText(), QString(6, QChar(0x2022))) << "hidden behind bullets";

    // Reveal shows the value; a new row comes hidden.
    static_cast<DsIconButton*>(row->revealButton())->tap();
    EXPECT_EQ(row->valueField()->echoMode(), QLineEdit::Normal);
    type(row->valueField(), QStringLiteral("!"));
    clock.advance(100);
    delete first;
    // An older value is already stored, so waiting for any secret would succeed too early; the
    // condition has to name the new one. The wait comes after the delete, so the write must finish
    // without the pane.
    ASSERT_TRUE(waitUntil([&] { return storedLocal().count("apiKey") && storedLocal()["apiKey"] == "s3cret!"; }));

    first = makePane();
    ASSERT_EQ(first->rowViews(Section::local).size(), 1u);
    EXPECT_EQ(first->rowViews(Section::local)[0]->keyField()->text(), QStringLiteral("apiKey")) << "stored trimmed";
    EXPECT_EQ(first->rowViews(Section::local)[0]->valueField()->echoMode(), QLineEdit::Password);
}

TEST_F(VaultPaneTest, ASecretSavedByASecondPaneSurvivesTheFirstPanesNextSave) {
    // Saved before either pane exists, so both start from the same stored row and differ only by
    // what is typed into them.
    ASSERT_TRUE(test::runTask(state.saveVault({{"shared", "1"}})));
    first = makePane();
    second = makePane();
    second->addRow(Section::local);
    SecretRowView* added = second->rowViews(Section::local).back();
    type(added->keyField(), QStringLiteral("fromSecond"));
    type(added->valueField(), QStringLiteral("2"));
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return storedLocal().count("fromSecond") == 1; }));
    // The first pane had nothing pending: it now shows the second pane's secret too.
    EXPECT_EQ(first->rows(Section::local).size(), 2u);
    // The first pane's next save includes the rows it holds. Had it kept only its old shared row,
    // that save would have dropped fromSecond.
    first->addRow(Section::local);
    type(first->rowViews(Section::local).back()->keyField(), QStringLiteral("fromFirst"));
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return storedLocal().count("fromFirst") == 1; }));
    // fromFirst was given no value and is stored with an empty one: a blank key drops a row, a
    // blank value does not.
    EXPECT_EQ(storedLocal(), (std::map<std::string, std::string>{{"fromFirst", ""}, {"fromSecond", "2"}, {"shared", "1"}}));
}

TEST_F(VaultPaneTest, AKeychainThatFailsIsReportedAsTheFileFallback) {
    first = makePane();
    QWidget* note = in(first, "vaultFallbackNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    // Set after the pane has loaded, so it is the save that meets the failure. The note is one
    // widget that is shown and hidden, which lets the test keep its pointer.
    keychain.failing = true;
    first->addRow(Section::local);
    type(first->rowViews(Section::local)[0]->keyField(), QStringLiteral("k"));
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return note->isVisible(); }));
    EXPECT_TRUE(VaultStore::inFallbackFile());
    keychain.failing = false;
    // Mending the keychain changes nothing by itself. Another edit is needed, because the note
    // goes away once a save has reached the keychain again.
    type(first->rowViews(Section::local)[0]->valueField(), QStringLiteral("v"));
    clock.advance(800);
    ASSERT_TRUE(waitUntil([&] { return !note->isVisible(); }));
}

TEST_F(VaultPaneTest, TeamVaultCreateLockUnlockAndChangePassword) {
    first = makePane();
    QWidget* createButton = in(first, "teamCreate");
    ASSERT_NE(createButton, nullptr);
    tapWidget(createButton);
    // Different texts, then an empty one, are refused in the dialog.
    answerPasswordDialog(QStringLiteral("one"), QStringLiteral("two"));
    EXPECT_EQ(dialogError(), QStringLiteral("Passwords don't match"));
    // Two empty texts do match each other, so comparing them is not enough; the dialog has to
    // refuse an empty password separately, though it shows the same message.
    answerPasswordDialog(QString(), QString());
    EXPECT_EQ(dialogError(), QStringLiteral("Passwords don't match"));
    answerPasswordDialog(QStringLiteral("team pw"), QStringLiteral("team pw"));
    // Both conditions are waited for, because the lines that follow need the vault open and no
    // dialog left on top. The limit is raised because the key derivation is slow by design.
    ASSERT_TRUE(waitUntil([&] { return state.teamVaultAbierto() && top() == nullptr; }, 60000));
    EXPECT_TRUE(fileExists(ws.file("team_vault.json")));
    EXPECT_NE(in(first, "teamEmpty"), nullptr);

    // A shared secret typed just before Lock is written, not dropped.
    first->addRow(Section::team);
    SecretRowView* row = first->rowViews(Section::team).at(0);
    type(row->keyField(), QStringLiteral("db"));
    type(row->valueField(), QStringLiteral("p@ss"));
    // Only 100 of the 800 have passed, so the row exists in the pane alone. Locking has to write
    // it while the vault can still be written; finding db after the unlock below proves that it
    // did.
    clock.advance(100);
    static_cast<DsIconButton*>(in(first, "teamLock"))->tap();
    ASSERT_TRUE(waitUntil([&] { return !state.teamVaultAbierto(); }, 60000));
    QLineEdit* field = first->unlockField();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());

    // Wrong, then right; nothing is remembered for a wrong password even with remember ticked.
    first->setRemember(true);
    type(field, QStringLiteral("nope"));
    // The wrong password is sent with Return and the right one with the button, so both ways of
    // unlocking are covered.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return first->unlockError().has_value(); }, 60000));
    EXPECT_EQ(*first->unlockError(), QStringLiteral("It doesn't open with that password"));
    EXPECT_EQ(first->unlockField()->text(), QStringLiteral("nope")) << "the typed password stays";
    // This is the keychain entry, keyed by the workspace path, where a remembered password would
    // be. It must stay absent, or a later unlock could be tried with a password known to be wrong.
    EXPECT_FALSE(keychain.items.count(TeamVaultStore::pwKey(ws.path())));
    first->setRemember(false);
    first->unlockField()->setText(QStringLiteral("team pw"));
    static_cast<DsButton*>(in(first, "teamUnlock"))->tap();
    ASSERT_TRUE(waitUntil([&] { return state.teamVaultAbierto(); }, 60000));
    EXPECT_EQ(state.teamVault(), (VarMap{{"db", "p@ss"}}));
    ASSERT_EQ(first->rowViews(Section::team).size(), 1u);
    EXPECT_EQ(first->rowViews(Section::team)[0]->valueField()->echoMode(), QLineEdit::Password);

    // Change password: a wrong current password keeps the dialog open with its message.
    QCoro::Task<void> menu = first->menuChoice(QStringLiteral("password"));
    auto done = test::capture([](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(menu)));
    pumpEvents();
    answerPasswordDialog(QStringLiteral("new pw"), QStringLiteral("new pw"), QStringLiteral("bad"));
    // The current password is checked by deriving a key from it, so the message comes some time
    // after the tap and has to be waited for. The dialog stays open, and the next answer goes into
    // the same one.
    ASSERT_TRUE(waitUntil([&] { return !dialogError().isEmpty(); }, 60000));
    EXPECT_EQ(dialogError(), QStringLiteral("It doesn't open with that password"));
    answerPasswordDialog(QStringLiteral("new pw"), QStringLiteral("new pw"), QStringLiteral("team pw"));
    ASSERT_TRUE(waitUntil([&] { return done->done; }, 60000));
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Vault password changed"));
    EXPECT_TRUE(state.teamVaultAbierto());

    // An independent reader opens the file with the new password.
    const auto python = test::pythonWithModules({"cryptography"});
    // Skipping ends the test here, but a failure recorded by the checks above still counts.
    if (!python) GTEST_SKIP() << "python3 with the cryptography package is not installed";
    // The script takes the salt and iteration count from the file, derives a 32-byte key with
    // PBKDF2 and decrypts with AES-GCM. GCM authenticates the data, so a wrong password raises an
    // error and gives a non-zero exit code, not garbled text. The keys are sorted to make the
    // output comparable as text.
    const std::string script = R"PY(
import base64, json, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
env = json.load(open(sys.argv[1], encoding="utf-8"))
key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=base64.b64decode(env["kdf"]["salt"]),
                 iterations=env["kdf"]["iter"]).derive(sys.argv[2].encode("utf-8"))
plain = AESGCM(key).decrypt(base64.b64decode(env["cipher"]["nonce"]), base64.b64decode(env["data"]), None)
sys.stdout.write(json.dumps(json.loads(plain.decode("utf-8")), sort_keys=True))
)PY";
    const std::string file = ws.file("team_vault.json");
    // A line put before the script fills sys.argv, so the file becomes argument 1 and the password
    // argument 2, and the same script serves for both passwords.
    const test::PythonRun opened =
        test::runPython(*python, "import sys; sys.argv = ['x', '" + file + "', 'new pw']\n" + script);
    EXPECT_EQ(opened.exitCode, 0) << opened.err;
    EXPECT_EQ(opened.out, R"({"db": "p@ss"})");
    const test::PythonRun old =
        test::runPython(*python, "import sys; sys.argv = ['x', '" + file + "', 'team pw']\n" + script);
    EXPECT_NE(old.exitCode, 0) << "the old password no longer opens it";
}

TEST_F(VaultPaneTest, TeamVaultFileProblemsHaveTheirOwnMessages) {
    ASSERT_TRUE(test::runTask(state.createTeamVault("pw")));
    // Locking before the pane is made lets it start with the unlock card, so unlockField() exists
    // without going through the create dialog.
    state.lockTeamVault();
    first = makePane();
    // The file went away (a pull, a checkout) while the card was shown.
    ASSERT_EQ(std::remove(ws.file("team_vault.json").c_str()), 0);
    type(first->unlockField(), QStringLiteral("pw"));
    static_cast<DsButton*>(in(first, "teamUnlock"))->tap();
    ASSERT_TRUE(waitUntil([&] { return first->unlockError().has_value(); }, 60000));
    EXPECT_EQ(*first->unlockError(), QStringLiteral("There is no team_vault.json in the open workspace"));

    test::writeTextFile(ws.file("team_vault.json"), "not a vault");
    static_cast<DsButton*>(in(first, "teamUnlock"))->tap();
    // An error is already showing from the first attempt, so the wait has to compare the text;
    // has_value() alone would be true at once. The password is still in the field, which is why
    // tapping is enough.
    ASSERT_TRUE(waitUntil([&] { return *first->unlockError() == QStringLiteral("The vault file could not be read"); },
                          60000));
}

TEST_F(VaultPaneTest, CreatingOverAnExistingFileSaysSoAndShowsItLocked) {
    first = makePane();
    ASSERT_NE(in(first, "teamCreate"), nullptr);
    // Another checkout brought a vault in after the pane was drawn.
    {
        // A second state writes the vault and is gone at the end of the block. The pane's own
        // state has not been told of the file, so the pane still offers to create one.
        AppState other;
        test::runTask(other.openWorkspace(ws.path()));
        ASSERT_TRUE(test::runTask(other.createTeamVault("theirs")));
    }
    const std::string theirs = test::readTextFile(ws.file("team_vault.json"));
    tapWidget(in(first, "teamCreate"));
    answerPasswordDialog(QStringLiteral("mine"), QStringLiteral("mine"));
    ASSERT_TRUE(waitUntil([&] { return top() == nullptr; }, 60000));
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_TRUE(currentToast()->message().startsWith(QStringLiteral("This workspace already has a shared vault")));
    // The file is compared with its earlier text as a whole. Overwriting it with a vault under the
    // new password would lose the secrets already shared in it.
    EXPECT_EQ(test::readTextFile(ws.file("team_vault.json")), theirs);
    EXPECT_NE(first->unlockField(), nullptr) << "the locked card is shown";
}

TEST_F(VaultPaneTest, ANarrowPaneWrapsItsSentencesInsteadOfCuttingThem) {
    first = makePane();
    for (int width : {300, 220}) {
        SCOPED_TRACE(width);
        first->resize(width, 760);
        pumpEvents();
        auto* scroll = first->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // A content widget no wider than the viewport means the pane has nothing to scroll
        // sideways to.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width()) << "nothing wider than the pane";
        for (QLabel* l : first->findChildren<QLabel*>()) {
            if (!l->isVisible() || !l->wordWrap()) continue;
            // A label's own position is relative to its parent, so it is mapped to the pane before
            // its right edge is compared with the pane's width.
            const QRect box(l->mapTo(first, QPoint()), l->size());
            EXPECT_LE(box.right(), first->width()) << l->text().toStdString();
            // heightForWidth gives the height the wrapped text needs at the width the label really
            // got. A smaller label would cut off its last lines.
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->text().toStdString();
        }
        // The code sample keeps its lines and scrolls sideways instead.
        auto* sample = in<QScrollArea>(first, "vaultSourcesSampleScroll");
        ASSERT_NE(sample, nullptr);
        EXPECT_LE(QRect(sample->mapTo(first, QPoint()), sample->size()).right(), first->width());
    }
}

TEST_F(VaultPaneTest, ExternalSourceRowsFollowTheProcessEnvironment) {
    first = makePane();
    EXPECT_NE(in(first, "vaultSourcesSample"), nullptr) << "no sources: the guide";
    static_cast<DsButton*>(in(first, "vaultSourcesCreate"))->tap();
    ASSERT_TRUE(waitUntil([&] { return currentToast() != nullptr; }));
    EXPECT_EQ(currentToast()->message(),
              QStringLiteral("Created ") + QString::fromStdString(ws.file("vault_sources.json")) +
                  QStringLiteral(" — adjust the sources and delete the ones you do not need"));
    EXPECT_EQ(test::readTextFile(ws.file("vault_sources.json")), AppState::vaultSourcesSample() + "\n");
    pumpEvents();

    // The variable is removed first because the machine running the test may have it set. The
    // secret access key is set but empty, which has to count as missing, while the Azure group is
    // complete.
    qunsetenv("VAULT_TOKEN");
    qputenv("AWS_ACCESS_KEY_ID", "AKIA");
    qputenv("AWS_SECRET_ACCESS_KEY", "");
    qputenv("AZURE_TENANT_ID", "t");
    qputenv("AZURE_CLIENT_ID", "c");
    qputenv("AZURE_CLIENT_SECRET", "s");
    // Changing an environment variable sends no signal, so the pane has to be told to read them
    // again.
    first->redraw();
    pumpEvents();
    QStringList states;
    for (QLabel* l : first->findChildren<QLabel*>(QStringLiteral("vaultSourceState")))
        if (l->isVisible()) states << l->text();
    EXPECT_EQ(states, (QStringList{QStringLiteral("missing VAULT_TOKEN"), QStringLiteral("missing AWS_SECRET_ACCESS_KEY"),
                                   QStringLiteral("credentials present")}));
    qputenv("VAULT_TOKEN", "x");
    qputenv("AWS_SECRET_ACCESS_KEY", "y");
    // The same reading again, this time through the reload button: filling the two gaps turns all
    // three rows to present.
    static_cast<DsIconButton*>(in(first, "vaultSourcesReload"))->tap();
    pumpEvents();
    states.clear();
    for (QLabel* l : first->findChildren<QLabel*>(QStringLiteral("vaultSourceState")))
        if (l->isVisible()) states << l->text();
    EXPECT_EQ(states, QStringList(3, QStringLiteral("credentials present")));
    // The environment belongs to the process, so values left behind would reach the tests that run
    // later.
    for (const char* name : {"VAULT_TOKEN", "AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AZURE_TENANT_ID",
                             "AZURE_CLIENT_ID", "AZURE_CLIENT_SECRET"})
        qunsetenv(name);

    // A broken file shows its messages, marked; the sample never replaces a file.
    test::writeTextFile(ws.file("vault_sources.json"), "{\"sources\": [{\"type\": \"aws\"}]}");
    // The text parses as JSON; the trouble is in the entry, which has a type and nothing else. The
    // file was changed directly on disk, so the state is asked to read it again.
    state.recargarSecretosExternos();
    pumpEvents();
    QStringList messages;
    for (QLabel* l : first->findChildren<QLabel*>(QStringLiteral("vaultSourcesMessage")))
        if (l->isVisible()) messages << l->text();
    ASSERT_FALSE(messages.isEmpty());
    // The second character is the text variation selector, which asks for the warning sign as a
    // plain glyph in place of a coloured emoji.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("\u26A0\uFE0E "))) << messages[0].toStdString();
    // The call returns the path even though the file was already there, so the result does not
    // tell whether anything was created. The unchanged content below is what shows that it was
    // left alone.
    ASSERT_EQ(state.crearVaultSourcesEjemplo(), ws.file("vault_sources.json"));
    EXPECT_EQ(test::readTextFile(ws.file("vault_sources.json")), "{\"sources\": [{\"type\": \"aws\"}]}");
}

}  // namespace
