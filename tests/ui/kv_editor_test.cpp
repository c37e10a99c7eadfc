// The key/value editor on a caller's list: rows pasted in bulk, the credential mark, name and
// value suggestions, form mode with file rows and descriptions, and the secret column.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "l10n/strings.h"
#include "platform/native_dialogs.h"
#include "support/wait.h"
#include "ui/request/params_page.h"
#include "ui/request/var_line_edit.h"
#include "ui/request/var_text_field.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/kv_editor.h"
#include "ui/widgets/kv_rows.h"
#include "ui/widgets/kv_suggest_field.h"
#include "ui/widgets/toast.h"

namespace tolvex {
namespace {

using test::pump;

// Flattens rows into one string, so a single comparison checks count, order, keys and values: rows
// a=1 and b=2 give "[a|1][b|2]", and an empty list gives "". Type, description and the disabled
// flag are left out, so a test that cares about them checks them itself.
std::string bulkRowsText(const std::vector<KeyValue>& rows) {
    std::string out;
    for (const KeyValue& r : rows) out += "[" + r.key + "|" + r.value + "]";
    return out;
}

// The editor under test works on `items` itself, so a test fills the list before mount() and reads
// edits straight back from it.
class KvEditorTest : public ::testing::Test {
protected:
    // Theme and language are shared by the whole process, so each test sets both before building
    // widgets; the expected texts are the English ones. The window is activated because a field in
    // an inactive window does not get the keyboard focus that some tests rely on.
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        window.resize(900, 500);
        window.show();
        window.activateWindow();
        pump();
    }
    void TearDown() override {
        delete editor;
        editor = nullptr;
        NativeDialogs::setBackend({});
        pump();
    }
    // Builds a new editor over the current `items`, replacing an earlier one, so row and field
    // pointers taken before a second call are dead. The window has no layout, hence the explicit
    // geometry.
    KvEditor* mount(KvEditor::Options options) {
        delete editor;
        editor = new KvEditor(items, [this] { ++changes; }, std::move(options), &window);
        editor->setGeometry(0, 0, 880, 400);
        editor->show();
        pump();
        return editor;
    }

