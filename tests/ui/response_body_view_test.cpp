// The response body view on real widgets: mode choice and thresholds at their boundaries,
// background formatting with the generation rule, the JSON filter, value highlight and copy,
// find, and the save and open-in-browser actions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTimer>

#include "l10n/strings.h"
#include "core/paths.h"
#include "services/storage/app_config.h"
#include "support/fake_clock.h"
#include "support/temp_dirs.h"
#include "support/ui_task_capture.h"
#include "support/wait.h"
#include "platform/native_dialogs.h"
#include "ui/response/body_media.h"
#include "ui/response/body_toolbar.h"
#include "ui/response/body_view.h"
#include "ui/response/code_find.h"
#include "ui/response/code_view.h"
#include "ui/response/html_preview.h"
#include "ui/response/sse_views.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using namespace tolvex::body_limits;

namespace {

// Builds a finished 200 response around the body. Without a content type no header is added at
// all, which is how the cases that end in "unknown" and ".bin" are reached.
std::shared_ptr<const HttpResult> resultOf(std::string body, std::optional<std::string> contentType = std::nullopt) {
    auto r = std::make_shared<HttpResult>();
    r->statusCode = 200;
    if (contentType) r->headers.emplace_back("Content-Type", *contentType);
    r->bodyText = std::move(body);  // the bytes are the text
    r->finalUrl = "https://api.example.test/v1/page";
    return r;
}

// A JSON document of exactly `chars` characters (ASCII).
std::string jsonOfLength(qsizetype chars) {
    // The wrapper takes 8 characters, 6 in front and 2 behind, so a length of 10 gives two x's.
    // Lengths under 8 would wrap around in the unsigned subtraction. Because the text is ASCII,
    // bytes and characters count the same, so the limits can be hit exactly.
    const std::string head = "{\"k\":\"";
    const std::string tail = "\"}";
    return head + std::string(static_cast<size_t>(chars) - head.size() - tail.size(), 'x') + tail;
}

// Each test starts from reset settings and English strings, since the assertions compare visible
// text. Tests that want a setting on must change it before opening a view, because a view reads
// the settings when it starts.
class BodyViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        L10nScope::install(lookupL10n("en"));
        AppConfig::resetForTests();
    }
    void TearDown() override {
        // The backends installed by tests hold lambdas that refer to locals of the test body.
        // Putting an empty backend back keeps a later test from calling into variables that are
        // gone.
        NativeDialogs::setBackend({});
    }
    // Shows the view and runs the event loop, so the mode and the offers can be checked on return.
    // Text that comes from a worker may still be missing at that point; call settle() before
    // reading it.
    std::unique_ptr<BodyView> open(std::shared_ptr<const HttpResult> r, QSize size = {900, 600}) {
        auto v = std::make_unique<BodyView>(std::move(r));
        v->resize(size);
        v->show();
        test::pumpEvents();  // the first apply runs after the first frame
        return v;
    }
    // The generation check matters for a view whose first apply has not run yet: nothing is
    // pending then either, and the wait would end too early. The long timeout leaves room for
    // bodies of several megabytes.
    static bool settle(BodyView& v) {
        return test::waitUntil([&] { return v.generation() > 0 && !v.codePending(); }, 60000);
    }
};

}  // namespace

// At exactly kForegroundMax characters the body is formatted without a worker, so the text can be
// read straight after open(). One character more costs one worker job, and the editor stays empty
// until it lands.
TEST_F(BodyViewTest, ForegroundPrettyAndItsUpperBoundary) {
    auto atLimit = open(resultOf(jsonOfLength(kForegroundMax), "application/json"));
    EXPECT_EQ(atLimit->stats().workerJobs, 0);
    EXPECT_TRUE(atLimit->codeText().startsWith(QStringLiteral("{\n  \"k\": \"xxx")));

    // Built by hand instead of through open(), which would pump events and could let the worker
    // finish before the pending state is seen.
    auto above = std::make_unique<BodyView>(resultOf(jsonOfLength(kForegroundMax + 1), "application/json"));
    QTimer::singleShot(0, above.get(), [&] {  // right after the apply, before any worker lands
        EXPECT_TRUE(above->codePending());
        EXPECT_TRUE(above->codeText().isEmpty());
    });
    ASSERT_TRUE(settle(*above));
    EXPECT_EQ(above->stats().workerJobs, 1);
    EXPECT_TRUE(above->codeText().startsWith(QStringLiteral("{\n  \"k\": \"xxx")));
}

