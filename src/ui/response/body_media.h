#pragma once
// The views the body view shows instead of text: the image with its checkerboard, the summary of
// a binary body and the notice for a body too large to show at once. None keeps the body text.
#include <QFuture>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "models/runtime.h"

class QLabel;

namespace tolvex {

class DsLabel;

// Squares of 10 px alternating two greys (a darker pair in a dark theme).
class CheckerBoard : public QWidget {
    Q_OBJECT
public:
    explicit CheckerBoard(QWidget* parent = nullptr);
    static QColor colorAt(int row, int column, bool dark);
    bool dark() const { return dark_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool dark_ = false;
};

// Shows a decoded image scaled down to fit (never up), centred; wheel zooms up to 8 times and a
// drag pans the zoomed picture.
class PanZoomImage : public QWidget {
    Q_OBJECT
public:
    explicit PanZoomImage(QWidget* parent = nullptr);
    void setImage(QImage image);
    double zoom() const { return zoom_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage image_;
    double zoom_ = 1;
    QPointF pan_;
    QPointF grab_;
};

class ImageBody : public QWidget {
    Q_OBJECT
public:
    ImageBody(std::shared_ptr<const HttpResult> result, std::function<void()> onSave, QWidget* parent = nullptr);
    void setResult(std::shared_ptr<const HttpResult> result);
    // The header's text: media type, dimensions once decoded, size.
    QString headerText() const;
    bool decoding() const { return decoding_; }
    std::optional<QSize> dims() const { return dims_; }
    bool failed() const { return failed_; }

private:
    void decode();
    void sync();

    std::shared_ptr<const HttpResult> result_;
    std::function<void()> onSave_;
    DsLabel* header_;
    CheckerBoard* board_;
    PanZoomImage* image_;
    QLabel* failure_;
    bool decoding_ = false;
    bool failed_ = false;
    std::optional<QSize> dims_;
    std::uint64_t gen_ = 0;
};

class BinaryBody : public QWidget {
    Q_OBJECT
public:
    BinaryBody(const HttpResult& result, std::function<void()> onSave, std::function<void()> onViewAsText,
               QWidget* parent = nullptr);
    QString summary() const { return summary_; }
    QString saveLabel() const { return saveLabel_; }

private:
    QString summary_;
    QString saveLabel_;
};

class LargeBodyNotice : public QWidget {
    Q_OBJECT
public:
    LargeBodyNotice(std::int64_t bytes, std::function<void()> onShow, std::function<void()> onSave,
                    QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

}  // namespace tolvex
