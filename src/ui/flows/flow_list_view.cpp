/*
 * Draws a flow as a column of step rows, each with a gutter of rails that shows where its exits
 * lead. FlowListView::rebuild computes the lanes once, groups the run records by step and hands
 * each new row its own Inputs; rows are replaced, not updated. A row fits the number of visible
 * lanes to its width, then asks the shared rails for its pieces when it is first painted, and
 * FlowRailPainter draws them. Clicks and menu choices go to FlowPaneController, so the rows do not
 * change the flow themselves.
 */
#include "ui/flows/flow_list_view.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/spawn.h"
#include "l10n/l10n.h"
#include "services/flow/flow_layout.h"
#include "state/app_state.h"
#include "state/flow_run_state.h"
#include "ui/flows/flow_pane.h"
#include "ui/flows/flow_pane_controller.h"
#include "ui/flows/flow_run_pane.h"
#include "ui/flows/flow_shared.h"
#include "ui/json/mono_style.h"
#include "ui/response/panel_widgets.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

// Pixel measures of the gutter. The node sits at 7.5, the middle of the 15-wide first lane, so a
// rail in lane 0 runs straight through it. The 14 for end marks is added to the right of the
// lanes.
constexpr double kLaneWidth = 15;
constexpr double kEndMarks = 14;
constexpr double kNodeX = 7.5;

QString listQ(const std::string& s) { return QString::fromStdString(s); }

// Replaces the colour's own alpha instead of multiplying it.
QColor listAlpha(QRgb rgb, double alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(alpha);
    return c;
}

// A capture chip: lock when secret, the text, and a remove button when given.
QWidget* flowListChip(const QString& text, bool secret, std::function<void()> remove) {
    auto* chip = new QWidget;
    chip->setAttribute(Qt::WA_StyledBackground);
    const Vx vx = Vx::of(nullptr);
    chip->setStyleSheet(QStringLiteral("QWidget#flowChip{background:%1;border:1px solid %2;border-radius:5px}")
                            .arg(vx.hover.name(QColor::HexArgb), vx.border.name(QColor::HexArgb)));
    // The name must match the selector in the style sheet above. The selector keeps the border and
    // background on the chip itself, away from the label and button inside it.
    chip->setObjectName(QStringLiteral("flowChip"));
    auto* h = new QHBoxLayout(chip);
    // The right margin shrinks from 6 to 1 when there is a remove button, which brings its own
    // space.
    h->setContentsMargins(6, 1, remove ? 1 : 6, 1);
    h->setSpacing(4);
    if (secret) h->addWidget(new GlyphLabel(VxIcons::lock(), 11, fixedColor(QColor::fromRgba(kFixedAmber))));
    h->addWidget(new PanelText(text, monoStyle(nullptr, std::nullopt, 11).font, mutedColor()));
    if (remove) h->addWidget(new DsIconButton(VxIcons::xmark(), DsAction(std::move(remove)), DsIconButton::Options{{}, 10, 18}));
    return chip;
}

}  // namespace

int flowListMaxLanes(double rowWidth) {
    // Keeps 190 pixels for the step's text and gives the rest to lanes, between 1 and 12. A
    // 300-wide row fits floor(110 / 15) = 7; a 200-wide one gets 0 and is raised to 1; a 400-wide
    // one gets 14 and is cut to 12.
    return std::max(1, std::min(12, static_cast<int>(std::floor((rowWidth - 190) / kLaneWidth))));
}

// ---- rail painter ----

double FlowRailPainter::x(int lane) const {
    // Lanes past the last visible one share its position instead of running into the text: with 3
    // visible lanes, lane 5 is drawn as lane 2, at 2 * 15 + 7.5 = 37.5.
    return std::clamp(lane, 0, std::max(0, visibleLanes - 1)) * kLaneWidth + kNodeX;
}

