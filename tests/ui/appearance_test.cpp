// The appearance popover and the colour picker: hex texts and HSL conversions checked against
// Python's colorsys, the swatches, the picker's field, sliders and buttons, the zoom box, the
// language and theme controls, and the icon template dropdown with its .zip import; reached
// through the window's services and its appearance button.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

#include <random>

#include "core/json.h"
#include "services/storage/app_config.h"
#include "support/icon_template_files.h"
#include "support/python_probe.h"
#include "support/shell_commands_fixture.h"
#include "ui/dialogs/color_picker.h"
#include "ui/icons/vx_icons_user.h"
#include "ui/shell/appearance_popover.h"
#include "ui/shell/top_bar.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_tabs.h"

using namespace tolvex;
using test::pumpEvents;

namespace {

// The packed value includes alpha, so comparing against 0xFFF54900 also requires the parsed colour
// to be fully opaque.
QRgb appearanceRgb(const QColor& c) { return c.rgba(); }

}  // namespace

// One # is accepted even in the middle (F549#00 reads as F54900), while two are refused. The
// signed cases have six characters after the optional #, so a length check alone would let them
// through to a number parser that takes a sign. The last case ends in a full-width zero: a digit
// in Unicode, but not a hex digit here.
TEST(ColorHex, TypedTextsAndTheColourTheyName) {
    const std::pair<const char*, std::optional<QRgb>> cases[] = {
        {"#F54900", 0xFFF54900},   {"f54900", 0xFFF54900},    {"  #f54900\n", 0xFFF54900},
        {"F549#00", 0xFFF54900},   {"#00000a", 0xFF00000A},   {"#FFFFFF", 0xFFFFFFFF},
        {"#F5490", std::nullopt},  {"#F549000", std::nullopt}, {"+F5490", std::nullopt},
        {"#-54900", std::nullopt}, {"#G54900", std::nullopt},  {"##F54900", std::nullopt},
        {"", std::nullopt},        {"#", std::nullopt},        {"#F5 900", std::nullopt},
        {"#F5490０", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        // The table holds a non-ASCII character, so the bytes must be decoded as UTF-8.
        const std::optional<QColor> got = colorFromHexText(QString::fromUtf8(text));
        // Presence is checked first and ends the test on a mismatch, so the dereference below
        // happens only when both sides hold a colour.
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (want) EXPECT_EQ(appearanceRgb(*got), *want) << text;
    }
    // The other direction: alpha is dropped, so 0x80000A0B shows as #000A0B, and leading zeros are
    // kept so there are six upper-case digits.
    const std::pair<QRgb, const char*> shown[] = {
        {0xFFF54900, "#F54900"}, {0x80000A0B, "#000A0B"}, {0xFFABCDEF, "#ABCDEF"}, {0xFF000000, "#000000"}};
    for (const auto& [argb, hex] : shown) EXPECT_EQ(hexOf(QColor::fromRgba(argb)), QString::fromLatin1(hex));
}

// Python's results serve as the reference for both directions. Without an interpreter that has
// both modules the test is skipped, not failed.
TEST(ColorHsl, ConversionsAgreeWithPythonColorsys) {
    const std::optional<std::string> python = test::pythonWithModules({"colorsys", "json"});
    if (!python) GTEST_SKIP() << "no python3";
    // A fixed seed makes the generator repeat its sequence, so a failing colour comes back on the
    // next run.
    std::mt19937 rng(115);
    // Besides the accent and pure colours, these are the awkward ones: greys, which have no hue of
    // their own, 7F7F80, which is one step away from grey, and 010000, which is one step away from
    // black.
    std::vector<QRgb> colours = {0xFFF54900, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFFFF0000, 0xFF00FF00,
                                 0xFF0000FF, 0xFFFF00FF, 0xFF7F7F80, 0xFF010000};
    for (const AccentOption& o : accentOptions()) colours.push_back(o.color);
    // The mask keeps 24 random bits for red, green and blue; the OR makes the colour opaque.
    for (int i = 0; i < 200; ++i) colours.push_back(0xFF000000u | (rng() & 0xFFFFFFu));
    std::vector<HslColor> hsls = {{0, 0, 0}, {0, 0, 1}, {360, 1, 0.5}, {59.9, 1, 0.5}, {200, 0.3, 0.8}, {300, 1, 0.25}};
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 200; ++i) hsls.push_back({unit(rng) * 360, unit(rng), unit(rng)});

    Json in = {{"rgb", Json::array()}, {"hls", Json::array()}};
    for (QRgb c : colours) in["rgb"].push_back({qRed(c), qGreen(c), qBlue(c)});
    // colorsys takes hue as a fraction of a turn and puts lightness before saturation, so a hue of
    // 200 degrees goes in as about 0.556 and the last two values swap places.
    for (const HslColor& h : hsls) in["hls"].push_back({h.hue / 360.0, h.lightness, h.saturation});
    // The script answers under the name of the result: what went in as "rgb" comes back as "hls"
    // and the reverse. Both lists keep their order, so index i in the output belongs to index i in
    // the input.
    const test::PythonRun run = test::runPython(*python, R"PY(
import colorsys, json, sys
d = json.load(sys.stdin)
print(json.dumps({
  "hls": [colorsys.rgb_to_hls(r / 255, g / 255, b / 255) for r, g, b in d["rgb"]],
  "rgb": [[round(x * 255) for x in colorsys.hls_to_rgb(h, l, s)] for h, l, s in d["hls"]],
}))
)PY", in.dump());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json out = Json::parse(run.out);
    for (size_t i = 0; i < colours.size(); ++i) {
        const QColor c = QColor::fromRgba(colours[i]);
        const HslColor mine = hslOf(c);
        const Json& ref = out["hls"][i];
        // The reference hue is a fraction from 0 to 1, so it is scaled to degrees before
        // comparing. Its three values are in the order hue, lightness, saturation.
        EXPECT_NEAR(mine.hue, ref[0].get<double>() * 360, 1e-9) << hexOf(c).toStdString();
        EXPECT_NEAR(mine.lightness, ref[1].get<double>(), 1e-9) << hexOf(c).toStdString();
        EXPECT_NEAR(mine.saturation, ref[2].get<double>(), 1e-9) << hexOf(c).toStdString();
        // Hex to HSL and back is exact.
        EXPECT_EQ(hexOf(colorOfHsl(mine)), hexOf(c));
    }
    for (size_t i = 0; i < hsls.size(); ++i) {
        const QColor mine = colorOfHsl(hsls[i]);
        const Json& ref = out["rgb"][i];
        // Python rounds halves to even; an exact half step may differ by one.
        EXPECT_NEAR(mine.red(), ref[0].get<int>(), 1) << i;
        EXPECT_NEAR(mine.green(), ref[1].get<int>(), 1) << i;
        EXPECT_NEAR(mine.blue(), ref[2].get<int>(), 1) << i;
    }
}

