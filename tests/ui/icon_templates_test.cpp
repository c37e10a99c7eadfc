// User icon templates: which entries of a .zip are imported (archives made by Info-ZIP), where
// they land, which "slots.json" texts load, the font registered from a fontTools-made file and
// drawn under the family inside it, and what applying an id makes active.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>

#include "core/paths.h"
#include "services/storage/app_config.h"
#include "support/icon_template_files.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "ui/icons/vx_icons_user.h"

using namespace tolvex;

namespace {

// `slot` has to be a known slot name, because the lookup result is dereferenced at once.
char32_t templateCodePoint(const char* slot) { return VxIcons::slot(QString::fromLatin1(slot))->codePoint; }

// Sources are written under staging_, zipped into data_.root(), and imported into the data folder,
// so an archive can be told apart from what it unpacks to. Every test must look at skip_ first:
// when the tools are missing SetUp stops before it sets staging_, and staged() would then build
// paths from the file system root.
class IconTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        skip_ = test::iconTemplateToolsMissing();
        if (!skip_.empty()) return;
        staging_ = data_.root() + "/staging";
        // mkpath creates the missing parents too, so this one call makes both the staging folder
        // and its sub folder.
        QDir().mkpath(QString::fromStdString(staging_ + "/sub"));
    }
    // The active template is shared by the whole process, so it is put back for whichever test
    // runs next, even after a skip.
    void TearDown() override { VxIcons::usar(VxIcons::sfTemplate()); }

    std::string staged(const std::string& relative) const { return staging_ + "/" + relative; }
    // A font at `relative` under the staging folder covering trash and sparkles.
    void font(const std::string& relative, const std::string& family, bool solid = true) {
        // The font gets exactly the code points that the built-in slots use, so a slot's code
        // point finds a glyph in it. A failed ASSERT here leaves only this helper; the calling
        // test carries on.
        const std::string why = test::makeIconFont(staged(relative), family,
                                                   {templateCodePoint("trash"), templateCodePoint("sparkles")}, solid);
        ASSERT_EQ(why, "");
    }
    void text(const std::string& relative, const std::string& content) { test::writeTextFile(staged(relative), content); }
    // Entry names are relative to the staging folder and go into the archive in the order given.
    // The check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    std::string zip(const std::string& name, const std::vector<std::string>& entries) {
        const std::string path = data_.root() + "/" + name;
        const std::string why = test::makeZip(staging_, entries, path);
        EXPECT_EQ(why, "");
        return path;
    }
    // Runs the import task and hands back its result: the folder written to, or nullopt when the
    // archive is refused.
    static std::optional<std::string> import(const std::string& zipPath) {
        return test::runTask(importarPlantillaZip(zipPath));
    }
    // Null means that the folder did not load. Nothing becomes active until the result is passed
    // to VxIcons::usar.
    static IconTemplatePtr load(const std::string& folder) { return test::runTask(cargarPlantillaUsuario(folder)); }
    std::string templatesDir() const { return data_.dataDir() + "/icon_templates"; }

    test::TempDataDir data_;
    std::string staging_;
    std::string skip_;
};

}  // namespace

TEST(IconTemplateNames, FolderIsTheSlugOfTheZipNameWithoutItsExtension) {
    test::TempDataDir data;
    const std::string root = data.dataDir() + "/icon_templates/";
    // The extension is matched in either case, inner dots stay, and each unsuitable character
    // becomes one underscore, counted by character and not by UTF-8 byte: "ñandú icons" gives _ +
    // and + _ + _ + icons. A leading dot is replaced as well, so "...zip" loses ".zip", leaves
    // ".." and ends as "_.".
    const std::pair<const char*, const char*> cases[] = {
        {"/x/My Icons v2.zip", "My_Icons_v2"},
        {"/x/pack.v3.zip", "pack.v3"},
        {"/x/ñandú icons.ZIP", "_and__icons"},
        // Dots alone would name the templates folder itself or the data folder.
        {"/x/...zip", "_."},
        {"/x/..zip", "_"},
        {"/x/.hidden.zip", "_hidden"},
    };
    for (const auto& [zipPath, folder] : cases) EXPECT_EQ(iconTemplateFolderFor(zipPath), root + folder) << zipPath;
}

