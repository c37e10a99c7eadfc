/*
 * Lets the user edit one colour as hue, saturation and lightness and hands it back through an
 * awaited dialog. The body keeps a single HSL value as the source of truth: a slider drag changes
 * one part of it and rewrites the hex field, while typed hex text replaces it whole. Both paths
 * end in refresh(), which pushes the value back into the sliders, gradients, preview, note and
 * confirm button. The sliders report only user moves, so that push does not loop. The free
 * functions convert between QColor, HSL and hex text for both paths.
 */
#include "ui/dialogs/color_picker.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "ui/dialogs/common_dialogs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

// In pixels. The thumb is 14 across, wider than the 10 of the track, and both fit the slider's
// fixed height of 20.
constexpr double kTrackHeight = 10;
constexpr double kThumbRadius = 7;

// One channel of the HSL to RGB conversion, on hue in turns.
double hslChannel(double m1, double m2, double hue) {
    // Callers pass hue shifted by a third of a turn either way, so it is wrapped into 0 to 1
    // first: -1/3 becomes 2/3.
    hue -= std::floor(hue);
    if (hue < 1.0 / 6.0) return m1 + (m2 - m1) * hue * 6.0;
    if (hue < 0.5) return m2;
    if (hue < 2.0 / 3.0) return m1 + (m2 - m1) * (2.0 / 3.0 - hue) * 6.0;
    return m1;
}

// The colour band at the top with its hex form written on it.
class ColorPreviewBand : public QWidget {
public:
    explicit ColorPreviewBand(const ColorPickerBody* body, QWidget* parent) : QWidget(parent), body_(body) {
        setObjectName(QStringLiteral("colorPreview"));
        setFixedHeight(56);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(body_->color());
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // The hex text is drawn on the colour itself, so it turns black on light colours and white
        // on the rest.
        p.setPen(body_->hsl().lightness > 0.6 ? QColor(Qt::black) : QColor(Qt::white));
        p.setFont(uiFont(14, 700));
        p.drawText(rect(), Qt::AlignCenter, hexOf(body_->color()));
    }

private:
    // Not owned. The body creates the band as its own child and passes itself in.
    const ColorPickerBody* body_;
};

QLabel* pickerLabel(const QString& text, double px, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(uiFont(px));
    return l;
}

}  // namespace

// A grey has no hue, so it comes back with hue and saturation 0; the early return also keeps the
// divisions by range below away from zero.
HslColor hslOf(const QColor& color) {
    // From the 8-bit components: QColor's float accessors are single precision.
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double maxc = std::max({r, g, b}), minc = std::min({r, g, b});
    HslColor out;
    out.alpha = color.alpha() / 255.0;
    out.lightness = (maxc + minc) / 2.0;
    if (maxc == minc) return out;
    const double range = maxc - minc;
    out.saturation = out.lightness <= 0.5 ? range / (maxc + minc) : range / (2.0 - maxc - minc);
    const double rc = (maxc - r) / range, gc = (maxc - g) / range, bc = (maxc - b) / range;
    // The largest component picks the base sector (red 0, green 2, blue 4) and the other two shift
    // it by up to one sector. Pure blue gives 4, so 4/6 of a turn, or 240 degrees. Magenta gives
    // -1, and the floor step below turns -1/6 into 5/6, or 300 degrees.
    double h = r == maxc ? bc - gc : g == maxc ? 2.0 + rc - bc : 4.0 + gc - rc;
    h /= 6.0;
    h -= std::floor(h);
    out.hue = h * 360.0;
    return out;
}