void FlowRailPainter::paint(QPainter& p, QSizeF size) const {
    // The order of drawing matters: rails first, then the disc that clears the node's place, then
    // arrowheads and end marks on top.
    const double h = size.height();
    const double n = kCentre;
    p.setRenderHint(QPainter::Antialiasing);
    for (const FlowTramo& t : fila.tramos) {
        const QRgb rgb = t.kind == FlowEdgeKind::ok ? kFixedGreen : kFixedRed;
        // A piece without a sentido only passes through this row and is drawn thin and faint, a
        // little stronger when the row is highlighted. One with a sentido starts or ends here and
        // gets the heavier line.
        const bool ends = t.sentido.has_value();
        const double alpha = ends ? (t.retorno ? 0.7 : 0.95) : (highlight ? 0.45 : 0.22);
        QPen pen(listAlpha(rgb, alpha), ends ? 1.8 : 1.1);
        pen.setCapStyle(Qt::FlatCap);
        // Qt measures dashes in pen widths, so dividing by the width gives 4 pixels on and 3 off
        // at either thickness.
        if (t.retorno) pen.setDashPattern({4 / pen.widthF(), 3 / pen.widthF()});
        const double l = x(t.carril);
        QPainterPath path;
        if (!ends) {
            path.moveTo(l, 0);
            path.lineTo(l, h);
        } else if (*t.sentido) {
            // The lower row of the jump: the rail comes down and turns into the node.
            if (l <= kNodeX) {
                path.moveTo(kNodeX, 0);
                path.lineTo(kNodeX, n);
            } else {
                // The corner radius is at most 12 and never exceeds the room there is, sideways or
                // downwards. For lane 2, at 37.5, the sideways room is 30, so the cap or the
                // height above the node decides.
                const double r = std::min({l - kNodeX, n, 12.0});
                path.moveTo(l, 0);
                path.lineTo(l, n - r);
                path.quadTo(l, n, l - r, n);
                path.lineTo(kNodeX, n);
            }
        } else {
            // The upper row: the rail leaves the node and turns down.
            if (l <= kNodeX) {
                path.moveTo(kNodeX, n);
                path.lineTo(kNodeX, h);
            } else {
                // Here the height left below the node limits the corner, so in a short row the
                // curve still ends inside the row.
                const double r = std::min({l - kNodeX, h - n, 12.0});
                path.moveTo(kNodeX, n);
                path.lineTo(l - r, n);
                path.quadTo(l, n, l, n + r);
                path.lineTo(l, h);
            }
        }
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    p.setPen(Qt::NoPen);
    // An opaque disc in the row's own colour hides the rail ends under the status glyph. It needs
    // the blended background, because a translucent one would let the lines show through.
    p.setBrush(background);
    p.drawEllipse(QPointF(kNodeX, n), 7, 7);
    for (const FlowTramo& t : fila.tramos) {
        // Lane 0 enters the node from above, so a sideways arrowhead would point from the wrong
        // place.
        if (!t.llega || t.carril == 0) continue;
        p.setBrush(QColor::fromRgba(t.kind == FlowEdgeKind::ok ? kFixedGreen : kFixedRed));
        // The tip at 14.5 touches the disc's right edge, 7.5 + 7, and the head points left into
        // the node.
        const QPointF tri[3] = {{14.5, n}, {19.5, 13.8}, {19.5, 20.2}};
        p.drawPolygon(tri, 3);
    }
    // The middle of the 14-wide strip for end marks: with 3 lanes the gutter is 59 wide and the
    // mark is centred at 52.
    const double ex = size.width() - 7;
    const auto remate = [&](double y, QRgb rgb, bool bien) {
        p.setPen(QPen(listAlpha(rgb, 0.5), 1.6));
        p.drawLine(QPointF(ex - 9, y), QPointF(ex - 5, y));
        if (bien) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(rgb));
            p.drawEllipse(QPointF(ex, y), 3.5, 3.5);
        } else {
            p.setPen(QPen(QColor::fromRgba(rgb), 1.8));
            p.drawLine(QPointF(ex - 3, y - 3), QPointF(ex + 3, y + 3));
            p.drawLine(QPointF(ex + 3, y - 3), QPointF(ex - 3, y + 3));
        }
    };
    if (fila.terminaBien) remate(n, kFixedGreen, true);
    // When both exits end the flow, the failure cross moves down to y 27 so that it does not cover
    // the success dot; alone, it sits level with the node.
    if (fila.terminaMal) remate(fila.terminaBien ? 27 : n, kFixedRed, false);
}

