// The Markdown view: blocks, lists, code, tables and links as the user sees them, and what a
// click on a link may open. With TOLVEX_SHOTS_DIR set, pictures of a sample document in both
// themes are written there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include "l10n/strings.h"
#include "support/ui_task_capture.h"
#include "platform/native_dialogs.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/markdown_view.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::capture;
using tolvex::test::pumpEvents;

namespace {

// Holds a view inside a shown window, with the system's link opening replaced by a recorder, so
// tests can check what would have been opened without starting a browser or mail program.
class MarkdownViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        NativeDialogs::Backend backend;
        // The target is taken by value, so the coroutine owns its copy. The lambda holds `this`,
        // which is why TearDown must remove the backend before the fixture goes away.
        backend.open = [this](std::string t) -> QCoro::Task<void> {
            opened.push_back(std::move(t));
            co_return;
        };
        NativeDialogs::setBackend(std::move(backend));
        window.resize(800, 700);
        view = new MarkdownView({}, &window);
        view->setGeometry(0, 0, 760, 600);
        window.show();
    }
    // Dialogs are closed and their pending work is run while the recorder is still installed, so a
    // late open request lands in `opened`. The loop asks for the top route again each time and
    // relies on close() taking it off at once.
    void TearDown() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        NativeDialogs::setBackend({});
    }
    // Finds the labels of one kind by object name. Tests index the result in document order, and
    // the pointers last only until the next setMarkdown().
    QList<QLabel*> labels(const char* name) const {
        QList<QLabel*> out;
        for (QLabel* l : view->findChildren<QLabel*>(QString::fromLatin1(name))) out.push_back(l);
        return out;
    }
    // The list markers as shown, in document order, whatever the source numbers were.
    QStringList markers() const {
        QStringList out;
        for (QLabel* l : labels("mdMarker")) out << l->text();
        return out;
    }
    QWidget window;
    MarkdownView* view = nullptr;
    std::vector<std::string> opened;
};

TEST_F(MarkdownViewTest, EmptyTextsRenderNothing) {
    for (const char* text : {"", "   ", "\n\t\n  \n"}) {
        view->setMarkdown(QString::fromUtf8(text));
        EXPECT_TRUE(view->findChildren<QLabel*>().isEmpty()) << '"' << text << '"';
    }
}

// Depth is reached in two ways: 10,000 markers on a single line, and 200 lines each indented two
// spaces more than the last, up to 398 spaces. Both must end as one plain paragraph under a note,
// with no list markers built.
TEST_F(MarkdownViewTest, TextsNestedTooDeeplyShowAsPlainTextWithANote) {
    std::string byMarkers;
    for (int i = 0; i < 10'000; ++i) byMarkers += "- ";
    byMarkers += "deep";
    std::string byIndent;
    for (int i = 0; i < 200; ++i) byIndent += std::string(static_cast<size_t>(i) * 2, ' ') + "- item\n";
    for (const std::string& text : {byMarkers, byIndent}) {
        view->setMarkdown(QString::fromStdString(text));
        ASSERT_EQ(labels("mdPlainNote").size(), 1);
        EXPECT_TRUE(labels("mdPlainNote")[0]->text().startsWith(QStringLiteral("Shown as plain text")));
        ASSERT_EQ(labels("mdParagraph").size(), 1);
        EXPECT_TRUE(labels("mdMarker").isEmpty());
    }
    // A shallow list in the same view is formatted again, so the fallback does not stick.
    view->setMarkdown(QStringLiteral("- a\n  - b"));
    EXPECT_TRUE(labels("mdPlainNote").isEmpty());
    EXPECT_EQ(markers().size(), 2);
}

TEST_F(MarkdownViewTest, HeadingsAndDividers) {
    view->setMarkdown("# One\n\n## Two\n\n### Three\n\n###### Six\n\ntext\n\n---\n");
    const auto heads = labels("mdHeading");
    ASSERT_EQ(heads.size(), 4);
    // Point sizes for levels 1, 2, 3 and 6, in the order of the sample. They are compared through
    // uiFont(), so any scaling it does applies to the expected value too.
    const int sizes[] = {24, 20, 17, 13};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(heads[i]->font().pointSizeF(), uiFont(sizes[i], 700).pointSizeF());
        EXPECT_EQ(heads[i]->font().weight(), QFont::Bold);
    }
    // Levels 1 and 2 are each followed by a divider; the rule adds the third.
    EXPECT_EQ(view->findChildren<QFrame*>("mdDivider").size(), 3);
    auto* column = view->findChild<QWidget*>("mdContent");
    ASSERT_TRUE(column);
    QList<QString> order;
    // The column's children include its layout, which is no widget; the cast leaves it out of the
    // order.
    for (QObject* o : column->children())
        if (auto* w = qobject_cast<QWidget*>(o)) order << w->objectName();
    EXPECT_EQ(order, (QList<QString>{"mdHeading", "mdDivider", "mdHeading", "mdDivider", "mdHeading", "mdHeading",
                                     "mdParagraph", "mdDivider"}));
}

