#pragma once
// The application's monospaced text style and the editors' font size.
#include <QColor>
#include <QFont>
#include <optional>

class QWidget;

namespace tolvex {

struct MonoStyle {
    QFont font;
    QColor color;
    double lineHeight = 1.4;  // times the font size
};

// "JetBrains Mono" with the usual monospaced fallbacks, at `size` logical pixels (scaled by the
// interface scale), in `color` (default: the theme's text colour).
MonoStyle monoStyle(const QWidget* widget, std::optional<QColor> color = std::nullopt, double size = 13);

}  // namespace tolvex
