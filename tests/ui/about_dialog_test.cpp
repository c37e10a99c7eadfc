// The about box over the real licence registry (the texts embedded in the program), and over
// collectors of the test's own: ordering, single expansion and a text that cannot be read.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "core/licences.h"
#include "core/package_info.h"
#include "core/spawn.h"
#include "support/ui_task_capture.h"
#include "ui/dialogs/about_dialog.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/overlay_host.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// Shows the about box as an overlay of a visible window. The licence registry lies outside the
// fixture, so it is cleared before and after each test; otherwise one test's collectors would add
// rows to the next. Overlays are closed and their events run while the window is still alive.
class AboutBoxTest : public ::testing::Test {
protected:
    AboutBoxTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        clearLicenceRegistry();
        window.resize(900, 700);
        window.show();
        pumpEvents();
    }
    ~AboutBoxTest() override {
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        clearLicenceRegistry();
    }
    // Starts the dialog's task, lets it open and finds the body in the top overlay, or returns
    // null when none opened. The texts may still be loading then, so tests wait for loading() to
    // end before they look at rows.
    AboutDialogBody* showBody() {
        spawn(showAbout(&window), "test dialog");
        pumpEvents();
        OverlayRoute* top = OverlayHost::of(&window).top();
        return top ? top->findChild<AboutDialogBody*>() : nullptr;
    }
    // The list is captured by value, so the collector can run long after the caller's argument is
    // gone, and more than once.
    static LicenceCollector entries(std::vector<LicenceEntry> list) {
        return [list] { return Result<std::vector<LicenceEntry>>(list); };
    }
    QWidget window;
};

TEST(LicenceTexts, ParagraphsSplitAtBlankLines) {
    // Line breaks inside a paragraph stay, a line of only spaces counts as blank, several blank
    // lines make one split, and CRLF works like LF. The final newline adds no empty paragraph.
    EXPECT_EQ(licenceParagraphs("a\nb\n\n  \nc\r\n\r\nd\n"), (std::vector<std::string>{"a\nb", "c", "d"}));
    EXPECT_TRUE(licenceParagraphs("\n\n").empty());
}

TEST(LicenceTexts, ComponentsMeetInOrderAndNativeOnesComeFirst) {
    // Five entries also give five components, but not one to one: the second entry names two, and
    // the two libgit2 entries share one. In order of first appearance that is zlib, Chai, alpha,
    // libgit2, Beta, hence the indexes 1 and 3 below.
    const LicenceMap map = licenceMapOf({{{"zlib"}, {"Z"}},
                                         {{"Chai", "alpha"}, {"one", "two"}},
                                         {{"libgit2"}, {"G1"}},
                                         {{"Beta"}, {"B"}},
                                         {{"libgit2"}, {"G2"}}});
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[1].first, "Chai");
    // Paragraphs of one entry are joined into a single text with a blank line between them, while
    // separate entries for the same component stay separate texts.
    EXPECT_EQ(map[1].second, std::vector<std::string>{"one\n\ntwo"});
    EXPECT_EQ(map[3].second, (std::vector<std::string>{"G1", "G2"}));
    EXPECT_EQ(aboutComponentOrder(map), (std::vector<std::string>{"libgit2", "Chai", "alpha", "Beta", "zlib"}))
        << "native rows in table order (OpenSSL has no entry and is left out), then the rest without regard to case";
}

