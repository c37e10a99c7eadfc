// The icon studio over a repository checkout in a temporary folder: the catalogue, coverage,
// filters, dropped files, slot names that would leave the folder, removal that asks first, and a
// stub "scripts/gen_icons.py" that records its arguments and working folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include "platform/native_dialogs.h"
#include "services/storage/app_config.h"
#include "support/icon_template_files.h"
#include "support/run_task.h"
#include "support/temp_dirs.h"
#include "core/spawn.h"
#include "support/ui_task_capture.h"
#include "ui/dialogs/icon_studio.h"
#include "ui/icons/vx_icons_user.h"
#include "l10n/strings.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/toast.h"

using namespace tolvex;
using tolvex::test::pumpEvents;

namespace {

// The slots are out of order on purpose, to show the sorting. "add" and "plus_alt" share the sf
// name "plus", which tests the choice of the first match, and the empty note of "plus_alt" differs
// from the absent note of "add".
constexpr const char* kStudioCatalogue = R"({
  "version": 1,
  "slots": {
    "trash": {"sf": "trash", "material": "delete", "que": "Papelera", "px": "14", "donde": ["Tree menu", "Vault"]},
    "add": {"sf": "plus", "material": "add", "que": "", "px": "16"},
    "plus_alt": {"sf": "plus", "material": "add_circle", "nota": ""},
    "doc_on_doc": {"sf": "doc.on.doc", "material": "content_copy", "que": "Copy", "nota": "Thin at 12 px"}
  }
})";

// The rectangle covers the whole view box, so the centre pixel of a drawn icon is certain to carry
// the tint.
constexpr const char* kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10"/></svg>)";