TEST(IconTemplateNames, SlotsJsonKeepsKnownSlotNamesOfAnArray) {
    // Two outcomes are kept apart: nullopt for text that is not a complete JSON array, and an
    // empty list for an array without a known name. Names match by exact case, and order and
    // duplicates survive.
    struct Case {
        const char* text;
        std::optional<QStringList> slots;
    } cases[] = {
        {R"(["trash", 3, "nope"])", QStringList{"trash"}},
        {R"(["sparkles", "trash", "sparkles", "arrow_uturn_right"])",
         QStringList{"sparkles", "trash", "sparkles", "arrow_uturn_right"}},
        {R"([])", QStringList{}},
        {R"(["Trash", null, {"a": 1}])", QStringList{}},
        {R"({"slots": ["trash"]})", std::nullopt},
        {R"("trash")", std::nullopt},
        {"[\"trash\"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseTemplateSlots(c.text), c.slots) << c.text;
}

TEST_F(IconTemplatesTest, TheShallowestEntryOfEachExactNameIsImported) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // The two fonts differ in the family written inside them, so comparing bytes later tells which
    // entry was imported.
    font("VxUser.ttf", "Top Icons");
    font("sub/VxUser.ttf", "Sub Icons");
    text("sub/slots.json", R"(["trash"])");
    text("sub/deeper.json", "{}");
    // The deeper font is listed first, so taking the first match in archive order would pick the
    // wrong one. slots.json exists only in sub/, which shows that depth is judged for each name
    // separately.
    const std::string path = zip("My Icons v2.zip", {"sub/VxUser.ttf", "VxUser.ttf", "sub/slots.json"});

    const std::optional<std::string> folder = import(path);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, templatesDir() + "/My_Icons_v2");
    EXPECT_EQ(test::readTextFile(*folder + "/VxUser.ttf"), test::readTextFile(staged("VxUser.ttf")));
    // Both files land directly in the template folder; the sub/ part of the entry path is dropped.
    EXPECT_EQ(test::readTextFile(*folder + "/slots.json"), R"(["trash"])");

    // The same name again replaces both files and leaves others there alone.
    test::writeTextFile(*folder + "/notes.txt", "mine");
    font("VxUser.ttf", "Second Icons");
    text("slots.json", R"(["sparkles"])");
    // The same zip name gives the same slug and so the same folder, whatever the archive holds.
    ASSERT_EQ(import(zip("My Icons v2.zip", {"VxUser.ttf", "slots.json"})), folder);
    EXPECT_EQ(test::readTextFile(*folder + "/VxUser.ttf"), test::readTextFile(staged("VxUser.ttf")));
    EXPECT_EQ(test::readTextFile(*folder + "/slots.json"), R"(["sparkles"])");
    EXPECT_EQ(test::readTextFile(*folder + "/notes.txt"), "mine");
}

TEST_F(IconTemplatesTest, AnArchiveWithoutBothExactNamesWritesNothing) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    font("vxuser.ttf", "Lower Icons");
    font("sub/VxUser.ttf.bak", "Backup Icons");
    text("slots.json", R"(["trash"])");
    // A directory carrying the font's exact name: its entry must not pass for the font file.
    QDir().mkpath(QString::fromStdString(staged("sub/VxUser.ttf")));
    text("sub/VxUser.ttf/readme", "a folder named like the font");
    // Only slots.json counts here. The font candidates fail one by one: wrong case, an extra
    // suffix, a directory, and a file whose own name is readme.
    EXPECT_EQ(import(zip("case.zip", {"vxuser.ttf", "slots.json", "sub/VxUser.ttf.bak", "sub/VxUser.ttf",
                                      "sub/VxUser.ttf/readme"})),
              std::nullopt);
    font("VxUser.ttf", "Only Font");
    EXPECT_EQ(import(zip("font-only.zip", {"VxUser.ttf"})), std::nullopt);
    // It begins with the letters PK like a real archive but has no zip structure behind them.
    test::writeTextFile(data_.root() + "/not-a-zip.zip", "PK but not really");
    EXPECT_EQ(import(data_.root() + "/not-a-zip.zip"), std::nullopt);
    EXPECT_EQ(import(data_.root() + "/missing.zip"), std::nullopt);
    // Covers all the imports above at once: a refusal must not even leave the templates folder
    // behind.
    EXPECT_FALSE(dirExists(templatesDir()));
}