QColor colorOfHsl(const HslColor& hsl) {
    const double s = std::clamp(hsl.saturation, 0.0, 1.0);
    const double l = std::clamp(hsl.lightness, 0.0, 1.0);
    double r = l, g = l, b = l;
    if (s > 0) {
        // m2 is the largest channel value and m1 the smallest, placed evenly around the lightness.
        // For hue 120, saturation 1 and lightness 0.5 they are 1 and 0; red is then read at 2/3 of
        // a turn and gives 0, green at 1/3 gives 1, blue at 0 gives 0.
        const double m2 = l <= 0.5 ? l * (1.0 + s) : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        const double h = hsl.hue / 360.0;
        r = hslChannel(m1, m2, h + 1.0 / 3.0);
        g = hslChannel(m1, m2, h);
        b = hslChannel(m1, m2, h - 1.0 / 3.0);
    }
    // Rounds to nearest rather than truncating, so 0.5 becomes 128. The clamp absorbs small
    // floating point overshoot, which QColor would reject as out of range.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return QColor(byte(r), byte(g), byte(b), byte(hsl.alpha));
}

QString hexOf(const QColor& color) {
    // The mask drops the alpha byte, and padding to six digits keeps leading zeros: blue is
    // #0000FF, not #FF.
    return QStringLiteral("#%1").arg(color.rgb() & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> colorFromHexText(const QString& text) {
    QString t = text.trimmed();
    const qsizetype hash = t.indexOf(u'#');
    // Only one "#" goes, so "##123456" still has seven characters and is refused by the length
    // check.
    if (hash >= 0) t.remove(hash, 1);
    if (t.size() != 6) return std::nullopt;
    // A character outside Latin-1 converts to 0, which is not a hex digit. After this loop the
    // number conversion below cannot fail.
    for (const QChar c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7F) return std::nullopt;
    return QColor(static_cast<QRgb>(0xFF000000u | t.toUInt(nullptr, 16)));
}

// --- GradientSlider ---

GradientSlider::GradientSlider(double maximum, std::function<void(double)> onMoved, QWidget* parent)
    : QWidget(parent), maximum_(maximum), onMoved_(std::move(onMoved)) {
    setFixedHeight(20);
    setCursor(Qt::PointingHandCursor);
}

// Does not run the callback. ColorPickerBody::refresh() relies on this to update the sliders
// without starting another change.
void GradientSlider::setValue(double value) {
    value_ = std::clamp(value, 0.0, maximum_);
    update();
}

void GradientSlider::setStops(QGradientStops stops) {
    stops_ = std::move(stops);
    update();
}

void GradientSlider::moveTo(double value) {
    setValue(value);
    // Passes the stored value, not the argument, so the listener gets it already clamped to 0 to
    // maximum_.
    if (onMoved_) onMoved_(value_);
}

void GradientSlider::dragTo(double x) {
    // The usable track is the width less one thumb radius at each end, as paintEvent draws it.
    // With width 214 the span is 200, so x = 107 is the middle and gives 180 on the hue slider.
    // The minimum of 1 avoids dividing by zero in a very narrow widget.
    const double span = std::max(1.0, width() - 2 * kThumbRadius);
    moveTo(std::clamp((x - kThumbRadius) / span, 0.0, 1.0) * maximum_);
}

void GradientSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) dragTo(event->position().x());
}

void GradientSlider::mouseMoveEvent(QMouseEvent* event) {
    // A move event has no single causing button, so the held buttons are tested here, unlike in
    // the press handler.
    if (event->buttons() & Qt::LeftButton) dragTo(event->position().x());
}

void GradientSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by the thumb radius so that the thumb stays inside the widget at both ends. Keep it in
    // step with dragTo(), or the thumb drifts away from the pointer.
    const QRectF track(kThumbRadius, (height() - kTrackHeight) / 2.0, width() - 2 * kThumbRadius, kTrackHeight);
    QLinearGradient gradient(track.left(), 0, track.right(), 0);
    gradient.setStops(stops_);
    p.setBrush(gradient);
    p.setPen(QPen(QColor::fromRgba(0x33000000u), 0.5));
    p.drawRoundedRect(track, 5, 5);
    const double x = track.left() + track.width() * (maximum_ > 0 ? value_ / maximum_ : 0);
    // A faint outline keeps the white thumb visible on the light end of a track.
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor::fromRgba(0x40000000u), 1));
    p.drawEllipse(QPointF(x, height() / 2.0), kThumbRadius, kThumbRadius);
}