// Creates the parent folders, replaces an existing file and returns false on a short write too, so
// callers can assert on the result.
bool studioWrite(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Each test gets a fresh repository holding just the catalogue, plus a second folder for dropped
// files and user templates. The studio is reached through the overlay of a real window, and folder
// prompts are answered by a scripted backend.
class IconStudioTest : public ::testing::Test {
protected:
    // The locale is set twice because the widgets' texts and the plain string table are switched
    // separately. The write is checked with EXPECT, since ASSERT returns a value-less return and
    // cannot be used in a constructor.
    IconStudioTest() {
        ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
        L10nScope::install(lookupL10n("en"));
        setStringsLocale("en");
        root = repo.path();
        EXPECT_TRUE(studioWrite(root + "/assets/icons/plantilla.json", kStudioCatalogue));
        window.resize(1000, 800);
        window.show();
        pumpEvents();
    }
    // Puts back what is shared by the whole process: the active icon template, the dialog backend
    // and the string locale. The routes are closed while the window still exists, and events are
    // pumped so that the closing can finish before the backend goes.
    ~IconStudioTest() override {
        VxIcons::usar(VxIcons::sfTemplate());
        while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
        pumpEvents();
        NativeDialogs::setBackend({});
        setStringsLocale("es");
    }
    // A stub of the font-building script: writes its arguments and working folder, prints
    // `printed`, and ends with `code`.
    void stubScript(const QString& printed, int code, bool executable = true) {
        // "$0" is the script's own path, so the records land beside it as gen_icons.py.cwd and
        // gen_icons.py.argv, with one argument per line. The text printed stands in single quotes
        // and is inserted before the exit code, so it must contain neither a single quote nor a
        // marker such as %2.
        const QString script = QStringLiteral(
                                   "#!/bin/sh\n"
                                   "pwd > \"$0.cwd\"\n"
                                   "for a in \"$@\"; do echo \"$a\"; done > \"$0.argv\"\n"
                                   "echo '%1'\n"
                                   "echo 'warn' >&2\n"
                                   "exit %2\n")
                                   .arg(printed)
                                   .arg(code);
        const QString path = root + "/scripts/gen_icons.py";
        ASSERT_TRUE(studioWrite(path, script.toUtf8()));
        // The script is run directly and not through an interpreter, so without the execute bit it
        // cannot start. The mode is set on each call, as rewriting a file keeps the old one.
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
    }
    // A script that did not run leaves no record and gives an empty string. Trimming removes the
    // newline that echo adds at the end.
    QString recorded(const char* suffix) {
        QFile f(root + "/scripts/gen_icons.py." + suffix);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    // Answers are used up in order, one per dialog, and nullopt means cancelled. Once the queue is
    // empty, further dialogs count as cancelled too, so an unexpected prompt does not hang the
    // test.
    void answerFolders(std::vector<std::optional<std::string>> answers) {
        // The queue is shared through a pointer so that copies of the backend take from the same
        // list and not each from its own.
        auto queue = std::make_shared<std::vector<std::optional<std::string>>>(std::move(answers));
        NativeDialogs::Backend b;
        b.dialog = [queue](NativeDialogs::Kind, std::string) -> QCoro::Task<std::optional<std::string>> {
            std::optional<std::string> next;
            if (!queue->empty()) {
                next = queue->front();
                queue->erase(queue->begin());
            }
            co_return next;
        };
        NativeDialogs::setBackend(b);
    }
    // The root is saved first so that the studio opens without asking for a folder. The dialog's
    // task is spawned and left running, because the body has to be used while the dialog is open.
    // Null comes back when no dialog appeared.
    IconStudioBody* openStudio() {
        AppConfig::setIconStudioRepo(root.toStdString());
        spawn(showIconStudio(&window), "test dialog");
        pumpEvents();
        OverlayRoute* top = OverlayHost::of(&window).top();
        return top ? top->findChild<IconStudioBody*>() : nullptr;
    }
    static QString toastText() { return currentToast() ? currentToast()->message() : QString(); }
    test::TempDataDir data;
    QTemporaryDir repo;
    QTemporaryDir other;
    QString root;
    // Declared last and so destroyed first: the widgets are gone before the temporary folders are
    // deleted.
    QWidget window;
};

TEST_F(IconStudioTest, TheCatalogueIsReadSortedAndCheckedForTypes) {
    Result<std::vector<IconStudioSlot>> slots = readIconCatalogue(root);
    ASSERT_TRUE(slots.ok()) << slots.error();
    ASSERT_EQ(slots->size(), 4u);
    // Sorted by name the order is add, doc_on_doc, plus_alt, trash, though the JSON starts with
    // trash. Other tests rely on these positions.
    EXPECT_EQ((*slots)[0].name, QStringLiteral("add"));
    EXPECT_EQ((*slots)[1].name, QStringLiteral("doc_on_doc"));
    EXPECT_EQ((*slots)[3].name, QStringLiteral("trash"));
    EXPECT_EQ((*slots)[3].donde, (QStringList{QStringLiteral("Tree menu"), QStringLiteral("Vault")}));
    // A missing note is nullopt, whereas an empty one is a value; the "nota" filter depends on the
    // difference.
    EXPECT_FALSE((*slots)[0].nota.has_value());
    EXPECT_EQ((*slots)[2].nota, QString()) << "an empty note is still a note";

    // One wrong type per level: the root, the slots container, a text field, a list field and a
    // slot itself, and then text that is no JSON at all. A single bad entry fails the whole
    // catalogue instead of being skipped.
    for (const char* bad : {R"([])", R"({"slots": []})", R"({"slots": {"a": {"sf": 3}}})",
                            R"({"slots": {"a": {"donde": "x"}}})", R"({"slots": {"a": 1}})", "not json"}) {
        ASSERT_TRUE(studioWrite(other.path() + "/assets/icons/plantilla.json", bad));
        EXPECT_FALSE(readIconCatalogue(other.path()).ok()) << bad;
    }
    EXPECT_TRUE(iconStudioRepoValid(root));
    EXPECT_FALSE(iconStudioRepoValid(QString()));
    // A folder inside the repository is not accepted as its root.
    EXPECT_FALSE(iconStudioRepoValid(QDir(root).filePath(QStringLiteral("assets"))));
}

TEST_F(IconStudioTest, FiltersByTextAndStatus) {
    const std::vector<IconStudioSlot> slots = *readIconCatalogue(root);
    const IconStudioSlot& trash = slots[3];
    const IconStudioSlot& plusAlt = slots[2];
    // Coverage is passed in and not read from disk, so the same slot can be tried both ways.
    // "papel" finds trash through "Papelera", "vault" through one of its places, and "add_c" finds
    // plus_alt through its material name. The "nota" filter lets plus_alt pass with its empty note
    // and rejects trash, which has none.
    struct Case {
        const IconStudioSlot* slot;
        const char* search;
        const char* filter;
        bool covered;
        bool passes;
    };
    // The query is lowered; names are compared as stored.
    for (const Case& c : {Case{&trash, "", "todos", false, true}, Case{&trash, "tras", "todos", false, true},
                          Case{&trash, "papel", "todos", false, true}, Case{&trash, "vault", "todos", false, true},
                          Case{&trash, "TRASH", "todos", false, true}, Case{&trash, "", "cubiertos", true, true},
                          Case{&trash, "", "cubiertos", false, false}, Case{&trash, "", "pendientes", false, true},
                          Case{&trash, "", "nota", false, false}, Case{&plusAlt, "", "nota", false, true},
                          Case{&plusAlt, "add_c", "todos", false, true}})
        EXPECT_EQ(iconSlotPasses(*c.slot, QString::fromLatin1(c.search), QString::fromLatin1(c.filter), c.covered),
                  c.passes)
            << c.slot->name.toStdString() << " " << c.search << " " << c.filter;
}

TEST_F(IconStudioTest, DroppedFilesMatchTheFirstSlotAndTheRestAreListed) {
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->targetDir(), root + "/assets/icons/sf");
    EXPECT_EQ(studio->coverageText(), QStringLiteral("0 / 4"));
    const QString plus = other.path() + "/plus.svg";
    const QString upper = other.path() + "/Trash.svg";
    const QString none = other.path() + "/nothing.svg";
    const QString text = other.path() + "/notes.txt";
    // All four files hold the same valid drawing, even notes.txt, so the outcome depends on the
    // names alone.
    for (const QString& p : {plus, upper, none, text}) ASSERT_TRUE(studioWrite(p, kSvg));
    studio->drop({plus, upper, none, text});
    EXPECT_TRUE(QFile::exists(root + "/assets/icons/sf/add.svg")) << "\"plus\" is the sf name of add and plus_alt";
    EXPECT_FALSE(QFile::exists(root + "/assets/icons/sf/plus_alt.svg"));
    EXPECT_FALSE(QFile::exists(root + "/assets/icons/sf/trash.svg")) << "names match with their case";
    // Unmatched files are reported by base name. notes.txt is absent from the text because a file
    // that is not .svg is passed over and not counted as unmatched.
    EXPECT_EQ(toastText(), QStringLiteral("1 assigned · unmatched: Trash, nothing"));
    EXPECT_EQ(studio->coverageText(), QStringLiteral("1 / 4"));
    studio->setFilter(QStringLiteral("cubiertos"));
    EXPECT_EQ(studio->listedSlots(), QStringList{QStringLiteral("add")});
    pumpEvents();
    // The covered slot shows its drawing (a filled square), tinted with the text colour.
    int drawings = 0;
    // The drawing is recognised by its fixed size of 18 by 18. Exactly one must be visible, as the
    // filter leaves one covered slot in the list.
    for (QWidget* w : studio->findChildren<QWidget*>()) {
        if (w->minimumSize() != QSize(18, 18) || w->maximumSize() != QSize(18, 18) || !w->isVisible()) continue;
        ++drawings;
        // The middle is computed from the grabbed image and not from the widget, since the image
        // is larger on a scaled display.
        const QImage shown = w->grab().toImage();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb(), Vx::of(w).text.rgb());
    }
    EXPECT_EQ(drawings, 1);
    studio->setFilter(QStringLiteral("pendientes"));
    // The spaces around the query are dropped: "  doc " searches for "doc". Both conditions apply
    // together, so the covered slot "add" is out in any case.
    studio->setSearch(QStringLiteral("  doc "));
    EXPECT_EQ(studio->listedSlots(), QStringList{QStringLiteral("doc_on_doc")});

    // also.svg does not exist on disk, yet it is reported as unmatched like the other: the name is
    // compared before the file is read.
    studio->drop({none, other.path() + "/also.svg"});
    EXPECT_EQ(toastText(), QStringLiteral("0 assigned · unmatched: nothing, also"));
}

