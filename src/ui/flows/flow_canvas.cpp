/*
 * Draws a flow's steps as cards on a plane that can be panned and zoomed, and turns mouse, wheel
 * and drag input into the callbacks its owner supplies. setInputs derives the graph, the ports and
 * the content size; painting, hit tests and the context menu then read that state. Changes of view
 * end in vistaMoved, which keeps the minimap, the zoom bar and listeners in step. A callback may
 * lead back into setInputs, so handlers copy the step and the callback before calling. The minimap
 * and zoom bar are child widgets that read the canvas and steer its view.
 */
#include "ui/flows/flow_canvas.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

#include "core/spawn.h"
#include "l10n/l10n.h"
#include "state/app_state.h"
#include "ui/flows/flow_canvas_paint.h"
#include "ui/flows/flow_shared.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_menu.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

using G = FlowCanvasGeometry;
using namespace flowgeo;

FlowCanvas::FlowCanvas(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    // Without tracking, Qt sends moves only while a button is down, and hover would not run.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    tooltipTimer_.setSingleShot(true);
    // hover stores the text and the point in widget coordinates and starts the wait; the text is
    // tested again here because it may have been emptied since.
    connect(&tooltipTimer_, &QTimer::timeout, this, [this] {
        if (!tooltip_.isEmpty()) QToolTip::showText(mapToGlobal(tooltipAt_), tooltip_, this);
    });
    pulseTimer_.setInterval(33);
    // Repaints only the running card's pulse box. The box is in canvas units, so its corner goes
    // through the view and its size is multiplied by the scale: 200 units at scale 0.5 cover 100
    // pixels, plus 2 on each side for rounding.
    connect(&pulseTimer_, &QTimer::timeout, this, [this] {
        if (!in_.corriendo) return;
        if (const FlowNode* n = graph_.porId(*in_.corriendo))
            update(QRectF(vista_.toViewport(cajaPulso(*n).topLeft()), cajaPulso(*n).size() * vista_.scale)
                       .toAlignedRect()
                       .adjusted(-2, -2, 2, 2));
    });
    // Both overlays take the canvas as parent, so Qt deletes them with it. They are used without a
    // null check in placeOverlays and vistaMoved, so they must exist before either runs.
    minimap_ = new FlowMinimap(*this);
    zoomBar_ = new FlowZoomBar(*this);
}

FlowCanvas::~FlowCanvas() = default;

void FlowCanvas::setInputs(FlowCanvasInputs inputs) {
    // Taken before the inputs are replaced, since the pulse restarts only if the running step
    // differs from the previous one.
    const std::optional<std::string> wasRunning = in_.corriendo;
    in_ = std::move(inputs);
    // Replaces the nodes: a FlowNode pointer obtained earlier must not be used after this. The
    // order matters too, as the ports are computed from the graph and the content size from both.
    graph_ = layoutFlow(in_.flow);
    // The collection whose variables count as defined for steps without a request of their own.
    const Collection* fallback = nullptr;
    // The first step whose request is found decides the collection, and later steps are not looked
    // at.
    for (const auto& s : in_.flow.steps)
        if (state_.findItem(s.collectionId, s.requestId)) {
            fallback = state_.findCollection(s.collectionId);
            break;
        }
    // If no step leads to a request, the first collection serves; with no collections, fallback
    // stays null.
    if (!fallback && !state_.collections().empty()) fallback = &state_.collections().front();
    AppState* st = &state_;
    ports_ = puertosDe(
        in_.flow, graph_, [st](const FlowStep& s) { return varsDeRequest(*st, s); }, flowVariableDefined(state_, fallback));
    content_ = G::contentSize(graph_, ports_, in_.mostrarDatos);
    // A hovered step that is gone from the new flow is forgotten, so its id does not linger.
    if (hovered_ && !graph_.porId(*hovered_)) hovered_.reset();
    // Each card that becomes the running one starts its own pulse.
    if (in_.corriendo && in_.corriendo != wasRunning) pulseClock_.start();
    if (in_.corriendo) pulseTimer_.start();
    else pulseTimer_.stop();
    placeOverlays();
    update();
}

QSizeF FlowCanvas::canvasSize() const { return G::canvasSize(content_, QSizeF(size())); }