bool FlowRailPainter::shouldRepaint(const FlowRailPainter& o) const {
    // Compares what paint reads. A new field that affects the drawing has to be added here, or a
    // change to it would not count as a reason to repaint.
    return background != o.background || highlight != o.highlight || visibleLanes != o.visibleLanes ||
           fila.pasoId != o.fila.pasoId || fila.tramos != o.fila.tramos || fila.terminaBien != o.fila.terminaBien ||
           fila.terminaMal != o.fila.terminaMal;
}

// ---- meta item ----

FlowListMeta::FlowListMeta(const QString& text, std::function<void(QWidget*)> tap, QWidget* parent)
    : QWidget(parent), text_(text), tap_(std::move(tap)) {
    // An empty tap makes the item plain text: it keeps the arrow cursor and does not light up
    // under the pointer.
    setCursor(tap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFont(uiFont(11.5));
}

QSize FlowListMeta::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 2, fm.height() + 2};
}

void FlowListMeta::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Vx vx = Vx::of(this);
    QFont f = font();
    // Hovering is tracked for all items, but only those with a tap show it.
    const bool lit = tap_ && hovered_;
    if (lit) f.setUnderline(true);
    p.setFont(f);
    p.setPen(lit ? vx.text : vx.textFaint);
    drawElided(p, QRectF(rect()), text_);
}

void FlowListMeta::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}
void FlowListMeta::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}
void FlowListMeta::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing outside the item cancels the click. The event stays accepted, as Qt does by
    // default, so the same release does not also reach the row and select it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

// ---- row ----

