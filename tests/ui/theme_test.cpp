/*
 * Checks the theme from its raw values up to what the application shows. Colour tokens are tested
 * alone, then inside the built themes, then as the palette, font and style sheet that
 * `ThemeController::apply` installs. Fonts, interface scale and locale are covered in the same
 * way, by setting them and reading back what widgets and globals report. The controller, the
 * scale, the application's font and sheet and the locale are shared by the whole process, so a
 * test's changes last beyond it unless it puts them back. A held style sheet also has to be
 * released, or later applies would leave it out.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QWidget>

#include "l10n/strings.h"
#include "ui/json/mono_style.h"
#include "ui/theme/fonts.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

using namespace tolvex;

namespace {
// Colours here are written as 0xAARRGGBB. `fromRgba` keeps the alpha byte, which the plain QColor
// constructor from a QRgb ignores.
const QColor kAccent = QColor::fromRgba(0xFFF54900u);

// Pairs each name with a pointer to member, so one table can be checked against both a light and a
// dark set. The order must match the table in LightAndDarkValues. `accentTint` is left out because
// it depends on the accent and has its own test.
std::vector<std::pair<const char*, QColor Vx::*>> tokenFields() {
    return {{"bg", &Vx::bg},
            {"surface", &Vx::surface},
            {"surfaceLow", &Vx::surfaceLow},
            {"surfaceHigh", &Vx::surfaceHigh},
            {"surfaceHighest", &Vx::surfaceHighest},
            {"text", &Vx::text},
            {"textMuted", &Vx::textMuted},
            {"textFaint", &Vx::textFaint},
            {"border", &Vx::border},
            {"borderStrong", &Vx::borderStrong},
            {"hover", &Vx::hover},
            {"blue", &Vx::blue},
            {"green", &Vx::green},
            {"amber", &Vx::amber},
            {"violet", &Vx::violet},
            {"grey", &Vx::grey},
            {"greyFaint", &Vx::greyFaint}};
}
}  // namespace

// Methods outside the table, including the empty one, share the grey of HEAD and OPTIONS. "GETX"
// is grey too, which shows that the whole name is compared and not just its start.
TEST(MethodColor, TableIgnoresCase) {
    const std::vector<std::pair<const char*, quint32>> cases = {
        {"GET", 0xFF3B82F6}, {"get", 0xFF3B82F6},   {"Get", 0xFF3B82F6},   {"POST", 0xFF22C55E},
        {"put", 0xFFF59E0B}, {"PATCH", 0xFF14B8A6}, {"Delete", 0xFFEF4444}, {"HEAD", 0xFF8B90A0},
        {"OPTIONS", 0xFF8B90A0}, {"", 0xFF8B90A0},  {"TRACE", 0xFF8B90A0}, {"GETX", 0xFF8B90A0},
    };
    for (const auto& [method, want] : cases) EXPECT_EQ(methodColor(QString::fromLatin1(method)).rgba(), want) << method;
}

// The columns are name, light value and dark value. Borders and hover are translucent so that they
// work over any surface: the light border 0x1A000000 is black at 26/255, about 10%, and the dark
// one 0x14FFFFFF is white at 20/255, about 8%.
TEST(Tokens, LightAndDarkValues) {
    const std::vector<std::tuple<const char*, quint32, quint32>> table = {
        {"bg", 0xFFE6E7EA, 0xFF101113},          {"surface", 0xFFF7F8FA, 0xFF17181A},
        {"surfaceLow", 0xFFFFFFFF, 0xFF1E1F22},  {"surfaceHigh", 0xFFFFFFFF, 0xFF25262A},
        {"surfaceHighest", 0xFFEDEEF1, 0xFF2E2F33}, {"text", 0xFF1B1C1F, 0xFFE6E6E9},
        {"textMuted", 0xFF585C66, 0xFF9DA0A8},   {"textFaint", 0xFF9497A0, 0xFF6A6D76},
        {"border", 0x1A000000, 0x14FFFFFF},      {"borderStrong", 0x29000000, 0x21FFFFFF},
        {"hover", 0x0B000000, 0x0DFFFFFF},       {"blue", 0xFF2563EB, 0xFF7AA6FF},
        {"green", 0xFF16A34A, 0xFF7EC98A},       {"amber", 0xFFB45309, 0xFFE8B366},
        {"violet", 0xFF7C3AED, 0xFFB98BF0},      {"grey", 0xFF8A8D96, 0xFF6C6D78},
        {"greyFaint", 0xFFC4C7CE, 0xFF45464E},
    };
    const Vx light = Vx::light(kAccent);
    const Vx dark = Vx::dark(kAccent);
    const auto fields = tokenFields();
    // An assertion that stops the test, since the loop below indexes `fields` by the table's size.
    ASSERT_EQ(fields.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& [name, l, d] = table[i];
        // Stops at the first name out of step; otherwise every later row would compare the wrong
        // token.
        ASSERT_STREQ(fields[i].first, name);
        EXPECT_EQ((light.*fields[i].second).rgba(), l) << name;
        EXPECT_EQ((dark.*fields[i].second).rgba(), d) << name;
    }
}

// The accents have full, half and zero alpha, and all must give a tint of 0.16. The accent's own
// alpha is replaced, not multiplied, so even a fully transparent accent yields a visible tint.
TEST(Tokens, AccentTintReplacesAlpha) {
    for (quint32 accent : {0xFFF54900u, 0x803B82F6u, 0x00112233u}) {
        const QColor a = QColor::fromRgba(accent);
        for (const Vx& vx : {Vx::light(a), Vx::dark(a)}) {
            // Half a step of an 8-bit channel is allowed: 0.16 × 255 is 40.8, and rounding it to
            // 41 gives about 0.1608.
            EXPECT_NEAR(vx.accentTint.alphaF(), 0.16, 0.5 / 255);
            // `rgb()` reports an opaque alpha, so the mask drops that byte from both sides and
            // compares red, green and blue alone.
            EXPECT_EQ(vx.accentTint.rgb() & 0xFFFFFF, accent & 0xFFFFFF);
        }
    }
    // Only the tint depends on the accent.
    Vx a = Vx::light(QColor::fromRgba(0xFF00FF00u));
    Vx b = Vx::light(QColor::fromRgba(0xFFFF0000u));
    EXPECT_FALSE(a == b);
    a.accentTint = b.accentTint;
    EXPECT_TRUE(a == b);
}

TEST(BuildTheme, LightAndDarkDifferOnlyInColours) {
    const AppTheme l = buildTheme(Brightness::light, kAccent);
    const AppTheme d = buildTheme(Brightness::dark, kAccent);
    EXPECT_TRUE(l.vx == Vx::light(kAccent));
    EXPECT_TRUE(d.vx == Vx::dark(kAccent));
    EXPECT_EQ(l.scheme.primary, kAccent);
    EXPECT_EQ(d.scheme.primary, kAccent);
    EXPECT_NE(l.scheme.secondary, d.scheme.secondary);
    EXPECT_NE(l.scheme.error, d.scheme.error);
    // The dark theme needs a heavier shadow to be seen: 0x33 is 20% black, 0x8C about 55%.
    EXPECT_EQ(l.popupMenu.shadow.rgba(), 0x33000000u);
    EXPECT_EQ(d.popupMenu.shadow.rgba(), 0x8C000000u);
    EXPECT_EQ(l.tooltip.fill.rgba(), 0xFF33363Bu);
    EXPECT_EQ(d.tooltip.fill.rgba(), 0xFF2A2B2Eu);
    // Scheme overrides come from the tokens of the same brightness.
    EXPECT_EQ(d.scheme.surface, d.vx.surface);
    EXPECT_EQ(d.scheme.onSurface, d.vx.text);
    EXPECT_EQ(d.scheme.outlineVariant, d.vx.border);
    EXPECT_EQ(d.scheme.surfaceContainerHighest, d.vx.surfaceHighest);
    EXPECT_EQ(l.pageBackground, l.vx.bg);
    EXPECT_EQ(d.card, d.vx.surfaceHigh);
    EXPECT_EQ(d.input.focusBorder, kAccent);
    EXPECT_EQ(d.tabBar.indicator, kAccent);
    // Sizes, radii, elevations and fonts are the same in both.
    for (const AppTheme* t : {&l, &d}) {
        // This is only the family name that was asked for; whether it resolves to a real font is
        // tested in InterfaceAndMonospaceFamiliesResolve.
        EXPECT_EQ(t->fontFamily, QStringLiteral("IBM Plex Sans"));
        EXPECT_DOUBLE_EQ(t->dialog.radius, 14);
        EXPECT_DOUBLE_EQ(t->dialog.titleSize, 15);
        EXPECT_EQ(t->dialog.titleWeight, 700);
        EXPECT_DOUBLE_EQ(t->popupMenu.radius, 10);
        EXPECT_DOUBLE_EQ(t->popupMenu.elevation, 8);
        EXPECT_DOUBLE_EQ(t->popupMenu.verticalPadding, 6);
        EXPECT_DOUBLE_EQ(t->popupMenu.itemTextSize, 12.5);
        EXPECT_DOUBLE_EQ(t->input.radius, 8);
        EXPECT_DOUBLE_EQ(t->input.focusBorderWidth, 1.5);
        EXPECT_DOUBLE_EQ(t->tooltip.radius, 6);
        EXPECT_DOUBLE_EQ(t->tabBar.labelSize, 13);
        EXPECT_EQ(t->tabBar.selectedWeight, 600);
        EXPECT_DOUBLE_EQ(t->snack.radius, 10);
        EXPECT_FALSE(t->ripple);
    }
}

TEST(VxOf, WithoutInstalledThemeFollowsThePalette) {
    // The installed theme is global, so it is saved here and put back at the end. The checks
    // between are EXPECTs, which don't leave the function, so a failure still reaches the restore.
    const AppTheme* saved = currentTheme();
    setCurrentTheme(nullptr);
    QWidget w;
    QPalette darkPal;
    darkPal.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    darkPal.setColor(QPalette::Highlight, QColor::fromRgba(0xFF3B82F6u));
    w.setPalette(darkPal);
    // With no theme installed, the palette's Window colour decides the brightness (0x20 grey is
    // dark, 0xF0 grey is light) and its Highlight serves as the accent.
    EXPECT_TRUE(Vx::of(&w) == Vx::dark(QColor::fromRgba(0xFF3B82F6u)));
    QPalette lightPal;
    lightPal.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    lightPal.setColor(QPalette::Highlight, QColor::fromRgba(0xFF22C55Eu));
    w.setPalette(lightPal);
    EXPECT_TRUE(Vx::of(&w) == Vx::light(QColor::fromRgba(0xFF22C55Eu)));
    setCurrentTheme(saved);
}

TEST(ThemeController, ModeChoosesInstallsAndNotifies) {
    auto& tc = ThemeController::instance();
    QSignalSpy spy(&tc, &ThemeController::themeChanged);
    tc.apply({"dark", 0xFF3B82F6u, 1.0});
    EXPECT_GE(spy.count(), 1);
    EXPECT_TRUE(tc.current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFF101113u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).rgba(), 0xFF3B82F6u);
    // Once a theme is installed, a null widget is enough to get its tokens.
    EXPECT_TRUE(Vx::of(nullptr) == Vx::dark(QColor::fromRgba(0xFF3B82F6u)));

    tc.apply({"light", 0xFFF54900u, 1.0});
    EXPECT_FALSE(tc.current().isDark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(), 0xFFE6E7EAu);
    // Both themes are built on every apply, from the same accent.
    EXPECT_EQ(tc.darkTheme().accent.rgba(), 0xFFF54900u);

    tc.apply({"system", 0xFFF54900u, 1.0});
    // The system's brightness depends on the machine running the test, so the result is compared
    // with the controller's own answer. An unknown mode, as in the next check, is treated like
    // "system".
    EXPECT_EQ(tc.current().brightness, tc.systemBrightness());
    EXPECT_EQ(tc.brightnessFor("anything"), tc.systemBrightness());
}

TEST(ThemeController, AWindowMadeBeforeTheThemeTakesTheInterfaceFont) {
    // As at start: the window exists before the first theme, and no event loop runs yet.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 7));
    QWidget window;
    QWidget child(&window);
    // Confirms that the child really starts with the old 7-point font, so the later checks can
    // only pass through the new theme.
    ASSERT_EQ(child.font().pointSizeF(), 7);
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
    // Nothing is pumped after `apply`, so the font must reach existing windows and their children
    // within the call.
    EXPECT_EQ(window.font(), QApplication::font());
    EXPECT_EQ(child.font().families(), uiFont(13).families());
    EXPECT_DOUBLE_EQ(child.font().pointSizeF(), uiFont(13).pointSizeF());
}

TEST(UiScale, FontsFollowTheScaleLive) {
    auto& tc = ThemeController::instance();
    tc.apply({"light", 0xFFF54900u, 1.0});
    const double base = uiFont(13).pointSizeF();
    QSignalSpy spy(&tc, &ThemeController::themeChanged);
    tc.apply({"light", 0xFFF54900u, 1.5});
    // One apply gives exactly one signal, even though both the scale and the theme's fonts change.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NEAR(uiFont(13).pointSizeF(), base * 1.5, 1e-6);
    // The default size is 13, so a scale of 1.5 gives 19.5.
    EXPECT_NEAR(scaledFontSize(), 19.5, 1e-9);
    EXPECT_NEAR(QApplication::font().pointSizeF(), base * 1.5, 1e-6);
    EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("font-size")));
    // Set directly, past the controller. The next apply carries its own scale and so brings the
    // factor back to 1.0.
    UiScale::set(100);  // clamped
    EXPECT_DOUBLE_EQ(UiScale::factor(), 3.0);
    tc.apply({"light", 0xFFF54900u, 1.0});
    EXPECT_NEAR(scaledFontSize(), 13, 1e-9);
}

TEST(Fonts, InterfaceAndMonospaceFamiliesResolve) {
    // Every embedded font file registers, each used where it lies in the library.
    QStringList files = QDir(QStringLiteral(":/fonts")).entryList({QStringLiteral("*.ttf"), QStringLiteral("*.woff")});
    // As at start: a worker reads the font configuration before the fonts may be registered,
    // and a first use on this thread waits for that worker's registration.
    std::promise<void> applicationMade;
    installAppFontsOnWorker(applicationMade.get_future().share());
    // Must come before `installAppFonts`: the worker holds back registration until this is set,
    // and this thread then waits for the worker.
    applicationMade.set_value();
    EXPECT_EQ(installAppFonts(), files.size()) << files.join(QLatin1Char(' ')).toStdString();
    // The embedded Plex Sans when the build fetched it; DejaVu Sans otherwise.
    const QFontInfo ui(uiFont(13));
    EXPECT_TRUE(ui.family() == QStringLiteral("IBM Plex Sans") || ui.family().startsWith(QStringLiteral("DejaVu")))
        << ui.family().toStdString();
    EXPECT_TRUE(fontFamilyAvailable(kUiFontFamily)) << "IBM Plex Sans was not embedded";
    // A weight first drawn after start reads its face from the same bytes.
    QFont semibold = uiFont(13);
    semibold.setWeight(QFont::DemiBold);
    // ñ is needed for Spanish texts; `inFont` is true only if this weight has the glyph.
    EXPECT_TRUE(QFontMetricsF(semibold).inFont(QChar(0x00F1))) << "no glyph for ñ in the interface font";
    EXPECT_GT(QFontMetricsF(semibold).horizontalAdvance(QStringLiteral("Colecciones")), 0);
    const QFontInfo mono(monoStyle(nullptr).font);
    EXPECT_TRUE(mono.family() == QStringLiteral("JetBrains Mono") || mono.family() == QStringLiteral("DejaVu Sans Mono"))
        << mono.family().toStdString();
    EXPECT_TRUE(mono.fixedPitch());
}

TEST(L10nScopeResolution, InstallsForViewsAndSyncsTheGlobals) {
    struct Case {
        const char* setting;
        QStringList device;
        const char* want;
    };
    // With "system" the device list decides: a region is ignored (es-MX gives es), the first of
    // two supported languages wins, and French alone falls back to English. An explicit setting
    // overrides the device.
    const std::vector<Case> cases = {
        {"system", {"fr-FR"}, "en"}, {"system", {"es-MX", "en-US"}, "es"}, {"system", {"en-US", "es-ES"}, "en"},
        {"en", {"es-ES"}, "en"},     {"es", {"en-US"}, "es"},
    };
    for (const auto& c : cases) {
        std::string synced;
        // The callback keeps the global strings in step with the views. The checks below read each
        // place the language is held: the scope, the global strings and Qt's default locale.
        const std::string got =
            L10nScope::resolveAndInstall(c.setting, [&](const std::string& l) { setStringsLocale(l); synced = l; }, c.device);
        EXPECT_EQ(got, c.want) << c.setting;
        EXPECT_EQ(synced, c.want);
        EXPECT_EQ(L10nScope::of(nullptr)->localeName(), c.want);
        EXPECT_EQ(str()->localeName(), c.want);
        EXPECT_EQ(QLocale().name().left(2), QString::fromLatin1(c.want));
    }
    // The callback may be null, and Spanish is still installed for views although the device is
    // English.
    L10nScope::resolveAndInstall("es", nullptr, {"en"});
    EXPECT_EQ(tr2(nullptr, "Send", "Enviar"), QStringLiteral("Enviar"));
}

// The style sheet may wait for the first frame only when no widget that shows is one it styles;
// the class list it is checked against names every class its rules name.
TEST(ThemeController, StyleSheetClassesCoverItsRulesAndWhatShowsDecides) {
    const QString sheet = ThemeController::instance().current().styleSheet();
    // Finds class names at the start of a selector or after a space, comma or closing brace. In
    // "QTabBar::tab, QLineEdit {" it captures QTabBar and QLineEdit, as the match stops at the
    // colon.
    static const QRegularExpression selector(QStringLiteral("(?:^|[\\s,}])(Q[A-Za-z]+)"));
    for (auto it = selector.globalMatch(sheet); it.hasNext();) {
        const QString cls = it.next().captured(1);
        if (cls == QLatin1String("QAbstractItemView")) continue;  // only inside QComboBox
        EXPECT_TRUE(styleSheetClasses().contains(cls)) << cls.toStdString();
    }

    // Asked before the window is shown and again once it is (a layout may show scroll bars).
    struct Case {
        const char* what;
        std::function<void(QWidget&)> build;
        bool beforeShow;
        bool whenShown;
    };
    // Returns a builder for a 200 by 100 area. The horizontal bar is off and the content is 150
    // wide, so only the height matters: 50 fits, while 400 needs a vertical scroll bar.
    // `setWidget` gives the content to the area, which deletes it.
    const auto scrollArea = [](Qt::ScrollBarPolicy policy, int contentHeight) {
        return [=](QWidget& w) {
            auto* area = new QScrollArea(&w);
            area->resize(200, 100);
            area->setVerticalScrollBarPolicy(policy);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* content = new QWidget;
            content->setMinimumSize(150, contentHeight);
            area->setWidget(content);
        };
    };
    // Inputs count only if they would show, so one hidden itself or through its parent doesn't.
    // The overflowing area is the one case whose answer changes, because its scroll bar appears
    // only when showing lays it out.
    const std::vector<Case> cases = {
        {"labels only", [](QWidget& w) { new QLabel(QStringLiteral("Hello"), &w); }, false, false},
        {"a visible input", [](QWidget& w) { new QLineEdit(&w); }, true, true},
        {"a hidden input", [](QWidget& w) { (new QLineEdit(&w))->hide(); }, false, false},
        {"an input inside a hidden box",
         [](QWidget& w) {
             auto* box = new QWidget(&w);
             new QLineEdit(box);
             box->hide();
         },
         false, false},
        {"a scroll area whose content fits", scrollArea(Qt::ScrollBarAsNeeded, 50), false, false},
        {"a scroll area whose content overflows", scrollArea(Qt::ScrollBarAsNeeded, 400), false, true},
        {"a tab bar", [](QWidget& w) { new QTabBar(&w); }, true, true},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(300, 300);
        // Children are added before the window is shown, as Qt doesn't show children added to a
        // window that is already visible. The window owns them and deletes them at the end of each
        // round.
        c.build(window);
        EXPECT_EQ(ThemeController::showsStyledWidgets(window), c.beforeShow) << c.what << ", before showing";
        window.show();
        EXPECT_EQ(ThemeController::showsStyledWidgets(window), c.whenShown) << c.what << ", shown";
    }
    QDialog dialog;
    // The dialog is itself a styled class, so it counts with no children and before being shown.
    EXPECT_TRUE(ThemeController::showsStyledWidgets(dialog));
}

// Held at start, the sheet is installed at its release, and a theme applied meanwhile leaves it out.
TEST(ThemeController, AHeldStyleSheetIsInstalledAtItsRelease) {
    auto& tc = ThemeController::instance();
    // Clears whatever sheet earlier tests left, so that an empty sheet after the apply proves the
    // hold worked.
    qApp->setStyleSheet(QString());
    tc.holdStyleSheet();
    tc.apply({"dark", 0xFFF54900u, 1.0});
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    tc.releaseStyleSheet();
    // The release installs the sheet of the theme applied during the hold, not of the one current
    // when it began.
    EXPECT_EQ(qApp->styleSheet(), tc.darkTheme().styleSheet());
    // Released, installs set it at once again.
    tc.apply({"light", 0xFFF54900u, 1.0});
    EXPECT_EQ(qApp->styleSheet(), tc.lightTheme().styleSheet());
    // A release with nothing held changes nothing.
    qApp->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    // The marker sheet would be overwritten if every release installed the theme's sheet.
    tc.releaseStyleSheet();
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QLabel { color: red; }"));
    // Replaces the marker sheet, which would otherwise stay on the application for later tests.
    tc.apply({"light", 0xFFF54900u, 1.0});
}