// Plain text needs no formatting, so only the line split can go to a worker here. The limit
// itself, 65,536 characters, is still split at once; 65,537 counts one asynchronous split.
TEST_F(BodyViewTest, LongRawTextIsSplitIntoLinesOffTheUiThread) {
    auto atLimit = open(resultOf(std::string(static_cast<size_t>(kAsyncLinesAbove), 'a'), "text/plain"));
    EXPECT_EQ(atLimit->stats().asyncSplits, 0);
    EXPECT_EQ(atLimit->codeText().size(), kAsyncLinesAbove);

    auto above = open(resultOf(std::string(static_cast<size_t>(kAsyncLinesAbove) + 1, 'a'), "text/plain"));
    ASSERT_TRUE(settle(*above));
    EXPECT_EQ(above->stats().asyncSplits, 1);
    EXPECT_EQ(above->codeText().size(), kAsyncLinesAbove + 1);

    // Characters are UTF-16 units: 65,536 "é" are 131,072 bytes and still go in at once.
    std::string accents;
    for (int i = 0; i < kAsyncLinesAbove; ++i) accents += "\xC3\xA9";
    auto wide = open(resultOf(accents, "text/plain"));
    EXPECT_EQ(wide->stats().asyncSplits, 0);
    EXPECT_EQ(wide->codeText().size(), kAsyncLinesAbove);
}

// Up to kDisplayMax, 8,388,608 characters, the text is shown directly. One more puts a notice in
// its place, and the text is loaded only after showAnyway().
TEST_F(BodyViewTest, DisplayLimitNoticeAndShowAnyway) {
    auto atLimit = open(resultOf(std::string(static_cast<size_t>(kDisplayMax), 'a'), "text/plain"));
    EXPECT_EQ(atLimit->mode(), BodyMode::code);
    ASSERT_TRUE(settle(*atLimit));
    EXPECT_EQ(atLimit->codeText().size(), kDisplayMax);
    // Drops the first large view before the second one is built, so both bodies are not held in
    // memory together.
    atLimit.reset();

    // 8,388,609 characters, the first one two bytes long: the notice shows the byte size.
    std::string body = "\xC3\xA9" + std::string(static_cast<size_t>(kDisplayMax), '[');
    auto above = open(resultOf(body, "application/json"));
    EXPECT_EQ(above->chars(), kDisplayMax + 1);
    EXPECT_EQ(above->mode(), BodyMode::largeNotice);
    EXPECT_TRUE(above->codeText().isEmpty());
    auto* notice = dynamic_cast<LargeBodyNotice*>(above->modeWidget());
    ASSERT_NE(notice, nullptr);
    // The body is 2 + 8,388,608 = 8,388,610 bytes. Divided by 1,048,576 that is just over 8, which
    // rounds to 8.00.
    EXPECT_EQ(notice->title(), QStringLiteral("Response is very large (8.00 MB)"));
    EXPECT_FALSE(above->offers().prettyPills);
    EXPECT_FALSE(above->offers().filter);

    above->showAnyway();
    EXPECT_EQ(above->mode(), BodyMode::code);
    ASSERT_TRUE(settle(*above));
    EXPECT_EQ(above->codeText().size(), kDisplayMax + 1);  // raw: above every pretty limit
}

// Above kPrettyMax the pretty setting stays as it is but has no effect: the pills are not offered
// and the body is shown raw. pretty() therefore tells the setting, not what is on screen.
TEST_F(BodyViewTest, PrettyPillsOnlyUpToThePrettyLimit) {
    auto atLimit = open(resultOf(jsonOfLength(kPrettyMax), "application/json"));
    EXPECT_TRUE(atLimit->offers().prettyPills);
    ASSERT_TRUE(settle(*atLimit));
    EXPECT_TRUE(atLimit->codeText().startsWith(QStringLiteral("{\n")));
    atLimit.reset();

    auto above = open(resultOf(jsonOfLength(kPrettyMax + 1), "application/json"));
    EXPECT_TRUE(above->pretty());  // the setting is on...
    EXPECT_FALSE(above->offers().prettyPills);
    ASSERT_TRUE(settle(*above));
    EXPECT_TRUE(above->codeText().startsWith(QStringLiteral("{\"k\"")));  // ...and the body is raw
}