FlowListRow::FlowListRow(AppState& state, FlowPaneController& controller, Inputs in, QWidget* parent)
    : QWidget(parent), state_(state), c_(controller), in_(std::move(in)) {
    setCursor(Qt::PointingHandCursor);
    const L10n& l10n = *L10nScope::of(this);
    const FlowStep& step = in_.step;
    const int index = in_.index;
    FlowPaneController* c = &c_;
    const bool running = in_.corriendo;
    rail_.fila.pasoId = step.id;
    // Copies just the end flags here; the rail pieces depend on how many lanes fit, which is
    // unknown until the row has a width, so syncRail fetches them later. A step without a gutter
    // row keeps fila negative or rieles null and skips this.
    if (in_.rieles && in_.fila >= 0 && in_.fila < static_cast<int>(in_.rieles->filas.size())) {
        rail_.fila.terminaBien = in_.rieles->filas[in_.fila].terminaBien;
        rail_.fila.terminaMal = in_.rieles->filas[in_.fila].terminaMal;
    }

    auto* col = new QVBoxLayout(this);
    // The left margin is a placeholder until resizeEvent makes room for the rails.
    col->setContentsMargins(0, 7, 6, 7);
    col->setSpacing(4);

    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    const QFont mono = monoStyle(this, std::nullopt, 11.5).font;
    head->addWidget(new PanelText(QString::number(index + 1) + ".", mono, [](const QWidget* w) { return Vx::of(w).textFaint; }));
    head->addWidget(insigniaPaso(this, state_, step));
    auto* name = new DsLabel(listQ(step.name), 13, 600, [](const QWidget* w) { return Vx::of(w).text; });
    // An ignored width hint lets a long name shrink with the row instead of forcing the row wider.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(name, 1);
    // The last record is the result shown. Earlier ones count as failed tries before it, so 3
    // records read as retry 2.
    if (!in_.corridas.empty()) {
        result_ = FlowRunPane::mono(this, in_.corridas.back());
        head->addWidget(new PanelText(result_, mono, mutedColor()));
        if (in_.corridas.size() > 1) {
            retry_ = tr2(this, "retry ", "reintento ") + QString::number(in_.corridas.size() - 1);
            head->addWidget(new PanelText(retry_, mono, fixedColor(QColor::fromRgba(kFixedAmber))));
        }
    }
    kebab_ = new DsIconButton(VxIcons::ellipsis_vertical(), [this]() -> QCoro::Task<void> {
        // A rebuild can delete this row while its menu is open, so no member is touched after the
        // wait until the guarded pointer has been checked. menuOpen_ keeps the button visible when
        // the pointer leaves the row for the menu.
        QPointer<FlowListRow> self(this);
        menuOpen_ = true;
        std::vector<DsMenuItem> items = menuItems();
        const std::optional<QVariant> chosen = co_await showDsMenu(kebab_, std::move(items));
        if (!self) co_return;
        menuOpen_ = false;
        syncKebab();
        if (chosen) elegir(chosen->toString());
    }, DsIconButton::Options{tr2(this, "Step actions", "Acciones del paso"), 15, 24});
    head->addWidget(kebab_);
    col->addLayout(head);

    if (!step.captures.empty()) {
        auto* chips = new QHBoxLayout;
        chips->setSpacing(4);
        for (const FlowCapture& cap : step.captures) {
            const QString text = listQ(cap.variable) + " ← " + listQ(cap.target);
            chips_ << text;
            std::function<void()> remove;
            // Captures cannot be removed during a run. The callback holds the controller, the
            // index and a copy of the capture, but not the row, so it does not depend on the row's
            // lifetime.
            if (!running) remove = [c, index, cap] { c->quitarCaptura(index, cap); };
            chips->addWidget(flowListChip(text, cap.secret, std::move(remove)));
        }
        chips->addStretch(1);
        col->addLayout(chips);
    }

    // A final step has no exits or retries, so it gets no meta line.
    if (!step.esFinal()) {
        auto* meta = new QHBoxLayout;
        meta->setSpacing(6);
        const auto add = [&](const QString& text, std::function<void(QWidget*)> tap) {
            // The dot is a separator, placed before each item but the first.
            if (!metas_.empty()) meta->addWidget(new PanelText(QStringLiteral("·"), uiFont(11.5), [](const QWidget* w) { return Vx::of(w).textFaint; }));
            // While the flow runs, every item loses its tap, which freezes exits, question and
            // retries together.
            auto* m = new FlowListMeta(text, running ? nullptr : std::move(tap));
            metas_.push_back(m);
            meta->addWidget(m);
        };
        const auto [okLabel, failLabel] = etiquetasSalidas(step, l10n);
        if (step.kind == FlowStepKind::subflujo) add(listQ(nombreDeSubflujo(state_, step, l10n)), nullptr);
        if (step.kind == FlowStepKind::condicion || step.kind == FlowStepKind::seleccion)
            add(listQ(textoCondicion(step, l10n)), [c, index](QWidget*) { spawn(c->editarCondicion(index), "edit the question"); });
        if (step.kind != FlowStepKind::seleccion) {
            add(listQ(okLabel.value_or("")).toLower() + " → " + listQ(textoSalida(l10n, *in_.flow, step.onOk)),
                [c, index](QWidget* at) { spawn(c->elegirSalida(at, index, true), "choose the success exit"); });
        } else {
            // A selection has one exit per case instead of a single success exit. Cases are shown
            // but cannot be clicked, and a case whose step is no longer in the flow shows "?".
            for (const FlowCase& k : step.cases) {
                QString target = QStringLiteral("?");
                for (const FlowStep& s : in_.flow->steps)
                    if (s.id == k.stepId) target = listQ(s.name);
                add("«" + listQ(k.value) + "» → " + target, nullptr);
            }
        }
        add(listQ(failLabel).toLower() + " → " + listQ(textoSalida(l10n, *in_.flow, step.onFail)),
            [c, index](QWidget* at) { spawn(c->elegirSalida(at, index), "choose the failure exit"); });
        // Condition and selection steps get no retry item. For the others, a click moves on to the
        // next retry setting through the controller.
        if (step.kind != FlowStepKind::condicion && step.kind != FlowStepKind::seleccion) {
            const int n = static_cast<int>(step.retry.veces);
            const QString text = n == 0 ? tr2(this, "no retries", "sin reintentos")
                                 : n == 1 ? tr2(this, "1 retry", "1 reintento")
                                          : QString::number(n) + tr2(this, " retries", " reintentos");
            add(text, [c, index](QWidget*) { c->ciclarReintentos(index); });
        }
        meta->addStretch(1);
        col->addLayout(meta);
    }
    if (in_.corriendoAhora) {
        auto* spinner = new DsSpinner(13, 2, this);
        // Placed by hand, outside the layout: half of its 13 pixels is 6.5, which centres it on
        // the node. paintEvent skips the status glyph for this row, so the two do not overlap.
        spinner->move(static_cast<int>(kNodeX - 6.5), static_cast<int>(FlowRailPainter::kCentre - 6.5));
    }
    syncKebab();
}