TEST_F(IconStudioTest, ASlotNameThatLeavesTheFolderWritesNothing) {
    // The sf names are ordinary and match the dropped files, so the refusal can come just from the
    // slot names, which would become the names of the written files.
    ASSERT_TRUE(studioWrite(root + "/assets/icons/plantilla.json",
                            R"({"slots": {"../x": {"sf": "evil"}, "a/b": {"sf": "evil2"}, "ok": {"sf": "fine"}}})"));
    // From this folder "../x" leads to x.svg directly in the parent, which is the path checked
    // below.
    const QString target = other.path() + "/icons";
    const QString evil = other.path() + "/evil.svg";
    const QString evil2 = other.path() + "/evil2.svg";
    ASSERT_TRUE(studioWrite(evil, kSvg));
    ASSERT_TRUE(studioWrite(evil2, kSvg));
    const std::vector<IconStudioSlot> slots = *readIconCatalogue(root);
    const IconDropOutcome outcome = dropIconSvgs(target, slots, {evil, evil2});
    EXPECT_EQ(outcome.assigned, 0);
    // Each file found its slot and then failed, giving one error apiece and no assignment.
    EXPECT_EQ(outcome.errors.size(), 2);
    EXPECT_FALSE(QFile::exists(other.path() + "/x.svg"));
    // "a/b" would stay below the target but in a subfolder, and is refused as well: a slot name
    // has to be a plain file name.
    EXPECT_FALSE(QFile::exists(target + "/a/b.svg"));
    // Assigning and removing are called directly too, so the check must hold in each of them and
    // not just on the way through a drop.
    EXPECT_FALSE(assignIconSvg(target, QStringLiteral("../x"), evil).ok());
    EXPECT_FALSE(QFile::exists(other.path() + "/x.svg"));
    // Without a real file at that place, a removal that wrongly got through would have nothing to
    // delete and the last check would prove nothing.
    ASSERT_TRUE(studioWrite(other.path() + "/x.svg", kSvg));
    EXPECT_FALSE(removeIconSvg(target, QStringLiteral("../x")).ok());
    EXPECT_TRUE(QFile::exists(other.path() + "/x.svg")) << "nothing outside the folder is deleted either";
}

