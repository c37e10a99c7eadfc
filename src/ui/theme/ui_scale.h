#pragma once
// The interface scale: a text scale factor that changes live. Every font size of the interface
// goes through here, so a change of scale resizes every text at once.
#include <QFont>
#include <QObject>
#include <QStringList>

namespace tolvex {

class UiScale : public QObject {
    Q_OBJECT
public:
    static UiScale& instance();
    static double factor();
    // Clamped to 0.5..3; notifies `changed` when the factor moves.
    static void set(double factor);
    // A logical size in pixels scaled by the factor.
    static double px(double logicalPx);

Q_SIGNALS:
    void changed(double factor);

private:
    UiScale() = default;
    double factor_ = 1.0;
};

// The interface font families, first choice first.
QStringList uiFontFamilies();
// The interface font at a logical pixel size (scaled) and CSS-style weight (400, 600, 700...).
QFont uiFont(double logicalPx, int weight = 400);
// A point size for Qt font APIs and style sheets from a logical pixel size, scaled.
double scaledPointSize(double logicalPx);
// The editors' font size: 13 scaled.
double scaledFontSize();

}  // namespace tolvex