double FlowListRow::railWidth() const {
    // For 3 visible lanes in a flow with end marks this gives 3 * 15 + 14 = 59. hayFinales belongs
    // to the whole flow, so every row reserves the strip and the text lines up.
    return rail_.visibleLanes * kLaneWidth + (in_.hayFinales ? kEndMarks : 0);
}

void FlowListRow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Must precede railWidth, which reads it. In a 300-wide row of a flow with 9 lanes, 7 stay
    // visible, and with end marks the text starts at 105 + 14 + 6 = 125.
    rail_.visibleLanes = std::clamp(in_.carriles, 1, flowListMaxLanes(width()));
    QMargins m = layout()->contentsMargins();
    m.setLeft(static_cast<int>(railWidth()) + 6);
    layout()->setContentsMargins(m);
}

QColor FlowListRow::background() const {
    const Vx vx = Vx::of(this);
    // Selection outranks hover, so a selected row does not change colour under the pointer.
    if (in_.seleccionado) return vx.accentTint;
    if (hovered_) return vx.hover;
    return Qt::transparent;
}

void FlowListRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Vx vx = Vx::of(this);
    p.fillRect(rect(), background());
    // Hover and tint colours may be translucent; blending them over the surface gives the solid
    // colour that the node's disc needs.
    rail_.background = blendOver(vx.surface, background());
    rail_.highlight = hovered_ || in_.seleccionado;
    syncRail();
    const QSizeF area(railWidth(), height());
    p.save();
    // Clipping to the gutter keeps strokes out of the text column.
    p.setClipRect(QRectF(QPointF(0, 0), area));
    rail_.paint(p, area);
    p.restore();
    if (in_.corriendoAhora) return;
    const FlowStepRun* last = in_.corridas.empty() ? nullptr : &in_.corridas.back();
    // Only the last record decides the glyph: none gives an empty circle, otherwise a green check
    // or a red cross.
    const Glyph g = !last ? VxIcons::circle() : last->ok() ? VxIcons::checkmark_circle_fill() : VxIcons::xmark_circle_fill();
    const QColor col = !last ? vx.textFaint : QColor::fromRgba(last->ok() ? kFixedGreen : kFixedRed);
    paintGlyph(p, QRectF(kNodeX - 6.5, FlowRailPainter::kCentre - 6.5, 13, 13), g, col);
}

void FlowListRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    syncKebab();
    update();
}

void FlowListRow::leaveEvent(QEvent*) {
    hovered_ = false;
    syncKebab();
    update();
}

void FlowListRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // The pane takes the focus so its keys act on the chosen step.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->focusPolicy() != Qt::NoFocus && w->inherits("tolvex::FlowPane")) {
            // Focus moves only when the pane lacks it. The search climbs to the nearest focusable
            // FlowPane by its full class name, and finding none is harmless: the step is still
            // selected.
            if (!w->hasFocus()) w->setFocus(Qt::OtherFocusReason);
            break;
        }
    c_.seleccionar(in_.step.id);
    state_.abrirPanel(Panel::inspectorFlujo);
}