    QWidget window;
    std::vector<KeyValue> items;
    // Counts the editor's change reports, not changed rows: one paste that adds two rows counts
    // once.
    int changes = 0;
    KvEditor* editor = nullptr;
};

// The first separator in a line splits it, whichever of colon, "=" or tab that is: "a=b:c" gives
// key "a" and value "b:c". A line without a usable separator becomes a key with an empty value.
TEST(KvRows, BulkPasteTable) {
    struct Case {
        const char* text;
        const char* rows;
    };
    const Case cases[] = {
        {"Content-Type: a=b", "[Content-Type|a=b]"},  // the colon comes before the "="
        {"a=b:c", "[a|b:c]"},
        {"name\tx:y", "[name|x:y]"},
        {":only", "[:only|]"},  // a separator at the start does not count
        {"  spaced  =  value  \r\nplain", "[spaced|value][plain|]"},
        {"# comment\n// another\n\n  \nk: v", "[k|v]"},
        {"\n\n\n# just a comment", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bulkRowsText(parseBulkRows(QString::fromUtf8(c.text))), c.rows) << c.text;
    // Pasted rows start enabled, as plain text and without a description.
    for (const KeyValue& r : parseBulkRows("a=1\nb=2")) {
        EXPECT_FALSE(r.disabled);
        EXPECT_EQ(r.type, "text");
        EXPECT_TRUE(r.description.empty());
    }
}

TEST_F(KvEditorTest, BulkPasteAppendsAfterExistingRowsWithAToast) {
    items = {KeyValue{.key = "a", .value = "0"}};
    mount({});
    // Blank lines and comments make no row and no toast.
    QApplication::clipboard()->setText("\n\n\n// nothing here");
    editor->pasteBulk();
    // With no toast here, the one checked at the end can only come from the second paste.
    EXPECT_EQ(currentToast(), nullptr);
    EXPECT_EQ(changes, 0);
    QApplication::clipboard()->setText("a=1\r\nb: 2");
    editor->pasteBulk();
    // Rows with keys that exist are added all the same.
    EXPECT_EQ(bulkRowsText(items), "[a|0][a|1][b|2]");
    EXPECT_EQ(editor->rowCount(), 3);
    EXPECT_EQ(changes, 1);
    ASSERT_NE(currentToast(), nullptr);
    // The toast counts the two pasted rows, not the three now in the list.
    EXPECT_EQ(currentToast()->message(), "2 row(s) pasted");
}

// The mark needs three things together: a key that looks like a credential, a plain value that is
// not blank, a reference or a URL, and a row that is not secret yet. The padded URL shows that
// spaces around the value do not matter.
TEST(KvRows, CredentialMarkTable) {
    struct Case {
        const char* key;
        const char* value;
        bool secret;
        bool mark;
    };
    const Case cases[] = {
        {"Authorization", "Bearer abc", false, true},
        {"X-Api-Key", "k1", false, true},
        {"client_secret", "s", false, true},
        {"contraseña", "x", false, true},
        {"api_key", "{{key}}", false, false},  // a reference is never a plaintext credential
        {"api_key", "  https://vault.test/k  ", false, false},
        {"api_key", "   ", false, false},
        {"api_key", "plain", true, false},  // already secret
        {"Accept", "application/json", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CredentialWarnButton::applies(c.key, c.value, c.secret), c.mark) << c.key << " " << c.value;
}

TEST_F(KvEditorTest, CredentialMarkFollowsTypingAndMakesTheRowSecret) {
    items = {KeyValue{.key = "api_key", .value = "{{key}}"}};
    mount({.warnCredentials = true});
    KvRow* row = editor->row(0);
    ASSERT_NE(row->credentialMark(), nullptr);
    EXPECT_FALSE(row->credentialMark()->shown());
    auto* value = qobject_cast<VarTextField*>(row->valueField());
    ASSERT_NE(value, nullptr);
    value->edit()->setFocus();
    // Selecting everything makes the typed text replace "{{key}}" instead of joining it.
    value->edit()->selectAll();
    QTest::keyClicks(value->edit(), "plain-key");
    EXPECT_EQ(items[0].value, "plain-key");
    EXPECT_TRUE(row->credentialMark()->shown());
    EXPECT_FALSE(row->credentialMark()->toolTip().isEmpty());
    // The click swaps the kind of value field, so `value` must not be used after it; the field is
    // fetched from the row again.
    QTest::mouseClick(row->credentialMark(), Qt::LeftButton);
    EXPECT_EQ(items[0].type, "secret");
    EXPECT_FALSE(row->credentialMark()->shown());
    // The value field is now masked.
    auto* masked = qobject_cast<QLineEdit*>(row->valueField());
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(masked->echoMode(), QLineEdit::Password);
    EXPECT_EQ(masked->text(), "plain-key");
}

// Suggestions match inside a name or value and ignore case: "XML" finds "application/xml". The
// header name that picks the value list ignores case too.
TEST(KvRows, Suggestions) {
    EXPECT_EQ(keySuggestionsFor(headerNameSuggestions(), "accept"), (QStringList{"Accept-Encoding", "Accept-Language"}));
    EXPECT_TRUE(keySuggestionsFor(headerNameSuggestions(), "").isEmpty());
    EXPECT_EQ(keySuggestionsFor(headerNameSuggestions(), "id").size(), 2);  // X-Correlation-Id, X-Request-Id
    const auto& values = headerValueSuggestions();
    EXPECT_EQ(valueSuggestionsFor(values, "CONTENT-type", "").size(), 6);
    EXPECT_EQ(valueSuggestionsFor(values, "Content-Type", "XML"), QStringList{"application/xml"});
    EXPECT_EQ(valueSuggestionsFor(values, "Accept", "*/*"), QStringList{});  // equal to the text
    EXPECT_TRUE(valueSuggestionsFor(values, "X-Other", "").isEmpty());
    EXPECT_EQ(valueSuggestionsFor(values, "authorization", "").at(1), "Basic ");
    // Both kinds of slash are handled on every platform, as a stored path may come from another
    // system.
    EXPECT_EQ(fileNameOfPath("C:\\Users\\me\\photo.png"), "photo.png");
    EXPECT_EQ(fileNameOfPath("/tmp/a/b.txt"), "b.txt");
}

TEST_F(KvEditorTest, HeaderSuggestionsShowUnderTheFieldsAndFillThem) {
    items = {KeyValue{}};
    mount({.keySuggestions = headerNameSuggestions(), .valueSuggestions = headerValueSuggestions()});
    auto* key = qobject_cast<SuggestField*>(editor->row(0)->keyField());
    ASSERT_NE(key, nullptr);
    key->edit()->setFocus();
    pump();
    QTest::keyClicks(key->edit(), "accept");
    ASSERT_TRUE(key->listOpen());
    EXPECT_EQ(key->shown(), (QStringList{"Accept-Encoding", "Accept-Language"}));
    QTest::keyClick(key->edit(), Qt::Key_Down);
    // One Down and Return take the second entry, so the first is already current when the list
    // opens.
    QTest::keyClick(key->edit(), Qt::Key_Return);
    EXPECT_EQ(items[0].key, "Accept-Language");
    EXPECT_FALSE(key->listOpen());
    // The value field of that row offers the accept values at once, while still empty.
    items[0].key = "Accept";
    auto* value = qobject_cast<SuggestField*>(editor->row(0)->valueField());
    ASSERT_NE(value, nullptr);
    // The key was changed in `items` without sync(), so the offered values show that the field
    // looks up its row's current key.
    value->edit()->setFocus();
    pump();
    ASSERT_TRUE(value->listOpen());
    EXPECT_EQ(value->shown().size(), 4);
    value->choose(2);
    EXPECT_EQ(items[0].value, "*/*");
    EXPECT_EQ(value->text(), "*/*");
    // A lower bound, since typing a word may report more than once.
    EXPECT_GE(changes, 2);
}

TEST_F(KvEditorTest, FormModeFileRowsDescriptionsAndTypes) {
    items = {KeyValue{.key = "photo", .type = "file", .src = "C:\\pics\\cat.png"},
             KeyValue{.key = "token", .value = "t", .type = "secret"}};
    // Answers every dialog request with a fixed path, so no native window opens and blocks the
    // test.
    NativeDialogs::setBackend(
        {.dialog = [](NativeDialogs::Kind, std::string) -> QCoro::Task<std::optional<std::string>> {
             co_return std::string("/data/dog.jpg");
         }});
    mount({.formMode = true, .secretColumn = true});
    EXPECT_FALSE(editor->hasHeader());
    auto* file = qobject_cast<DsButton*>(editor->row(0)->valueField());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->label(), "cat.png");
    EXPECT_EQ(editor->row(0)->typeSwitch()->toolTip(), "File");
    file->tap();
    // The chosen path arrives through a coroutine, so the test waits for it to reach the list.
    ASSERT_TRUE(test::waitUntil([&] { return items[0].src == "/data/dog.jpg"; }));
    EXPECT_EQ(file->label(), "dog.jpg");
    EXPECT_EQ(changes, 1);

    // The type switch turns a secret row into a file row; unchecking Secret on a file row gives text.
    editor->row(1)->typeSwitch()->tap();
    EXPECT_EQ(items[1].type, "file");
    EXPECT_NE(qobject_cast<DsButton*>(editor->row(1)->valueField()), nullptr);
    editor->row(1)->setSecret(false);
    EXPECT_EQ(items[1].type, "text");
    EXPECT_NE(qobject_cast<VarTextField*>(editor->row(1)->valueField()), nullptr);

    // The description dialog stores the trimmed text; its button then shows it.
    EXPECT_EQ(editor->row(0)->descriptionButton()->toolTip(), "Add description");
    editor->row(0)->descriptionButton()->tap();
    DsDialog* dialog = nullptr;
    // The condition also stores the pointer it finds, so `dialog` is set once the wait succeeds.
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = window.findChild<DsDialog*>("descriptionDialog")) != nullptr; }));
    EXPECT_EQ(dialog->title(), "Description for \"photo\"");
    dialog->findChild<QPlainTextEdit*>("descriptionField")->setPlainText("  the picture  ");
    dialog->findChild<DsButton*>("descriptionSave")->tap();
    ASSERT_TRUE(test::waitUntil([&] { return !items[0].description.empty(); }));
    EXPECT_EQ(items[0].description, "the picture");
    EXPECT_EQ(editor->row(0)->descriptionButton()->toolTip(), "the picture");
    EXPECT_TRUE(editor->row(0)->descriptionButton()->options().active);
}