TEST_F(IconStudioTest, RemovingAsksFirstAndAFailedCopyIsReported) {
    ASSERT_TRUE(studioWrite(root + "/assets/icons/sf/trash.svg", kSvg));
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);
    // Kept for comparison: a different route on top afterwards shows that a question was opened
    // above the studio.
    OverlayRoute* studioRoute = OverlayHost::of(&window).top();
    // Spawned because the removal waits for the answer; running it to its end here would block
    // before the question could be dismissed.
    spawn(studio->remove(QStringLiteral("trash")), "test remove");
    pumpEvents();
    OverlayRoute* question = OverlayHost::of(&window).top();
    ASSERT_NE(question, studioRoute) << "a confirmation comes first";
    question->close();
    pumpEvents();
    EXPECT_TRUE(QFile::exists(root + "/assets/icons/sf/trash.svg")) << "dismissed: the drawing stays";

    // The target folder cannot be made: a file stands in its place.
    ASSERT_TRUE(studioWrite(root + "/assets/icons/material", "a file"));
    test::runTask(studio->chooseTemplate(QStringLiteral("material")));
    const QString svg = other.path() + "/content_copy.svg";
    ASSERT_TRUE(studioWrite(svg, kSvg));
    studio->drop({svg});
    // Nothing is named between "unmatched:" and the dot, so content_copy did match doc_on_doc by
    // its material name and it was the copy that failed.
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("0 assigned · unmatched:  · Couldn't create ")))
        << toastText().toStdString();
}