void FlowListRow::syncRail() {
    // Only rows that get painted read their pieces: a long flow's hidden rows cost nothing.
    if (railReadFor_ == rail_.visibleLanes) return;
    // The row's Inputs stay the same for its whole life, so the number of visible lanes is the one
    // thing that can outdate the pieces. A resize that leaves it unchanged costs no new read.
    railReadFor_ = rail_.visibleLanes;
    if (in_.rieles && in_.fila >= 0) rail_.fila = in_.rieles->fila(in_.fila, rail_.visibleLanes);
}

// Hidden for the whole of a run, which also puts the step actions out of reach.
void FlowListRow::syncKebab() { kebab_->setVisible(!in_.corriendo && (hovered_ || menuOpen_)); }

// The string given with each item is what elegir compares against, so an entry added here needs
// its branch there.
std::vector<DsMenuItem> FlowListRow::menuItems() const {
    const Flow& f = *in_.flow;
    const FlowStep& s = in_.step;
    std::vector<DsMenuItem> items;
    if (s.envia()) items.push_back(dsMenuItem(tr2(this, "Open the request", "Abrir la request"), "abrir", {.icon = VxIcons::arrow_up_right_square()}));
    if (!s.esFinal()) items.push_back(dsMenuItem(tr2(this, "Save a value", "Guardar un dato"), "captura", {.icon = VxIcons::add()}));
    items.push_back(dsMenuItem(tr2(this, "Rename", "Renombrar"), "rename", {.icon = VxIcons::pencil()}));
    items.push_back(dsMenuDivider());
    // The same labels and chords as the canvas's node menu.
    const std::map<std::string, std::string> labels = etiquetasMenuFlujo(*L10nScope::of(this));
    // at throws on an unknown key, so every key used below must be present in etiquetasMenuFlujo.
    auto label = [&labels](const char* key) { return QString::fromStdString(labels.at(key)); };
    items.push_back(dsMenuItem(label("copiar"), "copiar", {.icon = VxIcons::doc_on_doc()}));
    items.push_back(dsMenuItem(label("duplicar"), "duplicar", {.icon = VxIcons::square_on_square()}));
    items.push_back(dsMenuItem(label("pegar"), "pegar", {.icon = VxIcons::paste()}));
    items.push_back(dsMenuDivider());
    items.push_back(menuItemColores(this, s.color));
    items.push_back(dsMenuItem(tr2(this, "Move up", "Subir"), "up", {.enabled = in_.index > 0, .icon = VxIcons::chevron_up()}));
    // Moving is switched off at the ends: with 3 steps, index 2 gives 3 < 3, which is false, so
    // the last step cannot go down.
    items.push_back(dsMenuItem(tr2(this, "Move down", "Bajar"), "down",
                               {.enabled = in_.index + 1 < static_cast<int>(f.steps.size()), .icon = VxIcons::chevron_down()}));
    items.push_back(dsMenuDivider());
    items.push_back(dsMenuItem(tr2(this, "Remove step", "Quitar paso"), "del", {.danger = true, .icon = VxIcons::trash()}));
    return items;
}

void FlowListRow::elegir(const QString& value) {
    FlowPaneController* c = &c_;
    const int i = in_.index;
    // Index and step are copied to locals so that the calls below do not lean on the row, which a
    // rebuild may replace once the flow changes.
    const FlowStep step = in_.step;
    // Six is the length of "color:", so the controller receives only what follows the prefix.
    // Unknown values match no branch and do nothing.
    if (value.startsWith("color:")) c->colorear(step, value.mid(6).toStdString());
    else if (value == "abrir") c->abrirRequest(step);
    else if (value == "captura") spawn(c->anadirCaptura(i), "add a capture");
    else if (value == "rename") spawn(c->renombrarPaso(i), "rename a step");
    else if (value == "copiar") c->conSeleccion(step, [c] { c->copiar(); });
    else if (value == "duplicar") c->conSeleccion(step, [c] { c->duplicar(); });
    else if (value == "pegar") c->conSeleccion(step, [c] { c->pegar(); });
    else if (value == "up") c->mover(i, -1);
    else if (value == "down") c->mover(i, +1);
    else if (value == "del") c->quitar(i);
}

