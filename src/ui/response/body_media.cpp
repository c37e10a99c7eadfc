/*
 * Provides the views for bodies that are not shown as text right away: a picture, a binary file
 * and an oversized response. ImageBody decodes on a worker, then shows either the picture over a
 * checkerboard or a failure message, with sync bringing the widgets in line with the decoding
 * state. A generation number ties each decode to its result, so a late one can't replace a newer
 * picture. BinaryBody and LargeBodyNotice are fixed once constructed and only pass clicks on to
 * the callbacks they were given.
 */
#include "ui/response/body_media.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QBuffer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "ui/icons/vx_icons.h"
#include "ui/response/body_logic.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "core/worker_pool.h"

namespace tolvex {

namespace {

// Also handed to DsLabel as a function, so the label can ask for the colour itself.
QColor muted(const QWidget* w) { return Vx::of(w).textMuted; }

// The colour is looked up at each paint instead of being stored, so a repaint after a theme change
// uses the new one.
class GlyphView : public QWidget {
public:
    GlyphView(Glyph glyph, int size, QWidget* parent = nullptr) : QWidget(parent), glyph_(std::move(glyph)), size_(size) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintGlyph(p, QRectF(rect()), glyph_, Vx::of(this).textMuted);
    }

private:
    Glyph glyph_;
    int size_;
};

QLabel* wrappedLabel(const QString& text, double px, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(uiFont(px));
    // The ARGB form of the name keeps the colour's transparency, which the plain form would drop.
    l->setStyleSheet(QStringLiteral("color:%1").arg(muted(parent).name(QColor::HexArgb)));
    return l;
}

// A centred column inside a ScrollableCenter.
QWidget* centredColumn(QWidget* owner, const std::function<void(QVBoxLayout*, QWidget*)>& fill) {
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    fill(v, column);
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ScrollableCenter(column, owner));
    return column;
}

}  // namespace

// The theme's darkness is stored so that changeEvent can tell a real switch from other palette or
// style events.
CheckerBoard::CheckerBoard(QWidget* parent) : QWidget(parent), dark_(isDarkOf(this)) {}

// Neighbouring squares differ because the parity of row plus column flips with each step: (0, 0)
// takes the first shade, (0, 1) and (1, 0) the second.
QColor CheckerBoard::colorAt(int row, int column, bool dark) {
    const bool even = (row + column) % 2 == 0;
    if (dark) return QColor::fromRgba(even ? 0xFF2A2A2A : 0xFF222222);
    return QColor::fromRgba(even ? 0xFFF2F2F2 : 0xFFE4E4E4);
}

void CheckerBoard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The loops run while a square's start lies inside the widget, so a height of 95 gives ten
    // rows and the last one is cut by the edge.
    for (int r = 0; r * 10 < height(); ++r)
        for (int c = 0; c * 10 < width(); ++c) p.fillRect(c * 10, r * 10, 10, 10, colorAt(r, c, dark_));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Vx::of(this).border, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel pen on whole pixels; without it the border would
    // blur and lose its outer half.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void CheckerBoard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The rounded corners clip the picture too.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // A mask has fixed coordinates, so it must be made anew for each size. QRegion takes
    // whole-pixel points, hence the conversion.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CheckerBoard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        const bool dark = isDarkOf(this);
        if (dark != dark_) {
            dark_ = dark;
            update();
        }
    }
}

// Leaves the background unpainted, so the checkerboard shows around the picture and through its
// transparent parts.
PanZoomImage::PanZoomImage(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

// A new picture starts fitted and centred. A null image is allowed and paints nothing, which
// decode uses to clear the old one.
void PanZoomImage::setImage(QImage image) {
    image_ = std::move(image);
    zoom_ = 1;
    pan_ = {};
    update();
}

// Pictures are shrunk to fit but not enlarged, then zoomed about the widget's centre. A 2000×1000
// picture in a 500×400 widget fits at 500×250; at zoom 2 it is 1000×500 and starts at (-250, -50)
// before panning.
void PanZoomImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF natural = image_.size();
    QSizeF fit = natural;
    if (natural.width() > width() || natural.height() > height()) fit = natural.scaled(size(), Qt::KeepAspectRatio);
    const QSizeF shown = fit * zoom_;
    const QPointF topLeft((width() - shown.width()) / 2 + pan_.x(), (height() - shown.height()) / 2 + pan_.y());
    p.drawImage(QRectF(topLeft, shown), image_);
}

