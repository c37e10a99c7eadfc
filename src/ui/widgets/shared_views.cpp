/*
 * Small views and helpers used across the interface: hover-aware containers, badges, labels, text
 * fields, and the icon and name of each kind of tab. The painted widgets look up their colours
 * while painting, whereas the label helpers fix theirs when called. The focus slots hold one
 * action at a time on behalf of whichever view has the focus, so that a command can run it without
 * knowing the view.
 */
#include "ui/widgets/shared_views.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "l10n/strings.h"
#include "state/work_tab.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

// The build function runs once here as not hovered, then again on the same widget at every enter
// and leave. It must therefore update or replace what it made before, not add to it.
HoverBuilder::HoverBuilder(Build build, Qt::CursorShape cursor, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {
    if (cursor != Qt::ArrowCursor) setCursor(cursor);
    if (build_) build_(this, false);
}

void HoverBuilder::enterEvent(QEnterEvent*) {
    hovered_ = true;
    if (build_) build_(this, true);
    Q_EMIT hoverChanged(true);
    update();
}

void HoverBuilder::leaveEvent(QEvent*) {
    hovered_ = false;
    if (build_) build_(this, false);
    Q_EMIT hoverChanged(false);
    update();
}

MethodBadge::MethodBadge(const QString& method, double fontSize, QWidget* parent)
    : QWidget(parent), method_(method), size_(fontSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks and hover pass through to the widget under the badge.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor MethodBadge::color() const { return methodColor(method_); }

// Measures with the same bold mono font that paint uses, since other metrics could clip the text.
// Fractions round up with one pixel added to the width: 30.2 becomes 32.
QSize MethodBadge::sizeHint() const {
    QFont f = monoStyle(this, std::nullopt, size_).font;
    f.setWeight(QFont::Bold);
    const QFontMetricsF fm(f);
    return {static_cast<int>(std::ceil(fm.horizontalAdvance(shownText()))) + 1, static_cast<int>(std::ceil(fm.height()))};
}

void MethodBadge::paint(QPainter& p, const QRectF& box, const QString& method, double fontSize,
                        const QWidget* context) {
    QFont f = monoStyle(context, std::nullopt, fontSize).font;
    f.setWeight(QFont::Bold);
    p.setFont(f);
    p.setPen(methodColor(method));
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, method.toUpper());
}

void MethodBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), method_, size_, this);
}

ScrollableCenter::ScrollableCenter(QWidget* child, QWidget* parent) : QScrollArea(parent), child_(child) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 16, 16, 16);
    // This stretch and its twin below share the spare height equally and so centre the child. When
    // the child is taller than the viewport they shrink to nothing and the area scrolls.
    col->addStretch(1);
    col->addWidget(child_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    setWidget(inner);
}

Glyph tabKindIcon(const WorkTab& tab) {
    switch (tab.kind()) {
    case TabKind::Ws: return VxIcons::arrow_up_arrow_down_circle();
    case TabKind::Vault: return VxIcons::lock_fill();
    case TabKind::CheatSheet: return VxIcons::keyboard();
    case TabKind::Env: return VxIcons::layers_alt();
    case TabKind::Collection: return tab.forFolder() ? VxIcons::folder() : VxIcons::coleccion();
    case TabKind::Doc: return VxIcons::doc_text();
    default: return VxIcons::square_on_square();
    }
}

// Kinds without a fixed name give an empty string, Collection among them although it has an icon
// of its own, so a caller needs another text for those.
QString tabKindLabel(const WorkTab& tab) {
    const auto l = str();
    auto pick = [&](const char* en, const char* es) { return QString::fromUtf8(l->pick(en, es)); };
    switch (tab.kind()) {
    case TabKind::Ws:
        return tab.connectionStatus() == "connected" ? QStringLiteral("WebSocket · ") + pick("connected", "conectado")
                                                     : QStringLiteral("WebSocket");
    case TabKind::Vault: return pick("Vault (local secrets)", "Vault (secretos locales)");
    case TabKind::CheatSheet: return pick("Keyboard shortcuts", "Atajos de teclado");
    case TabKind::Env: return pick("Environment", "Ambiente");
    case TabKind::Doc:
        return tab.forFolder() ? pick("Folder documentation", "Documentación de la carpeta")
                               : pick("Collection documentation", "Documentación de la colección");
    default: return {};
    }
}

// The latest offer replaces the one before; there is no stack to fall back on.
void FocusActionSlot::offer(const void* owner, Action action) {
    owner_ = owner;
    action_ = std::move(action);
}

void FocusActionSlot::withdraw(const void* owner) {
    // Only the current owner can clear the slot. When focus moves from view A to view B, B may
    // offer before A withdraws, and A's late call must not wipe out B's action.
    if (owner_ != owner) return;
    owner_ = nullptr;
    action_ = nullptr;
}

bool FocusActionSlot::run() const {
    if (!action_) return false;
    action_();
    return true;
}

FocusActionSlot& focusedFindAction() {
    static FocusActionSlot slot;
    return slot;
}

FocusActionSlot& focusedCommentAction() {
    static FocusActionSlot slot;
    return slot;
}

// The slot is held by address and has to outlive the view. Nothing is offered at the call itself,
// only from the next focus change on.
void offerWhileFocused(QWidget* view, FocusActionSlot& slot, FocusActionSlot::Action action) {
    FocusActionSlot* s = &slot;
    const void* owner = view;
    // A null `now` means no widget of the application has the focus, and the action is withdrawn
    // then too. Focus on a descendant counts as focus on the view.
    QObject::connect(qApp, &QApplication::focusChanged, view, [view, s, owner, action](QWidget*, QWidget* now) {
        if (now && (now == view || view->isAncestorOf(now))) s->offer(owner, action);
        else s->withdraw(owner);
    });
    // Keeps the slot from running an action of a deleted view. The owner is only compared as an
    // address, so using it this late is fine.
    QObject::connect(view, &QObject::destroyed, qApp, [s, owner] { s->withdraw(owner); });
}

QWidget* mobileEditorKeys(QWidget* editorView) { return editorView; }

ElidedLine::ElidedLine(const QFont& font, std::function<QColor(const QWidget*)> color, Qt::TextElideMode elide,
                       QWidget* parent)
    : QWidget(parent), color_(std::move(color)), elide_(elide) {
    setFont(font);
    setFixedHeight(QFontMetrics(font).height() + 2);
    // Ignoring the width hint lets a layout make the line narrower than its text; painting then
    // elides to whatever width it got.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLine::setText(const QString& text) {
    text_ = text;
    // The tooltip carries the full text, since the painted line may be cut.
    setToolTip(text);
    update();
}

void ElidedLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    p.setPen(color_(this));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, elide_, width()));
}

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // Without this QLabel would guess the format and could render markup found in the text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QLabel* glyphLabel(const Glyph& glyph, int size, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    // The pixmap is rendered for the parent's screen scale; with no parent it is made for a scale
    // of 1.
    l->setPixmap(glyphPixmap(glyph, size, colour, parent ? parent->devicePixelRatioF() : 1.0));
    l->setFixedSize(size, size);
    return l;
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(fill_ == Fill::Raised ? vx.surfaceHigh : vx.surfaceLow);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

QLineEdit* plainMonoField(const QString& text, const QString& hint, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setFrame(false);
    e->setPlaceholderText(hint);
    // The font is looked up from the parent, not from the new field.
    e->setFont(monoStyle(parent, std::nullopt, 12).font);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0px; }"));
    return e;
}

}  // namespace tolvex
