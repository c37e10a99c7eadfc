/*
 * Builds the appearance controls and carries out what the user picks in them. Language, theme,
 * accent and zoom go to the application state, while an icon choice is stored in the configuration
 * and loaded into the icon set. The controls do not redraw themselves after a click: they listen
 * for change signals, and a queued rebuild replaces the whole body, except that a plain state
 * change refreshes just the zoom row. Dialogs and imports run as coroutines that may outlast the
 * popover, so they hold guarded pointers and test them again after waiting.
 */
#include "ui/shell/appearance_popover.h"

#include <QConicalGradient>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

#include "core/late_library.h"
#include "core/spawn.h"
#include "platform/native_dialogs.h"
#include "services/storage/app_config.h"
#include "state/app_state.h"
#include "ui/app_scope.h"
#include "ui/dialogs/color_picker.h"
#include "ui/icons/vx_icons_user.h"
#include "ui/json/mono_style.h"
#include "ui/shell/top_bar.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/ds_tabs.h"
#include "ui/widgets/overlay_host.h"
#include "ui/widgets/popover.h"
#include "ui/widgets/toast.h"

namespace tolvex {

namespace {

constexpr double kPopoverWidth = 288;
constexpr int kSwatchSide = 30;
constexpr int kSwatchRing = 2;  // the outer band of a selected swatch, outside its square
constexpr int kSwatchGap = 14;
// Each swatch widget is 30 + 2 * 2 = 34 wide and the grid leaves 10 between them, so five take 5 *
// 34 + 4 * 10 = 210. That fits the 256 left of the popover's 288 after the two side margins of 16;
// check this sum before changing any of these values.
constexpr int kSwatchesPerRow = 5;
constexpr double kMinScale = 0.8;
constexpr double kMaxScale = 1.5;

// One accent swatch; `custom` draws the rainbow (or, while the accent is custom, the accent).
class AccentSwatch : public QWidget {
public:
    AccentSwatch(QColor color, bool selected, bool custom, const QString& tooltip, std::function<void()> onTap,
                 QWidget* parent)
        : QWidget(parent), color_(color), selected_(selected), custom_(custom), onTap_(std::move(onTap)) {
        setFixedSize(kSwatchSide + 2 * kSwatchRing, kSwatchSide + 2 * kSwatchRing);
        setToolTip(tooltip);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("appearanceSwatch"));
        setProperty("selected", selected);
    }
    QSize sizeHint() const override { return {kSwatchSide + 2 * kSwatchRing, kSwatchSide + 2 * kSwatchRing}; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release and only inside the widget, so dragging off the swatch before letting go
        // cancels the choice.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF square(kSwatchRing, kSwatchRing, kSwatchSide, kSwatchSide);
        // Three nested shapes make the ring: 34 wide in the colour, 30 in the surface colour, then
        // 26 in the colour again, each band 2 wide. This case comes first and returns, so a
        // selected custom swatch shows the current accent and not the rainbow.
        if (selected_) {
            // A band of the swatch's colour around a thin band of the surface.
            p.setBrush(color_);
            p.drawRoundedRect(QRectF(rect()), 9 + kSwatchRing, 9 + kSwatchRing);
            p.setBrush(Vx::of(this).surfaceHigh);
            p.drawRoundedRect(square, 9, 9);
            p.setBrush(color_);
            p.drawRoundedRect(square.adjusted(2, 2, -2, -2), 7, 7);
            paintGlyph(p, QRectF(square.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), VxIcons::checkmark(), Qt::white);
            return;
        }
        if (custom_) {
            QConicalGradient sweep(square.center(), 0);
            const QRgb stops[] = {0xFFE53935, 0xFFFB8C00, 0xFFFDD835, 0xFF43A047, 0xFF1E88E5, 0xFF8E24AA, 0xFFE53935};
            // Seven stops sit at 0, 1/6, 2/6 and so on up to 1. The first and last are the same
            // red, so the sweep closes without a visible seam.
            for (int i = 0; i < 7; ++i) sweep.setColorAt(i / 6.0, QColor::fromRgba(stops[i]));
            p.setBrush(sweep);
            p.drawRoundedRect(square, 9, 9);
            paintGlyph(p, QRectF(square.center() - QPointF(8, 8), QSizeF(16, 16)), VxIcons::color_personalizado(),
                       Qt::white);
            return;
        }
        p.setBrush(color_);
        p.drawRoundedRect(square, 9, 9);
    }

private:
    QColor color_;
    bool selected_;
    bool custom_;
    std::function<void()> onTap_;
};

QLabel* sectionHeading(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(12.5, 700));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Vx::of(parent).text);
    l->setPalette(pal);
    return l;
}

