/*
 * Collects the texts of a widget tree by rendering it to a paint device that has no pixels.
 * paintedTexts walks the root and its descendants and renders each visible one to its own
 * TextRecorderDevice, whose engine puts the text items it receives into one shared set. Tooltips
 * and placeholders are read from the widgets directly, since painting may not show them.
 */
#include "support/painted_text.h"

#include <QGraphicsEffect>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPlainTextEdit>
#include <QTextItem>
#include <QWidget>

#include <climits>

namespace tolvex::test {

namespace {

// Keeps the text of every text item; draws nothing.
class TextRecorderEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating missing ones itself, so drawing reaches
    // this engine directly.
    explicit TextRecorderEngine(QSet<QString>& texts) : QPaintEngine(QPaintEngine::AllFeatures), texts_(texts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    // Text laid out in several runs or lines arrives as several items, so a wrapped label is
    // recorded in pieces, not as one string.
    void drawTextItem(const QPointF&, const QTextItem& item) override {
        const QString text = item.text().trimmed();
        if (!text.isEmpty()) texts_.insert(text);
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override { return QPaintEngine::User; }

private:
    // Owned by the caller and must outlive the engine.
    QSet<QString>& texts_;
};

class TextRecorderDevice : public QPaintDevice {
public:
    TextRecorderDevice(QSize size, QSet<QString>& texts) : size_(size.expandedTo(QSize(1, 1))), engine_(texts) {}
    ~TextRecorderDevice() override = default;
    // The base class declares this const but returns a mutable engine, hence the cast.
    QPaintEngine* paintEngine() const override { return const_cast<TextRecorderEngine*>(&engine_); }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        // Pixels to millimetres at 96 dpi, 25.4 / 96 in whole numbers: 960 pixels give 254 mm.
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        // Qt expects the ratio as a fixed-point number here, so a ratio of 1 is the scale factor
        // itself.
        case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize size_;
    TextRecorderEngine engine_;
};

}  // namespace

QSet<QString> paintedTexts(QWidget* root) {
    QSet<QString> texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // Effects (fades, shadows) would paint their widgets into pixmaps: off while recording.
    QList<QGraphicsEffect*> paused;
    for (QWidget* w : widgets)
        if (QGraphicsEffect* e = w->graphicsEffect(); e && e->isEnabled()) {
            // Only effects that were enabled are noted, so the restore at the end does not switch
            // on one that was already off.
            e->setEnabled(false);
            paused << e;
        }
    for (QWidget* w : widgets) {
        // isVisible is also false when an ancestor is hidden, so a root that has not been shown
        // yields an empty set.
        if (!w->isVisible() || w->size().isEmpty()) continue;
        if (!w->toolTip().trimmed().isEmpty()) texts.insert(w->toolTip().trimmed());
        if (auto* e = qobject_cast<QLineEdit*>(w); e && !e->placeholderText().isEmpty())
            texts.insert(e->placeholderText().trimmed());
        if (auto* p = qobject_cast<QPlainTextEdit*>(w); p && !p->placeholderText().isEmpty())
            texts.insert(p->placeholderText().trimmed());
        TextRecorderDevice device(w->size(), texts);
        // Empty flags leave out DrawChildren: the loop visits each child itself, and the default
        // flags would paint nested widgets again for every ancestor.
        w->render(&device, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    for (QGraphicsEffect* e : paused) e->setEnabled(true);
    return texts;
}

}  // namespace tolvex::test
