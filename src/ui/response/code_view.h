#pragma once
// The read-only code view of the response body. Built for bodies of any size: the document is
// split into lines once (off the UI thread when long), and painting, hit testing and wrapping
// touch only the rows on screen, so a 50 MB single-line body scrolls as freely as a short one.
// Columns are character cells of the monospaced font.
#include <QAbstractScrollArea>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/response/code_colouring.h"
#include "ui/response/text_doc.h"

namespace tolvex {

class ResponseCodeView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct RenderedLine {
        int line = 0;
        int top = 0;     // viewport coordinates
        int height = 0;  // all its wrapped rows
    };

    explicit ResponseCodeView(QWidget* parent = nullptr);

    void setDoc(std::shared_ptr<const TextDoc> doc);
    const std::shared_ptr<const TextDoc>& doc() const { return doc_; }
    const QString& text() const { return doc_->text(); }
    void setWrap(bool on);
    bool wrap() const { return wrap_; }
    void setColouring(CodeColouring colouring);
    CodeColouring colouring() const { return colouring_; }
    // Space kept free above the first line (the find bar).
    void setTopReserve(int px);

    // The lines on screen, top to bottom.
    std::vector<RenderedLine> renderedLines() const;
    std::optional<int> lineAtY(int y) const;
    int rowHeight() const { return rowH_; }
    int gutterDigits() const { return gutterDigits_; }

    qsizetype selectionStart() const { return std::min(anchor_, caret_); }
    qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
    void setSelection(qsizetype anchor, qsizetype caret);
    QString selectedText() const;
    // The line of the selection's start.
    int cursorLine() const;
    // Scrolls so that the character at `offset` is on screen.
    void revealOffset(qsizetype offset);
    // Character offset under a viewport point.
    qsizetype offsetAt(QPoint viewportPos) const;

    // Find matches to tint (sorted starts), their length and the current one (-1: none).
    void setMatches(std::shared_ptr<const std::vector<qsizetype>> starts, qsizetype length, int current);

Q_SIGNALS:
    void pointerPressed(QPoint pos, Qt::KeyboardModifiers modifiers);
    void pointerReleased(QPoint pos);
    void pointerMoved(QPoint pos);
    void pointerLeft();
    void verticalScrolled();
    void focusChanged(bool in);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void refreshMetrics();
    void relayout();
    int columns() const;
    qint64 rowsOf(int line) const;
    qint64 rowStart(int line) const;
    qint64 totalRows() const;
    // The line and the wrapped row within it of a document row.
    std::pair<int, qint64> lineOfRow(qint64 row) const;
    std::shared_ptr<const StyledRuns> runsFor(int line) const;
    int textLeft() const;
    int textTop() const;

    std::shared_ptr<const TextDoc> doc_;
    bool wrap_ = false;
    CodeColouring colouring_ = CodeColouring::none;
    int topReserve_ = 0;
    QFont font_;
    QFont gutterFont_;
    double cw_ = 8;
    double gutterCw_ = 7;
    int rowH_ = 18;
    int ascent_ = 12;
    int gutterDigits_ = 3;
    bool dark_ = false;
    // Wrapped rows before each line (and the total at the end); empty without wrap.
    std::vector<qint64> rowStarts_;
    int wrappedCols_ = 0;
    qsizetype anchor_ = 0;
    qsizetype caret_ = 0;
    bool dragging_ = false;
    std::shared_ptr<const std::vector<qsizetype>> matches_;
    qsizetype matchLength_ = 0;
    int currentMatch_ = -1;
    mutable std::unordered_map<int, std::shared_ptr<const StyledRuns>> runs_;
};

}  // namespace tolvex