// Takes guarded pointers by value because the coroutine stays suspended while the picker is open,
// and either object can be destroyed meanwhile. The state is therefore tested again after the
// wait; when no colour comes back the accent is left alone.
QCoro::Task<void> pickAccent(QPointer<QWidget> context, QPointer<AppState> state) {
    if (!context || !state) co_return;
    const std::optional<QColor> chosen = co_await showCustomColorPicker(context, accentFromArgb(state->accentValue()));
    if (chosen && state) state->setAccent(chosen->rgba());
}

}  // namespace

const std::vector<AccentOption>& accentOptions() {
    static const std::vector<AccentOption> options = {
        {"Tolvex orange", "Naranja Tolvex", 0xFFF54900},
        {"Light orange", "Naranja claro", 0xFFFF6C37},
        {"Blue", "Azul", 0xFF3B82F6},
        {"Violet", "Violeta", 0xFF7C3AED},
        {"Green", "Verde", 0xFF10B981},
        {"Pink", "Rosa", 0xFFEC4899},
        {"Teal", "Teal", 0xFF14B8A6},
        {"Red", "Rojo", 0xFFEF4444},
        {"Amber", "Ámbar", 0xFFF59E0B},
    };
    return options;
}

// Matches user templates by prefix, since their stored id also identifies the folder. An id that
// is neither a user one nor "material" falls back to "sf", so the dropdown has a valid entry to
// show.
std::string iconTemplateChoiceFor(const std::string& iconTemplate) {
    if (iconTemplate.rfind(kUserTemplatePrefix, 0) == 0) return "user";
    return iconTemplate == "material" ? "material" : "sf";
}

// The two paths store at different moments. A built-in choice is stored first and then applied; a
// user archive is picked, imported and loaded first, and its id is stored only once loading has
// succeeded. Each early return before that point keeps the previous template in the configuration.
QCoro::Task<void> chooseIconTemplate(QWidget* context, std::string choice) {
    QPointer<QWidget> ctx(context);
    if (choice != "user") {
        AppConfig::setIconTemplate(choice);
        co_await aplicarPlantillaIconos(choice);
        co_return;
    }
    const std::string prompt = tr2(ctx, "Choose template (.zip)", "Elegir plantilla (.zip)").toStdString();
    QCoro::Task<std::optional<std::string>> picking = NativeDialogs::pickFile(prompt);
    const std::optional<std::string> zip = co_await std::move(picking);
    if (!zip) co_return;
    std::optional<std::string> folder;
    std::string loadError;
    try {
        folder = co_await importarPlantillaZip(*zip);
    } catch (const LateLibraryError& e) {
        // Copies the message out because the exception object does not outlive the handler.
        loadError = e.what();
    }
    if (!loadError.empty()) {
        if (ctx)
            toast(ctx, tr2(ctx, "Couldn't import the template: ", "No se pudo importar la plantilla: ") +
                           QString::fromStdString(loadError));
        co_return;
    }
    IconTemplatePtr loaded;
    // A failed import leaves this null just as a failed load does, so both end in the same toast
    // below. It also means that past that check the folder surely has a value.
    if (folder) loaded = co_await cargarPlantillaUsuario(*folder);
    if (!loaded) {
        if (ctx)
            toast(ctx, tr2(ctx,
                           "Invalid template: the .zip must contain VxUser.ttf and slots.json (generate them with "
                           "scripts/gen_icons.py)",
                           "Plantilla inválida: el .zip debe traer VxUser.ttf y slots.json (los genera "
                           "scripts/gen_icons.py)"));
        co_return;
    }
    AppConfig::setIconTemplate(userTemplateId(*folder));
    VxIcons::usar(loaded);
}

AppearanceControls::AppearanceControls(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("appearanceControls"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 14);
    col->setSpacing(0);
    // Merges bursts of signals: the flag lets one rebuild wait in the event queue however many
    // changes arrive before it runs. Queuing also lets the click handler that caused the change
    // return before its own control is replaced.
    const auto queueRebuild = [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    };
    connect(&state_.appearance(), &Observable::changed, this, queueRebuild);
    connect(&VxIcons::notifier(), &VxIcons::tickChanged, this, queueRebuild);
    // Connected straight to the zoom row, so an ordinary state change does not recreate the other
    // controls.
    connect(&state_, &Observable::changed, this, &AppearanceControls::refreshZoom);
    rebuild();
}

