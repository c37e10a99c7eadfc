/*
 * Drives a RootAppearance through three injected callbacks (settings, language and locale sync)
 * and checks what a rebuild leaves in the shared theme controller, the widget locale scope and the
 * string tables behind str(). The callbacks read local variables, so a test changes a variable
 * first and then calls rebuild() or sends a LocaleChange event. Reading AppearanceSettings from
 * AppConfig is checked separately.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/root_appearance.h"

using namespace tolvex;

TEST(RootAppearance, RebuildAppliesThemeAndLanguage) {
    AppearanceSettings settings{"dark", 0xFF22C55Eu, 1.0};
    std::string language = "es";
    std::vector<std::string> synced;
    RootAppearance root({[&] { return settings; }, [&] { return language; },
                         [&](const std::string& l) {
                             synced.push_back(l);
                             setStringsLocale(l);
                         }});
    QSignalSpy spy(&root, &RootAppearance::rebuilt);

    EXPECT_EQ(root.rebuild(), "es");
    EXPECT_TRUE(ThemeController::instance().current().isDark());
    EXPECT_EQ(ThemeController::instance().lightTheme().accent.rgba(), 0xFF22C55Eu);
    EXPECT_EQ(L10nScope::of(nullptr)->localeName(), "es");
    EXPECT_TRUE(str()->isEs());

    // The lambdas capture these locals by reference, so the same root picks up the new values, but
    // only at the next rebuild().
    settings.themeMode = "light";
    language = "en";
    EXPECT_EQ(root.rebuild(), "en");
    EXPECT_FALSE(ThemeController::instance().current().isDark());
    EXPECT_EQ(str()->localeName(), "en");
    EXPECT_EQ(coreStr()->httpCancelado(), "Cancelled");
    EXPECT_EQ(synced, (std::vector<std::string>{"es", "en"}));
    EXPECT_EQ(spy.count(), 2);

    // A device language change reaches only a root that follows the system.
    QEvent localeChange(QEvent::LocaleChange);
    // The language is still the explicit "en" here, so the count stays at 2; with "system" the
    // same event raises it to 3.
    QCoreApplication::sendEvent(qApp, &localeChange);
    EXPECT_EQ(spy.count(), 2);
    language = "system";
    QCoreApplication::sendEvent(qApp, &localeChange);
    EXPECT_EQ(spy.count(), 3);
}

TEST(RootAppearance, SettingsComeFromTheConfig) {
    AppConfig::resetForTests();
    AppConfig::setThemeMode("dark");
    AppConfig::setAccentColor(0xFF3B82F6u);
    AppConfig::setUiScale(1.25);
    const AppearanceSettings s = appearanceFromConfig();
    EXPECT_EQ(s.themeMode, "dark");
    EXPECT_EQ(s.accentArgb, 0xFF3B82F6u);
    EXPECT_DOUBLE_EQ(s.uiScale, 1.25);
    AppConfig::flushPending();
}

TEST(RootAppearance, NonViewTextsSwitchAtOnceViewsAfterTheRebuild) {
    std::string language = "en";
    RootAppearance root({[] { return AppearanceSettings{"light", 0xFFF54900u, 1.0}; }, [&] { return language; },
                         [](const std::string& l) { setStringsLocale(l); }});
    root.rebuild();
    ASSERT_EQ(L10nScope::of(nullptr)->localeName(), "en");

    // What the language setter does: store, switch the non-view texts unless "system", notify.
    language = "es";
    // Called by hand because the root's own sync callback has no reason to run before a rebuild.
    setStringsLocale(language);
    EXPECT_TRUE(str()->isEs());
    EXPECT_EQ(L10nScope::of(nullptr)->localeName(), "en");  // views wait for the rebuild
    root.rebuild();
    EXPECT_EQ(L10nScope::of(nullptr)->localeName(), "es");

    // Back to "system" on an English device: nothing at once, English after the rebuild.
    language = "system";
    EXPECT_TRUE(str()->isEs());
    root.rebuild();
    // The expectation follows the machine running the test: a first UI language such as "es-MX"
    // gives "es", while another language or an empty list gives "en".
    const bool deviceSpanish = QLocale::system().uiLanguages().value(0).startsWith(QStringLiteral("es"));
    EXPECT_EQ(L10nScope::of(nullptr)->localeName(), deviceSpanish ? "es" : "en");
    EXPECT_EQ(str()->localeName(), deviceSpanish ? "es" : "en");
}