TEST_F(BodyViewTest, HtmlPreviewOnlyUpToThePreviewLimit) {
    const std::string head = "<html><body>";
    // The opening tags count towards n: html(200) is 12 characters of tags and 188 of filler. n
    // must not be smaller than the 12.
    auto html = [&](qsizetype n) { return head + std::string(static_cast<size_t>(n) - head.size(), 'p'); };
    auto atLimit = open(resultOf(html(kPreviewMax), "text/html"));
    EXPECT_TRUE(atLimit->offers().previewPills);
    EXPECT_TRUE(atLimit->offers().openInBrowser);
    atLimit.reset();
    // Has to come before the next open(), because a view picks up the preview setting when it
    // starts. The same setting then sends the oversized page to code and the 200-character page to
    // the preview.
    AppConfig::setRespHtmlPreview(true);
    auto above = open(resultOf(html(kPreviewMax + 1), "text/html"));
    EXPECT_EQ(above->mode(), BodyMode::code);  // even with the preview setting on
    EXPECT_FALSE(above->offers().previewPills);
    EXPECT_FALSE(above->offers().openInBrowser);
    auto small = open(resultOf(html(200), "text/html"));
    EXPECT_EQ(small->mode(), BodyMode::htmlPreview);
    small->setHtmlPreview(false);
    EXPECT_EQ(small->mode(), BodyMode::code);
}

// A 2 MB page that is one paragraph: read and parsed on a worker, its paragraph cut at spaces so
// that no layout on the UI thread takes seconds; every word is still there, non-ASCII ones too.
TEST_F(BodyViewTest, LargePreviewIsBuiltOffTheUiThreadInShortParagraphs) {
    AppConfig::setRespHtmlPreview(true);
    // The running length picks each word and its number, which makes the text varied but
    // repeatable. It starts "señal0 word8 señal14 ": length 0 gives "señal0 ", 8 bytes; 8 is not a
    // multiple of 7, so "word8 " follows; at 14 "señal" comes again.
    std::string words;
    while (words.size() < 2'000'000) words += (words.size() % 7 ? "word" : "señal") + std::to_string(words.size() % 97) + " ";
    auto v = open(resultOf("<html><body><p>" + words + "</p></body></html>", "text/html"));
    ASSERT_EQ(v->mode(), BodyMode::htmlPreview);
    auto* preview = v->findChild<SafeHtmlBrowser*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->toPlainText().isEmpty());  // not parsed on the UI thread
    // The spy is attached before the event loop runs again. Attached later, it could miss the
    // signal, and the wait would run into its timeout.
    QSignalSpy ready(preview, &SafeHtmlBrowser::documentReady);
    ASSERT_TRUE(ready.wait(60000));
    const QTextDocument* doc = preview->document();
    int longest = 0;
    // QTextBlock::length() counts the paragraph separator too, so the bound of 8192 covers the
    // text of a paragraph plus one.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) longest = std::max(longest, b.length());
    EXPECT_LE(longest, 8192);
    QString shown = doc->toPlainText();
    // Cutting a paragraph at a space turns that space into a line break. Mapping breaks back to
    // spaces and simplifying both sides makes the comparison independent of where the cuts fall,
    // while a lost or split word still shows up.
    shown.replace(QChar::ParagraphSeparator, QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    EXPECT_EQ(shown.simplified(), QString::fromStdString(words).simplified());
}

// Each toggle starts a new generation, and a result from an older one must not reach the editor.
// The last toggle returns to the setting the view began with, and it must still produce one fresh
// landing.
TEST_F(BodyViewTest, TogglingPrettyQuicklyLandsOnlyTheLastResult) {
    // About 300 KB of JSON: pretty printing and line splitting both run on workers.
    std::string body = "[";
    // Every element ends in a comma, so the empty object added after the loop is what keeps the
    // array valid JSON.
    for (int i = 0; body.size() < 300 * 1024; ++i) body += "{\"id\":" + std::to_string(i) + ",\"name\":\"item\"},";
    body += "{}]";
    auto v = open(resultOf(body, "application/json"));
    ASSERT_TRUE(settle(*v));
    std::vector<QString> landed;
    // Landings that leave the editor empty are skipped, so the list holds only those that put text
    // on screen. It is connected after the first settle, which keeps the initial landing out of
    // the count.
    QObject::connect(v.get(), &BodyView::codeLanded, v.get(), [&] {
        if (!v->codeText().isEmpty()) landed.push_back(v->codeText());
    });
    const auto genBefore = v->generation();
    v->setPretty(false);
    v->setPretty(true);
    v->setPretty(false);
    v->setPretty(true);
    EXPECT_EQ(v->generation(), genBefore + 4);
    ASSERT_TRUE(settle(*v));
    // settle() returns as soon as the newest generation is done. Without this extra pumping, a
    // stale result arriving afterwards would go unnoticed.
    test::pumpEvents(10);  // let every older worker finish and be dropped
    ASSERT_EQ(landed.size(), 1u);
    EXPECT_TRUE(landed[0].startsWith(QStringLiteral("[\n  {\n    \"id\": 0")));
    EXPECT_EQ(v->codeText(), landed[0]);
}

