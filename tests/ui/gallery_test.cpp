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

#include "l10n/strings.h"
#include "support/ui_task_capture.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/icons/vx_icons.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/locale_scope.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "ui/json/mono_style.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"
#include "ui/theme/theme_controller.h"
#include "ui/theme/ui_scale.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/json_view.h"

using namespace tolvex;

namespace {

const char* kTokenNames[] = {"bg",     "surface",      "surfaceLow", "surfaceHigh", "surfaceHighest", "text",
                             "textMuted", "textFaint", "border",     "borderStrong", "hover",         "accentTint",
                             "blue",   "green",        "amber",      "violet",      "grey",           "greyFaint"};

std::vector<QColor> tokenValues(const Vx& v) {
    return {v.bg,     v.surface,      v.surfaceLow, v.surfaceHigh, v.surfaceHighest, v.text,
            v.textMuted, v.textFaint, v.border,     v.borderStrong, v.hover,         v.accentTint,
            v.blue,   v.green,        v.amber,      v.violet,      v.grey,           v.greyFaint};
}

QString hex(const QColor& c) { return QStringLiteral("0x%1").arg(c.rgba(), 8, 16, QLatin1Char('0')).toUpper(); }

// Tokens, type scale and method colours, painted with the theme in force.
class TokensPage : public QWidget {
public:
    TokensPage() { setFixedSize(980, 560); }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppTheme& t = ThemeController::instance().current();
        const Vx& vx = t.vx;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), vx.bg);
        p.setFont(uiFont(15, 700));
        p.setPen(vx.text);
        p.drawText(QPointF(20, 32), QStringLiteral("Tolvex tokens — %1 theme, accent %2")
                                        .arg(t.isDark() ? QStringLiteral("dark") : QStringLiteral("light"), hex(t.accent)));
        const auto values = tokenValues(vx);
        for (int i = 0; i < 18; ++i) {
            const QRectF card(20 + (i % 6) * 158, 50 + (i / 6) * 92, 148, 82);
            p.setPen(QPen(vx.borderStrong, 1));
            p.setBrush(vx.surfaceHigh);
            p.drawRoundedRect(card, 10, 10);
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
            p.drawText(QPointF(20, y), QString::fromUtf8(text));
            y += 28;
        }
        // Method labels.
        double x = 560;
        p.setFont(monoStyle(this, std::nullopt, 12).font);
        for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"}) {
            const QColor c = methodColor(QString::fromLatin1(m));
            QColor fill = c;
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
        p.fillRect(rect(), vx.surfaceLow);
        p.setFont(uiFont(14, 700));
        p.setPen(vx.text);
        p.drawText(QPointF(16, 26), title_);
        const auto& slots = VxIcons::slots();
        const int cols = 10;
        for (size_t i = 0; i < slots.size(); ++i) {
            const double x = 16 + static_cast<double>(i % cols) * 116;
            const double y = 40 + static_cast<double>(i / cols) * 46;
            const Glyph g = *VxIcons::byName(QString::fromLatin1(slots[i].name));
            const QColor ink = g.family == QLatin1String(kIconFontBase) ? vx.text : ThemeController::instance().current().accent;
            paintGlyph(p, QRectF(x, y, 22, 22), g, ink);
            p.setFont(uiFont(9));
            p.setPen(vx.textMuted);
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
    page->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(page.get());
    auto* tabs = new QTabBar;
    tabs->addTab(QStringLiteral("Params"));
    tabs->addTab(QStringLiteral("Headers"));
    tabs->addTab(QStringLiteral("Body"));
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
    json.text = QStringLiteral(
        "{\n  // request body\n  \"id\": 42,\n  \"name\": \"{{ userName }}\",\n  \"active\": true,\n"
        "  \"ratio\": -1.5e3,\n  \"owner\": null, /* block */\n  \"tags\": [\"a\", \"b\"]\n}");
    json.language = "json";
    json.lineNumbers = true;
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

int inkPixels(const QImage& img, const QColor& background) {
    int ink = 0;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) ink += img.pixelColor(x, y) != background;
    return ink;
}