TEST_F(IconStudioTest, TheBuildRunsTheScriptDirectlyAndAddsTheNote) {
    stubScript(QStringLiteral("built 3 glyphs"), 0);
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);
    test::runTask(studio->build());
    EXPECT_FALSE(studio->building());
    // A built-in template is passed by its id alone, without folders.
    EXPECT_EQ(recorded("argv"), QStringLiteral("sf"));
    // Both sides are made canonical because pwd may print a temporary path with its links
    // resolved.
    EXPECT_EQ(QFileInfo(recorded("cwd")).canonicalFilePath(), QFileInfo(root).canonicalFilePath());
    // Standard output comes first, then the error stream, then the note after an empty line.
    EXPECT_TRUE(studio->output().startsWith(QStringLiteral("built 3 glyphs\nwarn\n\nFont built.")))
        << studio->output().toStdString();
    EXPECT_FALSE(studio->offersApply());

    // The same studio runs again with a script that ends in 3. The new output replaces the old
    // one, so neither the first build's text nor its note remains.
    stubScript(QStringLiteral("nope"), 3);
    test::runTask(studio->build());
    EXPECT_EQ(studio->output(), QStringLiteral("nope\nwarn")) << "a failed build shows what it printed, no note";
}

TEST_F(IconStudioTest, AUserBuildPassesTheFolderTwiceAndOffersToApply) {
    stubScript(QStringLiteral("wrote VxUser.ttf and slots.json"), 0);
    // The first prompt is cancelled and the second answered, matching the two attempts to choose
    // the user template below.
    answerFolders({std::nullopt, other.path().toStdString()});
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);
    test::runTask(studio->chooseTemplate(QStringLiteral("user")));
    EXPECT_EQ(studio->templateId(), QStringLiteral("sf")) << "a cancelled folder prompt keeps the template";
    test::runTask(studio->chooseTemplate(QStringLiteral("user")));
    EXPECT_EQ(studio->templateId(), QStringLiteral("user"));
    EXPECT_EQ(studio->targetDir(), other.path());
    test::runTask(studio->build());
    // Three lines for three arguments: the template's id and then the chosen folder two times. One
    // arg() call fills both %1 markers.
    EXPECT_EQ(recorded("argv"), QStringLiteral("user\n%1\n%1").arg(other.path()));
    // Here the output ends with what the script printed; the "Font built" note belongs to the
    // built-in templates.
    EXPECT_EQ(studio->output(), QStringLiteral("wrote VxUser.ttf and slots.json\nwarn"));
    // The offer follows a successful build. The stub merely prints that it wrote the font, and
    // this is what lets applyNow() below meet a folder without one.
    EXPECT_TRUE(studio->offersApply());
    auto* apply = OverlayHost::of(&window).top()->findChild<DsButton*>(QStringLiteral("iconStudioApply"));
    ASSERT_NE(apply, nullptr);
    EXPECT_TRUE(apply->isVisibleTo(apply->window()));
    const std::string templateBefore = AppConfig::iconTemplate();
    test::runTask(studio->applyNow());
    EXPECT_EQ(AppConfig::iconTemplate(), templateBefore) << "no VxUser.ttf there: nothing changes";
    EXPECT_NE(toastText(), QStringLiteral("Template applied"));
    test::runTask(studio->chooseTemplate(QStringLiteral("sf")));
    // The button belongs to the user template, so going back to a built-in one hides it although
    // the build succeeded.
    EXPECT_FALSE(apply->isVisibleTo(apply->window()));
    EXPECT_EQ(studio->customFolder(), other.path()) << "the custom folder is remembered";
}

