/*
 * Checks that the console log drops its oldest entry beyond 500, and that both adding and clearing
 * raise its version. A second group checks how long bodies are shortened, through the static
 * helper and when an entry is built. The console is a singleton, so entries outlive a test unless
 * cleared.
 */
#include <gtest/gtest.h>

#include "l10n/strings.h"
#include "services/console.h"

using namespace tolvex;

TEST(AppConsole, KeepsTheLatestFiveHundredAndCountsChanges) {
    AppConsole& console = AppConsole::instance();
    console.clear();
    const auto before = console.version();
    // The first clear guarantees an empty log, so this one shows the version moves even with
    // nothing to remove.
    console.clear();
    EXPECT_EQ(console.version(), before + 1) << "clearing an empty console still notifies";
    int notified = 0;
    const auto connection = QObject::connect(&console, &AppConsole::versionChanged, [&](qint64) { ++notified; });
    for (int i = 0; i < 500; ++i) console.add({.method = "GET", .url = "/" + std::to_string(i), .source = "ui"});
    ASSERT_EQ(console.entries().size(), 500u);
    const auto v = console.version();
    console.add({.method = "POST", .url = "/500", .status = 201, .source = "runner"});
    EXPECT_EQ(console.entries().size(), 500u);
    EXPECT_EQ(console.entries().front().url, "/1");
    EXPECT_EQ(console.entries().back().url, "/500");
    EXPECT_EQ(console.entries().back().status, 201);
    EXPECT_EQ(console.version(), v + 1);
    // 500 adds in the loop plus the one that pushed out "/0".
    EXPECT_EQ(notified, 501);
    // The lambda refers to a local and the console outlives the test, so the connection must end
    // here.
    QObject::disconnect(connection);
    console.clear();
    EXPECT_TRUE(console.entries().empty());
}

TEST(AppConsole, BodiesAreCutAtTheLimitInCodeUnits) {
    const std::string exact(ConsoleEntry::kBodyLimit, 'a');
    EXPECT_EQ(ConsoleEntry::capBody(exact), exact);
    setStringsLocale("en");
    EXPECT_EQ(ConsoleEntry::capBody(exact + "b"), exact + "\n… (truncated: the full body is in the request tab)");
    setStringsLocale("es");
    EXPECT_EQ(ConsoleEntry::capBody(exact + "b"),
              exact + "\n… (recortado: el body completo está en la pestaña de la request)");
    // "é" is two bytes but one code unit: 32,768 of them are not cut.
    std::string accents;
    for (int i = 0; i < ConsoleEntry::kBodyLimit; ++i) accents += "é";
    EXPECT_EQ(ConsoleEntry::capBody(accents), accents);
    // Construction applies the cut itself; comparing only up to the newline keeps this independent
    // of the language set above.
    const ConsoleEntry entry({.requestBody = exact + "xyz", .responseBody = "short"});
    EXPECT_EQ(entry.requestBody.substr(0, exact.size() + 1), exact + "\n");
    EXPECT_EQ(entry.responseBody, "short");
}
