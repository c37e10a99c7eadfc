#pragma once
// The design-system pop-up menu: entries made with `dsMenuItem`, shown on the overlay layer
// under an anchor (or at a point, for context menus), answering the chosen entry's value.
#include <QColor>
#include <QPoint>
#include <QVariant>
#include <QWidget>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "ui/icons/vx_icons.h"

namespace tolvex {

// One colour circle of a swatch row; choosing it closes the menu with its value.
struct DsMenuSwatch {
    QColor color;
    QVariant value;
    bool current = false;  // ringed in the text colour
    bool clear = false;    // the "no colour" circle: a faint ring around a cross
};

struct DsMenuItem {
    QString label;
    QVariant value;
    bool checked = false;
    bool danger = false;
    bool enabled = true;
    std::optional<Glyph> icon;
    bool muted = false;    // label and icon in the muted text colour
    bool heading = false;  // a small faint caption over a group; never chosen
    std::vector<DsMenuSwatch> swatches;  // a row of colour circles; the entry itself is not chosen
};

struct DsMenuItemOptions {
    bool checked = false;
    bool danger = false;
    bool enabled = true;
    std::optional<Glyph> icon;
    bool muted = false;
};

DsMenuItem dsMenuItem(const QString& label, const QVariant& value, DsMenuItemOptions options = {});
// A hairline between groups of entries: a disabled entry without label or value.
DsMenuItem dsMenuDivider();
// A caption over a group of entries, in small faint capitals.
DsMenuItem dsMenuHeading(const QString& text);
bool isDsMenuDivider(const DsMenuItem& item);

// The list of entries drawn inside the menu panel; also usable on its own.
class DsMenuPanel : public QWidget {
    Q_OBJECT
public:
    DsMenuPanel(std::vector<DsMenuItem> items, double horizontalPadding = 12, QWidget* parent = nullptr);
    const std::vector<DsMenuItem>& items() const { return items_; }
    int highlighted() const { return highlighted_; }
    QRectF rowRect(int i) const;
    // The circle of one swatch of entry `i`.
    QRectF swatchRect(int i, int swatch) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(int index);
    void swatchChosen(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void move(int step);
    std::vector<DsMenuItem> items_;
    double padding_;
    int highlighted_ = -1;
};

struct DsMenuOptions {
    double minWidth = 200;
    double maxWidth = 320;
    double horizontalPadding = 12;
    // Context menus open at a point of the anchor instead of under it.
    std::optional<QPoint> at;
};

// Opens the menu under `anchor` (6 px below its bottom edge); answers the chosen entry's value,
// or none when the menu is dismissed.
QCoro::Task<std::optional<QVariant>> showDsMenu(QWidget* anchor, std::vector<DsMenuItem> items, DsMenuOptions options = {});

}  // namespace tolvex