void AppearanceControls::rebuild() {
    // Cleared before the work starts, so a change announced during the rebuild can queue another
    // one.
    rebuildQueued_ = false;
    // Texts, tokens and icons may all have changed: the body is made anew.
    if (QWidget* old = findChild<QWidget*>(QStringLiteral("appearanceBody"), Qt::FindDirectChildrenOnly)) {
        // The old body lives on until the event loop deletes it. Without its name, the next lookup
        // cannot find it in place of the new body; hiding it keeps both from showing at once.
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("appearanceBody"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // The callbacks below capture these guarded pointers instead of the reference member, and do
    // nothing once the object is gone.
    QPointer<AppState> st(&state_);
    QPointer<AppearanceControls> self(this);

    col->addWidget(sectionHeading(tr2(this, "Language", "Idioma"), body));
    auto* language = new DsSegmented<std::string>(
        {{"system", tr2(this, "System", "Sistema"), std::nullopt},
         {"es", tr2(this, "Spanish", "Español"), std::nullopt},
         {"en", tr2(this, "English", "Inglés"), std::nullopt}},
        AppConfig::languageCode(),
        [st](const std::string& code) {
            if (st) st->setLanguage(code);
        },
        28, body);
    language->setObjectName(QStringLiteral("appearanceLanguage"));
    col->addWidget(language);
    col->addSpacing(8);

    col->addWidget(sectionHeading(tr2(this, "Theme", "Tema"), body));
    auto* theme = new DsSegmented<std::string>(
        {{"system", tr2(this, "System", "Sistema"), VxIcons::circle_lefthalf_fill()},
         {"light", tr2(this, "Light", "Claro"), VxIcons::sun_max()},
         {"dark", tr2(this, "Dark", "Oscuro"), VxIcons::moon()}},
        AppConfig::themeMode(),
        [st](const std::string& mode) {
            if (st) st->setThemeMode(mode);
        },
        28, body);
    theme->setObjectName(QStringLiteral("appearanceTheme"));
    col->addWidget(theme);
    col->addSpacing(8);

    col->addWidget(sectionHeading(tr2(this, "Accent color", "Color de énfasis"), body));
    // Two rows of five: the popover's width is fixed, so the grid needs no wrapping.
    auto* swatches = new QWidget(body);
    swatches->setObjectName(QStringLiteral("appearanceSwatches"));
    auto* grid = new QGridLayout(swatches);
    grid->setContentsMargins(0, 0, 0, 0);
    // Takes off the ring space that each widget already carries on both sides: 14 - 2 * 2 = 10
    // between widgets leaves 14 between the visible squares.
    grid->setSpacing(kSwatchGap - 2 * kSwatchRing);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const auto addSwatch = [grid](QWidget* swatch) {
        // The count before adding is the new swatch's index: with 7 present, the next goes to row
        // 1, column 2.
        const int n = grid->count();
        grid->addWidget(swatch, n / kSwatchesPerRow, n % kSwatchesPerRow);
    };
    const std::uint32_t accent = state_.accentValue();
    // Tracks whether the accent equals one of the listed colours, compared as full ARGB. If none
    // matches, the custom swatch is the selected one, so exactly one swatch carries the ring.
    bool known = false;
    for (const AccentOption& option : accentOptions()) {
        const bool selected = option.color == accent;
        known = known || selected;
        const QRgb argb = option.color;
        addSwatch(new AccentSwatch(QColor::fromRgba(argb), selected, false, tr2(this, option.nameEn, option.nameEs),
                                   [st, argb] {
                                       if (st) st->setAccent(argb);
                                   },
                                   swatches));
    }
    auto* custom = new AccentSwatch(accentFromArgb(accent), !known, true,
                                    tr2(this, "Custom color…", "Color personalizado…"),
                                    [self, st] {
                                        if (self) spawn(pickAccent(self.data(), st), "colour picker");
                                    },
                                    swatches);
    custom->setObjectName(QStringLiteral("appearanceCustomSwatch"));
    addSwatch(custom);
    col->addWidget(swatches);
    col->addSpacing(8);

    col->addWidget(sectionHeading(tr2(this, "Icons", "Iconos"), body));
    auto* icons = new DsDropdown<std::string>(
        iconTemplateChoiceFor(AppConfig::iconTemplate()),
        {{"sf", QStringLiteral("SF Symbols"), std::nullopt},
         {"material", QStringLiteral("Material Symbols"), std::nullopt},
         {"user", tr2(this, "Custom…", "Personalizada…"), std::nullopt}},
        [self](const std::string& choice) {
            if (self) spawn(chooseIconTemplate(self.data(), choice), "icon template");
        },
        32, true, body);
    icons->setObjectName(QStringLiteral("appearanceIcons"));
    col->addWidget(icons);
    col->addSpacing(8);

    col->addWidget(sectionHeading(QStringLiteral("Zoom"), body));
    auto* zoomBox = new DsFramedBox(8, body);
    zoomBox->setObjectName(QStringLiteral("appearanceZoom"));
    auto* zoomRow = new QHBoxLayout(zoomBox);
    zoomRow->setContentsMargins(4, 2, 4, 2);
    zoomRow->setSpacing(0);
    // Both zoom buttons start without an action; refreshZoom gives them one according to the
    // current scale.
    zoomMinus_ = new DsIconButton(VxIcons::minus(), nullptr, zoomBox);
    zoomMinus_->setObjectName(QStringLiteral("appearanceZoomOut"));
    auto* value = new QLabel(zoomBox);
    value->setObjectName(QStringLiteral("appearanceZoomValue"));
    value->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the plus button in place when the text changes between, say, "90%" and
    // "100%".
    value->setFixedWidth(56);
    value->setFont(monoStyle(this, std::nullopt, 12.5).font);
    zoomValue_ = value;
    zoomPlus_ = new DsIconButton(VxIcons::plus(), nullptr, zoomBox);
    zoomPlus_->setObjectName(QStringLiteral("appearanceZoomIn"));
    zoomRow->addWidget(zoomMinus_);
    zoomRow->addWidget(value);
    zoomRow->addWidget(zoomPlus_);
    auto* zoomLine = new QHBoxLayout;
    zoomLine->addWidget(zoomBox);
    zoomLine->addStretch(1);
    col->addLayout(zoomLine);
    // Must come after the label and both buttons exist, since it writes to all three through the
    // members.
    refreshZoom();

    layout()->addWidget(body);
    // Shown now, not on the layout's next turn: the popover measures it right away.
    body->show();
    // The popover fits its height to the new body.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<OverlayRoute*>(w)) {
            route->relayout();
            break;
        }
    }
}

