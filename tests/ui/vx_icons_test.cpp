/*
 * Pins the icon slot table, the templates that choose a font for a slot, and the way the resulting
 * glyphs are painted. A slot has a fixed name and code point, and a template decides whether its
 * glyph comes from the template's font, from an alternative slot or from the base font. The active
 * template is shared by the whole process, so tests select one with usar() before they look glyphs
 * up, and the fixture puts the default back. Two tests compare the compiled table with the
 * generator script and the catalogue in the source tree, and the last two draw with the real fonts
 * after installing them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>

#include "core/json.h"
#include "ui/icons/vx_icons.h"
#include "ui/theme/fonts.h"

using namespace tolvex;

namespace {
const QString kSf = QString::fromLatin1(kIconFontSf);
const QString kMaterial = QString::fromLatin1(kIconFontMaterial);
const QString kBase = QString::fromLatin1(kIconFontBase);
const QString kUser = QString::fromLatin1(kIconFontUser);

// The result of slot() is dereferenced unchecked, and slot() gives nullptr for an unknown name, so
// pass names that are in the table.
char32_t cp(const char* slot) { return VxIcons::slot(QString::fromLatin1(slot))->codePoint; }

// Restores the default template after each test.
class VxIconsTest : public ::testing::Test {
protected:
    // Without this, a test that ends on the material template would change the glyphs the next
    // test sees.
    void TearDown() override { VxIcons::usar(VxIcons::sfTemplate()); }
};
}  // namespace

TEST_F(VxIconsTest, SlotTableCodePoints) {
    const auto& slots = VxIcons::slots();
    ASSERT_EQ(slots.size(), 140u);
    // These pins sit at the edges of the table: 0xE000 is index 0, 0xE07A is index 122, the last
    // base slot, 0xE07B opens the later slots, and 0xE08B is index 139, the last of 140. Inserting
    // a slot in the middle shifts those after it and fails here.
    const std::vector<std::pair<const char*, char32_t>> fixed = {
        {"add", 0xE000},         {"arrow_uturn_left", 0xE012},  {"square_stack_3d_up", 0xE06B},
        {"xmark_octagon_fill", 0xE07A}, {"accion_ia", 0xE07B},  {"coleccion", 0xE07D},
        {"paste", 0xE083},       {"terminal", 0xE087},          {"panel_colecciones", 0xE089},
        {"flujos", 0xE08A},      {"arrow_uturn_right", 0xE08B},
    };
    for (const auto& [name, want] : fixed) EXPECT_EQ(cp(name), want) << name;
    // The base slots are in code-unit order of their names; all code points are consecutive.
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].codePoint, 0xE000 + i);
    // Stops at 123, the number of base slots, because the later ones are appended after them and
    // don't follow name order.
    for (size_t i = 1; i < 123; ++i) EXPECT_LT(std::string(slots[i - 1].name), std::string(slots[i].name));
    // Exactly the 16 later slots before the last have an alternative.
    int withAlt = 0;
    // A bool adds 0 or 1. Of the 140 - 123 = 17 later slots, the last, arrow_uturn_right, has no
    // alternative, which leaves 16.
    for (const auto& s : slots) withAlt += s.alternative != nullptr;
    EXPECT_EQ(withAlt, 16);
    EXPECT_EQ(VxIcons::slot(QStringLiteral("nope")), nullptr);
}

TEST_F(VxIconsTest, FontGeneratorListsTheSameSlots) {
    QFile f(QStringLiteral(TOLVEX_SOURCE_DIR "/scripts/gen_icons.py"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString src = QString::fromUtf8(f.readAll());
    QStringList names;
    for (const char* block : {"BASE_SLOTS", "LATER_SLOTS"}) {
        // Matches a Python triple-quoted assignment. The class [^"] also accepts line breaks, so
        // one capture holds the whole block.
        const QRegularExpression re(QString::fromLatin1(block) + QStringLiteral(" = \"\"\"([^\"]*)\"\"\""));
        const auto m = re.match(src);
        ASSERT_TRUE(m.hasMatch()) << block;
        names += m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    // Asserted rather than expected, since the loop below indexes the table with positions from
    // this list.
    ASSERT_EQ(names.size(), 140);
    // Compared by position and not just by membership: a slot's code point is 0xE000 plus its
    // index, so the same names in another order would not agree with the table.
    for (int i = 0; i < names.size(); ++i) EXPECT_EQ(names[i].toStdString(), VxIcons::slots()[i].name);
}

TEST_F(VxIconsTest, TheStudioCatalogueListsTheSameSlots) {
    QFile f(QStringLiteral(TOLVEX_SOURCE_DIR "/assets/icons/plantilla.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::optional<Json> doc = tryDecode(f.readAll().toStdString());
    ASSERT_TRUE(doc && doc->contains("slots"));
    // Sets are enough here because the catalogue is keyed by name: a missing slot and a surplus
    // one both make them differ, while order plays no part.
    std::set<std::string> listed;
    for (const auto& [name, entry] : (*doc)["slots"].items()) listed.insert(name);
    std::set<std::string> known;
    for (const auto& s : VxIcons::slots()) known.insert(s.name);
    EXPECT_EQ(listed, known) << "regenerate it: scripts/gen_icons.py catalogue assets/icons/plantilla.json";
}

TEST_F(VxIconsTest, SfTemplate) {
    VxIcons::usar(VxIcons::sfTemplate());
    // The lookup order shows in the next lines: the slot's own glyph in the template, then its
    // alternative, and at last the base font.
    EXPECT_EQ(VxIcons::coleccion(), (Glyph{kSf, 0xE07D}));
    EXPECT_EQ(VxIcons::panel_colecciones(), VxIcons::coleccion());  // through its alternative
    EXPECT_EQ(VxIcons::terminal(), (Glyph{kSf, 0xE087}));
    EXPECT_EQ(VxIcons::trash(), (Glyph{kBase, cp("trash")}));
    // Slots with an alternative the template lacks show the alternative's fallback.
    EXPECT_EQ(VxIcons::accion_ia(), (Glyph{kBase, cp("sparkles")}));
    EXPECT_EQ(VxIcons::codegen(), (Glyph{kBase, cp("chevron_left_slash_chevron_right")}));
    EXPECT_EQ(VxIcons::plus(), VxIcons::add());
    EXPECT_EQ(VxIcons::arrow_clockwise(), VxIcons::refresh());
    // Counts the glyphs the template itself supplies, not the slots that resolve to something.
    EXPECT_EQ(VxIcons::sfTemplate()->glyphs().size(), 8);
}

TEST_F(VxIconsTest, MaterialTemplateCoversAllButOne) {
    VxIcons::usar(VxIcons::porId(QStringLiteral("material")));
    for (const auto& s : VxIcons::slots()) {
        const Glyph g = *VxIcons::byName(QString::fromLatin1(s.name));
        if (std::string(s.name) == "arrow_uturn_right") {
            // This slot has neither a material glyph nor an alternative, so it keeps its own code
            // point and takes the base font.
            EXPECT_EQ(g, (Glyph{kBase, s.codePoint}));
        } else {
            EXPECT_EQ(g, (Glyph{kMaterial, s.codePoint})) << s.name;
        }
    }
    EXPECT_EQ(VxIcons::materialTemplate()->glyphs().size(), 139);
}

TEST_F(VxIconsTest, UserAndEmptyTemplates) {
    // The unknown name is dropped, which is why the template ends up with 1 glyph and not 2.
    VxIcons::usar(VxIcons::userTemplate({QStringLiteral("sparkles"), QStringLiteral("not_a_slot")}));
    EXPECT_EQ(VxIcons::activa()->id(), QStringLiteral("user"));
    // The template lacks accion_ia but has its alternative, sparkles at 0xE064. The alternative is
    // tried in the template's font before the base font is used.
    EXPECT_EQ(VxIcons::accion_ia(), (Glyph{kUser, 0xE064}));
    EXPECT_EQ(VxIcons::coleccion(), (Glyph{kBase, cp("cube_box")}));
    EXPECT_EQ(VxIcons::activa()->glyphs().size(), 1);

    VxIcons::usar(VxIcons::emptyTemplate());
    for (const auto& s : VxIcons::slots()) {
        EXPECT_EQ(VxIcons::byName(QString::fromLatin1(s.name))->family, kBase) << s.name;
    }
    // Two steps of alternatives: panel_colecciones leads to coleccion, and that leads to cube_box.
    EXPECT_EQ(VxIcons::panel_colecciones(), (Glyph{kBase, cp("cube_box")}));
}

TEST_F(VxIconsTest, TickCountsRealChangesOnly) {
    VxIcons::usar(VxIcons::sfTemplate());
    // Attached after the first usar(), so a change made while setting up is not counted.
    QSignalSpy spy(&VxIcons::notifier(), &VxIcons::tickChanged);
    const int start = VxIcons::tick();
    VxIcons::usar(VxIcons::porId(QStringLiteral("sf")));  // already active
    EXPECT_EQ(VxIcons::tick(), start);
    VxIcons::usar(VxIcons::porId(QStringLiteral("material")));
    VxIcons::usar(VxIcons::porId(QStringLiteral("material")));
    EXPECT_EQ(VxIcons::tick(), start + 1);
    // Two loads of the same list are two templates.
    VxIcons::usar(VxIcons::userTemplate({QStringLiteral("trash")}));
    // Templates are compared by identity, not by content. From start, material adds 1, its
    // repetition 0, and the two user templates 1 each, giving start + 3 and three signals.
    VxIcons::usar(VxIcons::userTemplate({QStringLiteral("trash")}));
    EXPECT_EQ(VxIcons::tick(), start + 3);
    EXPECT_EQ(spy.count(), 3);
    // An unknown id falls back to the default template instead of giving null.
    EXPECT_EQ(VxIcons::porId(QStringLiteral("whatever")), VxIcons::sfTemplate());
    EXPECT_EQ(VxIcons::porId(QStringLiteral("sf")), VxIcons::sfTemplate());
}

TEST_F(VxIconsTest, EveryGlyphIsDrawnByItsFont) {
    // The fonts have to be installed before availability is asked, or the icon families could not
    // be found.
    installAppFonts();
    for (const auto& tpl : {VxIcons::sfTemplate(), VxIcons::materialTemplate(), VxIcons::emptyTemplate()}) {
        VxIcons::usar(tpl);
        for (const auto& s : VxIcons::slots()) {
            const Glyph g = *VxIcons::byName(QString::fromLatin1(s.name));
            EXPECT_TRUE(glyphAvailable(g)) << tpl->id().toStdString() << " " << s.name << " "
                                           << g.family.toStdString();
        }
    }
    // A glyph drawn into a pixmap leaves ink.
    const QImage img = glyphPixmap(VxIcons::trash(), 24, Qt::black).toImage();
    // Counts pixels that aren't fully transparent. The threshold tells a drawn glyph from a blank
    // pixmap without depending on its exact shape.
    int ink = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) ink += qAlpha(img.pixel(x, y)) > 0;
    EXPECT_GT(ink, 20);
}

// Icons are drawn from a kept face at each size rather than laid out as text; the pixels must
// be the ones a centred one-line text layout in the icon's font gives, at every size the
// interface uses and at fractional origins.
TEST_F(VxIconsTest, IconsDrawLikeTheirFontsText) {
    installAppFonts();
    // Widgets paint with the painter moved to their place in the window, antialiased.
    const auto painterAt = [](QImage& img) {
        // Held by pointer because a QPainter can be neither copied nor moved out of a local
        // variable.
        auto p = std::make_unique<QPainter>(&img);
        p->translate(-37, -101);
        p->setRenderHint(QPainter::Antialiasing, true);
        return p;
    };
    // The reference picture. The pixel size comes from the rectangle's height, at least 1 because
    // Qt rejects 0, and merging is off so that no other font can stand in for a missing glyph.
    const auto asText = [&](const Glyph& g, const QRectF& rect, int side) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        const auto painter = painterAt(img);
        QPainter& p = *painter;
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QFont f(g.family);
        f.setPixelSize(qMax(1, qRound(rect.height())));
        f.setStyleStrategy(QFont::NoFontMerging);
        f.setHintingPreference(QFont::PreferNoHinting);
        p.setFont(f);
        p.setPen(QColor(40, 90, 200));
        p.drawText(rect, Qt::AlignCenter, g.text());
        return img;
    };
    const auto asIcon = [&](const Glyph& g, const QRectF& rect, int side) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        // The temporary painter lives until the end of this statement, so painting has finished
        // before the image is returned.
        paintGlyph(*painterAt(img), rect, g, QColor(40, 90, 200));
        return img;
    };
    for (const auto& tpl : {VxIcons::sfTemplate(), VxIcons::materialTemplate()}) {
        VxIcons::usar(tpl);
        for (const char* name : {"trash", "add", "refresh", "search"}) {
            const Glyph g = *VxIcons::byName(QString::fromLatin1(name));
            for (int size : {8, 12, 14, 16, 20, 48}) {
                // Square as the interface draws them, and too narrow for the glyph, which cuts it.
                for (const auto& [origin, narrower] : {std::pair{QPointF(0, 0), 0}, {QPointF(3.5, 2.25), 0},
                                                       {QPointF(1.3, 0.7), 0}, {QPointF(2, 1), size / 3}}) {
                    // The added (37, 101) cancels the painter's translation: origin (3.5, 2.25)
                    // becomes (40.5, 103.25) and lands on the image at (3.5, 2.25) again. With
                    // size 20 the narrow case takes off 6, giving a 14 x 20 rectangle whose glyph
                    // is still 20 px high.
                    const QRectF rect(origin + QPointF(37, 101), QSizeF(size - narrower, size));
                    // The 8 spare pixels leave room for the largest origin, 3.5, and expose any
                    // ink painted outside the rectangle.
                    const int side = size + 8;
                    const QImage want = asText(g, rect, side), got = asIcon(g, rect, side);
                    int differ = 0;
                    for (int y = 0; y < side; ++y)
                        for (int x = 0; x < side; ++x) differ += want.pixel(x, y) != got.pixel(x, y);
                    EXPECT_EQ(differ, 0) << tpl->id().toStdString() << " " << name << " at " << size << " px, origin "
                                         << origin.x() << "," << origin.y() << ", width less " << narrower;
                }
            }
        }
    }
}