void FlowCanvas::setVista(const CanvasTransform& vista) {
    // An equal view ends here without a signal, so a listener that hands the same view back cannot
    // start a loop.
    if (vista == vista_) return;
    vista_ = vista;
    vistaMoved();
}

// Common end of each change to vista_. The overlays are placed again because the minimap's size
// and visibility depend on the view, and the signal goes out last, when they are already up to
// date.
void FlowCanvas::vistaMoved() {
    minimap_->refresh();
    zoomBar_->refresh();
    placeOverlays();
    update();
    Q_EMIT vistaChanged();
}

void FlowCanvas::zoom(double factor) {
    // Repaint and signal follow only when the transform reports true; otherwise the view is left
    // alone.
    if (vista_.zoom(QSizeF(size()), factor)) vistaMoved();
}

void FlowCanvas::ajustar() {
    if (vista_.fit(QSizeF(size()), content_)) vistaMoved();
}

void FlowCanvas::centrar(QPointF c) {
    vista_.centre(QSizeF(size()), c);
    vistaMoved();
}

// Rounds to a whole percent: a scale of 0.666 reads 67%.
QString FlowCanvas::zoomText() const { return QString::number(std::lround(vista_.scale * 100)) + QStringLiteral("%"); }

void FlowCanvas::placeOverlays() {
    zoomBar_->adjustSize();
    const QSize zb = zoomBar_->sizeHint();
    zoomBar_->setGeometry(width() - 10 - zb.width(), height() - 10 - zb.height(), zb.width(), zb.height());
    // The refresh resizes the minimap, so it has to come before its size is read. In an 800 by 600
    // canvas a 160 by 100 minimap lands at (630, 454), its lower edge 46 pixels above the bottom
    // to leave room for the zoom bar.
    minimap_->refresh();
    const QSize mm = minimap_->size();
    minimap_->move(width() - 10 - mm.width(), height() - 46 - mm.height());
}

void FlowCanvas::resizeEvent(QResizeEvent*) { placeOverlays(); }

// Gathers what pintarNodo needs to draw one card. The result points into graph_, so it is good
// only until the next setInputs.
NodoVista FlowCanvas::vistaDe(const FlowNode& node) const {
    NodoVista v;
    v.nodo = &node;
    const std::string& id = node.paso.id;
    v.seleccionado = in_.seleccionado == id;
    v.corriendo = in_.corriendo == id;
    v.encima = hovered_ == id;
    v.brillo = glow_ == id;
    v.abrir = node.paso.envia() && static_cast<bool>(in_.onAbrirRequest);
    // Before the clock has first been started it has no valid elapsed time, so the pulse is taken
    // at zero.
    if (v.corriendo) v.pulso = G::pulseOpacity(pulseClock_.isValid() ? pulseClock_.elapsed() : 0);
    // The loop does not stop at a match, so with several runs of the same step the last in the
    // list wins.
    for (const auto& r : in_.corridas)
        if (r.step && r.step->id == id) v.ultimo = r;
    // Inputs whose origin is nadie are listed by variable name for the card to show.
    for (const auto& port : ports_.entradasDe(id))
        if (port.origen == FlowOrigen::nadie) v.huerfanas.push_back(port.variable);
    return v;
}

// Paints in canvas units and leaves translation and scale to the caller, so the screen and
// renderPlane share it. The order sets what covers what: grid, edges, cables, then cards.
void FlowCanvas::paintPlane(QPainter& p, const QRectF& visible) const {
    const Vx vx = Vx::of(this);
    const auto l10n = L10nScope::of(this);
    pintarRejilla(p, canvasSize(), vista_.scale, vx.border, visible);
    AristasColores ac;
    for (const auto& n : graph_.nodos)
        if (const auto c = colorDePaso(this, n.paso.color)) ac.porPaso[n.paso.id] = *c;
    pintarAristas(p, graph_, foco_, ac, visible);
    CablesColores cc;
    cc.textFaint = vx.textFaint;
    cc.surface = vx.surface;
    pintarCables(p, graph_, ports_, in_.mostrarDatos, foco_, cc, visible);
    for (const auto& n : graph_.nodos) {
        // Skips cards out of view, with 20 units of margin for what is drawn around a card. With
        // the visible area starting at x = 100, a card ending at 90 is still painted, while one
        // ending at 75 is not.
        if (!G::tarjeta(n).adjusted(-20, -20, 20, 20).intersects(visible)) continue;
        pintarNodo(p, vistaDe(n), state_, this, *l10n);
    }
    // The data dots sit on the cards' right edges: painted again over the cards.
    pintarCables(p, graph_, ports_, false, foco_, cc, visible);
}

void FlowCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The fill uses widget pixels, so it must precede the transform. Translating before scaling
    // gives viewport = offset + scale * canvas: with offset 30 and scale 0.5, canvas x 100 falls
    // on pixel 80.
    p.fillRect(rect(), Vx::of(this).surface);
    p.translate(vista_.offset);
    p.scale(vista_.scale, vista_.scale);
    paintPlane(p, vista_.visibleRect(QSizeF(size())));
}

// Paints the whole canvas at one pixel per unit, whatever the current pan. The overlays are
// separate widgets and do not appear in the image.
QImage FlowCanvas::renderPlane() const {
    const QSizeF c = canvasSize();
    QImage img(c.toSize(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Vx::of(this).surface);
    QPainter p(&img);
    paintPlane(p, QRectF(QPointF(0, 0), c));
    return img;
}

const FlowNode* FlowCanvas::nodeAt(QPointF viewport) const {
    const QPointF c = vista_.toCanvas(viewport);
    // Searches backwards because cards are painted forwards: where two overlap, the one on top is
    // found. The pointer is good only until the next setInputs.
    for (auto it = graph_.nodos.rbegin(); it != graph_.nodos.rend(); ++it)
        if (G::tarjeta(*it).contains(c)) return &*it;
    return nullptr;
}

std::optional<FlowCanvas::PortHit> FlowCanvas::portAt(QPointF viewport) const {
    const QPointF c = vista_.toCanvas(viewport);
    // Keeps the last match, so a later node beats an earlier one and, within a node, an output
    // beats an input.
    std::optional<PortHit> hit;
    for (const auto& n : graph_.nodos) {
        for (const auto& port : ports_.entradasDe(n.paso.id))
            if (G::zonaPuerto(n, port, true).contains(c)) hit = PortHit{&n, port, true};
        for (const auto& port : ports_.salidasDe(n.paso.id))
            if (G::zonaPuerto(n, port, false).contains(c)) hit = PortHit{&n, port, false};
    }
    return hit;
}

bool FlowCanvas::overOpenButton(const FlowNode& node, QPointF viewport) const {
    // The button counts only on the card already marked as hovered, which is why hover sets
    // hovered_ before asking.
    return hovered_ == node.paso.id && node.paso.envia() && in_.onAbrirRequest &&
           botonAbrir(node).contains(vista_.toCanvas(viewport));
}

void FlowCanvas::setFoco(std::optional<FlowFoco> foco) {
    // hover calls this on each pointer move; an unchanged focus must not cause a repaint.
    if (foco == foco_) return;
    foco_ = std::move(foco);
    update();
}

void FlowCanvas::hover(QPointF pos) {
    const auto l10n = L10nScope::of(this);
    QString tip;
    int wait = 0;
    // Ports are tested before cards because their zones can overlap a card's edge. Over a port the
    // focus narrows to one variable and the card stops counting as hovered.
    if (const auto port = portAt(pos)) {
        setFoco(FlowFoco{port->node->paso.id, port->port.variable});
        if (hovered_) {
            hovered_.reset();
            update();
        }
        tip = QString::fromStdString(G::tooltipPuerto(*l10n, graph_, ports_, port->node->paso.id, port->port, port->input));
        wait = kPortTooltipMs;
        setCursor(Qt::PointingHandCursor);
    } else if (const FlowNode* n = nodeAt(pos)) {
        if (hovered_ != n->paso.id) {
            hovered_ = n->paso.id;
            update();
        }
        setFoco(FlowFoco{n->paso.id, std::nullopt});
        tip = overOpenButton(*n, pos) ? tr2(this, "Open the request", "Abrir la request")
                                      : QString::fromStdString(tooltipNodo(n->paso, state_, *l10n));
        wait = kCardTooltipMs;
        setCursor(Qt::PointingHandCursor);
    } else {
        if (hovered_) {
            hovered_.reset();
            update();
        }
        setFoco(std::nullopt);
        unsetCursor();
    }
    // Only a change of text restarts the wait. Moving on within the same card therefore neither
    // delays the tooltip nor shifts the point where it will appear.
    if (tip != tooltip_) {
        tooltip_ = tip;
        QToolTip::hideText();
        tooltipTimer_.stop();
        if (!tip.isEmpty()) {
            tooltipAt_ = pos.toPoint();
            tooltipTimer_.start(wait);
        }
    }
}

void FlowCanvas::leaveEvent(QEvent*) {
    // During a gesture the hover state is kept; after a drag, the release works it out again.
    if (gesture_ != Gesture::none) return;
    hovered_.reset();
    setFoco(std::nullopt);
    // Cleared so that coming back to the same card counts as new text and starts the wait again.
    tooltip_.clear();
    tooltipTimer_.stop();
    update();
}

void FlowCanvas::mousePressEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    tooltipTimer_.stop();
    QToolTip::hideText();
    if (e->button() == Qt::RightButton) {
        if (const FlowNode* n = nodeAt(pos)) openMenu(*n, pos.toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    // A left press only records what lies under the pointer; the action waits for the release,
    // when it is known whether this was a click or a drag. The step is kept by id because the
    // graph may be rebuilt in between.
    pressPos_ = lastPos_ = pos;
    moved_ = false;
    pressedStep_.clear();
    if (const auto port = portAt(pos)) {
        gesture_ = Gesture::port;
        pressedStep_ = port->node->paso.id;
    } else if (const FlowNode* n = nodeAt(pos)) {
        pressedStep_ = n->paso.id;
        gesture_ = overOpenButton(*n, pos) ? Gesture::open : Gesture::card;
    } else {
        gesture_ = Gesture::pan;
    }
}

void FlowCanvas::mouseMoveEvent(QMouseEvent* e) {
    const QPointF pos = e->position();
    if (gesture_ == Gesture::none) {
        hover(pos);
        return;
    }
    // Movement short of the platform's drag distance still counts as a click.
    if (!moved_ && (pos - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
    const bool first = !moved_;
    moved_ = true;
    // The first delta covers the whole way from the press, so the distance spent reaching the
    // threshold is not lost. Pressed at x = 100 with moves to 112 and 115, the deltas are 12 and
    // 3.
    const QPointF delta = first ? pos - pressPos_ : pos - lastPos_;
    lastPos_ = pos;
    if (gesture_ == Gesture::pan) {
        // The offset is in viewport pixels, so the delta is added without dividing by the scale.
        vista_.offset += delta;
        vista_.keepInBounds(QSizeF(size()), canvasSize());
        vistaMoved();
        return;
    }
    // Dragging from a port or the open button moves nothing, and since moved_ is set, the release
    // does not act as a click either.
    if (gesture_ != Gesture::card || !in_.onMover) return;
    // Looked up by id on each move, because the previous onMover call may have rebuilt the graph
    // or removed the step.
    const FlowNode* n = graph_.porId(pressedStep_);
    if (!n) return;
    if (first) ancla_ = G::posicion(*n);
    const bool alt = QApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier) ||
                     e->modifiers().testFlag(Qt::AltModifier);
    const auto step = G::arrastrar(ancla_, *n, delta, vista_.scale, alt);
    // Stored before the comparison below, so a move that leaves the card where it is still carries
    // into the next one through the anchor.
    ancla_ = step.ancla;
    if (step.resultado == G::posicion(*n)) return;
    const FlowStep moved = n->paso;  // the owner's save rebuilds the graph under us
    const auto onMover = in_.onMover;  // a copy: the save replaces the inputs while it runs
    onMover(moved, step.resultado);
}

void FlowCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const Gesture g = gesture_;
    // Cleared before any callback or hover runs, so the code they reach sees no gesture in
    // progress.
    gesture_ = Gesture::none;
    ancla_.reset();
    // After a drag there is no click to deliver; only what now lies under the pointer is worked
    // out.
    if (moved_) {
        hover(e->position());
        return;
    }
    const FlowNode* node = pressedStep_.empty() ? nullptr : graph_.porId(pressedStep_);
    // Copies of the step and of each callback: a callback's save or selection rebuilds the graph
    // and replaces the inputs under us.
    const std::optional<FlowStep> n = node ? std::optional<FlowStep>(node->paso) : std::nullopt;
    switch (g) {
    case Gesture::pan:
        // Reached only when the pointer did not drag, so this is a plain click on the background.
        if (const auto f = in_.onFondo) f();
        break;
    case Gesture::open:
        if (const auto f = in_.onAbrirRequest; n && f) f(*n);
        break;
    case Gesture::card:
    case Gesture::port:
        if (const auto f = in_.onSeleccionar; n && f) f(*n);
        break;
    case Gesture::none: break;
    }
}

void FlowCanvas::wheelEvent(QWheelEvent* e) {
    // Pinch is unreliable on Linux: Control with the wheel zooms about the pointer, the plain
    // wheel pans.
    if (e->modifiers().testFlag(Qt::ControlModifier)) {
        // An exponent makes equal turns cancel out: a notch of 120 multiplies the scale by about
        // 1.197, and -120 divides it by the same amount.
        const double factor = std::pow(1.0015, e->angleDelta().y());
        if (!vista_.zoomAbout(e->position(), factor)) return;
    } else {
        // Pixel deltas are used when the device gives them; otherwise the angle is halved, so a
        // notch of 120 pans 60 pixels. Shift turns a purely vertical delta into a horizontal one:
        // (0, 60) becomes (60, 0).
        QPointF d = e->pixelDelta().isNull() ? QPointF(e->angleDelta()) / 2.0 : QPointF(e->pixelDelta());
        if (e->modifiers().testFlag(Qt::ShiftModifier) && d.x() == 0) d = QPointF(d.y(), 0);
        vista_.offset += d;
    }
    vista_.keepInBounds(QSizeF(size()), canvasSize());
    vistaMoved();
    e->accept();
}

bool FlowCanvas::acceptsCampo(const FlowNode& node) const {
    return in_.onSoltarCampo && (node.paso.envia() || node.paso.kind == FlowStepKind::calculo);
}

void FlowCanvas::dragEnterEvent(QDragEnterEvent* e) {
    // Looks only at the format, not at the card: Qt sends the later drag moves only if the enter
    // was accepted, and dragMoveEvent then decides card by card.
    if (in_.onSoltarCampo && e->mimeData()->hasFormat(QString::fromLatin1(kCampoMimeType))) e->acceptProposedAction();
    else e->ignore();
}

void FlowCanvas::dragMoveEvent(QDragMoveEvent* e) {
    const FlowNode* n = nodeAt(e->position());
    std::optional<std::string> glow;
    // Only a card that would take the drop glows, and the same value decides whether the move is
    // accepted.
    if (n && acceptsCampo(*n) && e->mimeData()->hasFormat(QString::fromLatin1(kCampoMimeType))) glow = n->paso.id;
    if (glow != glow_) {
        glow_ = glow;
        update();
    }
    if (glow) e->acceptProposedAction();
    else e->ignore();
}

void FlowCanvas::dragLeaveEvent(QDragLeaveEvent*) {
    glow_.reset();
    update();
}

void FlowCanvas::dropEvent(QDropEvent* e) {
    glow_.reset();
    update();
    const FlowNode* n = nodeAt(e->position());
    const auto campo = campoDeMimeData(e->mimeData());
    // acceptsCampo also guarantees that onSoltarCampo is set, so the call below needs no test of
    // its own.
    if (!n || !campo || !acceptsCampo(*n)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // Step and callback are copied because the drop may lead to setInputs, which replaces both
    // graph_ and in_.
    const FlowStep step = n->paso;
    const auto onSoltar = in_.onSoltarCampo;
    onSoltar(step, *campo);
}

// Pairs of value and label in display order. Entries that depend on an optional callback are left
// out when it is not set, and etiquetasMenu can replace some labels by key. The "color:" entry has
// no label because openMenu puts a row of colours in its place.
std::vector<std::pair<QString, QString>> FlowCanvas::menuEntries(const FlowNode& node) const {
    auto t = [this](const char* en, const char* es) { return tr2(this, en, es); };
    auto label = [this, &t](const char* key, const char* en, const char* es) {
        const auto it = in_.etiquetasMenu.find(key);
        return it != in_.etiquetasMenu.end() ? QString::fromStdString(it->second) : t(en, es);
    };
    std::vector<std::pair<QString, QString>> out;
    if (node.paso.envia() && in_.onAbrirRequest) out.push_back({"abrir", t("Open the request", "Abrir la request")});
    out.push_back({"editar", QStringLiteral("Inspector")});
    out.push_back({"copiar", label("copiar", "Copy step", "Copiar paso")});
    if (in_.onDuplicar) out.push_back({"duplicar", label("duplicar", "Duplicate step", "Duplicar paso")});
    if (in_.onPegar) out.push_back({"pegar", label("pegar", "Paste", "Pegar")});
    if (in_.onColor) out.push_back({"color:", QString()});
    if (in_.onQuitar) out.push_back({"quitar", label("quitar", "Remove step", "Quitar paso")});
    return out;
}

void FlowCanvas::elegirMenu(const FlowNode& node, const QString& value) {
    const FlowStep step = node.paso;  // the callbacks may rebuild the canvas
    if (value.startsWith(QStringLiteral("color:"))) {
        // Drops the six characters of the prefix, so "color:abc" hands "abc" to the callback.
        if (const auto f = in_.onColor) f(step, value.mid(6).toStdString());
        return;
    }
    const std::map<QString, std::function<void(const FlowStep&)>*> actions = {
        {"abrir", &in_.onAbrirRequest}, {"editar", &in_.onSeleccionar}, {"copiar", &in_.onCopiar},
        {"duplicar", &in_.onDuplicar},  {"pegar", &in_.onPegar},          {"quitar", &in_.onQuitar},
    };
    const auto it = actions.find(value);
    // A copy of the callback: what it does (a selection, a save) replaces the canvas inputs that
    // hold it.
    if (it == actions.end() || !*it->second) return;
    const std::function<void(const FlowStep&)> action = *it->second;
    action(step);
}

void FlowCanvas::openMenu(const FlowNode& node, QPoint at) {
    std::vector<DsMenuItem> items;
    // Each value from menuEntries except "color:" needs an icon here, as at() throws on a missing
    // key, and an action in elegirMenu, which otherwise ignores the choice.
    const auto icons = std::map<QString, Glyph>{
        {"abrir", VxIcons::arrow_up_right_square()}, {"editar", VxIcons::pencil()},
        {"copiar", VxIcons::doc_on_doc()},           {"duplicar", VxIcons::square_on_square()},
        {"pegar", VxIcons::paste()},
        {"quitar", VxIcons::trash()},
    };
    for (const auto& [value, label] : menuEntries(node)) {
        // With all entries present this gives three dividers: before "copiar", before the colours
        // and before "quitar".
        if (value == "copiar" || value == "quitar" || value == "color:") items.push_back(dsMenuDivider());
        if (value == "color:") {
            items.push_back(menuItemColores(this, node.paso.color));
            continue;
        }
        DsMenuItemOptions o;
        o.icon = icons.at(value);
        o.danger = value == "quitar";
        items.push_back(dsMenuItem(label, value, o));
    }
    // The divider before "quitar" follows the colour row when both are there; one is enough
    // between "copiar" and the entries that follow it.
    const std::string stepId = node.paso.id;
    QPointer<FlowCanvas> self(this);
    // The lambda captures nothing and takes its data as parameters: a coroutine keeps its
    // parameters while suspended, whereas captures would die with the temporary lambda.
    spawn([](QPointer<FlowCanvas> self, std::vector<DsMenuItem> items, QPoint at, std::string stepId) -> QCoro::Task<void> {
        DsMenuOptions opts;
        opts.at = at;
        const auto chosen = co_await showDsMenu(self, std::move(items), opts);
        // The canvas may have been destroyed while the menu was open, or the menu closed without a
        // choice.
        if (!self || !chosen) co_return;
        // The step is looked up again by id because the graph may have been rebuilt during the
        // wait; if it is gone, nothing happens.
        if (const FlowNode* n = self->graph_.porId(stepId)) self->elegirMenu(*n, chosen->toString());
    }(self, std::move(items), at, stepId),
          "flow canvas menu");
}

// ---- minimap ----

FlowMinimap::FlowMinimap(FlowCanvas& canvas) : QWidget(&canvas), canvas_(canvas) { setCursor(Qt::PointingHandCursor); }

// Recomputes the scale, size and visibility from the canvas. A canvas of 2000 by 1000 with k_ at
// 0.08 gives a widget of 160 by 80. The mouse handlers use the same k_ to map back.
void FlowMinimap::refresh() {
    const QSizeF c = canvas_.canvasSize();
    k_ = FlowCanvasGeometry::minimapScale(c);
    const bool shown = !canvas_.graph().nodos.empty() && k_ > 0 &&
                       FlowCanvasGeometry::minimapShown(QSizeF(canvas_.size()), canvas_.vista().scale, c);
    resize(QSize(static_cast<int>(std::round(c.width() * k_)), static_cast<int>(std::round(c.height() * k_))));
    setVisible(shown);
    update();
}

void FlowMinimap::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Inset by half a pixel so that the one-pixel border, centred on this path, falls on whole
    // pixels.
    clip.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QColor fill = vx.surfaceLow;
    fill.setAlphaF(0.88);
    p.fillPath(clip, fill);
    p.setClipPath(clip);
    std::vector<MinimapaNodo> nodes;
    for (const auto& n : canvas_.graph().nodos) nodes.push_back({FlowCanvasGeometry::posicion(n), colorDePaso(this, n.paso.color)});
    pintarMinimapa(p, k_, nodes, canvas_.vista().visibleRect(QSizeF(canvas_.size())), vx.textFaint, accentOf(this));
    // The clip follows the border's centre line, so leaving it on would cut away the outer half of
    // the stroke.
    p.setClipping(false);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

// Clicks arrive only while the minimap is visible, and refresh shows it only with k_ above zero,
// so the mapping back has a usable scale.
void FlowMinimap::mousePressEvent(QMouseEvent* e) {
    canvas_.centrar(FlowCanvasGeometry::minimapToCanvas(e->position(), k_, canvas_.canvasSize()));
}

void FlowMinimap::mouseMoveEvent(QMouseEvent* e) {
    // A move event carries no button of its own, so the held buttons are tested; dragging keeps
    // centring the view on the pointer.
    if (e->buttons() & Qt::LeftButton)
        canvas_.centrar(FlowCanvasGeometry::minimapToCanvas(e->position(), k_, canvas_.canvasSize()));
}

// ---- zoom bar ----

namespace {

class ZoomPercent : public QWidget {
public:
    ZoomPercent(FlowCanvas& canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(tr2(this, "Fit to window", "Ajustar a la ventana"));
    }
    QSize sizeHint() const override {
        // Measured on a fixed sample rather than the current text, so the bar keeps its width as
        // the percentage changes.
        const QFontMetricsF fm(monoStyle(this, std::nullopt, 10).font);
        return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(QStringLiteral("200%")))) + 12,
                     static_cast<int>(std::ceil(fm.height())) + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Vx vx = Vx::of(this);
        QPainter p(this);
        p.setFont(monoStyle(this, std::nullopt, 10).font);
        p.setPen(hovered_ ? vx.text : vx.textMuted);
        p.drawText(rect(), Qt::AlignCenter, canvas_.zoomText());
    }
    void enterEvent(QEnterEvent*) override {
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hovered_ = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts only if the pointer is still inside at release, so sliding off before letting go
        // cancels the click.
        if (rect().contains(e->position().toPoint())) canvas_.ajustar();
    }

private:
    FlowCanvas& canvas_;
    bool hovered_ = false;
};

}  // namespace

FlowZoomBar::FlowZoomBar(FlowCanvas& canvas) : QWidget(&canvas), canvas_(canvas) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    DsIconButton::Options o;
    o.iconSize = 14;
    o.boxSize = 24;
    o.tooltip = tr2(this, "Zoom out", "Alejar");
    // The buttons capture the canvas by pointer; it is this bar's parent, so it outlives them.
    // Here in_ is the zoom-in button, unlike the canvas member of the same name, which holds the
    // inputs.
    FlowCanvas* c = &canvas;
    out_ = new DsIconButton(VxIcons::minus(), [c] { c->zoom(kZoomOutFactor); }, o, this);
    percent_ = new ZoomPercent(canvas, this);
    o.tooltip = tr2(this, "Zoom in", "Acercar");
    in_ = new DsIconButton(VxIcons::add(), [c] { c->zoom(kZoomInFactor); }, o, this);
    row->addWidget(out_);
    row->addWidget(percent_);
    row->addWidget(in_);
}

// Repainting is enough: the percentage is read from the canvas at paint time and not stored here.
void FlowZoomBar::refresh() { percent_->update(); }

QString FlowZoomBar::percentText() const { return canvas_.zoomText(); }

void FlowZoomBar::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = vx.surfaceLow;
    fill.setAlphaF(0.92);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace tolvex