void AppearanceControls::refreshZoom() {
    if (!zoomValue_) return;
    const double scale = state_.uiScale();
    // Rounds instead of truncating, because a scale such as 1.15 times 100 can land just under 115
    // and would otherwise show as 114%.
    zoomValue_->setText(QString::number(std::lround(scale * 100)) + QLatin1Char('%'));
    QPointer<AppState> st(&state_);
    // A little slack: the stored scale is rounded to two decimals.
    const auto zoomOut = [st] {
        if (st) st->zoomOut();
    };
    const auto zoomIn = [st] {
        if (st) st->zoomIn();
    };
    // At a limit the button gets an empty action, so it offers no step beyond the range: at 0.8
    // the minus button has none, while at 1.0 both have one.
    zoomMinus_->setAction(scale > kMinScale + 1e-9 ? DsAction(zoomOut) : DsAction());
    zoomPlus_->setAction(scale < kMaxScale - 1e-9 ? DsAction(zoomIn) : DsAction());
}

QCoro::Task<void> showAppearance(QWidget* context) {
    if (!context) co_return;
    AppState* state = AppScope::maybeRead(context);
    if (!state) co_return;
    QWidget* anchor = context;
    // Searches the whole window, because the button need not be a descendant of the given widget.
    // A hidden button would be a useless anchor, hence the visibility test.
    if (QWidget* button = context->window()->findChild<QWidget*>(QString::fromLatin1(kAppearanceAnchorName));
        button && button->isVisible())
        anchor = button;
    QPointer<AppState> st(state);
    PopoverBuilder builder = [st](PopoverClose) -> QWidget* {
        // The builder has to return a widget, so an empty one stands in if the state went away
        // before the popover was built.
        if (!st) return new QWidget;
        return new AppearanceControls(*st);
    };
    QCoro::Task<QVariant> shown = showAnchoredPopover(anchor, std::move(builder), kPopoverWidth);
    co_await std::move(shown);
}

}  // namespace tolvex