TEST_F(AboutBoxTest, TheRealRegistryListsLibgit2FirstWithItsTwoTexts) {
    registrarLicenciasNativas();
    registrarLicenciasNativas();  // a second call adds nothing
    AboutDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    QTRY_VERIFY(!body->loading());
    ASSERT_TRUE(body->errorText().isEmpty()) << body->errorText().toStdString();
    const QStringList names = body->rowNames();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), QStringLiteral("libgit2"));
    EXPECT_EQ(names.count(QStringLiteral("libgit2")), 1);
    // Whether libssh2 is loaded depends on the machine, so the row is compared with the state of
    // the process instead of being required.
    EXPECT_EQ(names.contains(QStringLiteral("libssh2")), libraryLoaded("libssh2.so"))
        << "libssh2 is named only when libgit2 brought it into the process";
    for (const char* name : {"OpenSSL", "libvterm", "Chai", "Tolvex update check", "Qt 6", "libcurl"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;

    // Chai is the last of the native rows, which keep an order of their own. Only the rows after
    // it are compared with a sort that ignores case.
    const auto nativeEnd = std::find(names.begin(), names.end(), QStringLiteral("Chai")) + 1;
    QStringList rest(nativeEnd, names.end());
    QStringList sorted = rest;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    EXPECT_EQ(rest, sorted);

    body->clickRow(QStringLiteral("libgit2"));
    // The expanded row shows its texts in one string with a dashed line between them, so two texts
    // split into two parts.
    const QStringList parts = body->expandedText().split(QStringLiteral("\n\n———\n\n"));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[1].contains(QStringLiteral("Source code of libgit2")));
    EXPECT_TRUE(parts[0].contains(QStringLiteral("libgit2"))) << "the copyright of the library itself";

    // Version and build number come from the package itself, so the check survives a new build;
    // the release date is a literal and has to change along with the label.
    const std::optional<PackageInfo> info = packageInfo();
    ASSERT_TRUE(info.has_value());
    auto* version = body->findChild<QLabel*>(QStringLiteral("aboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version %1 (%2) · Released 2026-08-04")
                                   .arg(QString::fromStdString(info->version), QString::fromStdString(info->buildNumber)));
}

TEST_F(AboutBoxTest, OneRowIsExpandedAtATime) {
    // Added in reverse on purpose of the check: by character code "Beta" would come before
    // "alpha", so the expected order holds only when case is ignored.
    addLicenceCollector(entries({{{"Beta"}, {"b"}}, {{"alpha"}, {"a"}}}));
    AboutDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    QTRY_VERIFY(!body->loading());
    EXPECT_EQ(body->rowNames(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta")}));
    EXPECT_TRUE(body->expandedName().isEmpty());
    body->clickRow(QStringLiteral("alpha"));
    EXPECT_EQ(body->expandedText(), QStringLiteral("a"));
    body->clickRow(QStringLiteral("Beta"));
    EXPECT_EQ(body->expandedName(), QStringLiteral("Beta"));
    int shown = 0;
    // isVisibleTo() asks about the label relative to the body, so collapsed texts that still exist
    // as widgets add nothing to the count.
    for (auto* text : body->findChildren<QLabel*>(QStringLiteral("aboutLicenceText"))) shown += text->isVisibleTo(body);
    EXPECT_EQ(shown, 1) << "opening one row closed the other";
    body->clickRow(QStringLiteral("Beta"));
    EXPECT_TRUE(body->expandedName().isEmpty()) << "a click on the open row closes it";
}

TEST_F(AboutBoxTest, ATextThatCannotBeReadEndsTheLoadingWithAnError) {
    // This collector succeeds, yet the row list must be empty at the end: one failing collector is
    // enough to show the error in place of all rows.
    addLicenceCollector(entries({{{"alpha"}, {"a"}}}));
    addLicenceCollector([]() -> Result<std::vector<LicenceEntry>> {
        Result<std::string> text = readLicenceAsset("assets/legal/missing.txt");
        // If the missing file could be read after all, the collector would report no error and the
        // check of errorText() would fail.
        if (text) return std::vector<LicenceEntry>{};
        return Error{text.error()};
    });
    AboutDialogBody* body = showBody();
    ASSERT_NE(body, nullptr);
    QTRY_VERIFY(!body->loading());
    EXPECT_TRUE(body->errorText().contains(QStringLiteral("assets/legal/missing.txt"))) << body->errorText().toStdString();
    auto* status = body->findChild<QLabel*>(QStringLiteral("aboutStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisibleTo(body));
    EXPECT_NE(status->text(), QStringLiteral("Reading licenses…"));
    EXPECT_TRUE(body->rowNames().isEmpty());
}

}  // namespace
