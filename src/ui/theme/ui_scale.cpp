/*
 * Keeps the process-wide scale factor and turns logical pixel sizes into scaled pixels, points and
 * fonts. Results are computed at the time of the call, so a stored font or size goes stale when
 * `changed` is emitted.
 */
#include "ui/theme/ui_scale.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/fonts.h"

namespace tolvex {

UiScale& UiScale::instance() {
    static UiScale* scale = new UiScale();  // lives for the process; never destroyed under Qt
    return *scale;
}

double UiScale::factor() { return instance().factor_; }

void UiScale::set(double factor) {
    if (!std::isfinite(factor)) return;
    factor = std::clamp(factor, 0.5, 3.0);
    auto& s = instance();
    // An unmoved factor emits nothing. ThemeController::apply relies on that: it installs the
    // theme itself when the factor is the same afterwards.
    if (std::abs(s.factor_ - factor) < 1e-9) return;
    s.factor_ = factor;
    Q_EMIT s.changed(factor);
}

double UiScale::px(double logicalPx) { return logicalPx * factor(); }

QStringList uiFontFamilies() { return {QString::fromLatin1(kUiFontFamily), QStringLiteral("DejaVu Sans")}; }

// At factor 1, 13 logical pixels give 9.75 points.
double scaledPointSize(double logicalPx) {
    // Qt's device-independent pixel is 1/96 inch; a point is 1/72.
    return UiScale::px(logicalPx) * 72.0 / 96.0;
}

QFont uiFont(double logicalPx, int weight) {
    QFont f;
    f.setFamilies(uiFontFamilies());
    f.setPointSizeF(scaledPointSize(logicalPx));
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    return f;
}

double scaledFontSize() { return UiScale::px(13.0); }

}  // namespace tolvex
