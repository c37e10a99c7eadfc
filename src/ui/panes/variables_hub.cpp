/*
 * Draws a variables panel: a row of four pills picks a scope, and the hub below it keeps one
 * column widget alive for the picked scope, deleting the old one before it builds the next. A
 * request to show a scope can also come from elsewhere through the shared VarScopeRequest, which
 * holds it until a hub takes it. The environment column is rebuilt whole whenever the environment
 * state notifies, and its handlers keep an environment's id rather than a pointer, looking it up
 * again on the click. The small helpers for rows, text, dividers and scroll areas are also defined
 * here, along with the width rules that keep narrow panels readable.
 */
#include "ui/panes/variables_hub.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "core/spawn.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/panes/env_kind_picker.h"
#include "ui/panes/variables_hub_parts.h"
#include "ui/panes/vault_pane.h"
#include "ui/shell/shell_chrome.h"
#include "ui/theme/env_kind_colour.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_metrics.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/app_logo.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/tap_surface.h"

namespace tolvex {

namespace {

// The top byte is the alpha, so these two are read back with QColor::fromRgba, which keeps it.
constexpr QRgb kHubActiveGreen = 0xFF22C55E;
constexpr QRgb kHubSecretAmber = 0xFFF59E0B;
// Used by both the pill and its row, since the row gives its own height to the pills it places.
constexpr int kHubPillHeight = 28;
constexpr int kHubVarRowHeight = 34;

// The kind colour the column marks an environment with: its name alone decides.
QColor hubEnvColour(const Environment& environment, const QWidget* view) {
    return envKindColour(AppState::envKind(environment.name), view);
}

// The environment dropdown field: status dot, name, chevron.
class HubEnvDropdown : public TapSurface {
public:
    HubEnvDropdown(QColor colour, bool glow, QString name, std::function<void()> onTap, QWidget* parent)
        : TapSurface(parent), colour_(colour), name_(std::move(name)), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("hubEnvDropdown"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(32);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 8, 0);
        row->setSpacing(8);
        row->addWidget(new Dot(colour, glow, this));
        auto* label = new QLabel(this);
        label->setFont(uiFont(12.5, 600));
        label->setText(name_);
        label->setMinimumWidth(0);
        // The Ignored policy keeps a long environment name from setting a minimum width for the
        // whole panel; the label takes whatever the dot and the chevron leave.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(label, 1);
        row->addWidget(glyphLabel(VxIcons::chevron_down(), 12, Vx::of(this).textFaint, this));
    }
    QString name() const { return name_; }
    QColor colour() const { return colour_; }

protected:
    // The callback is called without a test, so whoever builds the field must pass a non-empty
    // function; an empty std::function would throw here.
    void tapped() override { onTap_(); }
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(vx.border, 1));
        p.setBrush(vx.surfaceHigh);
        // The half-pixel inset puts the centre of the 1 px pen on pixel centres, so the border
        // stays one sharp pixel and is not cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor colour_;
    QString name_;
    std::function<void()> onTap_;
};

