/*
 * Splits a fixed text into plain runs and reference chips and lays them out left to right on one
 * line. Painting, hover detection and the card's anchor all take their boxes from the same layout
 * pass, which is computed afresh on each call, so nothing cached can go stale. Pointer movement
 * sets the hovered chip index and arms a one-shot timer; when it fires, the value card opens over
 * that chip, and leaving the chip or the widget schedules the card to hide.
 */
#include "ui/request/var_ref_text.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/json/mono_style.h"
#include "ui/request/var_value_card.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane_decorators.h"

namespace tolvex {

namespace {
constexpr double kChipPadX = 3;
}  // namespace

VarRefText::VarRefText(const QString& text, std::string collectionId, QWidget* parent)
    : QWidget(parent), text_(text), collectionId_(std::move(collectionId)) {
    // Without tracking, Qt sends move events only while a button is held, and resting on a chip
    // would never be noticed.
    setMouseTracking(true);
    setFont(monoStyle(this, std::nullopt, 13).font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setObjectName(QStringLiteral("varRefText"));
}

void VarRefText::setStateFn(VarStateFn fn) {
    stateOf_ = std::move(fn);
    update();
}

QSize VarRefText::sizeHint() const { return {200, fontMetrics().height() + 6}; }

// Alternates plain text and matches, with `at` marking the end of the last match. For `/u/{{ id
// }}/x`, a match on the braces covers 3 to 11 and gives `/u/`, the chip with name `id`, then `/x`.
// Empty runs between adjacent references are left out.
std::vector<VarRefText::Piece> VarRefText::pieces() const {
    std::vector<Piece> out;
    qsizetype at = 0;
    auto it = varTokenRe().globalMatch(text_);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > at) out.push_back({text_.mid(at, m.capturedStart() - at), false, {}});
        out.push_back({m.captured(0), true, m.captured(1).trimmed().toStdString()});
        at = m.capturedEnd();
    }
    if (at < text_.size()) out.push_back({text_.mid(at), false, {}});
    return out;
}

std::vector<VarRefText::Chip> VarRefText::chips() const {
    std::vector<Chip> out;
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    // Chips are measured in the heavier weight they are painted in; the regular metrics would make
    // their boxes too narrow.
    const QFontMetricsF plain(font()), strong(bold);
    const RefColours colours = refColoursFor(this);
    double x = 0;
    const double h = strong.height() + 2;
    const double y = (height() - h) / 2;
    for (const Piece& p : pieces()) {
        if (!p.chip) {
            x += plain.horizontalAdvance(p.text);
            continue;
        }
        const double w = strong.horizontalAdvance(p.text) + 2 * kChipPadX;
        out.push_back({QRectF(x, y, w, h), p.text, p.name, refColour(colours, stateOf_ ? stateOf_(p.name) : "ok")});
        // The 2 px gap must match the one in paintEvent. After 20 px of plain text, a chip whose
        // text is 40 px wide spans 20 to 66 and the next piece starts at 68.
        x += w + 2;
    }
    return out;
}

void VarRefText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Vx vx = Vx::of(this);
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetricsF plain(font()), strong(bold);
    const auto chipList = chips();
    // Both lists come from pieces() in the same order, so advancing this index once per chip piece
    // keeps box and piece paired.
    size_t chipIndex = 0;
    double x = 0;
    const double limit = width();
    for (const Piece& piece : pieces()) {
        if (x >= limit) break;
        if (!piece.chip) {
            const double w = plain.horizontalAdvance(piece.text);
            p.setFont(font());
            p.setPen(vx.text);
            // Only plain text is elided at the right edge; a chip that starts before the edge is
            // drawn in full and cut by the widget.
            const QString shown = x + w > limit ? plain.elidedText(piece.text, Qt::ElideRight, limit - x) : piece.text;
            p.drawText(QRectF(x, 0, limit - x, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
            x += w;
            continue;
        }
        const Chip& c = chipList[chipIndex++];
        QColor fill = c.colour;
        fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(c.box, 4, 4);
        p.setFont(bold);
        p.setPen(c.colour);
        p.drawText(c.box.adjusted(kChipPadX, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, c.text);
        x = c.box.right() + 2;
    }
}

void VarRefText::mouseMoveEvent(QMouseEvent* event) {
    const auto list = chips();
    int hit = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].box.contains(event->position())) hit = static_cast<int>(i);
    setCursor(hit >= 0 ? Qt::WhatsThisCursor : Qt::IBeamCursor);
    // Movement within one chip stops here, so the delay counts from entering the chip and is not
    // restarted by each small move.
    if (hit == hovered_) return;
    const bool left = hovered_ >= 0;
    hovered_ = hit;
    hoverTimer_.reset();
    if (left) VarValueCard::scheduleHide();
    if (hit >= 0) hoverTimer_ = Clock::instance().singleShot(kHoverDelayMs, [this] { hoverFired(); });
}

void VarRefText::hoverFired() {
    hoverTimer_.reset();
    const auto list = chips();
    // The chips are laid out again when the timer fires, so the index is checked against the new
    // list, and a widget hidden during the wait opens no card.
    if (hovered_ < 0 || hovered_ >= static_cast<int>(list.size()) || !isVisible()) return;
    const Chip& c = list[hovered_];
    const QPoint topLeft = mapTo(window(), c.box.topLeft().toPoint());
    VarValueCard::show(QRect(topLeft, c.box.size().toSize()), collectionId_, this, c.name);
}

void VarRefText::leaveEvent(QEvent*) {
    hoverTimer_.reset();
    if (hovered_ >= 0) VarValueCard::scheduleHide();
    // Forgetting the chip makes a return to the same one count as a new hover.
    hovered_ = -1;
}

}  // namespace tolvex