TEST_F(KvEditorTest, RowsEditInPlaceAndKeepTheirFieldsWhenOthersGo) {
    items = {KeyValue{.key = "a", .value = "1"}, KeyValue{.key = "b", .value = "2"}};
    mount({.secretColumn = true});
    EXPECT_TRUE(editor->hasHeader());
    // Kept only to compare addresses: if deleting a row rebuilt the others, a field being edited
    // would lose its cursor and focus.
    QWidget* secondKey = editor->row(1)->keyField();
    editor->row(0)->setEnabledRow(false);
    EXPECT_TRUE(items[0].disabled);
    editor->row(0)->deleteButton()->tap();
    pump();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].key, "b");
    // The row of b is the same view, now first.
    EXPECT_EQ(editor->row(0)->keyField(), secondKey);
    editor->addRow();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], KeyValue{});
    auto* key = qobject_cast<VarTextField*>(editor->row(1)->keyField());
    key->edit()->setFocus();
    QTest::keyClicks(key->edit(), "c");
    EXPECT_EQ(items[1].key, "c");
    // One report each for disabling, deleting, adding and the single typed letter.
    EXPECT_EQ(changes, 4);
    // A list changed by someone else is shown afresh.
    items = {KeyValue{.key = "z"}};
    // Rows are looked up again after sync(), since pointers from before it may no longer be valid.
    editor->sync();
    ASSERT_EQ(editor->rowCount(), 1);
    EXPECT_EQ(qobject_cast<VarTextField*>(editor->row(0)->keyField())->text(), "z");
}

}  // namespace
}  // namespace tolvex