// The 26 px dashed square that adds an environment.
class HubDashedSquare : public TapSurface {
public:
    HubDashedSquare(std::function<void()> onTap, QWidget* parent) : TapSurface(parent), onTap_(std::move(onTap)) {
        setObjectName(QStringLiteral("hubNewEnvironment"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
        setToolTip(tr2(this, "New environment", "Nuevo ambiente"));
    }

protected:
    void tapped() override { onTap_(); }
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        const QColor accent = accentOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(hovered() ? accent : vx.borderStrong, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(dashedRoundedRect(size(), 7));
        // The 16 px glyph is centred in the 26 px square: (26 - 16) / 2 gives the offset of 5.
        paintGlyph(p, QRectF(5, 5, 16, 16), VxIcons::add(), hovered() ? accent : vx.textFaint);
    }

private:
    std::function<void()> onTap_;
};

// A one-line text that acts on a click: accent link, or faint text that lights under the pointer.
class HubLink : public TapSurface {
public:
    HubLink(const QString& text, std::optional<Glyph> icon, bool accent, std::function<void()> onTap, QWidget* parent)
        : TapSurface(parent), text_(text), icon_(std::move(icon)), accent_(accent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(22);
        const QFontMetrics fm(uiFont(12));
        // The width is fixed once from the text, so the click area ends with the words. An icon
        // adds 18 px, 14 for the glyph and 4 of gap, which must agree with the x that paintEvent
        // starts the text at; the last 2 px are slack against clipping.
        setFixedWidth(fm.horizontalAdvance(text_) + (icon_ ? 18 : 0) + 2);
    }
    QString text() const { return text_; }

protected:
    void tapped() override { onTap_(); }
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        // An accent link keeps its colour under the pointer; only the faint kind changes on hover.
        const QColor ink = accent_ ? accentOf(this) : (hovered() ? vx.text : vx.textFaint);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        if (icon_) {
            paintGlyph(p, QRectF(0, height() / 2.0 - 7, 14, 14), *icon_, ink);
            x = 18;
        }
        p.setFont(uiFont(12));
        p.setPen(ink);
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_;
    std::optional<Glyph> icon_;
    bool accent_;
    std::function<void()> onTap_;
};

// A read-only variable row of the environment column.
QWidget* hubEnvVarRow(const EnvVar& variable, QWidget* parent) {
    // A secret's real value is not handed to the row at all: it gets six bullets whatever the
    // length, so neither the text nor its size shows. The same flag picks the amber dot and asks
    // for the lock.
    auto* row = new HubVarLine(QColor::fromRgba(variable.secret ? kHubSecretAmber : kHubActiveGreen),
                               QString::fromStdString(variable.key),
                               variable.secret ? QStringLiteral("••••••") : QString::fromStdString(variable.value),
                               variable.secret, kHubVarRowHeight, parent);
    row->setObjectName(QStringLiteral("hubEnvVarRow"));
    if (!variable.enabled) {
        // A disabled variable stays listed at half opacity, dot and lock included, because the
        // effect covers the row with its children. The row takes ownership of the effect.
        auto* effect = new QGraphicsOpacityEffect(row);
        effect->setOpacity(0.5);
        row->setGraphicsEffect(effect);
    }
    return row;
}

}  // namespace

// ---- shared pieces ----

HubVarLine::HubVarLine(const QColor& dot, const QString& name, const QString& value, bool locked, int rowHeight,
                       QWidget* parent)
    : QWidget(parent), rowHeight_(rowHeight) {
    // The children are placed by hand in place() and not by a layout, because the value may move
    // under the name when the row is narrow. lock_ is only set for a locked row, so the geometry
    // code tests it before use.
    const Vx vx = Vx::of(parent);
    dot_ = new Dot(dot, false, this);
    QFont nameFont = monoStyle(parent, std::nullopt, 12).font;
    nameFont.setWeight(QFont::Medium);
    name_ = new ElidedLine(nameFont, [](const QWidget* w) { return Vx::of(w).text; }, Qt::ElideRight, this);
    name_->setObjectName(QStringLiteral("hubVarName"));
    name_->setText(name);
    QFont valueFont = monoStyle(parent, std::nullopt, 12).font;
    value_ = new ElidedLine(valueFont, [](const QWidget* w) { return Vx::of(w).textMuted; }, Qt::ElideRight, this);
    value_->setObjectName(QStringLiteral("hubVarValue"));
    value_->setText(value);
    if (locked) {
        lock_ = glyphLabel(VxIcons::lock_fill(), 12, vx.textFaint, this);
        lock_->setObjectName(QStringLiteral("hubVarLock"));
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row starts at its one-line height; resizeEvent raises it once the real width is known.
    setFixedHeight(rowHeight_);
}

// Works out what is left for the value on a single line once the insets, dot, gaps, fixed name
// column and any lock are taken off. The terms must match those place() lays out, or the row would
// wrap at a width where the value still fits. A remainder of exactly hubValueMinWidth does not
// wrap.
bool HubVarLine::wrapsAt(int width) const {
    using namespace VxMetrics;
    const int lock = lock_ ? lock_->width() + hubRowGap : 0;
    const int room = width - 2 * hubRowInset - dot_->width() - hubRowGap - hubNameColumn - hubRowGap - lock;
    return room < hubValueMinWidth;
}

// A wrapped row grows by one text line and the gap above it. With a 34 px row and a 16 px line,
// the height becomes 50 px plus hubWrappedGap.
int HubVarLine::heightAt(int width) const {
    return wrapsAt(width) ? rowHeight_ + name_->height() + VxMetrics::hubWrappedGap : rowHeight_;
}

void HubVarLine::resizeEvent(QResizeEvent*) {
    const bool wraps = wrapsAt(width());
    if (wraps != wrapped_) {
        // Stored before the height is changed, because setFixedHeight can re-enter this handler;
        // the nested call then finds the flag already matching and only places the children.
        wrapped_ = wraps;
        // The height follows the width; the width stays, so this settles in one pass.
        setFixedHeight(heightAt(width()));
    }
    place();
}

// Sets the children's geometry from the current width and wrapped_, so wrapped_ has to be up to
// date before the call. Widths are clamped at zero, since a very narrow row would otherwise give
// negative ones.
void HubVarLine::place() {
    using namespace VxMetrics;
    const int lineH = name_->height();
    const int lockW = lock_ ? lock_->width() : 0;
    const int right = width() - hubRowInset;
    const int valueRight = lock_ ? right - lockW - hubRowGap : right;
    // The first line is centred in rowHeight_, not in height(), so the name does not move down
    // when the row grows. For a 34 px row and a 16 px line, top is 9.
    const int top = (rowHeight_ - lineH) / 2;
    int x = hubRowInset;
    dot_->move(x, top + (lineH - dot_->height()) / 2);
    x += dot_->width() + hubRowGap;
    if (!wrapped_) {
        name_->setGeometry(x, top, hubNameColumn, lineH);
        x += hubNameColumn + hubRowGap;
        value_->setGeometry(x, top, std::max(0, valueRight - x), lineH);
        if (lock_) lock_->move(right - lockW, top + (lineH - lock_->height()) / 2);
        return;
    }
    // Too narrow for both on one line: the name takes the line, the value the one under it.
    name_->setGeometry(x, top, std::max(0, right - x), lineH);
    // The wrapped height was made to leave the same margin below this line as above the first:
    // with top at 9, a 16 px line and a gap g, the value ends at 41 + g in a row of 50 + g.
    const int second = top + lineH + hubWrappedGap;
    value_->setGeometry(x, second, std::max(0, valueRight - x), lineH);
    if (lock_) lock_->move(right - lockW, second + (lineH - lock_->height()) / 2);
}

QLabel* hubText(const QString& text, const QColor& colour, double size, QWidget* parent, int weight) {
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(size, weight));
    QPalette pal = l->palette();
    // A QLabel paints its text with the WindowText role. The colour is fixed at this call, so a
    // caller that needs a new one has to build the label again.
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QWidget* hubDivider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("hubDivider"));
    line->setFixedHeight(1);
    // A plain QWidget paints no background of its own by default; this makes it fill with the
    // Window role set below, which is what draws the line.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Vx::of(parent).border);
    line->setPalette(pal);
    return line;
}