// --- ColorPickerBody ---

ColorPickerBody::ColorPickerBody(const QColor& initial, QWidget* parent) : QWidget(parent), hsl_(hslOf(initial)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    preview_ = new ColorPreviewBand(this, this);
    col->addWidget(preview_);
    // Each slot is the address of a member pointer, so the loop fills hue_, saturation_ and
    // lightness_ itself.
    const struct {
        char component;
        const char* label;
        double maximum;
        GradientSlider** slot;
    } rows[] = {{'H', "H", 360, &hue_}, {'S', "S", 1, &saturation_}, {'L', "L", 1, &lightness_}};
    for (const auto& r : rows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* label = pickerLabel(QString::fromLatin1(r.label), 12, this);
        label->setFixedWidth(26);
        row->addWidget(label);
        // Copied out of the row because the callback outlives the local array.
        const char component = r.component;
        *r.slot = new GradientSlider(r.maximum, [this, component](double v) { onSlider(component, v); }, this);
        (*r.slot)->setObjectName(QStringLiteral("colorSlider") + QLatin1Char(component));
        row->addWidget(*r.slot, 1);
        col->addLayout(row);
    }
    // Red stands at both ends because hue wraps around. These stops never depend on the current
    // colour, so refresh() leaves them alone.
    hue_->setStops({{0.0, QColor::fromRgba(0xFFFF0000u)},
                    {1.0 / 6, QColor::fromRgba(0xFFFFFF00u)},
                    {2.0 / 6, QColor::fromRgba(0xFF00FF00u)},
                    {3.0 / 6, QColor::fromRgba(0xFF00FFFFu)},
                    {4.0 / 6, QColor::fromRgba(0xFF0000FFu)},
                    {5.0 / 6, QColor::fromRgba(0xFFFF00FFu)},
                    {1.0, QColor::fromRgba(0xFFFF0000u)}});

    col->addSpacing(4);
    col->addWidget(pickerLabel(QStringLiteral("Hex"), 12, this));
    hex_ = new QLineEdit(hexOf(initial), this);
    hex_->setObjectName(QStringLiteral("colorHex"));
    hex_->setPlaceholderText(QStringLiteral("#F54900"));
    hex_->setFont(monoStyle(this, std::nullopt, 13).font);
    hex_->setMinimumHeight(32);
    // textEdited fires for typing only, not for setText(). With textChanged, each drag would be
    // parsed back from its rounded hex, and dragging saturation to 0 would lose the hue.
    connect(hex_, &QLineEdit::textEdited, this, &ColorPickerBody::onHex);
    col->addWidget(hex_);
    note_ = noteLabel(QString(), 11, this);
    note_->setObjectName(QStringLiteral("colorHexNote"));
    col->addWidget(note_);
    refresh();
}

GradientSlider* ColorPickerBody::slider(char component) const {
    // A character other than 'H' or 'S' gives the lightness slider.
    return component == 'H' ? hue_ : component == 'S' ? saturation_ : lightness_;
}

void ColorPickerBody::attachUseButton(DsButton* use, std::function<void()> choose) {
    use_ = use;
    choose_ = std::move(choose);
    // Gives the button its first action, according to whether the hex text is valid at this
    // moment.
    refresh();
}

void ColorPickerBody::onHex(const QString& text) {
    const std::optional<QColor> parsed = colorFromHexText(text);
    valid_ = parsed.has_value();
    // The typed text stays as it is; an invalid one leaves the colour where it was.
    if (parsed) hsl_ = hslOf(*parsed);
    refresh();
}