void save(const QImage& img, const QString& name);

// Every design-system control in its usual states, with texts in the installed language.
std::unique_ptr<QWidget> controlsPage() {
    auto page = std::make_unique<QWidget>();
    QWidget* w = page.get();
    w->setObjectName(QStringLiteral("controlsPage"));
    w->setFixedSize(1180, 820);
    w->setAutoFillBackground(true);
    auto t = [w](const char* en, const char* es) { return tr2(w, en, es); };
    auto* grid = new QHBoxLayout(w);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);

    // Column 1: the islands with buttons, selectors, inputs and progress.
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    auto heading = [w](const QString& text) {
        auto* l = new DsLabel(text.toUpper(), 10, 600, [](const QWidget* x) { return dsEyebrow(x).color; });
        return l;
    };
    left->addWidget(heading(t("Buttons", "Botones")));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new DsButton(t("Save", "Guardar"), [] {}, {.variant = DsButtonVariant::primary, .icon = VxIcons::floppy_disk()}));
    buttons->addWidget(new DsButton(t("Discard", "Descartar"), [] {}, {.variant = DsButtonVariant::danger}));
    buttons->addWidget(new DsButton(t("Cancel", "Cancelar"), [] {}, {.variant = DsButtonVariant::secondary}));
    buttons->addWidget(new DsButton(t("Add variable", "Añadir variable"), [] {}, {.variant = DsButtonVariant::ghost, .icon = VxIcons::plus()}));
    buttons->addStretch();
    left->addLayout(buttons);
    buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(new DsButton(t("Running", "Ejecutando"), [] {}, {.variant = DsButtonVariant::primary, .loading = true}));
    buttons->addWidget(new DsButton(t("Disabled", "Desactivado"), nullptr, {.variant = DsButtonVariant::primary}));
    buttons->addStretch();
    left->addLayout(buttons);
    auto* icons = new QHBoxLayout;
    icons->setSpacing(6);
    icons->addWidget(new DsIconButton(VxIcons::gear_alt(), [] {}, {.tooltip = t("Settings", "Ajustes")}));
    icons->addWidget(new DsIconButton(VxIcons::sidebar_left(), [] {}, {.active = true}));
    icons->addWidget(new DsIconButton(VxIcons::trash(), nullptr, {}));
    icons->addWidget(new DsIconButton(VxIcons::play_fill(), [] {}, {.color = QColor::fromRgba(0xFF22C55Eu)}));
    icons->addWidget(new DsCloseX([] {}, t("Close", "Cerrar")));
    icons->addSpacing(12);
    icons->addWidget(new MethodBadge(QStringLiteral("get"), 11));
    icons->addWidget(new MethodBadge(QStringLiteral("post"), 11));
    icons->addWidget(new MethodBadge(QStringLiteral("patch"), 11));
    icons->addWidget(new MethodBadge(QStringLiteral("delete"), 11));
    icons->addSpacing(12);
    icons->addWidget(new Dot(QColor::fromRgba(0xFF22C55Eu), true));
    icons->addWidget(new Dot(QColor::fromRgba(0xFFF59E0Bu)));
    icons->addWidget(new Dot(QColor::fromRgba(0xFFEF4444u)));
    icons->addStretch();
    left->addLayout(icons);

    left->addWidget(heading(t("Tabs and segments", "Pestañas y segmentos")));
    auto* controller = new DsTabController(4, w);
    controller->setIndex(1);
    left->addWidget(new DsTabs({QStringLiteral("Params"), t("Headers", "Cabeceras"), QStringLiteral("Body"),
                                t("Scripts", "Scripts")}, controller));
    auto* segRow = new QHBoxLayout;
    segRow->addWidget(new DsSegmented<QString>({{QStringLiteral("light"), t("Light", "Claro"), VxIcons::sun_max()},
                                                {QStringLiteral("dark"), t("Dark", "Oscuro"), VxIcons::moon()},
                                                {QStringLiteral("system"), t("System", "Sistema")}},
                                               QStringLiteral("dark"), {}, 30));
    segRow->addWidget(new DsSegmented<int>({{0, t("Pre-request", "Pre-request")}, {1, t("Tests", "Tests")}}, 0, {}, 28));
    left->addLayout(segRow);

    left->addWidget(heading(t("Inputs", "Entradas")));
    auto* inputs = new QHBoxLayout;
    inputs->setSpacing(10);
    inputs->addWidget(new DsDropdown<QString>(QStringLiteral("bearer"),
                                              {{QStringLiteral("none"), t("No auth", "Sin autorización")},
                                               {QStringLiteral("bearer"), QStringLiteral("Bearer token"), VxIcons::lock()}},
                                              {}, 32, true));
    inputs->addWidget(new DsCheckbox(true, [](bool) {}));
    inputs->addWidget(new DsCheckbox(false, [](bool) {}));
    inputs->addWidget(new DsCheckbox(false, [](bool) {}, 16, true));
    inputs->addWidget(new DsToggle(true, [](bool) {}));
    inputs->addWidget(new DsToggle(false, [](bool) {}));
    left->addLayout(inputs);
    auto* list = new QVBoxLayout;
    list->setSpacing(2);
    list->addWidget(new DsListRow(t("Orders API", "API de pedidos"),
                                  {.leading = new MethodBadge(QStringLiteral("GET"), 10), .subtitle = QStringLiteral("{{base}}/orders"),
                                   .selected = true, .onTap = [] {}}));
    list->addWidget(new DsListRow(t("Create order", "Crear pedido"),
                                  {.leading = new MethodBadge(QStringLiteral("POST"), 10), .subtitle = QStringLiteral("{{base}}/orders"),
                                   .trailing = new DsIconButton(VxIcons::ellipsis(), [] {}, {.iconSize = 14, .boxSize = 24}),
                                   .onTap = [] {}}));
    left->addLayout(list);
    auto* open = new QLabel(t("Section content", "Contenido de la sección"));
    left->addWidget(new DsExpandable(t("Advanced options", "Opciones avanzadas"), {open},
                                     {.leading = new DsCheckbox(true, {}, 14), .initiallyOpen = true}));
    left->addWidget(new DsExpandable(t("Certificates", "Certificados"), {new QLabel(QStringLiteral("-"))}, {}));
    left->addWidget(new DashedButton(VxIcons::plus(), t("Add header", "Añadir cabecera"), [] {}));

    left->addWidget(heading(t("Progress", "Progreso")));
    auto* progress = new QHBoxLayout;
    auto* det = new DsProgressBar(0.62, 4);
    progress->addWidget(det, 1);
    auto* ind = new DsProgressBar(std::nullopt, 4);
    progress->addWidget(ind, 1);
    progress->addWidget(new DsSpinner(16, 2));
    progress->addWidget(new DsSpinner(12, 1.5));
    left->addLayout(progress);
    left->addStretch();
    grid->addWidget(island(w, [&] {
        auto* inner = new QWidget;
        inner->setLayout(left);
        left->setContentsMargins(14, 14, 14, 14);
        return inner;
    }(), true), 3);

    // Column 2: surfaces drawn in place: dialog frame, menu, searchable menu, toast, logo.
    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(new AppLogo(72));
    logoRow->addWidget(new AppLogo(40));
    auto* toastView = new ToastView(t("Template applied", "Plantilla aplicada"), t("Undo", "Deshacer"), [] {});
    logoRow->addWidget(toastView);
    logoRow->addStretch();
    right->addLayout(logoRow);
    auto* body = new DestructiveDialogBody(t("This removes the collection and its 12 requests.",
                                             "Esto elimina la colección y sus 12 requests."),
                                           t("Delete", "Eliminar"), QStringLiteral("orders-api"), 0);
    auto* confirm = new DsButton(t("Delete", "Eliminar"), nullptr, {.variant = DsButtonVariant::danger, .height = 34});
    auto* dialog = new DsDialog(t("Delete collection", "Eliminar colección"), body,
                                {new DsButton(t("Cancel", "Cancelar"), [] {}, {.variant = DsButtonVariant::secondary, .height = 34}),
                                 confirm},
                                {.icon = VxIcons::exclamationmark_triangle_fill(), .iconColor = QColor::fromRgba(0xFFEF4444u),
                                 .maxWidth = 440});
    body->attach(dialog, confirm);
    right->addWidget(dialog);
    auto* menus = new QHBoxLayout;
    menus->setSpacing(12);
    auto* menuPanel = new DsMenuPanel({dsMenuItem(t("Rename", "Renombrar"), 1, {.icon = VxIcons::pencil()}),
                                       dsMenuItem(t("Duplicate", "Duplicar"), 2, {.icon = VxIcons::doc_on_doc()}),
                                       dsMenuItem(t("Pinned", "Fijada"), 3, {.checked = true, .icon = VxIcons::pin_fill()}),
                                       dsMenuItem(t("Move", "Mover"), 4, {.enabled = false}),
                                       dsMenuItem(t("Delete", "Eliminar"), 5, {.danger = true, .icon = VxIcons::trash()})});
    auto* menuFrame = new QWidget;
    menuFrame->setObjectName(QStringLiteral("menuFrame"));
    menuFrame->setStyleSheet(QStringLiteral("#menuFrame { background: %1; border: 1px solid %2; border-radius: 10px; }")
                                 .arg(Vx::of(w).surfaceHigh.name(), Vx::of(w).borderStrong.name()));
    auto* mf = new QVBoxLayout(menuFrame);
    mf->setContentsMargins(1, 1, 1, 1);
    mf->addWidget(menuPanel);
    menuFrame->setFixedWidth(220);
    menus->addWidget(menuFrame, 0, Qt::AlignTop);
    auto dot = [](quint32 c) { return [c]() -> QWidget* { return new Dot(QColor::fromRgba(c)); }; };
    auto* search = new SearchableMenuBody({{QStringLiteral("Production"), QStringLiteral("prod"), dot(0xFFF93E3Eu), true},
                                           {QStringLiteral("Staging"), QStringLiteral("qa"), dot(0xFFE8A33Du)},
                                           {QStringLiteral("Local"), {}, dot(0xFF4CAF7Du)}},
                                          t("Search environments", "Buscar ambientes"), t("Environments", "Ambientes"));
    search->setFixedSize(264, 230);
    menus->addWidget(search, 0, Qt::AlignTop);
    right->addLayout(menus);
    auto* handles = new QHBoxLayout;
    handles->addWidget(new ShellResizeHandle(Qt::Vertical, {}));
    handles->addWidget(island(w, new QLabel(QStringLiteral("  ") + panelNombre(Panel::consola, *L10nScope::of(w))), false), 1);
    right->addLayout(handles);
    right->addStretch();
    grid->addLayout(right, 2);
    return page;
}