TEST_F(IconTemplatesTest, AnEntryPastTheSizeCapIsRefusedUnread) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // Zeros shrink to a small archive; unpacked, the font would pass the cap.
    QFile big(QString::fromStdString(staged("VxUser.ttf")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the cap, the smallest size that has to be refused. Growing the file by resize
    // fills it with zeros.
    big.resize(static_cast<qint64>(kMaxTemplateEntryBytes) + 1);
    big.close();
    text("slots.json", R"(["trash"])");
    const std::string path = zip("bomb.zip", {"VxUser.ttf", "slots.json"});
    // 1 << 20 is 1048576 bytes, so an archive under 1 MiB stands for a font larger than the cap.
    EXPECT_LT(QFileInfo(QString::fromStdString(path)).size(), 1 << 20);
    EXPECT_EQ(import(path), std::nullopt);
    EXPECT_FALSE(dirExists(templatesDir()));
}

TEST_F(IconTemplatesTest, SlotsJsonDecidesWhetherTheFolderLoads) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // The folder is built by hand, without an import, so only loading is under test.
    const std::string folder = templatesDir() + "/t";
    QDir().mkpath(QString::fromStdString(folder));
    ASSERT_EQ(test::makeIconFont(folder + "/VxUser.ttf", "Unloaded Icons",
                                 {templateCodePoint("trash"), templateCodePoint("sparkles")}),
              "");
    // The font is valid throughout this loop, so each failure comes from slots.json: not an array,
    // an empty array, and an array without a known slot.
    for (const char* bad : {R"({"slots": ["trash"]})", "[]", R"(["nope", 3])"}) {
        test::writeTextFile(folder + "/slots.json", bad);
        EXPECT_EQ(load(folder), nullptr) << bad;
    }
    // Those failures never registered the font.
    EXPECT_FALSE(QFontDatabase::families().contains(QStringLiteral("Unloaded Icons")));
    // From here slots.json is good, with one usable name, and what fails is the font: first
    // absent, then unreadable as a font.
    test::writeTextFile(folder + "/slots.json", R"(["trash", 3, "nope"])");
    QFile::remove(QString::fromStdString(folder + "/VxUser.ttf"));
    EXPECT_EQ(load(folder), nullptr);  // no font
    test::writeTextFile(folder + "/VxUser.ttf", "not a font");
    EXPECT_EQ(load(folder), nullptr);
}

TEST_F(IconTemplatesTest, ALoadedTemplateDrawsWithTheFamilyInsideItsFont) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    font("VxUser.ttf", "Tolvex Test Icons");
    text("slots.json", R"(["trash", 3, "nope"])");
    const std::optional<std::string> folder = import(zip("one.zip", {"VxUser.ttf", "slots.json"}));
    ASSERT_TRUE(folder.has_value());
    const IconTemplatePtr tpl = load(*folder);
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->id(), QStringLiteral("user"));
    ASSERT_EQ(tpl->glyphs().size(), 1);
    const Glyph trash = tpl->glyphs().value(QStringLiteral("trash"));
    // The family is the one stored in the font, not the file name VxUser; drawing by the file name
    // would not find this font.
    EXPECT_EQ(trash, (Glyph{QStringLiteral("Tolvex Test Icons"), templateCodePoint("trash")}));

    // The counter runs on across tests, so only differences from this value are meaningful.
    const int before = VxIcons::tick();
    VxIcons::usar(tpl);
    EXPECT_EQ(VxIcons::tick(), before + 1);
    EXPECT_EQ(VxIcons::trash(), trash);
    EXPECT_TRUE(glyphAvailable(VxIcons::trash()));
    EXPECT_GT(test::glyphInk(VxIcons::trash()), 0.8);
    // Slots the template leaves out keep their built-in glyphs.
    EXPECT_EQ(VxIcons::sparkles(), VxIcons::builtinFallback(QStringLiteral("sparkles")));
    // A fresh load of the same folder is another template: applying it counts as a change.
    VxIcons::usar(load(*folder));
    EXPECT_EQ(VxIcons::tick(), before + 2);
}