// The document is small enough to be filtered in the foreground, so codeText() is read right after
// submitFilter() without waiting.
TEST_F(BodyViewTest, FilterPathTable) {
    const std::string doc = R"({"data":{"items":[{"id":7,"name":"x"},{"id":8}]},"list":[1,2]})";
    auto v = open(resultOf(doc, "application/json"));
    EXPECT_TRUE(v->offers().filter);
    struct Case {
        const char* typed;
        const char* shown;
    };
    // Outer spaces, a leading "$." and a doubled dot are tolerated, but an array element needs
    // brackets: "items.0" is a missing path. Strings keep their quotes, objects are indented again
    // from column 0, and the missing-path line repeats the path as typed.
    const Case cases[] = {
        {"data.items[0].id", "7"},
        {"  $.data.items[0].id ", "7"},
        {"data.items[1]", "{\n  \"id\": 8\n}"},
        {"list[1]", "2"},
        {"data..items[0].name", "\"x\""},
        {"data.items.0.id", "// The path \"data.items.0.id\" does not exist in this response"},
        {"missing", "// The path \"missing\" does not exist in this response"},
    };
    // One view serves all the cases, so each filter also has to replace the result of the one
    // before it and start again from the whole body.
    for (const Case& c : cases) {
        v->submitFilter(QString::fromUtf8(c.typed));
        EXPECT_EQ(v->codeText(), QString::fromUtf8(c.shown)) << c.typed;
    }
    // A filter of spaces alone counts as no filter: it is cleared and the full pretty document
    // comes back, with no missing-path line.
    v->submitFilter(QStringLiteral("   "));
    EXPECT_TRUE(v->filter().empty());
    EXPECT_TRUE(v->codeText().startsWith(QStringLiteral("{\n  \"data\"")));

    // When the root is an array, the path may begin with the index itself.
    auto list = open(resultOf("[{\"a\":1},2]", "application/json"));
    list->submitFilter(QStringLiteral("[0]"));
    EXPECT_EQ(list->codeText(), QStringLiteral("{\n  \"a\": 1\n}"));

    // JSON by its type but not parseable: the missing-path line, no error.
    auto broken = open(resultOf("{nope", "application/json"));
    broken->submitFilter(QStringLiteral("a"));
    EXPECT_EQ(broken->codeText(), QStringLiteral("// The path \"a\" does not exist in this response"));

    auto text = open(resultOf("a.b", "text/plain"));
    EXPECT_FALSE(text->offers().filter);
}

TEST_F(BodyViewTest, FilterOnAWorkerAboveTheForegroundLimit) {
    // The padding alone is kForegroundMax characters long, so the document as a whole is above the
    // limit while the value picked out stays tiny. The body's size decides on the worker, not the
    // size of the result.
    std::string body = "{\"pad\":\"" + std::string(static_cast<size_t>(kForegroundMax), ' ') + "\",\"a\":{\"b\":[true]}}";
    auto v = open(resultOf(body, "application/json"));
    ASSERT_TRUE(settle(*v));
    v->submitFilter(QStringLiteral("a.b"));
    EXPECT_TRUE(v->codePending());
    ASSERT_TRUE(settle(*v));
    EXPECT_EQ(v->codeText(), QStringLiteral("[\n  true\n]"));
    v->submitFilter(QStringLiteral("a.c"));
    ASSERT_TRUE(settle(*v));
    EXPECT_EQ(v->codeText(), QStringLiteral("// The path \"a.c\" does not exist in this response"));
}