// The source starts at 5, yet the items show 1, 2 and 3: the written start number is ignored.
TEST_F(MarkdownViewTest, ListsNumberFromOneAndKeepInlineRunsTogether) {
    view->setMarkdown("5. first **bold** end\n6. second\n7. third\n");
    EXPECT_EQ(markers(), (QStringList{"1.", "2.", "3."}));
    // A tight item's text, emphasis and rest stay one paragraph.
    const auto paras = labels("mdParagraph");
    ASSERT_EQ(paras.size(), 3);
    EXPECT_TRUE(paras[0]->text().contains("first <span style=\"font-weight:700\">bold</span> end"));

    // The second paragraph of the nested item belongs to that item and gets no marker, so three
    // items give three bullets, the same sign at both depths.
    view->setMarkdown("- a\n  - nested\n\n    para\n- b\n");
    EXPECT_EQ(markers(), (QStringList{"•", "•", "•"}));
}

// The two fences are labelled the wrong way round on purpose: JSON under "js" is coloured, and
// script under "json" is not.
TEST_F(MarkdownViewTest, CodeBlocksColourJsonOnly) {
    view->setMarkdown("```js\n{\"a\": [1, true]}\n```\n\n```json\nconst x = 1;\n```\n");
    const auto codes = labels("mdCode");
    ASSERT_EQ(codes.size(), 2);
    // The fence's language plays no part: the content decides.
    EXPECT_TRUE(codes[0]->property("json").toBool());
    EXPECT_TRUE(codes[0]->text().contains("<span style=\"color:"));
    EXPECT_FALSE(codes[1]->property("json").toBool());
    EXPECT_FALSE(codes[1]->text().contains("<span"));
    EXPECT_FALSE(codes[1]->text().contains("\n</div>"));  // trailing whitespace trimmed
}

TEST_F(MarkdownViewTest, ImagesVanishAndStrikethroughIsPlain) {
    view->setMarkdown("before ![alt](x.png) ~~gone~~ after");
    const auto paras = labels("mdParagraph");
    ASSERT_EQ(paras.size(), 1);
    // Two spaces stay between the words, one from each side of the removed image.
    EXPECT_TRUE(paras[0]->text().contains("before  gone after"));
    EXPECT_FALSE(paras[0]->text().contains("alt"));
    EXPECT_FALSE(paras[0]->text().contains("<img"));
}

TEST_F(MarkdownViewTest, TableHeaderIsBoldOnTint) {
    view->setMarkdown("| H1 | H2 |\n|:--|--:|\n| a | **b** |\n| c | d |\n");
    const auto cells = labels("mdCell");
    // Two columns by three rows, read row by row, so cells 0 and 1 are the header.
    ASSERT_EQ(cells.size(), 6);
    const QString tint = currentTheme()->scheme.surfaceContainerHighest.name();
    for (int i = 0; i < 6; ++i) {
        const bool head = i < 2;
        EXPECT_EQ(cells[i]->property("header").toBool(), head);
        // The leading ";" matters: the header's weight follows another style in the same
        // attribute, while inline bold, as in the body cell with "b", starts its own. Without the
        // ";" that body cell would match as well.
        EXPECT_EQ(cells[i]->text().contains(";font-weight:700\">"), head) << i;
        EXPECT_EQ(cells[i]->styleSheet().contains(tint), head) << i;
    }
}