QWidget* hubBadgeHeader(const QString& code, const QString& subtitle, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("hubBadgeHeader"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    const Vx vx = Vx::of(parent);
    auto* badge = new QLabel(code, row);
    badge->setObjectName(QStringLiteral("hubBadge"));
    QFont f = monoStyle(parent, std::nullopt, 9).font;
    f.setBold(true);
    badge->setFont(f);
    const QColor accent = accentOf(parent);
    // HexArgb keeps the alpha of both colours in the style sheet; the default name() would drop it
    // and turn a translucent tint solid.
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px 5px; }")
                             .arg(accent.name(QColor::HexArgb), vx.accentTint.name(QColor::HexArgb)));
    h->addWidget(badge);
    auto* sub = hubText(subtitle, vx.textFaint, 11.5, row);
    sub->setObjectName(QStringLiteral("hubSubtitle"));
    sub->setMinimumWidth(0);
    // A long subtitle is cut rather than widening the panel, while the badge keeps its natural
    // width.
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(sub, 1);
    return row;
}

// Returns the scroll area and hands back through inner the layout that rows are to be added to.
// The caller's pointer is overwritten and belongs to the scrolled widget, so it is valid only as
// long as the scroll area lives.
QScrollArea* hubScroll(QWidget* parent, QVBoxLayout*& inner) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget;
    inner = new QVBoxLayout(host);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // The layout is installed before setWidget, as QScrollArea requires for its content to show;
    // setWidget then takes ownership of the parentless host.
    scroll->setWidget(host);
    transparentScroll(scroll);
    return scroll;
}