TEST_F(BodyViewTest, ValueHighlightCopyAndDragPayload) {
    // Installed before the view exists, so the delay of the click copy runs on this clock and
    // moves only through advance().
    test::FakeClock clock;
    const std::string doc = R"({"data":{"items":[{"id":"abc","n":null,"o":{"k":1}}]},"top":[5]})";
    auto v = open(resultOf(doc, "application/json"));
    const QStringList lines = v->codeText().split(QLatin1Char('\n'));
    // Matches a whole line, indentation and trailing comma included. That tells the element's
    // brace, six spaces in, from the other braces; text that is not found gives -1.
    auto lineOf = [&](const QString& needle) { return static_cast<int>(lines.indexOf(needle)); };
    // Gives a y just inside the top of the line, taken from what the code view has rendered. A
    // line that is not rendered gives -1.
    auto yOf = [&](int line) {
        for (const auto& r : v->codeView()->renderedLines())
            if (r.line == line) return r.top + 2;
        return -1;
    };

    // No band without the modifier.
    v->pointerMovedTo({50, yOf(lineOf(QStringLiteral("      {")))});
    EXPECT_FALSE(v->bandRect());

    v->setModifierHeld(true);
    const int rowH = v->codeView()->rowHeight();
    const int objLine = lineOf(QStringLiteral("      {"));
    v->pointerMovedTo({50, yOf(objLine)});
    ASSERT_TRUE(v->bandRect());
    const int closing = lineOf(QStringLiteral("      }"));
    EXPECT_EQ(v->bandRect()->second, (closing - objLine + 1) * rowH);  // opening line to closing brace

    const int idLine = lineOf(QStringLiteral("        \"id\": \"abc\","));
    v->pointerMovedTo({50, yOf(idLine)});
    ASSERT_TRUE(v->bandRect());
    EXPECT_EQ(v->bandRect()->second, rowH);  // a scalar: its own line
    const auto payload = v->bandPayload();
    ASSERT_TRUE(payload);
    // The payload carries the full path with its "json:" prefix, while the variable name is just
    // the last key, here "id".
    EXPECT_EQ(payload->expresion, QStringLiteral("json:data.items[0].id"));
    EXPECT_EQ(payload->variable, QStringLiteral("id"));
    EXPECT_EQ(payload->etiqueta, QStringLiteral("id"));

    v->pointerMovedTo({50, yOf(lineOf(QStringLiteral("    5")))});
    ASSERT_TRUE(v->bandPayload());
    EXPECT_EQ(v->bandPayload()->expresion, QStringLiteral("json:top[0]"));
    EXPECT_EQ(v->bandPayload()->variable, QStringLiteral("top"));  // the last name before the index

    v->setModifierHeld(false);
    EXPECT_FALSE(v->bandRect());

    // Ctrl-click on the id line copies the text without quotes, 60 ms after the release.
    QApplication::clipboard()->clear();
    // The helper sends press and release together, so the release has already happened when the
    // clipboard is checked. It must still be empty until the clock moves.
    QTest::mouseClick(v->codeView()->viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(60, yOf(idLine)));
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    clock.advance(60);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));
    ASSERT_NE(currentToast(), nullptr);
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Copied value of \"id\" to clipboard"));

    // An object is copied as JSON of its own, indented from column 0 and not with the eight spaces
    // it has on screen.
    v->copyValueAtCursor(lineOf(QStringLiteral("        \"o\": {")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("{\n  \"k\": 1\n}"));
    // A known text in the clipboard makes "nothing was copied" visible. It has to survive both the
    // null value and the raw body below.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    v->copyValueAtCursor(lineOf(QStringLiteral("        \"n\": null,")));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));  // null copies nothing

    // A raw (single-line) body has no band and copies nothing.
    v->setPretty(false);
    test::pumpEvents();
    v->setModifierHeld(true);
    v->pointerMovedTo({50, yOf(0)});
    EXPECT_FALSE(v->bandRect());
    v->copyValueAtCursor(0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

// With wrapping on, one line of the document can fill several rows, so the band must use the
// rendered height of the line and not a single row height.
TEST_F(BodyViewTest, WrappedLineGivesABandAsTallAsItsRows) {
    AppConfig::setRespWrap(true);
    const std::string longValue(600, 'w');
    auto v = open(resultOf("{\"a\":\"" + longValue + "\",\"b\":1}", "application/json"), {420, 500});
    ASSERT_TRUE(v->wrap());
    v->setModifierHeld(true);
    // Entry 0 is the opening brace and entry 1 the line with the 600-character value, which needs
    // more than two rows in a window 420 pixels wide.
    const auto rendered = v->codeView()->renderedLines();
    ASSERT_GE(rendered.size(), 2u);
    v->pointerMovedTo({40, rendered[1].top + 1});
    ASSERT_TRUE(v->bandRect());
    EXPECT_GT(rendered[1].height, v->codeView()->rowHeight() * 2);
    EXPECT_EQ(v->bandRect()->second, rendered[1].height);
}

// The three "id" keys are the matches; "items" does not contain the text. The query is typed in
// capitals to show that case is ignored, and the selection still has the document's own spelling.
TEST_F(BodyViewTest, FindBarCountsMatches) {
    auto v = open(resultOf(R"({"id":1,"items":[{"id":2},{"id":3}]})", "application/json"));
    v->openFind();
    EXPECT_TRUE(v->find()->isOpen());
    EXPECT_TRUE(v->findPanel()->isVisible());
    EXPECT_EQ(v->findPanel()->counter(), QStringLiteral("0/0"));
    QTest::keyClicks(v->findPanel()->input(), QStringLiteral("ID"));
    EXPECT_EQ(v->findPanel()->counter(), QStringLiteral("1/3"));
    QTest::keyClick(v->findPanel()->input(), Qt::Key_Return);
    EXPECT_EQ(v->findPanel()->counter(), QStringLiteral("2/3"));
    EXPECT_TRUE(v->findPanel()->input()->hasFocus());
    // Two steps back from match 2 go to 1 and then round to 3.
    v->find()->previous();
    v->find()->previous();
    EXPECT_EQ(v->findPanel()->counter(), QStringLiteral("3/3"));  // wraps around
    EXPECT_EQ(v->codeView()->selectedText(), QStringLiteral("id"));
    v->find()->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(v->findPanel()->counter(), QStringLiteral("0/0"));
    v->find()->close();
    EXPECT_FALSE(v->findPanel()->isVisible());
}

TEST_F(BodyViewTest, FindShortcutRoutesOnlyWhileTheCodeViewHasFocus) {
    auto v = open(resultOf("{\"a\":1}", "application/json"));
    v->activateWindow();
    v->codeView()->setFocus();
    // Focus changes arrive through the event loop, so the action is polled for. Running it at once
    // could find nothing registered.
    ASSERT_TRUE(test::waitUntil([&] { return focusedFindAction().has(); }, 2000));
    focusedFindAction().run();
    EXPECT_TRUE(v->find()->isOpen());
    v->find()->close();
    // Moving the focus into the filter field must withdraw the find action, although the same view
    // is still open.
    v->filterBox()->field()->setFocus();
    ASSERT_TRUE(test::waitUntil([&] { return !focusedFindAction().has(); }, 2000));
}

TEST_F(BodyViewTest, CopyResponseIsTheBodyAsReceived) {
    auto v = open(resultOf("{\"a\":[1]}", "application/json"));
    // Makes sure the editor shows something other than the received text; otherwise the clipboard
    // check could not tell which of the two was copied.
    ASSERT_NE(v->codeText(), QStringLiteral("{\"a\":[1]}"));
    v->copyResponse();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("{\"a\":[1]}"));
    EXPECT_EQ(currentToast()->message(), QStringLiteral("Response copied"));
}

// setPretty() changes its own view and also the stored setting. The second view was already open
// and stays pretty, while the third reads the new value and starts raw.
TEST_F(BodyViewTest, SettingsAreReadWhenAViewStarts) {
    auto first = open(resultOf("{\"a\":1}", "application/json"));
    auto second = open(resultOf("{\"a\":1}", "application/json"));
    first->setPretty(false);
    EXPECT_FALSE(first->pretty());
    EXPECT_TRUE(second->pretty());  // an open view keeps what it read
    auto third = open(resultOf("{\"a\":1}", "application/json"));
    EXPECT_FALSE(third->pretty());
    EXPECT_EQ(third->codeText(), QStringLiteral("{\"a\":1}"));
}

TEST_F(BodyViewTest, EventStreamsImagesAndBinaries) {
    auto sse = open(resultOf("event: a\ndata: 1\n\ndata: [DONE]\n", "text/event-stream; charset=utf-8"));
    EXPECT_EQ(sse->mode(), BodyMode::events);
    ASSERT_NE(sse->eventList(), nullptr);
    EXPECT_EQ(sse->eventList()->count(), 2);  // the unterminated last event is listed too
    // Raw mode moves the stream into the code view but keeps the pills on offer, so the user can
    // switch back to the event list.
    sse->setSseRaw(true);
    EXPECT_EQ(sse->mode(), BodyMode::code);
    EXPECT_TRUE(sse->offers().ssePills);

    // SVG has an image type but is text, so it goes to the code view as XML and not to the image
    // view.
    auto svg = open(resultOf("<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"));
    EXPECT_EQ(svg->mode(), BodyMode::code);
    EXPECT_EQ(svg->lang(), "xml");

    // The explicit length is needed because the first byte is zero; without it the string would be
    // empty. The zero byte still counts as a character when the body is viewed as text.
    auto bin = open(resultOf(std::string("\x00\x01zip", 5), "application/zip"));
    EXPECT_EQ(bin->mode(), BodyMode::binary);
    auto* summary = dynamic_cast<BinaryBody*>(bin->modeWidget());
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->summary(), QStringLiteral("application/zip · 5 B"));
    EXPECT_EQ(summary->saveLabel(), QStringLiteral("Save file (.zip)…"));
    bin->viewBinaryAsText();
    EXPECT_EQ(bin->mode(), BodyMode::code);
    EXPECT_EQ(bin->codeText().size(), 5);  // the editor already held the text

    auto unknown = BinaryBody(*resultOf(std::string("\x00", 1)), {}, {});
    EXPECT_EQ(unknown.summary(), QStringLiteral("unknown · 1 B"));
}