namespace {

// Opens the real popover over a mounted shell and finds its parts by object name. Tests call
// open() first, then part() for the popover, or picker() and pickerPart() for the colour picker
// stacked above it.
class AppearanceTest : public test::ShellCommandsFixture {
protected:
    void SetUp() override {
        // The fixture's service is replaced by the default one, so the popover under test is the
        // application's own. This is in place before the shell is mounted.
        services.showAppearance = defaultShellServices(state).showAppearance;
        mount();
    }
    // The icon template and the installed texts are set through static calls and outlive this
    // fixture, so they go back to SF Symbols and English for the tests that follow.
    void TearDown() override {
        closeOverlays();
        VxIcons::usar(VxIcons::sfTemplate());
        L10nScope::install(lookupL10n("en"));
    }

    // The flow is started without waiting for it to end, since it may stay open as long as the
    // popover does; pumping the events lets the popover appear. By default it starts from the
    // shell, not from the appearance button.
    void open(QWidget* from = nullptr) {
        spawn(runShellFlow(services.showAppearance, from ? from : shell), "appearance");
        pumpEvents();
    }
    AppearanceControls* controls() {
        // The popover stays under the colour picker while that is open.
        return root.findChild<AppearanceControls*>();
    }
    template <typename T>
    T* part(const char* name) {
        T* w = controls() ? controls()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        // A fatal assertion cannot be used in a function that returns a value, so a missing part
        // is recorded as a failure and null is returned.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Index of the checked swatch among the nine (9: the custom one, -1: none).
    int checkedSwatch() {
        const auto swatches = part<QWidget>("appearanceSwatches")->findChildren<QWidget*>(QStringLiteral("appearanceSwatch"));
        // The first selected swatch wins, and the custom one is asked only when none of the nine
        // is selected.
        for (int i = 0; i < static_cast<int>(swatches.size()); ++i)
            if (swatches[i]->property("selected").toBool()) return i;
        return part<QWidget>("appearanceCustomSwatch")->property("selected").toBool() ? 9 : -1;
    }
    QWidget* swatch(int i) {
        return part<QWidget>("appearanceSwatches")->findChildren<QWidget*>(QStringLiteral("appearanceSwatch")).at(i);
    }
    static void click(QWidget* w, QPoint at = {}) {
        // QPoint(0, 0) counts as null, so leaving out the point, or passing the origin, clicks the
        // centre.
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
        pumpEvents();
    }
    // Looks only in the topmost overlay, so it is null again once the picker closes and the
    // popover below is on top.
    DsDialog* picker() {
        OverlayRoute* route = OverlayHost::of(&root).top();
        return route ? route->findChild<DsDialog*>(QStringLiteral("colorPickerDialog")) : nullptr;
    }
    template <typename T>
    T* pickerPart(const char* name) {
        T* w = picker() ? picker()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clears the field and types key by key, so the picker handles an empty field and each partial
    // text before the final one.
    void typeHex(const QString& text) {
        auto* field = pickerPart<QLineEdit>("colorHex");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        pumpEvents();
    }
    // Saves may still be pending when a setting has changed, so they are waited for before the
    // file is read. This checks what reached the disk, apart from the value AppConfig holds in
    // memory.
    static Json storedConfig() {
        AppConfig::waitForSaves();
        return Json::parse(test::readTextFile(AppConfig::filePath()), nullptr, false);
    }
    QString zoomText() { return part<QLabel>("appearanceZoomValue")->text(); }
};

}  // namespace

TEST_F(AppearanceTest, ANewUserSeesTheDefaultsAndOpensItFromTheAppearanceButton) {
    open();
    ASSERT_NE(controls(), nullptr);
    EXPECT_EQ(part<DsSegmentedBase>("appearanceLanguage")->currentIndex(), 0);
    EXPECT_EQ(part<DsSegmentedBase>("appearanceTheme")->currentIndex(), 0);
    EXPECT_EQ(checkedSwatch(), 0);
    EXPECT_EQ(swatch(0)->toolTip(), QStringLiteral("Tolvex orange"));
    EXPECT_EQ(part<QWidget>("appearanceCustomSwatch")->toolTip(), QStringLiteral("Custom color…"));
    EXPECT_EQ(part<DsDropdownBase>("appearanceIcons")->shownLabel(), QStringLiteral("SF Symbols"));
    EXPECT_EQ(zoomText(), QStringLiteral("100%"));
    // Opened from elsewhere (the palette), it still hangs under the top bar's button.
    auto* button = shell->findChild<QWidget*>(QString::fromLatin1(kAppearanceAnchorName));
    ASSERT_NE(button, nullptr);
    auto* panel = controls()->window()->findChild<QWidget*>(QStringLiteral("anchoredPopover"));
    ASSERT_NE(panel, nullptr);
    // The button and the panel have different parents, so both rectangles are mapped to the root
    // before they are compared.
    const QRect buttonRect(button->mapTo(&root, QPoint(0, 0)), button->size());
    const QRect panelRect(panel->mapTo(&root, QPoint(0, 0)), panel->size());
    // QRect::bottom() is the last row inside the rectangle: a button at y 10 with height 30 ends
    // at 39, and a panel directly below it starts at 40.
    EXPECT_GE(panelRect.top(), buttonRect.bottom());
    EXPECT_EQ(panelRect.width(), 288);
    // Everything fits: nothing scrolls and nothing is stretched apart.
    EXPECT_LE(controls()->height(), panel->height());
    // One pixel of slack is allowed over the preferred height.
    EXPECT_LE(controls()->height(), controls()->sizeHint().height() + 1);
    closeOverlays();

    // The top bar's button opens it too.
    click(button);
    // The popover was closed just before, so finding the controls now proves that the click opened
    // them.
    EXPECT_NE(controls(), nullptr);
}

TEST_F(AppearanceTest, SwatchesAndThePickerSetTheAccent) {
    open();
    click(swatch(2));
    EXPECT_EQ(AppConfig::accentColor(), 0xFF3B82F6u);
    // Read as unsigned: with its alpha byte the colour is 4282090230, which is more than a signed
    // 32-bit integer holds.
    EXPECT_EQ(storedConfig().value("accentColor", Json()).get<std::uint32_t>(), 0xFF3B82F6u);
    EXPECT_EQ(checkedSwatch(), 2);
    // Redrawn, the popover still fits everything in it.
    auto* panel = root.findChild<QWidget*>(QStringLiteral("anchoredPopover"));
    ASSERT_NE(panel, nullptr);
    // The height is checked again because the selection has changed what the popover draws.
    EXPECT_GE(panel->height(), controls()->sizeHint().height());

    click(part<QWidget>("appearanceCustomSwatch"));
    ASSERT_NE(picker(), nullptr);
    EXPECT_EQ(picker()->title(), QStringLiteral("Custom color"));
    // The picker starts from the accent chosen a moment ago, not from the default orange.
    EXPECT_EQ(pickerPart<QLineEdit>("colorHex")->text(), QStringLiteral("#3B82F6"));

    // A colour none of the nine has: the custom swatch carries it and the check.
    typeHex(QStringLiteral("123456"));
    pickerPart<DsButton>("colorUse")->tap();
    pumpEvents();
    // Accepting closes the picker but leaves the popover open, which is why the swatches can still
    // be read below.
    EXPECT_EQ(picker(), nullptr);
    EXPECT_EQ(AppConfig::accentColor(), 0xFF123456u);
    EXPECT_EQ(checkedSwatch(), 9);
    EXPECT_EQ(part<QWidget>("appearanceCustomSwatch")->property("selected").toBool(), true);

    // Cancel changes nothing.
    click(part<QWidget>("appearanceCustomSwatch"));
    // The text is a valid colour, so only Cancel keeps it from becoming the accent.
    typeHex(QStringLiteral("#ABCDEF"));
    pickerPart<DsButton>("colorCancel")->tap();
    pumpEvents();
    EXPECT_EQ(AppConfig::accentColor(), 0xFF123456u);
}

TEST_F(AppearanceTest, ThePickersFieldAndSliders) {
    // The picker is opened directly, without the popover, and its pending result is captured so
    // that the test can drive the dialog and read the choice at the end.
    auto chosen = test::capture(showCustomColorPicker(shell, QColor::fromRgba(0xFFF54900)));
    pumpEvents();
    ASSERT_NE(picker(), nullptr);
    auto* field = pickerPart<QLineEdit>("colorHex");
    auto* note = pickerPart<QLabel>("colorHexNote");
    auto* use = pickerPart<DsButton>("colorUse");
    auto* body = picker()->findChild<ColorPickerBody*>();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("#F54900"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("#F54900"));
    EXPECT_EQ(hexOf(body->color()), QStringLiteral("#F54900"));

    // The cases run in order in one open picker. The last one must be valid, because the check
    // after the loop expects its colour.
    struct Case {
        const char* typed;
        bool valid;
    } cases[] = {{"f54900", true}, {"#F5490", false}, {"#F549000", false}, {"-F5490", false}, {"#F5490Z", false},
                 {"#0A0B0C", true}};
    for (const Case& c : cases) {
        typeHex(QString::fromLatin1(c.typed));
        // Validity, the Use button and the note must change together on every edit.
        EXPECT_EQ(body->hexValid(), c.valid) << c.typed;
        EXPECT_EQ(use->interactive(), c.valid) << c.typed;
        EXPECT_EQ(note->text(), c.valid ? QStringLiteral("Paste a hex value from your design tool for exact precision.")
                                        : QStringLiteral("Format: #RRGGBB"))
            << c.typed;
        // The typed text stays as typed; an invalid one leaves the colour where it was.
        EXPECT_EQ(field->text(), QString::fromLatin1(c.typed));
    }
    EXPECT_EQ(hexOf(body->color()), QStringLiteral("#0A0B0C"));

    // Leaves the field invalid on purpose, so that the slider moves below have something to
    // repair.
    typeHex(QStringLiteral("zz"));
    EXPECT_FALSE(use->interactive());
    // A slider move writes the hex form and makes the field valid again.
    body->slider('H')->moveTo(120);
    // Hue 120 at full saturation and lightness 0.5 is pure green. At lightness 1 the result is
    // white whatever the hue and saturation are.
    body->slider('S')->moveTo(1);
    body->slider('L')->moveTo(0.5);
    EXPECT_EQ(field->text(), QStringLiteral("#00FF00"));
    EXPECT_TRUE(use->interactive());
    body->slider('L')->moveTo(1);
    EXPECT_EQ(field->text(), QStringLiteral("#FFFFFF"));
    EXPECT_GT(body->hsl().lightness, 0.6);  // the preview writes in black
    // A drag on the track sets the value from the pointer.
    body->slider('L')->resize(214, 20);
    // The slider was given a known width, so the pointer position has a known meaning: x = 7 is
    // the low end of the track, lightness 0, hence black. The press alone is enough, without a
    // move.
    QTest::mousePress(body->slider('L'), Qt::LeftButton, {}, QPoint(7, 10));
    EXPECT_EQ(field->text(), QStringLiteral("#000000"));

    use->tap();
    pumpEvents();
    ASSERT_TRUE(chosen->done);
    // The result is wrapped twice: the outer layer is the task's result, the inner one says
    // whether a colour was chosen. Both are checked before the double dereference below.
    ASSERT_TRUE(chosen->value->has_value());
    EXPECT_EQ(appearanceRgb(**chosen->value), 0xFF000000u);
}

TEST_F(AppearanceTest, TheZoomBoxStepsByATenthWithinItsBounds) {
    open();
    for (int i = 0; i < 3; ++i) {
        // The button is looked up for each tap, so no pointer is kept across a redraw.
        part<DsIconButton>("appearanceZoomIn")->tap();
        pumpEvents();
    }
    EXPECT_EQ(zoomText(), QStringLiteral("130%"));
    // Adding 0.1 three times to 1.0 in floating point gives slightly more than 1.3, so the
    // comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(state.uiScale(), 1.3);
    // The scale is set on the state, not through the buttons, so this also checks that the popover
    // follows changes made elsewhere. Each bound disables only the button that would pass it.
    state.setUiScale(1.5);
    pumpEvents();
    EXPECT_EQ(zoomText(), QStringLiteral("150%"));
    EXPECT_FALSE(part<DsIconButton>("appearanceZoomIn")->interactive());
    EXPECT_TRUE(part<DsIconButton>("appearanceZoomOut")->interactive());
    state.setUiScale(0.8);
    pumpEvents();
    EXPECT_EQ(zoomText(), QStringLiteral("80%"));
    EXPECT_FALSE(part<DsIconButton>("appearanceZoomOut")->interactive());
    EXPECT_TRUE(part<DsIconButton>("appearanceZoomIn")->interactive());
    state.setUiScale(1.0);
}

TEST_F(AppearanceTest, LanguageAndThemeAreStoredAndTheTextsFollow) {
    open();
    auto* theme = part<DsSegmentedBase>("appearanceTheme");
    // Clicks the middle of the third segment, so the mapping from position to setting is tested as
    // well as the setting.
    click(theme, theme->segmentRect(2).center().toPoint());
    EXPECT_EQ(AppConfig::themeMode(), "dark");
    EXPECT_EQ(storedConfig().value("themeMode", Json()).get<std::string>(), "dark");
    EXPECT_EQ(part<DsSegmentedBase>("appearanceTheme")->currentIndex(), 2);

    auto* language = part<DsSegmentedBase>("appearanceLanguage");
    L10nScope::install(lookupL10n("es"));  // what the root does when the setting changes
    click(language, language->segmentRect(1).center().toPoint());
    // The Spanish texts were installed before the click, so the popover redrawn by the change
    // already finds them.
    EXPECT_EQ(AppConfig::languageCode(), "es");
    EXPECT_EQ(part<DsSegmentedBase>("appearanceLanguage")->currentIndex(), 1);
    EXPECT_EQ(part<QWidget>("appearanceCustomSwatch")->toolTip(), QStringLiteral("Color personalizado…"));
    EXPECT_EQ(part<DsDropdownBase>("appearanceIcons")->itemLabels().last(), QStringLiteral("Personalizada…"));
    state.setLanguage("system");
    state.setThemeMode("system");
}

TEST_F(AppearanceTest, TheIconDropdownAppliesBuiltInsAndImportsACustomZip) {
    open();
    auto* icons = part<DsDropdownBase>("appearanceIcons");
    // Entry 1 is the built-in Material set and applies at once; entry 2, used below, asks for a
    // file first.
    icons->choose(1);
    pumpEvents();
    EXPECT_EQ(AppConfig::iconTemplate(), "material");
    EXPECT_EQ(storedConfig().value("iconTemplate", Json()).get<std::string>(), "material");
    // The choice has to show in three places: the configuration in memory, the file on disk and
    // the template that the icons are drawn from.
    EXPECT_EQ(VxIcons::activa(), VxIcons::materialTemplate());
    EXPECT_EQ(part<DsDropdownBase>("appearanceIcons")->shownLabel(), QStringLiteral("Material Symbols"));

    // Cancelling the file dialog leaves everything on the previous template.
    dialogs.files.push_back(std::nullopt);
    // The dialog's answer is queued before the entry is chosen; nullopt stands for a cancelled
    // dialog.
    part<DsDropdownBase>("appearanceIcons")->choose(2);
    pumpEvents();
    // Exactly one call so far also shows that the built-in template opened no file dialog. It must
    // hold before the first call is read.
    ASSERT_EQ(dialogs.fileCalls.size(), 1u);
    EXPECT_EQ(dialogs.fileCalls[0].first, NativeDialogs::Kind::pickFile);
    EXPECT_EQ(dialogs.fileCalls[0].second, "Choose template (.zip)");
    EXPECT_EQ(AppConfig::iconTemplate(), "material");
    EXPECT_EQ(part<DsDropdownBase>("appearanceIcons")->shownLabel(), QStringLiteral("Material Symbols"));

    // Only the import needs the external tools, so the checks above still run on a machine without
    // them.
    const std::string skip = test::iconTemplateToolsMissing();
    if (!skip.empty()) GTEST_SKIP() << skip;
    test::TempWorkspace files;
    test::writeTextFile(files.file("slots.json"), R"(["trash", "gear_alt"])");
    ASSERT_EQ(test::makeZip(files.path(), {"slots.json"}, files.file("Broken.zip")), "");
    dialogs.files.push_back(files.file("Broken.zip"));
    part<DsDropdownBase>("appearanceIcons")->choose(2);
    // The import finishes after choose() returns, so the toast is polled for. This archive has the
    // slot list but no font, and must be refused.
    QTRY_COMPARE(toastText(), QStringLiteral("Invalid template: the .zip must contain VxUser.ttf and slots.json "
                                             "(generate them with scripts/gen_icons.py)"));
    // A refused import must leave both the stored setting and the active icons on the previous
    // template.
    EXPECT_EQ(AppConfig::iconTemplate(), "material");
    EXPECT_EQ(VxIcons::activa(), VxIcons::materialTemplate());

    // The font gets glyphs at the code points of the two slots that slots.json lists, so the list
    // and the font agree.
    ASSERT_EQ(test::makeIconFont(files.file("VxUser.ttf"), "Picked Icons",
                                 {VxIcons::slot(QStringLiteral("trash"))->codePoint,
                                  VxIcons::slot(QStringLiteral("gear_alt"))->codePoint}),
              "");
    ASSERT_EQ(test::makeZip(files.path(), {"VxUser.ttf", "slots.json"}, files.file("Team Icons.zip")), "");
    dialogs.files.push_back(files.file("Team Icons.zip"));
    // Read before the import, so that the check below can require exactly one step: the icons
    // change once, not several times.
    const int tick = VxIcons::tick();
    part<DsDropdownBase>("appearanceIcons")->choose(2);
    // The stored name comes from the archive's file name: the extension is dropped and the space
    // becomes an underscore, so "Team Icons.zip" gives Team_Icons.
    QTRY_COMPARE(AppConfig::iconTemplate(), std::string("user:icon_templates/Team_Icons"));
    EXPECT_EQ(storedConfig().value("iconTemplate", Json()).get<std::string>(), "user:icon_templates/Team_Icons");
    EXPECT_EQ(VxIcons::tick(), tick + 1);
    // The family is the name given inside the font, not the archive's name, so this proves the
    // icon now comes from the imported file.
    EXPECT_EQ(VxIcons::gear_alt().family, QStringLiteral("Picked Icons"));
    pumpEvents();
    // An imported template has no entry of its own: the dropdown shows the custom entry, not the
    // archive's name.
    EXPECT_EQ(part<DsDropdownBase>("appearanceIcons")->shownLabel(), QStringLiteral("Custom…"));
}