// ---- scope request ----

std::optional<VarScope> varScopeFromName(const std::string& name) {
    // The match is exact and case-sensitive; an empty or unknown name gives nullopt and not a
    // default scope.
    if (name == "environment") return VarScope::environment;
    if (name == "collection") return VarScope::collection;
    if (name == "global") return VarScope::global;
    if (name == "vault") return VarScope::vault;
    return std::nullopt;
}

// One request object is shared by the whole program, created on the first call. It holds a single
// pending scope, so a later request replaces one that nobody has taken yet.
VarScopeRequest& VarScopeRequest::instance() {
    static VarScopeRequest request;
    return request;
}

// ---- pills ----

ScopePill::ScopePill(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), label_(label), selected_(selected), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("scopePill"));
    setFixedHeight(kHubPillHeight);
    setCursor(Qt::PointingHandCursor);
}

void ScopePill::setSelected(bool selected) {
    // Only the look changes here; onTap_ is not called, so the hub can mark pills without starting
    // another scope change.
    selected_ = selected;
    update();
}

void ScopePill::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ScopePill::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void ScopePill::mouseReleaseEvent(QMouseEvent* event) {
    // Acts on the release and only inside the pill, so dragging off before letting go cancels the
    // click. An empty callback is allowed.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void ScopePill::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(vx.surfaceHighest);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }
    p.setFont(uiFont(12, selected_ ? 600 : 500));
    p.setPen(selected_ || hovered_ ? vx.text : vx.textMuted);
    const int pad = VxMetrics::hubPillPadding;
    // The side padding is the same as in naturalWidth(), so a pill at least that wide shows its
    // full label and a narrower one elides it.
    drawElided(p, QRectF(rect()).adjusted(pad, 0, -pad, 0), label_, Qt::AlignCenter);
}

int ScopePill::naturalWidth() const {
    // Measured at the selected weight, the wider one, so selecting a pill never cuts its label.
    return static_cast<int>(std::ceil(QFontMetricsF(uiFont(12, 600)).horizontalAdvance(label_))) +
           2 * VxMetrics::hubPillPadding;
}

// ---- pill row ----

ScopePillRow::ScopePillRow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scopePillRow"));
    setFixedHeight(kHubPillHeight);
    // The row asks for no width of its own, so long labels do not force the panel wider;
    // widthsAt() shares out whatever width it is given.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ScopePillRow::add(ScopePill* pill) {
    // The pill is re-parented to the row, which places it by hand in its own coordinates and then
    // owns it as a Qt parent.
    pill->setParent(this);
    pills_.push_back(pill);
    place();
}