TEST_F(BodyViewTest, ImageHeaderAndUndecodableImage) {
    QImage img(2, 3, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // The parameter after the semicolon must not reach the header, which shows the bare type. The
    // byte count comes from the encoded buffer, as the encoder decides how long the PNG is.
    auto v = open(resultOf(png.toStdString(), "image/png; name=x"));
    EXPECT_EQ(v->mode(), BodyMode::image);
    ImageBody* image = v->imageBody();
    ASSERT_TRUE(test::waitUntil([&] { return !image->decoding(); }));
    EXPECT_EQ(image->headerText(), QStringLiteral("image/png · 2×3 · %1 B").arg(png.size()));

    // Starts with the JPEG signature but holds no picture: 3 bytes plus 10 of text make the 13 in
    // the header. With no dimensions known, that part is left out of the header.
    auto bad = open(resultOf("\xFF\xD8\xFFnot really", "image/jpeg"));
    ASSERT_TRUE(test::waitUntil([&] { return !bad->imageBody()->decoding(); }));
    EXPECT_TRUE(bad->imageBody()->failed());
    EXPECT_FALSE(bad->imageBody()->dims());
    EXPECT_EQ(bad->imageBody()->headerText(), QStringLiteral("image/jpeg · 13 B"));

    // A theme switch repaints the board in the other pair of colours.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
    // The lookup goes through the view that decoded its image. Events are pumped after each theme
    // change before dark() is read.
    auto* board = v->findChild<CheckerBoard*>();
    ASSERT_NE(board, nullptr);
    test::pumpEvents();
    EXPECT_FALSE(board->dark());
    ThemeController::instance().apply({"dark", 0xFFF54900u, 1.0});
    test::pumpEvents();
    EXPECT_TRUE(board->dark());
    // The theme controller is shared by the whole process, so this test leaves it on light and not
    // on the dark theme it just tried.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});

    // The samples alternate like a chessboard: cells whose indexes add up to an even number take
    // the first colour of the pair, odd sums the second. The last argument chooses the dark pair.
    EXPECT_EQ(CheckerBoard::colorAt(0, 0, false), QColor::fromRgba(0xFFF2F2F2));
    EXPECT_EQ(CheckerBoard::colorAt(0, 1, false), QColor::fromRgba(0xFFE4E4E4));
    EXPECT_EQ(CheckerBoard::colorAt(1, 1, true), QColor::fromRgba(0xFF2A2A2A));
    EXPECT_EQ(CheckerBoard::colorAt(2, 1, true), QColor::fromRgba(0xFF222222));
}

// 559 and 560 pixels are the two sides of the switch. At 560 the filter box leaves its narrow form
// and takes a width of 230.
TEST_F(BodyViewTest, ToolbarFilterWidthFollowsTheToolbarWidth) {
    auto v = open(resultOf("{\"a\":1}", "application/json"), {559, 400});
    test::pumpEvents();
    EXPECT_TRUE(v->filterBox()->narrow());
    v->resize(560, 400);
    test::pumpEvents();
    EXPECT_FALSE(v->filterBox()->narrow());
    EXPECT_EQ(v->filterBox()->width(), 230);
}

TEST_F(BodyViewTest, SaveProposesANameAndReportsTheOutcome) {
    QTemporaryDir dir;
    std::string proposed;
    const std::string target = dir.filePath(QStringLiteral("out.png")).toStdString();
    NativeDialogs::Backend answers;
    // Stands in for the system's save dialog. It never suspends, so the proposed name is already
    // recorded when save() returns.
    answers.dialog = [&](NativeDialogs::Kind, std::string name) -> QCoro::Task<std::optional<std::string>> {
        proposed = name;
        co_return target;
    };
    NativeDialogs::setBackend(answers);
    auto v = open(resultOf("PNGDATA", "image/png"));
    v->save();
    EXPECT_EQ(proposed, "response.png");
    // The file is reported later through the event loop, and there may be no toast yet, hence the
    // null check. The file is read only after the message has appeared.
    ASSERT_TRUE(test::waitUntil([&] { return currentToast() && currentToast()->message().startsWith(QStringLiteral("Saved to ")); }));
    EXPECT_EQ(readFileText(target), std::optional<std::string>("PNGDATA"));

    EXPECT_EQ(saveFileNameFor(*resultOf("x")), "response.bin");

    NativeDialogs::Backend cancels;
    cancels.dialog = [](NativeDialogs::Kind, std::string) -> QCoro::Task<std::optional<std::string>> {
        co_return std::nullopt;
    };
    NativeDialogs::setBackend(cancels);
    // Puts a known toast up first. If cancelling raised a message of its own, it would take the
    // place of this one.
    toast(v.get(), QStringLiteral("marker"));
    v->save();
    test::pumpEvents();
    EXPECT_EQ(currentToast()->message(), QStringLiteral("marker"));  // cancelling shows nothing
}

TEST_F(BodyViewTest, OpenInBrowserWritesAPrivateFolderEachTime) {
    std::vector<std::string> opened;
    NativeDialogs::Backend opener;
    // Records the target instead of starting a browser. Two calls must give two different targets,
    // so a second preview does not overwrite the page of the first.
    opener.open = [&](std::string t) -> QCoro::Task<void> {
        opened.push_back(t);
        co_return;
    };
    NativeDialogs::setBackend(opener);
    auto v = open(resultOf("<html><b>hi</b>", "text/html"));
    v->openInBrowser();
    v->openInBrowser();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_NE(opened[0], opened[1]);
    // The opener receives a file URL, so it has to be turned into a local path before the file can
    // be inspected.
    const QString file = QUrl(QString::fromStdString(opened[0])).toLocalFile();
    EXPECT_TRUE(file.endsWith(QStringLiteral("/respuesta.html")));
    const QFileInfo info(file);
    EXPECT_TRUE(info.dir().dirName().startsWith(QStringLiteral("tolvex-preview-")));
    // The mask covers the read, write and execute bits of group and others in Qt's permission
    // flags.
    EXPECT_EQ(QFileInfo(info.dir().path()).permissions() & 0x0077, 0);  // nobody else reads the folder
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(readFileText(file.toStdString()), std::optional<std::string>("<html><b>hi</b>"));
    // Cleaning up must remove the folder itself, not just the page in it.
    removePreviewFolders();
    EXPECT_FALSE(QFileInfo::exists(info.dir().path()));
}

TEST_F(BodyViewTest, PreviewFetchesNothingAndLinksDoNotNavigate) {
    AppConfig::setRespHtmlPreview(true);
    // The page mixes a stylesheet on the local disk, an image, a link and a button in capitals.
    // The image and the button must be gone from the preview, the button whatever the case of its
    // tag.
    const std::string page = R"(<html><head><link rel="stylesheet" href="file:///etc/passwd"></head>
<body><a href="https://example.test/next">next</a><img src="/logo.png"><BUTTON>Go</BUTTON></body></html>)";
    auto v = open(resultOf(page, "text/html"));
    ASSERT_EQ(v->mode(), BodyMode::htmlPreview);
    auto* preview = v->findChild<SafeHtmlBrowser*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->toHtml().contains(QStringLiteral("img")));
    EXPECT_FALSE(preview->toPlainText().contains(QStringLiteral("Go")));
    // Entries of this form would show up if the stylesheet's target had been read and put into the
    // text.
    EXPECT_FALSE(preview->toPlainText().contains(QStringLiteral("root:")));
    // Noted before the link is activated from the keyboard; an unchanged source afterwards means
    // the preview did not navigate.
    const QUrl before = preview->source();
    QSignalSpy clicked(preview, &QTextBrowser::anchorClicked);
    preview->setFocus();
    QTest::keyClick(preview, Qt::Key_Tab);  // focus the link
    QTest::keyClick(preview, Qt::Key_Return);
    EXPECT_EQ(preview->source(), before);
    // Asks for a local file directly, without going through a page. An empty QVariant means that
    // nothing was loaded.
    EXPECT_EQ(preview->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file:///etc/hostname"))), QVariant());

    // Only an address with a scheme can serve as a base. An empty one, or one that is just a path,
    // gives no base at all.
    EXPECT_EQ(WebPreview::baseFor("https://a.test/x"), std::optional<QUrl>(QUrl(QStringLiteral("https://a.test/x"))));
    EXPECT_EQ(WebPreview::baseFor(""), std::nullopt);
    EXPECT_EQ(WebPreview::baseFor("no-scheme/x"), std::nullopt);
}