void ColorPickerBody::onSlider(char component, double value) {
    if (component == 'H') hsl_.hue = value;
    if (component == 'S') hsl_.saturation = value;
    if (component == 'L') hsl_.lightness = value;
    // The field shows a rounded form while hsl_ keeps full precision. Text written by hexOf()
    // always parses, so valid_ can be set without checking.
    hex_->setText(hexOf(color()));
    valid_ = true;
    refresh();
}

void ColorPickerBody::refresh() {
    hue_->setValue(hsl_.hue);
    saturation_->setValue(hsl_.saturation);
    lightness_->setValue(hsl_.lightness);
    // Variants of the current colour for the track ends. At hue 120, saturation 1 and lightness
    // 0.25, the saturation track runs from (64, 64, 64) to (0, 128, 0), so it previews what a drag
    // would give.
    HslColor grey = hsl_, full = hsl_, mid = hsl_;
    grey.saturation = 0;
    full.saturation = 1;
    mid.lightness = 0.5;
    saturation_->setStops({{0.0, colorOfHsl(grey)}, {1.0, colorOfHsl(full)}});
    lightness_->setStops({{0.0, Qt::black}, {0.5, colorOfHsl(mid)}, {1.0, Qt::white}});
    preview_->update();

    const Vx vx = Vx::of(this);
    note_->setText(valid_ ? tr2(this, "Paste a hex value from your design tool for exact precision.",
                                "Pega un hex de tu herramienta de diseño si quieres exactitud.")
                          : tr2(this, "Format: #RRGGBB", "Formato: #RRGGBB"));
    QPalette pal = note_->palette();
    pal.setColor(QPalette::WindowText, valid_ ? vx.textMuted : QColor::fromRgba(kFixedRed));
    note_->setPalette(pal);
    // Still null when the constructor calls refresh(). An invalid hex text takes the action away,
    // so the last good colour cannot be chosen while the field shows something else.
    if (use_) {
        if (valid_) use_->setAction([f = choose_] { if (f) f(); });
        else use_->setAction(nullptr);
    }
}

void ColorPickerBody::changeEvent(QEvent* event) {
    // note_ is the last widget the constructor makes, so once it is set, everything refresh()
    // touches exists. The refresh sets a palette on the note, not on this widget, so it does not
    // bring the event back here.
    if (event->type() == QEvent::PaletteChange && note_) refresh();
    QWidget::changeEvent(event);
}

QCoro::Task<std::optional<QColor>> showCustomColorPicker(QWidget* context, QColor initial) {
    if (!context) co_return std::nullopt;
    auto* body = new ColorPickerBody(initial);
    auto* cancel = new DsButton(tr2(context, "Cancel", "Cancelar"), nullptr,
                                {.variant = DsButtonVariant::secondary, .height = 34});
    cancel->setObjectName(QStringLiteral("colorCancel"));
    auto* use = new DsButton(tr2(context, "Use this color", "Usar este color"), nullptr, {.height = 34});
    use->setObjectName(QStringLiteral("colorUse"));
    auto* dialog = new DsDialog(tr2(context, "Custom color", "Color personalizado"), body, {cancel, use},
                                DsDialog::Options{.maxWidth = 380});
    dialog->setObjectName(QStringLiteral("colorPickerDialog"));
    // These become null when their objects are destroyed, so a button action that runs late does
    // nothing.
    QPointer<DsDialog> guard(dialog);
    QPointer<ColorPickerBody> picker(body);
    cancel->setAction([guard] {
        if (guard) guard->finish();
    });
    // The button was built without an action because its result needs both the dialog and the
    // body, which exist only now.
    body->attachUseButton(use, [guard, picker] {
        if (guard && picker) guard->finish(QVariant::fromValue(picker->color()));
    });
    const QVariant chosen = co_await execDialog(context, dialog);
    // A dialog closed without a colour ends here as "none".
    if (!chosen.canConvert<QColor>() || !chosen.isValid()) co_return std::nullopt;
    co_return chosen.value<QColor>();
}

}  // namespace tolvex