std::vector<int> ScopePillRow::widthsAt(int width) const {
    const int n = static_cast<int>(pills_.size());
    std::vector<int> widths(static_cast<size_t>(n), 0);
    if (n == 0) return widths;
    // The gaps come off first, and a width smaller than the gaps counts as no room, which gives
    // zero-width pills.
    const int room = std::max(0, width - VxMetrics::hubPillGap * (n - 1));
    int widest = 0, natural = 0;
    for (const ScopePill* p : pills_) {
        widest = std::max(widest, p->naturalWidth());
        natural += p->naturalWidth();
    }
    if (widest * n <= room || natural > room) {
        // Equal widths while every label fits in one (or when nothing fits anyway).
        for (int i = 0; i < n; ++i) widths[static_cast<size_t>(i)] = room / n + (i < room % n ? 1 : 0);
        return widths;
    }
    // Otherwise each pill gets its label's width and the rest is shared evenly, so no label is cut.
    const int spare = room - natural;
    for (int i = 0; i < n; ++i)
        widths[static_cast<size_t>(i)] = pills_[static_cast<size_t>(i)]->naturalWidth() + spare / n + (i < spare % n ? 1 : 0);
    return widths;
}

void ScopePillRow::place() {
    const std::vector<int> widths = widthsAt(width());
    int x = 0;
    for (size_t i = 0; i < pills_.size(); ++i) {
        pills_[i]->setGeometry(x, 0, widths[i], height());
        x += widths[i] + VxMetrics::hubPillGap;
    }
}

void ScopePillRow::resizeEvent(QResizeEvent*) { place(); }

// ---- hub ----

