// Renders every colour token, text style, method colour and icon slot in both themes. With
// TOLVEX_GALLERY_DIR set the pictures are written there as PNG for a person to look at;
// without it they are only checked for ink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/json_view.h"

using namespace tolvex;

namespace {

// Paints sample pages off screen, grabs each as an image and counts sampled pixels that differ
// from the page background, so that a blank page fails. The pages read the current theme and icon
// template while painting, so both have to be set before a grab. Those settings are shared by the
// whole process, which is why the test puts the sf template back after its icon loop and ends on
// the light theme at scale 1.0. kTokenNames and tokenValues are parallel lists matched by index,
// so they must keep the same order and length.
const char* kTokenNames[] = {"bg",     "surface",      "surfaceLow", "surfaceHigh", "surfaceHighest", "text",
                             "textMuted", "textFaint", "border",     "borderStrong", "hover",         "accentTint",
                             "blue",   "green",        "amber",      "violet",      "grey",           "greyFaint"};

// Copies the colours in the order of kTokenNames. A new token needs an entry in both lists and a
// higher bound in the loop that draws the 18 cards.
std::vector<QColor> tokenValues(const Vx& v) {
    return {v.bg,     v.surface,      v.surfaceLow, v.surfaceHigh, v.surfaceHighest, v.text,
            v.textMuted, v.textFaint, v.border,     v.borderStrong, v.hover,         v.accentTint,
            v.blue,   v.green,        v.amber,      v.violet,      v.grey,           v.greyFaint};
}

// rgba() puts alpha in the top byte, so translucent tokens show their opacity in the first two
// digits. Padding to eight digits keeps the leading zeros when alpha is small.
QString hex(const QColor& c) { return QStringLiteral("0x%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper(); }

// Tokens, type scale and method colours, painted with the theme in force.
class TokensPage : public QWidget {
public:
    // The drawing below uses absolute coordinates made for this size, so changing one means
    // checking the other.
    TokensPage() { setFixedSize(980, 560); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Read at paint time, not in the constructor, so the page shows whichever theme is in
        // force when it is grabbed.
        const AppTheme& t = ThemeController::instance().current();
        const Vx& vx = t.vx;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The ink check compares against this same colour, so the bare page counts as no ink.
        p.fillRect(rect(), vx.bg);
        p.setFont(uiFont(15, 700));
        p.setPen(vx.text);
        p.drawText(QPointF(20, 32), QStringLiteral("Tolvex tokens — %1 theme, accent %2")
                                        .arg(t.isDark() ? QStringLiteral("dark") : QStringLiteral("light"), hex(t.accent)));
        const auto values = tokenValues(vx);
        for (int i = 0; i < 18; ++i) {
            // Six cards per row in three rows. Card 7 is in column 1 of row 1, at x = 20 + 158 =
            // 178 and y = 50 + 92 = 142. The last row ends at y = 316, above the type samples that
            // start at 350.
            const QRectF card(20 + (i % 6) * 158, 50 + (i / 6) * 92, 148, 82);
            p.setPen(QPen(vx.borderStrong, 1));
            p.setBrush(vx.surfaceHigh);
            p.drawRoundedRect(card, 10, 10);
            // The outline matters for swatches close to the card colour: the one for surfaceHigh
            // has exactly the card's fill and would vanish without it.
            p.setPen(QPen(vx.border, 1));
            p.setBrush(values[i]);
            p.drawRoundedRect(QRectF(card.left() + 8, card.top() + 8, card.width() - 16, 32), 6, 6);
            p.setFont(uiFont(12, 600));
            p.setPen(vx.text);
            p.drawText(QPointF(card.left() + 10, card.top() + 58), QString::fromLatin1(kTokenNames[i]));
            p.setFont(monoStyle(this, std::nullopt, 11).font);
            p.setPen(vx.textMuted);
            p.drawText(QPointF(card.left() + 10, card.top() + 74), hex(values[i]));
        }
        // Type scale.
        double y = 350;
        const std::vector<std::tuple<double, int, QColor, const char*>> type = {
            {15, 700, vx.text, "Dialog title 15/700 — Enviar request"},
            {13, 600, vx.text, "Selected tab 13/600 — Colecciones"},
            {13, 400, vx.textMuted, "Tab label 13/400 — Variables, Historial, Ajustes"},
            {12.5, 400, vx.text, "Menu entry 12.5 — Duplicate / Duplicar (ñ á é í ó ú ü ¿¡)"},
            {12, 400, vx.textFaint, "Hint 12 — faint text for hints and idle icons"},
        };
        for (const auto& [size, weight, colour, text] : type) {
            p.setFont(uiFont(size, weight));
            p.setPen(colour);
            // Decoded as UTF-8 because the samples contain accented letters and dashes; the plain
            // ASCII names elsewhere use Latin-1.
            p.drawText(QPointF(20, y), QString::fromUtf8(text));
            y += 28;
        }
        // Method labels.
        double x = 560;
        p.setFont(monoStyle(this, std::nullopt, 12).font);
        // Pills are 62 wide and advance by 68, so the sixth starts at 900 and ends at 962, inside
        // the 980 page.
        for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"}) {
            const QColor c = methodColor(QString::fromLatin1(m));
            QColor fill = c;
            // The fill is the method colour at 16% opacity, so the label in the full colour stays
            // readable on it in both themes.
            fill.setAlphaF(0.16f);
            const QRectF pill(x, 336, 62, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(pill, 6, 6);
            p.setPen(c);
            p.drawText(pill, Qt::AlignCenter, QString::fromLatin1(m));
            x += 68;
        }
        // Tooltip and toast looks.
        const QRectF tip(560, 380, 170, 28);
        // The painter keeps its pen from the shape before, so each shape sets its own. The tooltip
        // has no outline, while the toast below takes a border colour from the theme.
        p.setPen(Qt::NoPen);
        p.setBrush(t.tooltip.fill);
        p.drawRoundedRect(tip, t.tooltip.radius, t.tooltip.radius);
        p.setFont(uiFont(t.tooltip.textSize));
        p.setPen(t.tooltip.text);
        p.drawText(tip, Qt::AlignCenter, QStringLiteral("Tooltip: Copy / Copiar"));
        const QRectF toast(745, 380, 200, 34);
        p.setPen(QPen(t.snack.border, 1));
        p.setBrush(t.snack.background);
        p.drawRoundedRect(toast, t.snack.radius, t.snack.radius);
        p.setFont(uiFont(t.snack.textSize));
        p.setPen(t.snack.text);
        p.drawText(toast, Qt::AlignCenter, QStringLiteral("Template applied"));
        // Status colours with meaning.
        x = 560;
        // Fixed ARGB values that do not come from the theme, so these dots look the same in light
        // and dark.
        for (quint32 c : {0xFF22C55Eu, 0xFFF59E0Bu, 0xFFEF4444u, 0xFFF93E3Eu, 0xFFE8A33Du, 0xFF4CAF7Du}) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(c));
            p.drawEllipse(QRectF(x, 432, 16, 16));
            x += 26;
        }
    }
};

// Every slot of the active template, with its name.
class IconsPage : public QWidget {
public:
    explicit IconsPage(QString title) : title_(std::move(title)) { setFixedSize(1180, 700); }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        // This page uses surfaceLow as its ground, so its ink check has to compare with surfaceLow
        // and not with bg.
        p.fillRect(rect(), vx.surfaceLow);
        p.setFont(uiFont(14, 700));
        p.setPen(vx.text);
        p.drawText(QPointF(16, 26), title_);
        const auto& slots = VxIcons::slots();
        const int cols = 10;
        // Ten cells per row, 116 by 46. Slot 23 falls in column 3 of row 2, at x = 364 and y =
        // 132. At a height of 700 the page fits 14 rows, or 140 slots, before labels run past the
        // bottom edge.
        for (size_t i = 0; i < slots.size(); ++i) {
            const double x = 16 + static_cast<double>(i % cols) * 116;
            const double y = 40 + static_cast<double>(i / cols) * 46;
            // The result is dereferenced directly, so this relies on byName finding each name that
            // slots() lists.
            const Glyph g = *VxIcons::byName(QString::fromLatin1(slots[i].name));
            // The font family tells where the glyph came from: one in the built-in base font is a
            // fallback, and the colour makes the gaps in a template visible.
            const QColor ink = g.family == QLatin1String(kIconFontBase) ? vx.text : ThemeController::instance().current().accent;
            paintGlyph(p, QRectF(x, y, 22, 22), g, ink);
            p.setFont(uiFont(9));
            p.setPen(vx.textMuted);
            // The text is cut at 110 to fit its 112 wide box, which is narrower than the 116 cell,
            // so neighbours do not overlap. Eliding in the middle keeps both ends of a long name.
            p.drawText(QRectF(x - 4, y + 23, 112, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(p.font()).elidedText(QString::fromLatin1(slots[i].name), Qt::ElideMiddle, 110));
        }
    }

private:
    QString title_;
};

// Real widgets under the installed palette and style sheet.
std::unique_ptr<QWidget> widgetsPage() {
    auto page = std::make_unique<QWidget>();
    page->setFixedSize(700, 360);
    // Makes the page paint its background from the palette, which the ink check expects to be bg.
    page->setAutoFillBackground(true);
    // Given the page as parent, the layout belongs to it, and widgets added to the layout become
    // children of the page. Deleting the page therefore frees everything created with new below.
    auto* col = new QVBoxLayout(page.get());
    auto* tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Params"));
    tabs->addTab(QStringLiteral("Headers"));
    tabs->addTab(QStringLiteral("Body"));
    // Selects the middle tab so that the picture shows a selected tab with an unselected one on
    // each side.
    tabs->setCurrentIndex(1);
    col->addWidget(tabs);
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("https://api.example.test/{{path}}"));
    row->addWidget(edit);
    row->addWidget(new QPushButton(QStringLiteral("Send")));
    col->addLayout(row);
    auto* label = new QLabel(QStringLiteral("Plain label in the interface font"));
    col->addWidget(label);
    // The sample mixes both comment styles with a number, a string, a boolean, an exponent, null
    // and an array, so that each kind of token is drawn.
    col->addWidget(new JsonView(QStringLiteral(
        "{\n  // comment\n  \"id\": 42,\n  \"name\": \"Tolvex\",\n  \"ok\": true,\n  \"ratio\": -1.5e3,\n"
        "  \"nothing\": null, /* block */ \"tags\": [\"a\", \"b\"]\n}")));
    return page;
}