TEST_F(IconStudioTest, ApplyingLoadsTheBuiltTemplateAndMakesItActive) {
    if (const std::string why = test::iconTemplateToolsMissing(); !why.empty()) GTEST_SKIP() << why;
    // The stub makes the build succeed so that applying is offered; the font and the slot list are
    // put in the folder by hand afterwards.
    stubScript(QStringLiteral("VxUser.ttf: 1 slots"), 0);
    answerFolders({other.path().toStdString()});
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);
    test::runTask(studio->chooseTemplate(QStringLiteral("user")));
    test::runTask(studio->build());
    ASSERT_TRUE(studio->offersApply());
    const std::string folder = other.path().toStdString();
    // A font made by fontTools, under a family name of its own, and a list with entries to drop.
    ASSERT_EQ(test::makeIconFont(folder + "/VxUser.ttf", "Studio Made", {VxIcons::slot("trash")->codePoint}), "");
    // A valid font with a list of the wrong shape: an object holding the array instead of the
    // array itself.
    ASSERT_TRUE(studioWrite(other.path() + "/slots.json", R"({"slots": ["trash"]})"));
    const std::string templateBefore = AppConfig::iconTemplate();
    test::runTask(studio->applyNow());
    EXPECT_EQ(AppConfig::iconTemplate(), templateBefore) << "a list that is not an array changes nothing";
    EXPECT_NE(toastText(), QStringLiteral("Template applied"));

    // The number and the unknown name are dropped without spoiling the rest, so "trash" alone
    // remains.
    ASSERT_TRUE(studioWrite(other.path() + "/slots.json", R"(["trash", 3, "no_such_slot"])"));
    test::runTask(studio->applyNow());
    EXPECT_EQ(AppConfig::iconTemplate(), userTemplateId(folder));
    EXPECT_EQ(toastText(), QStringLiteral("Template applied"));
    const IconTemplatePtr active = VxIcons::activa();
    EXPECT_EQ(active->id(), QStringLiteral("user"));
    ASSERT_NE(active->find(QStringLiteral("trash")), nullptr);
    // A slot that is not in the list is absent from the active template, even though the
    // application knows it.
    EXPECT_EQ(active->find(QStringLiteral("add")), nullptr);
    EXPECT_GT(test::glyphInk(VxIcons::trash()), 0.8) << "the solid glyph of the font is drawn";
}

TEST_F(IconStudioTest, TheRealScriptBuildsTheTemplatesTheStudioApplies) {
    if (const std::string why = test::iconTemplateToolsMissing(); !why.empty()) GTEST_SKIP() << why;
    const QString script = root + "/scripts/gen_icons.py";
    // QFile::copy does not create folders, so scripts/ has to exist before the copy.
    ASSERT_TRUE(QDir().mkpath(root + "/scripts"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEX_SOURCE_DIR "/scripts/gen_icons.py"), script));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A filled square, a thin bar, a drawing named after no slot, and a file that is no SVG.
    const QString bar =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect x="11" y="2" width="2" height="20"/></svg>)";
    ASSERT_TRUE(studioWrite(other.path() + "/trash.svg", kSvg));
    ASSERT_TRUE(studioWrite(other.path() + "/checkmark.svg", bar.toUtf8()));
    ASSERT_TRUE(studioWrite(other.path() + "/readme.svg", kSvg));
    ASSERT_TRUE(studioWrite(other.path() + "/notes.txt", "x"));
    QTemporaryDir empty;
    // Two answers for two prompts: an empty folder first, then the one with the drawings.
    answerFolders({empty.path().toStdString(), other.path().toStdString()});
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);

    test::runTask(studio->chooseTemplate(QStringLiteral("user")));
    test::runTask(studio->build());
    EXPECT_TRUE(studio->output().contains(QStringLiteral("no SVG drawing named after a slot"))) << studio->output().toStdString();
    // Nothing was built from the empty folder, so there is nothing to apply.
    EXPECT_FALSE(studio->offersApply());

    // Choosing "user" while it is already the template prompts again, which is how the folder is
    // changed.
    test::runTask(studio->chooseTemplate(QStringLiteral("user")));
    test::runTask(studio->build());
    // trash and checkmark make the two slots. readme.svg is named as skipped because it is an SVG
    // without a slot, while notes.txt is not mentioned at all.
    EXPECT_TRUE(studio->output().contains(QStringLiteral("VxUser.ttf: 2 slots"))) << studio->output().toStdString();
    EXPECT_TRUE(studio->output().contains(QStringLiteral("readme.svg: skipped"))) << studio->output().toStdString();
    EXPECT_FALSE(studio->output().contains(QStringLiteral("Font built")));
    EXPECT_FALSE(studio->output().contains(QStringLiteral("notes.txt")));
    QFile slots(other.path() + "/slots.json");
    ASSERT_TRUE(slots.open(QIODevice::ReadOnly));
    EXPECT_EQ(parseTemplateSlots(slots.readAll().toStdString()), QStringList({"checkmark", "trash"}));
    ASSERT_TRUE(studio->offersApply());
    test::runTask(studio->applyNow());
    EXPECT_EQ(AppConfig::iconTemplate(), userTemplateId(other.path().toStdString()));
    ASSERT_NE(VxIcons::activa()->find(QStringLiteral("checkmark")), nullptr);
    // The ink is measured through the active template, so this must come after applyNow(), or the
    // previous glyphs would be drawn.
    const double square = test::glyphInk(VxIcons::trash());
    // The bar covers 2 by 20 of a 24 by 24 box, which is 40 of 576 or about 7 percent. That lies
    // well between the limits 0.02 and 0.2: a lost glyph falls below them and a filled one above.
    const double thin = test::glyphInk(VxIcons::checkmark());
    EXPECT_GT(square, 0.6) << "the square fills the em square";
    EXPECT_GT(thin, 0.02);
    EXPECT_LT(thin, 0.2) << "the bar stays a bar";

    // A built-in template: the repository's drawings take the place of their slots' glyphs.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/fonts-materialdesignicons-webfont")))
        GTEST_SKIP() << "fonts-materialdesignicons-webfont is not installed";
    // For a built-in template the drawing goes into the repository's own sf folder and not into
    // the user's, and the output must count this one file.
    ASSERT_TRUE(studioWrite(root + "/assets/icons/sf/trash.svg", kSvg));
    test::runTask(studio->chooseTemplate(QStringLiteral("sf")));
    test::runTask(studio->build());
    EXPECT_TRUE(studio->output().contains(QStringLiteral("1 from SVG drawings"))) << studio->output().toStdString();
    EXPECT_TRUE(studio->output().contains(QStringLiteral("Font built"))) << studio->output().toStdString();
    EXPECT_TRUE(QFileInfo::exists(root + "/assets/icons/fonts/VxIconsSF.ttf"));
}

