// Small shared views, the dashed outline, dragged-field paths and the shell chrome.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "l10n/l10n.h"
#include "l10n/strings.h"
#include "state/work_tab.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/drag_campo.h"
#include "ui/widgets/shared_views.h"

using namespace tolvex;

namespace {

// A dash starts at each multiple of 7 below the length and ends 4 further on or at the length,
// whichever comes first. For 15 the starts are 0, 7 and 14, and the last dash is cut to 14–15. A
// length of 0 gives no dash.
TEST(DashedOutline, DashesOfFourWithGapsOfThreeCutAtTheEnd) {
    struct Case {
        double length;
        std::vector<std::pair<double, double>> want;
    };
    const Case cases[] = {
        {0, {}},
        {4, {{0, 4}}},
        {9, {{0, 4}, {7, 9}}},     // ends with a shorter dash
        {13, {{0, 4}, {7, 11}}},   // ends in a gap
        {14, {{0, 4}, {7, 11}}},   // a multiple of 7: no dash starts at the end
        {15, {{0, 4}, {7, 11}, {14, 15}}},
    };
    for (const Case& c : cases) {
        // Exact comparison works here, because small whole numbers have exact double values.
        EXPECT_EQ(dashRanges(c.length), c.want) << c.length;
    }
}

// The straight sides and round corners add up to about 248.3, which is 35 periods of 7 and a rest
// of about 3.3. The 36th dash therefore has to stop after 3.3 instead of running 4 and passing the
// start of the contour.
TEST(DashedOutline, NoDashRunsPastTheContourStart) {
    // A box whose perimeter is no multiple of 7.
    const QSizeF size(101, 32);
    QPainterPath outline;
    // The outline is rebuilt here by hand: the 101 by 32 size, pulled in half a pixel on each
    // side, gives a 100 by 31 box.
    outline.addRoundedRect(QRectF(0.5, 0.5, 100, 31), 8, 8);
    double perimeter = 0;
    // Curves come back as short straight pieces, so summing the pieces gives the length closely,
    // not exactly.
    for (const QPolygonF& c : outline.toSubpathPolygons())
        for (int i = 1; i < c.size(); ++i) perimeter += QLineF(c[i - 1], c[i]).length();
    // With a multiple of 7 no dash would be cut at the end, and the checks below would prove
    // nothing about it.
    ASSERT_NE(std::fmod(perimeter, 7.0), 0.0);
    const QPainterPath dashes = dashedRoundedRect(size, 8);
    // Sum of the dashes' lengths equals the dash ranges' total, so none wraps around.
    double drawn = 0;
    // Each dash is a subpath of its own, so the jumps over the gaps do not enter the sum.
    for (const QPolygonF& d : dashes.toSubpathPolygons())
        for (int i = 1; i < d.size(); ++i) drawn += QLineF(d[i - 1], d[i]).length();
    double want = 0;
    for (const auto& [a, b] : dashRanges(perimeter)) want += b - a;
    // The tolerance covers the difference between curves and the straight pieces they are measured
    // by.
    EXPECT_NEAR(drawn, want, 0.5);
    // The count catches what the length cannot, such as two dashes joined into one.
    EXPECT_EQ(dashes.toSubpathPolygons().size(), static_cast<qsizetype>(dashRanges(perimeter).size()));
    // Every dash lies on the outline: within the box, half a pixel in from its edges.
    EXPECT_TRUE(QRectF(0.4, 0.4, 100.2, 31.2).contains(dashes.boundingRect()));
}

// An index is written in brackets with no dot before it, and an empty key keeps its dots, as in
// "a..b". The variable name comes from the last key that is not an index, so items[3] gives
// "items"; a path without such a key falls back to "valor". A dot inside a key is not escaped.
TEST(DraggedField, PathsAndNames) {
    using S = PathSegment;
    struct Case {
        FieldPath path;
        const char* ruta;
        const char* variable;
    };
    const Case cases[] = {
        {{S(QStringLiteral("data")), S(0), S(QStringLiteral("name"))}, "data[0].name", "name"},
        {{S(0), S(QStringLiteral("id"))}, "[0].id", "id"},
        {{S(3), S(4)}, "[3][4]", "valor"},
        {{}, "", "valor"},
        {{S(QStringLiteral("a")), S(QString()), S(QStringLiteral("b"))}, "a..b", "b"},
        {{S(QStringLiteral("a.b"))}, "a.b", "a.b"},
        {{S(QStringLiteral("items")), S(3)}, "items[3]", "items"},
        {{S(2)}, "[2]", "valor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(segmentosARuta(c.path), QString::fromUtf8(c.ruta));
        EXPECT_EQ(variableDeSegmentos(c.path), QString::fromUtf8(c.variable));
    }
    // The empty path stands for the whole document: the expression is the bare "json:" prefix and
    // the variable is the fallback name.
    const CampoArrastrado root = CampoArrastrado::deRuta({});
    EXPECT_EQ(root, (CampoArrastrado{QStringLiteral("json:"), QStringLiteral("documento"), QStringLiteral("valor")}));
    const CampoArrastrado item = CampoArrastrado::deRuta({S(QStringLiteral("items")), S(3)});
    // The label shows the last segment alone, while the expression carries the whole path.
    EXPECT_EQ(item.etiqueta, QStringLiteral("[3]"));
    EXPECT_EQ(item.expresion, QStringLiteral("json:items[3]"));
    // Through drag data and back.
    EXPECT_EQ(campoDeMimeData(campoMimeData(item).get()), item);
    // Text that merely looks like an expression is not taken for a dragged field; the result is
    // empty.
    QMimeData plain;
    plain.setText(QStringLiteral("json:x"));
    EXPECT_FALSE(campoDeMimeData(&plain).has_value());
}

TEST(SharedViews, MethodBadge) {
    MethodBadge patch(QStringLiteral("patch"), 11);
    EXPECT_EQ(patch.shownText(), QStringLiteral("PATCH"));
    EXPECT_EQ(patch.color(), methodColor(QStringLiteral("patch")));
    MethodBadge odd(QStringLiteral("purge"), 11);
    EXPECT_EQ(odd.shownText(), QStringLiteral("PURGE"));
    // Compared with another unknown method instead of a fixed colour, so the test holds whatever
    // the fallback colour is.
    EXPECT_EQ(odd.color(), methodColor(QStringLiteral("no-such-method")));
}

// In a 600 pixel high view a 50 pixel child fits and is centred, while a 900 pixel child scrolls
// and keeps a 16 pixel margin above and below.
TEST(SharedViews, ScrollableCenter) {
    for (const auto& [childH, scrolls] : std::vector<std::pair<int, bool>>{{50, false}, {900, true}}) {
        auto* child = new QWidget;
        child->setFixedSize(100, childH);
        ScrollableCenter view(child);
        view.resize(400, 600);
        view.show();
        // The layout settles while events are processed, so the positions are read only after
        // this.
        QApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->maximum() > 0, scrolls) << childH;
        if (!scrolls) {
            // Off by one is allowed because QRect's centre rounds down: a 50 pixel child at 275 in
            // a 600 pixel viewport has its centre at 299, not 300.
            EXPECT_NEAR(child->geometry().center().y(), view.viewport()->height() / 2, 1);
        } else {
            EXPECT_EQ(child->geometry().top(), 16);
            // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with 16
            // above and 900 of child it is 915, and 932 - 915 - 1 = 16.
            EXPECT_EQ(view.widget()->height() - child->geometry().bottom() - 1, 16);
        }
    }
}

// A tab with fixed answers for kind, folder and connection status, so the icon and label functions
// can be tested without opening real tabs.
class FakeTab : public WorkTab {
public:
    FakeTab(TabKind k, bool folder = false, std::string status = {}) : WorkTab(k), folder_(folder), status_(std::move(status)) {}
    std::string title() const override { return "t"; }
    bool forFolder() const override { return folder_; }
    std::string connectionStatus() const override { return status_; }

private:
    bool folder_;
    std::string status_;
};

// The folder flag changes the icon of a collection tab but the label of a documentation tab. Of
// the two WebSocket states, "connected" is the one that adds a suffix. Collection and request tabs
// have an empty label.
TEST(SharedViews, TabKindIconsAndLabels) {
    struct Case {
        FakeTab tab;
        Glyph icon;
        const char* en;
        const char* es;
    };
    const Case cases[] = {
        {FakeTab(TabKind::Ws, false, "connecting"), VxIcons::arrow_up_arrow_down_circle(), "WebSocket", "WebSocket"},
        {FakeTab(TabKind::Ws, false, "connected"), VxIcons::arrow_up_arrow_down_circle(), "WebSocket · connected",
         "WebSocket · conectado"},
        {FakeTab(TabKind::Vault), VxIcons::lock_fill(), "Vault (local secrets)", "Vault (secretos locales)"},
        {FakeTab(TabKind::CheatSheet), VxIcons::keyboard(), "Keyboard shortcuts", "Atajos de teclado"},
        {FakeTab(TabKind::Env), VxIcons::layers_alt(), "Environment", "Ambiente"},
        {FakeTab(TabKind::Collection), VxIcons::coleccion(), "", ""},
        {FakeTab(TabKind::Collection, true), VxIcons::folder(), "", ""},
        {FakeTab(TabKind::Doc), VxIcons::doc_text(), "Collection documentation", "Documentación de la colección"},
        {FakeTab(TabKind::Doc, true), VxIcons::doc_text(), "Folder documentation", "Documentación de la carpeta"},
        {FakeTab(TabKind::Request), VxIcons::square_on_square(), "", ""},
    };
    for (const char* lang : {"en", "es"}) {
        // The language is a global setting that tabKindLabel() reads, so each round switches it
        // before asking.
        setStringsLocale(lang);
        for (const Case& c : cases) {
            EXPECT_EQ(tabKindIcon(c.tab), c.icon);
            EXPECT_EQ(tabKindLabel(c.tab), QString::fromUtf8(std::string(lang) == "es" ? c.es : c.en));
        }
    }
    // Puts the shared language back for the tests that follow. A failed EXPECT does not leave the
    // function, so this line is still reached.
    setStringsLocale("en");
}

// Both buttons offer an action for the one shared find slot, and focus decides whose action is in
// it. Taking an action out names its owner, so a late call from the button that lost focus cannot
// remove the newer one.
TEST(SharedViews, FocusSlotKeepsTheNewerOwner) {
    QWidget window;
    auto* a = new QPushButton(QStringLiteral("a"), &window);
    auto* b = new QPushButton(QStringLiteral("b"), &window);
    a->move(0, 0);
    b->move(0, 40);
    int findsA = 0, findsB = 0;
    offerWhileFocused(a, focusedFindAction(), [&] { ++findsA; });
    offerWhileFocused(b, focusedFindAction(), [&] { ++findsB; });
    window.show();
    // Qt gives keyboard focus only to widgets in the active window, so without this setFocus()
    // would not trigger the offers.
    QApplication::setActiveWindow(&window);
    a->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(focusedFindAction().run());
    b->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(focusedFindAction().run());
    EXPECT_EQ(findsA, 1);
    EXPECT_EQ(findsB, 1);
    // A late withdraw from a, which no longer owns the slot, leaves b's action in place.
    focusedFindAction().withdraw(a);
    EXPECT_TRUE(focusedFindAction().has());
    // Deleting the owner empties the slot; the earlier offer from a does not come back by itself.
    delete b;
    EXPECT_FALSE(focusedFindAction().has());
}

// The string tables are passed in directly, so this test neither reads nor changes the global
// language.
TEST(ShellChrome, PanelNames) {
    L10nEn en;
    L10nEs es;
    EXPECT_EQ(panelNombre(Panel::corridaFlujo, en), QStringLiteral("Run"));
    EXPECT_EQ(panelNombre(Panel::corridaFlujo, es), QStringLiteral("Corrida"));
    EXPECT_EQ(panelNombre(Panel::mcp, en), QStringLiteral("MCP"));
    EXPECT_EQ(panelNombre(Panel::mcp, es), QStringLiteral("MCP"));
    EXPECT_EQ(panelNombre(Panel::colecciones, es), QStringLiteral("Colecciones"));
    EXPECT_EQ(panelIcono(Panel::git), VxIcons::arrow_branch());
    EXPECT_EQ(panelIcono(Panel::variables), VxIcons::layers_alt());
    EXPECT_EQ(panelInfo(Panel::response).minSize, 410);
    EXPECT_EQ(panelInfo(Panel::inspectorFlujo).defaultZone, Zona::derecha);
    EXPECT_EQ(zonaInfo(Zona::abajo).sizeSetting, "terminalPanelHeight");
}

// A horizontal strip is dragged up and down. It lies over a button, so a plain click must go
// through to the button, while a press followed by movement must be kept and reported.
TEST(ShellChrome, ResizeHandlePassesClicksAndReportsDragsAlongItsAxis) {
    QWidget area;
    area.resize(300, 200);
    auto* behind = new QPushButton(QStringLiteral("behind"), &area);
    behind->setGeometry(0, 0, 300, 200);
    std::vector<double> deltas;
    auto* handle = new ShellResizeHandle(Qt::Horizontal, [&](double d) { deltas.push_back(d); }, &area);
    handle->setGeometry(0, 100, 300, ShellResizeHandle::grosor);
    handle->raise();
    area.show();
    int clicks = 0;
    QObject::connect(behind, &QPushButton::clicked, [&] { ++clicks; });
    // Row 3 of the strip is row 103 of the area, which the button covers.
    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(150, 3));
    EXPECT_EQ(clicks, 1) << "a click reaches the view behind the strip";
    EXPECT_TRUE(deltas.empty());

    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(150, 3));
    // From the press at y 3 the pointer goes to 23 and then 33, so the steps add up to 20 + 10 =
    // 30. The 80 pixels moved sideways must not appear. The callback only records, so the strip
    // stays put and these local positions keep their meaning.
    QTest::mouseMove(handle, QPoint(190, 23));
    QTest::mouseMove(handle, QPoint(230, 33));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(230, 33));
    double total = 0;
    for (double d : deltas) total += d;
    EXPECT_DOUBLE_EQ(total, 30) << "only the vertical movement is reported";
    EXPECT_EQ(clicks, 1) << "a drag is not a click";
}

}  // namespace
