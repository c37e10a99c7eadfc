#pragma once
// The custom colour picker: hue, saturation and lightness sliders over a preview, and a hex
// field for exact values. Answers the chosen opaque colour, or none when cancelled.
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;

namespace tolvex {

class DsButton;

// A colour as hue (0-360), saturation (0-1), lightness (0-1) and alpha (0-1).
struct HslColor {
    double hue = 0;
    double saturation = 0;
    double lightness = 0;
    double alpha = 1;
};

HslColor hslOf(const QColor& color);
QColor colorOfHsl(const HslColor& hsl);
// "#" and the red, green and blue components as six upper-case hex digits; alpha is not shown.
QString hexOf(const QColor& color);
// The opaque colour a typed hex text names: surrounding white space and the first "#" removed,
// exactly six hex digits (either case) must remain; none otherwise.
std::optional<QColor> colorFromHexText(const QString& text);

// A slider whose track is a gradient band under a white round thumb.
class GradientSlider : public QWidget {
public:
    GradientSlider(double maximum, std::function<void(double)> onMoved, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    void setStops(QGradientStops stops);
    // Moves the thumb as a drag does: the change callback runs.
    void moveTo(double value);
    QSize sizeHint() const override { return {200, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void dragTo(double x);
    double maximum_;
    double value_ = 0;
    QGradientStops stops_;
    std::function<void(double)> onMoved_;
};

// The dialog's body: owns the colour being edited.
class ColorPickerBody : public QWidget {
    Q_OBJECT
public:
    ColorPickerBody(const QColor& initial, QWidget* parent = nullptr);
    QColor color() const { return colorOfHsl(hsl_); }
    const HslColor& hsl() const { return hsl_; }
    bool hexValid() const { return valid_; }
    QLineEdit* hexField() const { return hex_; }
    GradientSlider* slider(char component) const;
    // Enabled only while the hex text is valid.
    void attachUseButton(DsButton* use, std::function<void()> choose);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onHex(const QString& text);
    void onSlider(char component, double value);
    void refresh();
    HslColor hsl_;
    bool valid_ = true;
    QWidget* preview_ = nullptr;
    GradientSlider* hue_ = nullptr;
    GradientSlider* saturation_ = nullptr;
    GradientSlider* lightness_ = nullptr;
    QLineEdit* hex_ = nullptr;
    QLabel* note_ = nullptr;
    DsButton* use_ = nullptr;
    std::function<void()> choose_;
};

QCoro::Task<std::optional<QColor>> showCustomColorPicker(QWidget* context, QColor initial);

}  // namespace tolvex