TEST_F(MarkdownViewTest, LinksAreUnderlinedInThePrimaryColour) {
    view->setMarkdown("see [the docs](https://example.com/d) or <mailto:a@b.c>");
    const auto paras = labels("mdParagraph");
    ASSERT_EQ(paras.size(), 1);
    const QString primary = currentTheme()->scheme.primary.name();
    EXPECT_TRUE(paras[0]->text().contains("style=\"color:" + primary + ";text-decoration:underline\">the docs</a>"));
    // Targets are kept in document order, and an address in angle brackets counts like a named
    // link.
    EXPECT_EQ(view->linkTargets(), (std::vector<std::string>{"https://example.com/d", "mailto:a@b.c"}));
}

TEST(MarkdownLinks, OnlyWebAndMailAddressesOpen) {
    struct Case {
        const char* href;
        bool opens;
    };
    const Case cases[] = {
        {"https://example.com/a?b=1", true}, {"HTTP://Example.com", true}, {"mailto:someone@example.com", true},
        {"", false}, {"/relative/path", false}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"ftp://example.com", false}, {"http://", false}, {"mailto:", false}, {"data:text/html,x", false},
        {"tolvex://abrir?ws=x", false}, {" https://example.com ", true},
    };
    for (const Case& c : cases) EXPECT_EQ(MarkdownView::isOpenableLink(c.href), c.opens) << '"' << c.href << '"';
}

TEST_F(MarkdownViewTest, ClickShowsTheTargetBeforeOpening) {
    view->setMarkdown("[docs](https://example.com/docs)");
    // The view is passed as a parameter, not captured: the lambda object is gone after this
    // statement while the coroutine still waits for the dialog, and only parameters are copied
    // into the coroutine's frame.
    auto done = capture([](MarkdownView* v) -> QCoro::Task<int> {
        const std::string href = "https://example.com/docs";  // g++ 12: no temporaries in co_await operands
        co_await v->activateLink(href);
        co_return 0;
    }(view));
    // The coroutine now waits for an answer; running events lets the dialog appear before it is
    // looked up.
    pumpEvents();
    OverlayRoute* route = OverlayHost::of(&window).top();
    ASSERT_TRUE(route);
    // The confirmation names the target; nothing opens before it is confirmed.
    bool shown = false;
    for (QLabel* l : route->findChildren<QLabel*>()) shown = shown || l->text() == "https://example.com/docs";
    EXPECT_TRUE(shown);
    EXPECT_TRUE(opened.empty());
    auto* confirm = route->findChild<DsButton*>("confirmButton");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->label(), "Open");
    confirm->tap();
    pumpEvents(6);
    // The coroutine finishes only after the answer, so this shows that activateLink() returned and
    // is not still waiting.
    EXPECT_TRUE(done->done);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/docs"}));

    // Cancelling opens nothing.
    opened.clear();
    // The list was emptied first, so the confirmed link above cannot hide a wrong open here.
    auto cancelled = capture([](MarkdownView* v) -> QCoro::Task<int> {
        const std::string href = "mailto:a@b.c";
        co_await v->activateLink(href);
        co_return 0;
    }(view));
    pumpEvents();
    ASSERT_TRUE(OverlayHost::of(&window).top());
    OverlayHost::of(&window).top()->findChild<DsButton*>("cancelButton")->tap();
    pumpEvents(6);
    // Without this check an empty `opened` could just mean that the coroutine had not got that
    // far.
    EXPECT_TRUE(cancelled->done);
    EXPECT_TRUE(opened.empty());
}