TEST_F(IconTemplatesTest, TheTemplateLoadedLastIsTheOneDrawnUnderOneFamily) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    text("slots.json", R"(["trash"])");
    // Both fonts claim the family VxUser and differ only in shape, so a lookup by family name
    // alone cannot tell them apart. The amount of ink shows which one was really drawn.
    font("VxUser.ttf", "VxUser", true);
    const std::optional<std::string> solid = import(zip("solid.zip", {"VxUser.ttf", "slots.json"}));
    font("VxUser.ttf", "VxUser", false);
    const std::optional<std::string> bar = import(zip("bar.zip", {"VxUser.ttf", "slots.json"}));
    ASSERT_TRUE(solid && bar);

    VxIcons::usar(load(*solid));
    const double solidInk = test::glyphInk(VxIcons::trash());
    VxIcons::usar(load(*bar));
    const double barInk = test::glyphInk(VxIcons::trash());
    // Going back to the first folder is the hard step: its font was registered earlier, and
    // loading it again must make it win over the bar font.
    VxIcons::usar(load(*solid));
    EXPECT_GT(solidInk, 0.8);
    EXPECT_LT(barInk, 0.3);
    EXPECT_NEAR(test::glyphInk(VxIcons::trash()), solidInk, 0.02);
}

TEST_F(IconTemplatesTest, ApplyingAnIdMakesItsTemplateActive) {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    // Sets a known starting point, so that the second call with the same id can be shown to leave
    // the tick alone.
    test::runTask(aplicarPlantillaIconos("material"));
    const int tick = VxIcons::tick();
    test::runTask(aplicarPlantillaIconos("material"));
    EXPECT_EQ(VxIcons::tick(), tick);
    EXPECT_EQ(VxIcons::activa(), VxIcons::materialTemplate());
    // An id that names no template selects the sf template, unlike a user folder that is gone,
    // which selects the empty one below.
    test::runTask(aplicarPlantillaIconos("anything"));
    EXPECT_EQ(VxIcons::activa(), VxIcons::sfTemplate());

    // A folder that has gone: every slot on its built-in glyph, the setting untouched.
    AppConfig::setIconTemplate("user:icon_templates/gone");
    // Called directly, without runTask, so its effect has to be in place when it returns.
    aplicarPlantillaIconosNow(AppConfig::iconTemplate());
    EXPECT_EQ(VxIcons::activa(), VxIcons::emptyTemplate());
    EXPECT_EQ(VxIcons::coleccion(), VxIcons::builtinFallback(QStringLiteral("coleccion")));
    EXPECT_EQ(AppConfig::iconTemplate(), "user:icon_templates/gone");

    font("VxUser.ttf", "Applied Icons");
    text("slots.json", R"(["sparkles"])");
    const std::optional<std::string> folder = import(zip("Applied.zip", {"VxUser.ttf", "slots.json"}));
    ASSERT_TRUE(folder.has_value());
    // The id holds the path relative to the data folder, behind the prefix "user:".
    EXPECT_EQ(userTemplateId(*folder), "user:icon_templates/Applied");
    test::runTask(aplicarPlantillaIconos(userTemplateId(*folder)));
    EXPECT_EQ(VxIcons::activa()->id(), QStringLiteral("user"));
    // accion_ia is drawn with the sparkles glyph, so listing sparkles alone in slots.json changes
    // this accessor too.
    EXPECT_EQ(VxIcons::accion_ia(), (Glyph{QStringLiteral("Applied Icons"), templateCodePoint("sparkles")}));
}