void PanZoomImage::wheelEvent(QWheelEvent* event) {
    // The two factors are reciprocal, so one notch out undoes one notch in.
    const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    // The fitted size is the lower bound. Nine notches in reach about 7.45, and the tenth is held
    // at 8.
    zoom_ = std::clamp(zoom_ * factor, 1.0, 8.0);
    // Back at the fitted size dragging is disabled, so a leftover offset would leave the picture
    // off centre with no way to move it.
    if (zoom_ == 1.0) pan_ = {};
    update();
    event->accept();
}

// Stores the press point minus the current offset, so a drag continues without a jump. With an
// offset of 30 and a press at 100 it keeps 70; moving to 110 then gives an offset of 40.
void PanZoomImage::mousePressEvent(QMouseEvent* event) { grab_ = event->position() - pan_; }

void PanZoomImage::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || zoom_ <= 1.0) return;
    pan_ = event->position() - grab_;
    update();
}

// The result must not be null, since the header and the decoder read it directly. The picture and
// the failure label share the board, and decode comes last because it already updates both and the
// header.
ImageBody::ImageBody(std::shared_ptr<const HttpResult> result, std::function<void()> onSave, QWidget* parent)
    : QWidget(parent), result_(std::move(result)), onSave_(std::move(onSave)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 4, 12, 0);
    head->setSpacing(0);
    head->addWidget(new GlyphView(VxIcons::photo(), 15, this));
    head->addSpacing(6);
    header_ = new DsLabel(QString(), 12, 400, muted, this);
    head->addWidget(header_, 1);
    DsButton::Options ghost;
    ghost.variant = DsButtonVariant::ghost;
    ghost.height = 30;
    ghost.icon = VxIcons::arrow_down_circle();
    head->addWidget(new DsButton(tr2(this, "Save image…", "Guardar imagen…"), [this] { if (onSave_) onSave_(); }, ghost, this));
    v->addLayout(head);
    v->addSpacing(4);
    auto* frameRow = new QHBoxLayout;
    frameRow->setContentsMargins(12, 0, 12, 12);
    board_ = new CheckerBoard(this);
    frameRow->addWidget(board_);
    v->addLayout(frameRow, 1);
    auto* inBoard = new QVBoxLayout(board_);
    inBoard->setContentsMargins(0, 0, 0, 0);
    image_ = new PanZoomImage(board_);
    inBoard->addWidget(image_);
    failure_ = wrappedLabel(QString(), 12, board_);
    failure_->setContentsMargins(24, 24, 24, 24);
    inBoard->addWidget(failure_);
    failure_->hide();
    decode();
}

void ImageBody::setResult(std::shared_ptr<const HttpResult> result) {
    // The same result object is not decoded again, which also keeps the user's zoom and position.
    if (result == result_) return;
    result_ = std::move(result);
    decode();
}

// Reads like "image/png · 640×480 · 12.0 KB". The dimensions are missing while decoding runs and
// after it fails.
QString ImageBody::headerText() const {
    QString media = mediaTypeOf(result_->contentType());
    if (media.isEmpty()) media = QStringLiteral("image");
    QString text = media;
    if (dims_) text += QStringLiteral(" · %1×%2").arg(dims_->width()).arg(dims_->height());
    text += QStringLiteral(" · ") + humanSize(static_cast<std::int64_t>(result_->bodyBytes().size()));
    return text;
}

// Clears the previous outcome first, so that no old size or failure message stays visible while
// the worker runs.
void ImageBody::decode() {
    const std::uint64_t gen = ++gen_;
    decoding_ = true;
    failed_ = false;
    dims_.reset();
    image_->setImage({});
    sync();
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before the future is set, so even a very quick decode is reported. The handler
    // runs on the pane's own thread, where it may touch widgets.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, gen] {
        // Comes before the generation check so that the watchers of outdated decodes are released
        // as well.
        watcher->deleteLater();
        if (gen != gen_) return;
        const QImage img = watcher->result();
        decoding_ = false;
        // A null image is how QImage reports data it can't read; that selects the failure label in
        // sync.
        failed_ = img.isNull();
        if (!failed_) dims_ = img.size();
        image_->setImage(img);
        sync();
    });
    // Decoding a large picture is slow: it runs on a worker over its own copy of the bytes.
    watcher->setFuture(QtConcurrent::run(workerPool(), [bytes = QByteArray::fromStdString(result_->bodyBytes())] {
        return QImage::fromData(bytes);
    }));
}