// A JSON body and a JavaScript script in code panes, side by side.
std::unique_ptr<QWidget> codePanesPage() {
    auto page = std::make_unique<QWidget>();
    page->setFixedSize(1100, 420);
    page->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(page.get());
    CodePaneInputs json;
    // Like the JSON sample above, but with a {{ userName }} placeholder inside a string, which the
    // code pane may draw in its own way.
    json.text = QStringLiteral(
        "{\n  // request body\n  \"id\": 42,\n  \"name\": \"{{ userName }}\",\n  \"active\": true,\n"
        "  \"ratio\": -1.5e3,\n  \"owner\": null, /* block */\n  \"tags\": [\"a\", \"b\"]\n}");
    json.language = "json";
    json.lineNumbers = true;
    // Supplies an empty list of suggestions, so the JSON pane has a callback to ask but nothing to
    // offer. The script pane is given none.
    json.suggest = [](const std::string&) { return std::vector<VarSuggestion>{}; };
    row->addWidget(new CodePane(json));
    CodePaneInputs js;
    js.text = QStringLiteral(
        "// post-response test\nconst body = pm.response.json();\npm.test(\"status is 200\", function () {\n"
        "  pm.expect(pm.response.code).to.equal(200);\n});\nif (body.items.length > 0) {\n"
        "  pm.environment.set(\"firstId\", body.items[0].id);\n}\nlet re = /^a+$/i; // regex\n");
    js.language = "javascript";
    js.lineNumbers = true;
    row->addWidget(new CodePane(js));
    return page;
}