TEST_F(IconStudioTest, AScriptThatCannotBeStartedSaysSo) {
    stubScript(QStringLiteral("never"), 0, false);
    IconStudioBody* studio = openStudio();
    ASSERT_NE(studio, nullptr);
    test::runTask(studio->build());
    // A failed start has to clear the building state as well, or the studio would stay busy with
    // no process to wait for.
    EXPECT_FALSE(studio->building());
    EXPECT_TRUE(studio->output().startsWith(QStringLiteral("The script cannot be started: ")))
        << studio->output().toStdString();
    // No record of arguments means the stub did not run.
    EXPECT_TRUE(recorded("argv").isEmpty());
}

TEST_F(IconStudioTest, AnInvalidRootIsAskedForAndAnInvalidChoiceRefused) {
    // An empty saved root makes the studio ask for a folder. The first answer has no catalogue
    // inside and is refused.
    AppConfig::setIconStudioRepo("");
    answerFolders({other.path().toStdString()});
    // This can run to its end because a refused folder finishes the task without opening a dialog;
    // the valid answer further down needs spawn() instead.
    test::runTask(showIconStudio(&window));
    EXPECT_EQ(OverlayHost::of(&window).top(), nullptr);
    EXPECT_EQ(toastText(), QStringLiteral("Choose the Tolvex repo root (must contain assets/icons/plantilla.json)"));
    // The refused folder is not saved, so the next opening asks again.
    EXPECT_EQ(AppConfig::iconStudioRepo(), "");
    answerFolders({root.toStdString()});
    spawn(showIconStudio(&window), "test dialog");
    pumpEvents();
    EXPECT_NE(OverlayHost::of(&window).top(), nullptr);
    // An accepted folder is saved and will be used without a question next time.
    EXPECT_EQ(AppConfig::iconStudioRepo(), root.toStdString());
}

}  // namespace