// Runs both at the start and at the end of a decode. While one is running failed_ is false, so the
// empty picture is shown rather than the message.
void ImageBody::sync() {
    header_->setText(headerText());
    QString media = mediaTypeOf(result_->contentType());
    if (media.isEmpty()) media = QStringLiteral("image");
    failure_->setText(tr2(this, "Couldn't decode the image (%1). Use \"Save image…\" to open it with another app.",
                          "No se pudo decodificar la imagen (%1). Usa \"Guardar imagen…\" para abrirla con otra app.")
                          .arg(media));
    failure_->setVisible(failed_);
    image_->setVisible(!failed_);
}

// The result is read only during construction and no reference to it is kept, so it may go away
// afterwards.
BinaryBody::BinaryBody(const HttpResult& result, std::function<void()> onSave, std::function<void()> onViewAsText,
                       QWidget* parent)
    : QWidget(parent) {
    QString media = mediaTypeOf(result.contentType());
    if (media.isEmpty()) media = tr2(this, "unknown", "desconocido");
    summary_ = media + QStringLiteral(" · ") + humanSize(static_cast<std::int64_t>(result.bodyBytes().size()));
    const QString ext = QString::fromStdString(result.suggestedExtension());
    saveLabel_ = tr2(this, "Save file (.%1)…", "Guardar archivo (.%1)…").arg(ext);
    centredColumn(this, [&](QVBoxLayout* v, QWidget* column) {
        v->addWidget(new GlyphView(VxIcons::doc_fill(), 40, column), 0, Qt::AlignHCenter);
        v->addSpacing(12);
        v->addWidget(new DsLabel(tr2(this, "Binary response", "Respuesta binaria"), 14, 600,
                                 [](const QWidget* w) { return Vx::of(w).text; }, column), 0, Qt::AlignHCenter);
        v->addSpacing(4);
        v->addWidget(new DsLabel(summary_, 12.5, 400, muted, column), 0, Qt::AlignHCenter);
        v->addSpacing(16);
        DsButton::Options primary;
        primary.icon = VxIcons::arrow_down_circle();
        // The handler holds its own copy of the callback, because the constructor's parameter is
        // gone by the time of a click. An empty callback makes the button do nothing.
        v->addWidget(new DsButton(saveLabel_, [onSave] { if (onSave) onSave(); }, primary, column), 0, Qt::AlignHCenter);
        v->addSpacing(8);
        DsButton::Options ghost;
        ghost.variant = DsButtonVariant::ghost;
        ghost.height = 30;
        v->addWidget(new DsButton(tr2(this, "View as text anyway", "Ver como texto de todos modos"),
                                  [onViewAsText] { if (onViewAsText) onViewAsText(); }, ghost, column),
                     0, Qt::AlignHCenter);
    });
}

// Takes just the byte count, so the notice can be built without handling the body; 10485760 bytes
// read as "10.00 MB" in the title.
LargeBodyNotice::LargeBodyNotice(std::int64_t bytes, std::function<void()> onShow, std::function<void()> onSave,
                                 QWidget* parent)
    : QWidget(parent) {
    title_ = tr2(this, "Response is very large (%1)", "Respuesta muy grande (%1)").arg(humanSize(bytes));
    centredColumn(this, [&](QVBoxLayout* v, QWidget* column) {
        v->addWidget(new GlyphView(VxIcons::cube_box(), 40, column), 0, Qt::AlignHCenter);
        v->addSpacing(12);
        v->addWidget(new DsLabel(title_, 14, 600, [](const QWidget* w) { return Vx::of(w).text; }, column), 0,
                     Qt::AlignHCenter);
        v->addSpacing(4);
        v->addWidget(new DsLabel(tr2(this, "Showing it in full may take a few seconds.",
                                     "Mostrarla completa puede tardar unos segundos."),
                                 12, 400, muted, column),
                     0, Qt::AlignHCenter);
        v->addSpacing(16);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // Equal stretches on both sides keep the pair of buttons centred.
        row->addStretch();
        row->addWidget(new DsButton(tr2(this, "Show anyway", "Mostrar de todos modos"), [onShow] { if (onShow) onShow(); },
                                    DsButton::Options{}, column));
        DsButton::Options secondary;
        secondary.variant = DsButtonVariant::secondary;
        row->addWidget(new DsButton(tr2(this, "Save to file…", "Guardar en archivo…"), [onSave] { if (onSave) onSave(); },
                                    secondary, column));
        row->addStretch();
        v->addLayout(row);
    });
}

}  // namespace tolvex