// A refused link asks nothing: the coroutine ends without an answer, no dialog is on top, and a
// toast explains why. The empty address goes the same way.
TEST_F(MarkdownViewTest, RefusedSchemesOnlyToast) {
    for (const char* href : {"javascript:alert(1)", "", "file:///etc/passwd"}) {
        auto done = capture([](MarkdownView* v, std::string h) -> QCoro::Task<int> {
            co_await v->activateLink(h);
            co_return 0;
        }(view, href));
        pumpEvents();
        EXPECT_TRUE(done->done);
        EXPECT_EQ(OverlayHost::of(&window).top(), nullptr);
        ASSERT_TRUE(currentToast());
        EXPECT_TRUE(currentToast()->message().startsWith("Only http, https and mailto links open here: "));
    }
    EXPECT_TRUE(opened.empty());
}

// Handlers are counted per text block, not per link: three links in two paragraphs give 2 x 2 = 4,
// and one paragraph with a link gives 2.
TEST_F(MarkdownViewTest, RebuildDropsTheOldLinks) {
    view->setMarkdown("[a](https://a.example) [b](https://b.example)\n\n[c](https://c.example)");
    EXPECT_EQ(view->linkTargets().size(), 3u);
    EXPECT_EQ(view->liveLinkHandlers(), 4);  // click and hover for each of the two blocks
    QPointer<QLabel> old = labels("mdParagraph").front();
    view->setMarkdown("[d](https://d.example)");
    // The QPointer turns null when its label is destroyed. The test runs no events in between, so
    // setMarkdown() itself must have removed the old block, and no click can reach a stale link.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(view->linkTargets(), (std::vector<std::string>{"https://d.example"}));
    EXPECT_EQ(view->liveLinkHandlers(), 2);
    view->setMarkdown("no links");
    EXPECT_EQ(view->liveLinkHandlers(), 0);
}

// Writes pictures for a person to look at; the test checks only that each file was saved, not how
// it looks. Without the variable it is skipped, so ordinary runs write nothing.
TEST_F(MarkdownViewTest, Screenshots) {
    const QString dir = qEnvironmentVariable("TOLVEX_SHOTS_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set TOLVEX_SHOTS_DIR to write pictures";
    QDir().mkpath(dir);
    const QString sample = QStringLiteral(
        "# Orders API\n\nCreates and lists **orders** of the *shop*. See [the guide](https://example.com/guide) "
        "or write to <mailto:api@example.com>.\nA second line after a soft break.\n\n## Endpoints\n\n"
        "- `GET /orders` lists orders\n- `POST /orders` creates one\n  - needs a **token**\n\n"
        "5. first\n6. second\n\n### Example body\n\n```json\n{\"id\": 42, \"paid\": true, \"items\": [\"a\", null]}\n```\n\n"
        "```js\npm.test(\"ok\", () => pm.response.to.have.status(200));\n```\n\n"
        "> Note: rate limits apply.\n> > nested quote\n\n| Field | Type | Notes |\n|---|---|---|\n| id | int | **required** |\n"
        "| note | string | ~~old~~ free text |\n\n---\n\nDone. ![logo](x.png)\n");
    for (const char* mode : {"light", "dark"}) {
        // The theme is set before the view is built, and each mode gets a fresh scroll area, so
        // nothing carries over from the other picture.
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* v = new MarkdownView(sample);
        v->setContentsMargins(20, 16, 20, 24);
        // The scroll area takes ownership of the view, which is why it is created without a parent
        // and never deleted here.
        area.setWidget(v);
        area.resize(720, 1100);
        area.show();
        pumpEvents();
        EXPECT_TRUE(area.grab().save(dir + QStringLiteral("/markdown_%1.png").arg(QLatin1String(mode))));
    }
    // Puts the shared theme back to light, for the last picture and for tests that run later.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
    // A text nested past what the view formats: the note and the text as written.
    QScrollArea area;
    area.setWidgetResizable(true);
    // Forty markers on one line are already too deep to format, and keep the raw text short enough
    // for a small picture.
    auto* v = new MarkdownView(QStringLiteral("Intro\n\n") + QStringLiteral("- ").repeated(40) + QStringLiteral("deep"));
    v->setContentsMargins(20, 16, 20, 24);
    area.setWidget(v);
    area.resize(720, 300);
    area.show();
    pumpEvents();
    EXPECT_TRUE(area.grab().save(dir + QStringLiteral("/markdown_plain.png")));
}

}  // namespace