// Looks at every second pixel in both directions, a quarter of the image. For the 980 by 560
// tokens page at one pixel per unit that is 490 × 280 = 137,200 samples, of which the test wants
// over 5000 to differ. The comparison is exact, so softened edges of text count as ink too.
int inkPixels(const QImage& img, const QColor& background) {
    int ink = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) ink += img.pixelColor(x, y) != background;
    return ink;
}

// ASSERT_TRUE needs a function that returns void. A failed write marks the test as failed and
// leaves only this function, so the remaining pictures are still produced.
void save(const QImage& img, const QString& name) {
    const QString dir = qEnvironmentVariable("TOLVEX_GALLERY_DIR");
    // An unset variable and an empty one both mean that nothing is written.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    ASSERT_TRUE(img.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

}  // namespace

TEST(Gallery, EveryTokenAndIconInBothThemes) {
    installAppFonts();
    for (const char* mode : {"light", "dark"}) {
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        // Fetched after apply, so the backgrounds used in the ink checks belong to the theme the
        // pages are painted with.
        const AppTheme& theme = ThemeController::instance().current();

        TokensPage tokens;
        const QImage ti = tokens.grab().toImage();
        EXPECT_GT(inkPixels(ti, theme.vx.bg), 5000) << mode;
        save(ti, QStringLiteral("tokens_%1").arg(QLatin1String(mode)));

        // Three templates in two themes give six icon pictures. The id goes into both the page
        // title and the file name, so it has to be unique or one picture would overwrite another.
        for (const auto& [id, tpl] : std::vector<std::pair<QString, IconTemplatePtr>>{
                 {QStringLiteral("sf"), VxIcons::sfTemplate()},
                 {QStringLiteral("material"), VxIcons::materialTemplate()},
                 {QStringLiteral("fallback"), VxIcons::emptyTemplate()}}) {
            // Has to come before the grab, because IconsPage looks its glyphs up while painting.
            VxIcons::usar(tpl);
            IconsPage icons(QStringLiteral("Icon slots — template \"%1\" (accent: drawn by the template, text colour: "
                                           "built-in fallback)")
                                .arg(id));
            const QImage ii = icons.grab().toImage();
            EXPECT_GT(inkPixels(ii, theme.vx.surfaceLow), 3000) << mode << " " << id.toStdString();
            save(ii, QStringLiteral("icons_%1_%2").arg(id, QLatin1String(mode)));
        }
        // The loop ends on the empty template; this gives the widgets and code panes below the sf
        // icons again.
        VxIcons::usar(VxIcons::sfTemplate());

        auto widgets = widgetsPage();
        const QImage wi = widgets->grab().toImage();
        EXPECT_GT(inkPixels(wi, theme.vx.bg), 1000);
        save(wi, QStringLiteral("widgets_%1").arg(QLatin1String(mode)));

        auto panes = codePanesPage();
        // Unlike the other pages, this one is shown and given a round of events before the grab,
        // so that work the panes put off until then is done.
        panes->show();
        QCoreApplication::processEvents();
        const QImage ci = panes->grab().toImage();
        EXPECT_GT(inkPixels(ci, theme.vx.bg), 1000);
        save(ci, QStringLiteral("code_panes_%1").arg(QLatin1String(mode)));
    }
    // The same page at a larger interface scale: every text grows.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.4});
    // Page size and coordinates stay fixed while the fonts grow, so the picture shows whether
    // larger text still fits. It is only saved, with no ink check.
    TokensPage scaled;
    save(scaled.grab().toImage(), QStringLiteral("tokens_light_scale_1.4"));
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
}