// ---- list ----

FlowListView::FlowListView(AppState& state, FlowPaneController& controller, QWidget* parent)
    : QWidget(parent), state_(state), c_(controller) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // scrollingColumn fills in column_, which rebuild and setFooter then use without a null check.
    outer->addWidget(scrollingColumn(&column_, QMargins(6, 4, 6, 10), 0));
}

void FlowListView::rebuild(const Flow& flow, bool running) {
    // Rows are hidden at once but deleted later, because a rebuild may be triggered from inside a
    // row's own event handler, which still has to return.
    for (FlowListRow* r : rows_) {
        r->hide();
        r->deleteLater();
    }
    // Emptying the column deletes the layout items, not their widgets. That is how the footer
    // survives a rebuild and can be added again below.
    rows_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    // The lanes once for the whole flow.
    const auto rieles = std::make_shared<const FlowRieles>(rielesDe(flow, layoutFlow(flow)));
    const FlowRunState& runs = state_.flowRunState();
    // The run state holds the records of one flow at a time; for a different flow the rows show no
    // results and no spinner.
    const bool thisFlow = runs.flujoId() == flow.id;
    const std::vector<FlowStepRun> pasos = thisFlow ? runs.pasos() : std::vector<FlowStepRun>{};
    // Separate from the running argument: that one locks editing in all rows, while this one picks
    // the single step that gets the spinner, and only once there is a record and no final result.
    const bool runningNow = thisFlow && runs.corriendo() && !runs.resultado() && !pasos.empty();
    const std::optional<std::string> selected = runs.seleccionDe(flow.id);
    // One copy of the flow is shared by all rows, so they stay valid after the caller's flow has
    // gone.
    const auto shared = std::make_shared<const Flow>(flow);
    // Each step's records and gutter row found once, not by a search per row.
    std::unordered_map<std::string, std::vector<const FlowStepRun*>> runsOf;
    // The pointers lead into pasos, which stays unchanged until the rows have copied their
    // records. Records without a step are left out, and their order is kept, so the latest comes
    // last.
    for (const FlowStepRun& p : pasos)
        if (p.step) runsOf[p.step->id].push_back(&p);
    std::unordered_map<std::string, int> filaOf;
    for (size_t r = 0; r < rieles->filas.size(); ++r) filaOf[rieles->filas[r].pasoId] = static_cast<int>(r);
    for (size_t i = 0; i < flow.steps.size(); ++i) {
        FlowListRow::Inputs in;
        in.flow = shared;
        in.step = flow.steps[i];
        in.index = static_cast<int>(i);
        if (auto runs = runsOf.find(in.step.id); runs != runsOf.end())
            for (const FlowStepRun* p : runs->second) in.corridas.push_back(*p);
        // The step in progress is the one in the newest record.
        in.corriendoAhora = runningNow && pasos.back().step && pasos.back().step->id == in.step.id;
        in.corriendo = running;
        // A repeated id takes the last row of that id, as every lookup by id does.
        if (auto fila = filaOf.find(in.step.id); fila != filaOf.end()) {
            in.rieles = rieles;
            in.fila = fila->second;
        }
        // Lane count and end marks are the same for every row, so the rails join up from one row
        // to the next.
        in.carriles = rieles->carriles;
        in.hayFinales = rieles->hayFinales;
        // With nothing selected the optional is empty and equals no id.
        in.seleccionado = selected == in.step.id;
        auto* row = new FlowListRow(state_, c_, std::move(in));
        rows_.push_back(row);
        column_->addWidget(row);
    }
    // The footer goes back in after the last row and before the stretch, which pushes everything
    // to the top.
    if (footer_) column_->addWidget(footer_);
    column_->addStretch(1);
}

void FlowListView::setFooter(QWidget* footer) {
    // The list disposes of the footer it replaces, so pass a new widget or null, not the current
    // one. Null simply takes the footer away.
    if (footer_) footer_->deleteLater();
    footer_ = footer;
    if (footer_) column_->addWidget(footer_);
}

}  // namespace tolvex