VariablesHub::VariablesHub(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("variablesHub"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(10);
    auto* pills = new ScopePillRow(this);
    // The loop index is cast to VarScope here and in showScope(), so these labels must stay in the
    // order of the enum's values.
    const std::pair<const char*, const char*> labels[] = {
        {"Environment", "Ambiente"}, {"Collection", "Colección"}, {"Global", "Global"}, {"Vault", "Vault"}};
    for (int i = 0; i < 4; ++i) {
        const auto scope = static_cast<VarScope>(i);
        auto* pill = new ScopePill(tr2(this, labels[i].first, labels[i].second), scope == scope_,
                                   [this, scope] { showScope(scope); }, this);
        pills_.push_back(pill);
        pills->add(pill);
    }
    col->addWidget(pills);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(body_, 1);
    connect(&VarScopeRequest::instance(), &Observable::changed, this, [this] { onScopeRequest(); });
    // Builds the first column: the early return in showScope() needs an existing column, so asking
    // for the current scope still creates one here.
    showScope(scope_);
    // A request made before this hub existed sent its notification to no one here, so the pending
    // scope is looked for once by hand.
    onScopeRequest();
}

// The scope is stored before the notification, because listeners read it from the shared request.
// With no hub listening, it stays pending until one is built.
void VariablesHub::pedirScope(VarScope scope) {
    VarScopeRequest::instance().pending = scope;
    VarScopeRequest::instance().notifyListeners();
}

void VariablesHub::onScopeRequest() {
    auto& request = VarScopeRequest::instance();
    if (!request.pending) return;
    const VarScope scope = *request.pending;
    // Cleared before the column is switched, so a request is served once: later notifications, or
    // another hub, find nothing pending.
    request.pending.reset();
    showScope(scope);
}

void VariablesHub::showScope(VarScope scope) {
    // Choosing the scope already shown keeps its column and whatever state that column has;
    // without this test a repeated click would rebuild it.
    if (column_ && scope == scope_) return;
    scope_ = scope;
    for (size_t i = 0; i < pills_.size(); ++i) pills_[i]->setSelected(static_cast<VarScope>(i) == scope);
    // The old column goes now: its destructor writes what it still holds.
    delete column_.data();
    switch (scope) {
    case VarScope::environment: column_ = new EnvColumn(state_, this); break;
    case VarScope::collection: column_ = new CollectionScope(state_, this); break;
    case VarScope::global: column_ = new GlobalsColumn(state_, this); break;
    case VarScope::vault: column_ = new VaultPane(state_, this); break;
    }
    body_->addWidget(column_, 1);
    // A child created under a parent that is already on screen starts hidden, so it is shown
    // explicitly.
    column_->show();
}

// ---- environment column ----

EnvColumn::EnvColumn(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("envColumn"));
    box_ = new QVBoxLayout(this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(8);
    // Passing this as context ends the connection with the column, so no redraw reaches one that
    // the hub has deleted.
    connect(&state_.envState(), &Observable::changed, this, [this] { redraw(); });
    redraw();
}

// Picks the environment to show: the one chosen in this column if it still exists, else the active
// one, else the first, else null. If the chosen one is deleted, its stale id matches nothing and
// the column falls back. The result can point into the live list, so it must not be kept across a
// change to that list.
const Environment* EnvColumn::viewed() const {
    auto& list = state_.environments();
    if (viewedId_)
        for (const auto& e : list)
            if (e.id == *viewedId_) return &e;
    if (const Environment* selected = state_.selectedEnv()) return selected;
    return list.empty() ? nullptr : &list.front();
}

void EnvColumn::view(const std::string& environmentId) {
    // This changes only what the column shows; the active environment stays as it is until the
    // activate link is used.
    viewedId_ = environmentId;
    redraw();
}

QString EnvColumn::dropdownName() const {
    // With no environment there is no dropdown; the cast of null gives null and the name comes
    // back empty.
    auto* d = dynamic_cast<HubEnvDropdown*>(dropdown_);
    return d ? d->name() : QString();
}

QColor EnvColumn::dropdownColour() const {
    auto* d = dynamic_cast<HubEnvDropdown*>(dropdown_);
    return d ? d->colour() : QColor();
}

void EnvColumn::redraw() {
    clearLayout(box_);
    // These point at widgets of the previous build, so they are reset along with the layout; those
    // the new build does not create stay null, such as activate_ when the shown environment is
    // active.
    dropdown_ = activate_ = activeMark_ = openInTab_ = newButton_ = addVariable_ = nullptr;
    rows_.clear();
    const Vx vx = Vx::of(this);
    // Handlers and their tasks may run after the column is gone, so they capture this guarded
    // pointer and test it before use.
    QPointer<EnvColumn> self(this);
    const auto startNew = [self] {
        if (self) spawn(self->newEnvironment(), "new environment from the variables panel");
    };
    const Environment* env = viewed();
    // With nothing to show, the column offers only the add button and returns, so the code below
    // may rely on env being set.
    if (!env) {
        box_->addStretch(1);
        auto* empty = hubText(tr2(this, "No environments yet.\nCreate one for your dev/qa/prod variables.",
                                  "Sin ambientes.\nCrea uno para tus variables de dev/qa/prod."),
                              vx.textMuted, 12.5, this);
        empty->setObjectName(QStringLiteral("envColumnEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        box_->addWidget(empty);
        box_->addSpacing(8);
        box_->addWidget(hubDivider(this));
        box_->addSpacing(8);
        auto* add = new DashedButton(VxIcons::add(), tr2(this, "New environment", "Nuevo ambiente"), startNew, this);
        add->setFixedHeight(34);
        newButton_ = add;
        box_->addWidget(add);
        box_->addStretch(1);
        return;
    }
    // With no active environment, selectedId is empty and compares unequal, so the activate link
    // is shown.
    const bool isSelected = state_.envState().selectedId == env->id;
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    dropdown_ = new HubEnvDropdown(hubEnvColour(*env, this), isSelected, QString::fromStdString(env->name), [self] {
        if (self) spawn(self->openDropdown(), "environment dropdown");
    }, this);
    top->addWidget(dropdown_, 1);
    newButton_ = new HubDashedSquare(startNew, this);
    top->addWidget(newButton_);
    box_->addLayout(top);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    // A copy of the id, because env may dangle by the time a handler runs. Each handler searches
    // the list again and does nothing if the environment has been deleted.
    const std::string envId = env->id;
    if (isSelected) {
        auto* mark = new QWidget(this);
        mark->setObjectName(QStringLiteral("envActiveMark"));
        auto* mh = new QHBoxLayout(mark);
        mh->setContentsMargins(0, 0, 0, 0);
        mh->setSpacing(5);
        mh->addWidget(glyphLabel(VxIcons::checkmark(), 12, QColor::fromRgba(kHubActiveGreen), mark));
        mh->addWidget(hubText(tr2(this, "Active environment", "Ambiente activo"), QColor::fromRgba(kHubActiveGreen),
                              12, mark, 500));
        activeMark_ = mark;
        status->addWidget(mark);
    } else {
        activate_ = new HubLink(tr2(this, "Activate this environment", "Activar este ambiente"), std::nullopt, true,
                                [self, envId] {
                                    if (!self) return;
                                    for (const auto& e : self->state_.environments())
                                        if (e.id == envId) return self->state_.selectEnvironment(&e);
                                }, this);
        activate_->setObjectName(QStringLiteral("envActivate"));
        status->addWidget(activate_);
    }
    status->addStretch(1);
    openInTab_ = new HubLink(tr2(this, "Open in tab", "Abrir en pestaña"), VxIcons::chevron_left_slash_chevron_right(),
                             false, [self, envId] {
                                 if (!self) return;
                                 for (const auto& e : self->state_.environments())
                                     if (e.id == envId) {
                                         self->state_.openEnvTab(e);
                                         return;
                                     }
                             }, this);
    openInTab_->setObjectName(QStringLiteral("envOpenInTab"));
    status->addWidget(openInTab_);
    box_->addLayout(status);

    QVBoxLayout* list = nullptr;
    // hubScroll fills list through its reference parameter, so this call has to come before the
    // rows are added. The stretch factor gives the list the height that the fixed parts leave.
    box_->addWidget(hubScroll(this, list), 1);
    for (const EnvVar& v : env->values) {
        QWidget* row = hubEnvVarRow(v, this);
        rows_.push_back(row);
        list->addWidget(row);
    }
    // The trailing stretch takes up the spare height, keeping a few rows together at the top.
    list->addStretch(1);
    box_->addWidget(hubDivider(this));
    auto* add = new DashedButton(VxIcons::add(),
                                 tr2(this, "Add variable", "Agregar variable") + QStringLiteral(" · ") +
                                     QString::fromStdString(env->name),
                                 [self, envId] {
                                     if (!self) return;
                                     for (const auto& e : self->state_.environments())
                                         if (e.id == envId) return self->state_.openEnvTabAddVar(e);
                                 }, this);
    add->setFixedHeight(34);
    addVariable_ = add;
    box_->addWidget(add);
}

QCoro::Task<void> EnvColumn::openDropdown() {
    // Taken before the co_await: the column can be deleted while the menu is open, for instance by
    // a scope change, and members must not be touched afterwards without this test.
    QPointer<EnvColumn> self(this);
    const Environment* current = viewed();
    const std::string currentId = current ? current->id : std::string();
    const auto selectedId = state_.envState().selectedId;
    std::vector<MenuOption<std::string>> options;
    for (const Environment& e : state_.environments()) {
        const QColor colour = hubEnvColour(e, this);
        const bool glow = selectedId == e.id;
        // Two marks are independent here: the glowing dot is the active environment, the last flag
        // the one being viewed. The id and name are copied, so the options do not depend on the
        // list staying unchanged.
        options.push_back({e.id, QString::fromStdString(e.name), {},
                           [colour, glow]() -> QWidget* { return new Dot(colour, glow); }, e.id == currentId});
    }
    const QString hint = tr2(this, "Search environments…", "Buscar ambiente…");
    QCoro::Task<std::optional<std::string>> menu = showSearchableMenu(dropdown_, std::move(options), hint);
    const std::optional<std::string> chosen = co_await std::move(menu);
    // No choice comes back as nullopt and leaves the view alone. The id is resolved again in
    // viewed(), so an environment deleted meanwhile falls back as usual.
    if (self && chosen) self->view(*chosen);
}

QCoro::Task<void> EnvColumn::newEnvironment() {
    // The flow gets a guarded pointer, and nothing here touches the column after the wait. The
    // outcome is not drawn from here either: the column redraws when the environment state
    // notifies.
    QCoro::Task<void> flow = newEnvironmentFlow(QPointer<QWidget>(this), &state_);
    co_await std::move(flow);
}

}  // namespace tolvex
