#include "ui/json/mono_style.h"

#include <QStringList>

#include "ui/theme/fonts.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"

namespace tolvex {

MonoStyle monoStyle(const QWidget* widget, std::optional<QColor> color, double size) {
    MonoStyle m;
    m.font.setFamilies({QString::fromLatin1(kMonoFontFamily), QStringLiteral("Menlo"), QStringLiteral("SF Mono"),
                        QStringLiteral("Consolas"), QStringLiteral("Cascadia Code"), QStringLiteral("DejaVu Sans Mono"),
                        QStringLiteral("Courier New"), QStringLiteral("monospace")});
    m.font.setStyleHint(QFont::Monospace);
    m.font.setFixedPitch(true);
    m.font.setPointSizeF(scaledPointSize(size));
    // Tabular figures: JetBrains Mono's digits are all one width already; Qt 6.4 cannot set
    // OpenType features on a QFont.
    m.color = color ? *color : Vx::of(widget).text;
    return m;
}

}  // namespace tolvex