void save(const QImage& img, const QString& name) {
    const QString dir = qEnvironmentVariable("TOLVEX_GALLERY_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    ASSERT_TRUE(img.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

}  // namespace

TEST(Gallery, EveryTokenAndIconInBothThemes) {
    installAppFonts();
    for (const char* mode : {"light", "dark"}) {
        ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
        const AppTheme& theme = ThemeController::instance().current();

        TokensPage tokens;
        const QImage ti = tokens.grab().toImage();
        EXPECT_GT(inkPixels(ti, theme.vx.bg), 5000) << mode;
        save(ti, QStringLiteral("tokens_%1").arg(QLatin1String(mode)));

        for (const auto& [id, tpl] : std::vector<std::pair<QString, IconTemplatePtr>>{
                 {QStringLiteral("sf"), VxIcons::sfTemplate()},
                 {QStringLiteral("material"), VxIcons::materialTemplate()},
                 {QStringLiteral("fallback"), VxIcons::emptyTemplate()}}) {
            VxIcons::usar(tpl);
            IconsPage icons(QStringLiteral("Icon slots — template \"%1\" (accent: drawn by the template, text colour: "
                                           "built-in fallback)")
                                .arg(id));
            const QImage ii = icons.grab().toImage();
            EXPECT_GT(inkPixels(ii, theme.vx.surfaceLow), 3000) << mode << " " << id.toStdString();
            save(ii, QStringLiteral("icons_%1_%2").arg(id, QLatin1String(mode)));
        }
        VxIcons::usar(VxIcons::sfTemplate());

        auto widgets = widgetsPage();
        const QImage wi = widgets->grab().toImage();
        EXPECT_GT(inkPixels(wi, theme.vx.bg), 1000);
        save(wi, QStringLiteral("widgets_%1").arg(QLatin1String(mode)));

        auto panes = codePanesPage();
        panes->show();
        QCoreApplication::processEvents();
        const QImage ci = panes->grab().toImage();
        EXPECT_GT(inkPixels(ci, theme.vx.bg), 1000);
        save(ci, QStringLiteral("code_panes_%1").arg(QLatin1String(mode)));
    }
    // The same page at a larger interface scale: every text grows.
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.4});
    TokensPage scaled;
    save(scaled.grab().toImage(), QStringLiteral("tokens_light_scale_1.4"));
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
}

