#pragma once
// What the design-system controls read besides the tokens: the accent, the colour for text on
// the accent, the scheme's outline colour, and the small text styles they share.
#include <QColor>
#include <QFont>
#include <optional>

class QLayout;
class QWidget;
class QPainter;
class QRectF;

namespace tolvex {

// The fixed colours that carry meaning whatever the theme: success (and a running server or a
// live connection), warning or a pending state, failure.
inline constexpr QRgb kFixedGreen = 0xFF22C55E;
inline constexpr QRgb kFixedAmber = 0xFFF59E0B;
inline constexpr QRgb kFixedRed = 0xFFEF4444;

struct TextStyle {
    QFont font;
    QColor color;
};

// The theme's primary colour (the user's accent).
QColor accentOf(const QWidget* w);
// The colour scheme's colour for text on the accent.
QColor onAccentOf(const QWidget* w);
// The colour scheme's primary colour.
QColor primaryOf(const QWidget* w);
// The colour scheme's outline colour (hints and icons of search fields).
QColor outlineOf(const QWidget* w);
// The colour scheme's quieter outline (row separators, card frames).
QColor outlineVariantOf(const QWidget* w);
// The colour scheme's text on surface variants (secondary text).
QColor onSurfaceVariantOf(const QWidget* w);
// The colour scheme's error colours: the error itself, the container behind an error message
// and the text on that container.
QColor errorOf(const QWidget* w);
QColor errorContainerOf(const QWidget* w);
QColor onErrorContainerOf(const QWidget* w);
bool isDarkOf(const QWidget* w);
// `over` laid over `base` (source-over compositing of a translucent colour).
QColor blendOver(const QColor& base, const QColor& over);

// The style of a small section heading: 10 px, weight 600, letter spacing 0.5, in `color` or
// `textMuted`. Callers write the heading in capitals.
TextStyle dsEyebrow(const QWidget* w, std::optional<QColor> color = std::nullopt);

// Paints the rounded panel of a pop-up surface over the whole widget: `surfaceHigh` framed by a
// hairline in `borderStrong`.
void paintSurfacePanel(QPainter& p, const QWidget* w, double radius);

// A rounded box inset by half a pixel: filled with `color` at `fillAlpha` and outlined 1 px in
// it at `lineAlpha` (banners, badges and chips tinted by their meaning).
void paintTintedBox(QPainter& p, const QRectF& rect, const QColor& color, double fillAlpha, double lineAlpha,
                    double radius);

// Draws `text` on one line in `rect`, cut with an ellipsis when it does not fit.
void drawElided(QPainter& p, const QRectF& rect, const QString& text, int flags = 0x0081 /*left|vcenter*/);

}  // namespace tolvex

#include <QWidget>
#include <functional>

namespace tolvex {

// One line of text cut with an ellipsis, in a font of the interface scale and a colour read
// from the tokens each time it paints (so it follows theme changes).
class DsLabel : public QWidget {
public:
    DsLabel(const QString& text, double px, int weight, std::function<QColor(const QWidget*)> color,
            QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setStyle(double px, int weight);
    void setColor(std::function<QColor(const QWidget*)> color);
    // Another family than the interface font (e.g. the monospaced one); its size and weight
    // still come from the style.
    void setFamilyFont(std::optional<QFont> font);
    QFont drawnFont() const;
    void setAlignment(Qt::Alignment a) { align_ = a; update(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    double px_;
    int weight_;
    std::function<QColor(const QWidget*)> color_;
    std::optional<QFont> family_;
    Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// A 1 px hairline in `border`.
// A box outlined by a hairline in `border` with rounded corners: tables, cards, samples.
class DsFramedBox : public QWidget {
public:
    explicit DsFramedBox(double radius = 8, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
};

// A fixed-width slot with its child centred (none: an empty slot), so columns line up from
// row to row.
QWidget* dsFixedColumn(QWidget* child, int width, QWidget* parent);
// Takes every item out of the layout; its widgets are hidden and deleted on the next turn of
// the event loop, since the one that asked for the change may be among them.
void clearLayoutLater(QLayout* layout);

class DsDivider : public QWidget {
public:
    explicit DsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tolvex

class QScrollArea;

namespace tolvex {
// Lets the surface behind a scroll area show through its viewport and content (the application
// style sheet would otherwise fill them).
void transparentScroll(QScrollArea* scroll);
// A frameless, transparent area that scrolls vertically only, its content resized to its width.
QScrollArea* verticalScroll(QWidget* parent);
}  // namespace tolvex