TEST(Gallery, EveryControlInBothThemesAndLanguages) {
    installAppFonts();
    for (const char* lang : {"en", "es"}) {
        L10nScope::install(lookupL10n(lang));
        setStringsLocale(lang);
        for (const char* mode : {"light", "dark"}) {
            ThemeController::instance().apply({mode, 0xFFF54900u, 1.0});
            const AppTheme& theme = ThemeController::instance().current();
            auto page = controlsPage();
            page->show();
            QApplication::processEvents();
            const QImage img = page->grab().toImage();
            EXPECT_GT(inkPixels(img, theme.vx.bg), 20000) << mode << lang;
            save(img, QStringLiteral("controls_%1_%2").arg(QLatin1String(mode), QLatin1String(lang)));

            // The surfaces as they open on the overlay layer of a window.
            QWidget window;
            window.resize(900, 560);
            window.setAutoFillBackground(true);
            auto* anchor = new DsButton(tr2(&window, "Environment", "Ambiente"), [] {},
                                        {.variant = DsButtonVariant::secondary, .height = 30}, &window);
            anchor->setGeometry(600, 20, 140, 30);
            window.show();
            auto destructive = test::capture(confirmDestructive(
                anchor, tr2(&window, "Send to the production environment?", "¿Enviar al ambiente de producción?"),
                tr2(&window, "Production", "Producción"),
                {.confirmLabel = tr2(&window, "Send", "Enviar"), .confirmPhrase = QStringLiteral("prod")}));
            toast(anchor, tr2(&window, "Copied to the clipboard", "Copiado al portapapeles"));
            QApplication::processEvents();
            if (ToastView* tv = currentToast()) tv->setGraphicsEffect(nullptr);
            save(window.grab().toImage(), QStringLiteral("overlay_dialog_%1_%2").arg(QLatin1String(mode), QLatin1String(lang)));
            while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
            QApplication::processEvents();

            auto menu = test::capture(showSearchableMenu<int>(
                anchor,
                {{1, QStringLiteral("Production"), QStringLiteral("prod")}, {2, QStringLiteral("Staging"), QStringLiteral("qa")},
                 {3, QStringLiteral("Local"), {}, {}, true}},
                tr2(&window, "Search", "Buscar"), tr2(&window, "Environments", "Ambientes")));
            QApplication::processEvents();
            if (OverlayRoute* r = OverlayHost::of(&window).top()) r->setGraphicsEffect(nullptr);
            save(window.grab().toImage(), QStringLiteral("overlay_menu_%1_%2").arg(QLatin1String(mode), QLatin1String(lang)));
            while (OverlayRoute* r = OverlayHost::of(&window).top()) r->close();
            QApplication::processEvents();
        }
    }
    L10nScope::install(lookupL10n("en"));
    setStringsLocale("en");
    ThemeController::instance().apply({"light", 0xFFF54900u, 1.0});
}
