/*
 * Paints a text document as a grid of equal character cells, with a line-number gutter, selection,
 * find tints and syntax colours, and turns mouse and keyboard input into selection and scrolling.
 * Everything is positioned in rows: the vertical scroll bar counts rows, not pixels, and a row is
 * a whole line or, with wrap on, one slice of it. Changes to document, wrap, top reserve, font or
 * size go through relayout(), which rebuilds the row table and scroll ranges that painting and hit
 * testing then read. Coloured runs are made on demand while painting and cached per line, so
 * whatever changes the colours must clear that cache.
 */
#include "ui/response/code_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "ui/json/json_line_span.h"
#include "ui/json/mono_style.h"
#include "ui/response/body_logic.h"
#include "ui/theme/theme.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/code_pane_decorators.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 6;
constexpr int kGutterGap = 8;
// Bounds the number of lines whose coloured runs are kept, so scrolling through a huge body
// doesn't hold runs for every line visited.
constexpr size_t kRunCacheMax = 4096;

bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// Tabs and other control characters take one cell, like every other character.
QString cells(QStringView piece) {
    // The replacement is one for one, so the string keeps its length and column arithmetic still
    // matches document offsets. A tab drawn at its natural width would push the rest of the piece
    // off the cell grid.
    QString s = piece.toString();
    for (QChar& c : s)
        if (c.unicode() < 0x20) c = QLatin1Char(' ');
    return s;
}

}  // namespace

// doc_ starts as the empty document, so the other methods can use it without a null check. Metrics
// come before the layout because relayout() divides by the cell width and row height.
ResponseCodeView::ResponseCodeView(QWidget* parent) : QAbstractScrollArea(parent), doc_(TextDoc::empty()) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::ClickFocus);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Q_EMIT verticalScrolled(); });
    refreshMetrics();
    relayout();
}

// A null document becomes the empty one. Selection and matches are offsets into the old text, so
// they are dropped with it.
void ResponseCodeView::setDoc(std::shared_ptr<const TextDoc> doc) {
    doc_ = doc ? std::move(doc) : TextDoc::empty();
    runs_.clear();
    // relayout() reuses the row table when column count and line count are unchanged, so a new
    // document with as many lines as the old one would keep the old rows if this were not cleared.
    rowStarts_.clear();
    wrappedCols_ = 0;
    anchor_ = caret_ = 0;
    matches_.reset();
    currentMatch_ = -1;
    // Must be set before relayout(): the gutter width decides where text starts and so how many
    // columns fit.
    gutterDigits_ = lineNumberDigits(doc_->lineCount());
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    relayout();
    viewport()->update();
}

void ResponseCodeView::setWrap(bool on) {
    if (wrap_ == on) return;
    wrap_ = on;
    rowStarts_.clear();
    wrappedCols_ = 0;
    relayout();
    viewport()->update();
}

void ResponseCodeView::setColouring(CodeColouring colouring) {
    if (colouring_ == colouring) return;
    colouring_ = colouring;
    // Runs hold the colours of the previous mode. Colouring doesn't change any cell position, so a
    // repaint is enough and no layout is needed.
    runs_.clear();
    viewport()->update();
}

void ResponseCodeView::setTopReserve(int px) {
    if (topReserve_ == px) return;
    topReserve_ = px;
    relayout();
    viewport()->update();
}

// Derives all cell measurements from the current theme and fonts. Callers must run relayout()
// afterwards, since columns and visible rows depend on these values.
void ResponseCodeView::refreshMetrics() {
    const Vx vx = Vx::of(this);
    font_ = monoStyle(this, vx.text, 13).font;
    gutterFont_ = monoStyle(this, vx.greyFaint, 12).font;
    const QFontMetricsF fm(font_);
    // The floor of 1 keeps later divisions by the cell width well defined, even for a font that
    // reports no advance.
    cw_ = std::max(1.0, fm.horizontalAdvance(QLatin1Char('0')));
    gutterCw_ = std::max(1.0, QFontMetricsF(gutterFont_).horizontalAdvance(QLatin1Char('0')));
    const int px = QFontInfo(font_).pixelSize();
    // The taller of the font's own height and 1.4 times its pixel size, rounded up: 13 px gives
    // 18.2, so at least 19. The baseline below then centres the font's height within that row.
    rowH_ = std::max(static_cast<int>(std::ceil(fm.height())), static_cast<int>(std::ceil(px * 1.4)));
    ascent_ = static_cast<int>(std::round((rowH_ - fm.height()) / 2 + fm.ascent()));
    dark_ = isDarkOf(this);
    // Cached runs were coloured for the previous light or dark theme.
    runs_.clear();
}

// Left padding, room for the widest line number, then the gap. With 3 digits of 7.2 px that is 8 +
// 22 + 8 = 38.
int ResponseCodeView::textLeft() const {
    return kPadX + static_cast<int>(std::ceil(gutterDigits_ * gutterCw_)) + kGutterGap;
}

int ResponseCodeView::textTop() const { return topReserve_ + kPadY; }

// Whole cells that fit between the gutter and the right padding. It is at least 1, because the
// wrap arithmetic divides by it even when the view is narrower than its gutter.
int ResponseCodeView::columns() const {
    const int w = viewport()->width() - textLeft() - kPadX;
    return std::max(1, static_cast<int>(w / cw_));
}

qint64 ResponseCodeView::rowsOf(int line) const {
    if (!wrap_) return 1;
    const qsizetype len = doc_->lineLength(line);
    const int cols = columns();
    // Division rounded up: 250 characters in 100 columns give 349 / 100 = 3 rows. An empty line
    // still takes one. relayout() uses the same formula for the row table, and the two must stay
    // in step.
    return std::max<qint64>(1, (len + cols - 1) / cols);
}

// With wrap on, this needs the table that relayout() fills.
qint64 ResponseCodeView::rowStart(int line) const {
    if (!wrap_) return line;
    return rowStarts_[static_cast<size_t>(line)];
}

qint64 ResponseCodeView::totalRows() const {
    if (!wrap_) return doc_->lineCount();
    return rowStarts_.back();
}

std::pair<int, qint64> ResponseCodeView::lineOfRow(qint64 row) const {
    if (!wrap_) return {static_cast<int>(row), 0};
    const auto it = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), row);
    const int line = std::max(0, static_cast<int>(it - rowStarts_.begin()) - 1);
    return {line, row - rowStarts_[static_cast<size_t>(line)]};
}

void ResponseCodeView::relayout() {
    if (wrap_) {
        const int cols = columns();
        // Most calls change neither width in columns nor line count, for example a resize in
        // height alone, and then keep the table.
        if (cols != wrappedCols_ || rowStarts_.size() != static_cast<size_t>(doc_->lineCount()) + 1) {
            // One pass over the line lengths: cheap even for millions of lines.
            wrappedCols_ = cols;
            // One entry more than there are lines: the last holds the total number of rows.
            rowStarts_.assign(static_cast<size_t>(doc_->lineCount()) + 1, 0);
            qint64 acc = 0;
            for (int i = 0; i < doc_->lineCount(); ++i) {
                rowStarts_[static_cast<size_t>(i)] = acc;
                const qsizetype len = doc_->lineLength(i);
                acc += std::max<qint64>(1, (len + cols - 1) / cols);
            }
            rowStarts_.back() = acc;
        }
    }
    // Only whole rows count as visible. A height of 400 with 6 px above and below leaves 388, or
    // 20 rows of 19 px, so 100 rows scroll up to row 80 and the last one can be seen in full.
    const int usable = std::max(1, viewport()->height() - textTop() - kPadY);
    const qint64 visibleRows = std::max(1, usable / rowH_);
    const qint64 maxRow = std::max<qint64>(0, totalRows() - visibleRows);
    verticalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(maxRow, INT_MAX)));
    verticalScrollBar()->setPageStep(static_cast<int>(visibleRows));
    verticalScrollBar()->setSingleStep(1);
    if (wrap_) {
        horizontalScrollBar()->setRange(0, 0);
    } else {
        // Unlike the vertical bar, the horizontal one counts pixels. The sum is done in floating
        // point and capped at INT_MAX because a single line can be millions of cells wide.
        const double full = static_cast<double>(doc_->longestLine()) * cw_ + textLeft() + kPadX;
        const qint64 maxX = std::max<qint64>(0, static_cast<qint64>(std::ceil(full)) - viewport()->width());
        horizontalScrollBar()->setRange(0, static_cast<int>(std::min<qint64>(maxX, INT_MAX)));
        horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
        horizontalScrollBar()->setSingleStep(static_cast<int>(std::ceil(cw_ * 3)));
    }
}

// Returns null when the line is to be drawn in plain text: colouring is off, the line is empty, or
// it is JSON beyond the length limit. The null is cached too, so the line isn't examined again on
// each paint.
std::shared_ptr<const StyledRuns> ResponseCodeView::runsFor(int line) const {
    if (colouring_ == CodeColouring::none) return nullptr;
    const auto found = runs_.find(line);
    if (found != runs_.end()) return found->second;
    const QStringView text = doc_->line(line);
    std::shared_ptr<const StyledRuns> runs;
    if (!text.isEmpty()) {
        switch (colouring_) {
            case CodeColouring::json:
                if (text.size() <= kJsonLineColourLimit) {
                    const Vx vx = Vx::of(this);
                    runs = std::make_shared<const StyledRuns>(
                        jsonSpans(text.toString(), dark_, &vx, doc_->startsInComment(line)));
                }
                break;
            case CodeColouring::xml: runs = std::make_shared<const StyledRuns>(colourXmlLine(text, dark_)); break;
            case CodeColouring::javascript:
                runs = std::make_shared<const StyledRuns>(colourJavaScriptLine(text, dark_));
                break;
            case CodeColouring::none: break;
        }
    }
    // The whole cache is dropped at the limit instead of tracking which entries are old. Runs
    // already handed out survive, as the caller shares ownership.
    if (runs_.size() >= kRunCacheMax) runs_.clear();
    runs_.emplace(line, runs);
    return runs;
}

std::vector<ResponseCodeView::RenderedLine> ResponseCodeView::renderedLines() const {
    std::vector<RenderedLine> out;
    const qint64 first = verticalScrollBar()->value();
    const int h = viewport()->height();
    if (doc_->lineCount() == 0) return out;
    auto [line, sub] = lineOfRow(first);
    // The first line's top can lie above the view when scrolling stopped inside a wrapped line:
    // sub-row 2 with 19 px rows and a text top of 6 gives -32. Its height still covers all its
    // rows.
    int y = textTop() - static_cast<int>(sub) * rowH_;
    for (; line < doc_->lineCount() && y < h; ++line) {
        const int height = static_cast<int>(rowsOf(line)) * rowH_;
        out.push_back({line, y, height});
        y += height;
    }
    return out;
}

std::optional<int> ResponseCodeView::lineAtY(int y) const {
    for (const RenderedLine& r : renderedLines())
        if (y >= r.top && y < r.top + r.height) return r.line;
    return std::nullopt;
}

// Clamps both ends to the text but keeps their direction, so the anchor may lie after the caret.
// It doesn't scroll; revealOffset() does that.
void ResponseCodeView::setSelection(qsizetype anchor, qsizetype caret) {
    const qsizetype n = doc_->text().size();
    anchor_ = std::clamp<qsizetype>(anchor, 0, n);
    caret_ = std::clamp<qsizetype>(caret, 0, n);
    viewport()->update();
}

QString ResponseCodeView::selectedText() const {
    return doc_->text().mid(selectionStart(), selectionEnd() - selectionStart());
}

int ResponseCodeView::cursorLine() const { return doc_->lineOf(selectionStart()); }

void ResponseCodeView::revealOffset(qsizetype offset) {
    const int line = doc_->lineOf(offset);
    const qsizetype col = offset - doc_->lineStart(line);
    qint64 row = rowStart(line);
    if (wrap_) row += col / columns();
    QScrollBar* v = verticalScrollBar();
    // A row already on the page doesn't move the view. Otherwise it lands about a third of the way
    // down, leaving context above: row 100 with a page of 20 scrolls to 94.
    if (row < v->value() || row >= v->value() + v->pageStep()) v->setValue(static_cast<int>(std::max<qint64>(0, row - v->pageStep() / 3)));
    if (!wrap_) {
        QScrollBar* hb = horizontalScrollBar();
        const int x = static_cast<int>(col * cw_);
        const int visible = viewport()->width() - textLeft() - kPadX;
        // The last four cells on the right count as out of view, so the text after the offset can
        // be seen as well.
        if (x < hb->value() || x > hb->value() + visible - static_cast<int>(cw_ * 4))
            hb->setValue(std::max(0, x - visible / 3));
    }
    viewport()->update();
}

qsizetype ResponseCodeView::offsetAt(QPoint pos) const {
    if (doc_->lineCount() == 0) return 0;
    // Rounding down rather than toward zero makes a point just above the first row count as row
    // -1, so dragging upwards reaches earlier rows. The clamp below keeps the result inside the
    // document.
    const int rowInView = static_cast<int>(std::floor(static_cast<double>(pos.y() - textTop()) / rowH_));
    const qint64 row = std::clamp<qint64>(verticalScrollBar()->value() + rowInView, 0, std::max<qint64>(0, totalRows() - 1));
    const auto [line, sub] = lineOfRow(row);
    const qsizetype len = doc_->lineLength(line);
    const double x = pos.x() - textLeft() + (wrap_ ? 0 : horizontalScrollBar()->value());
    // Rounds to the nearest boundary between cells, not to the cell under the point: with 8 px
    // cells, x = 19 gives column 2 and x = 20 gives 3.
    qsizetype col = static_cast<qsizetype>(std::llround(std::max(0.0, x) / cw_));
    if (wrap_) {
        const int cols = columns();
        // Turns the column within the row into one within the line: column 7 of sub-row 1 at 100
        // columns is 107. A point right of the text stops at the row's end instead of running into
        // the next row.
        col = std::min<qsizetype>(col, cols) + sub * cols;
        col = std::min(col, std::min<qsizetype>(len, (sub + 1) * cols));
    }
    return doc_->lineStart(line) + std::clamp<qsizetype>(col, 0, len);
}

// The starts must be sorted, because painting finds the first visible one by binary search. A null
// list or a length of 0 shows no tint.
void ResponseCodeView::setMatches(std::shared_ptr<const std::vector<qsizetype>> starts, qsizetype length, int current) {
    matches_ = std::move(starts);
    matchLength_ = length;
    currentMatch_ = current;
    viewport()->update();
}

void ResponseCodeView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const Vx vx = Vx::of(this);
    const int w = viewport()->width();
    const int h = viewport()->height();
    const int left = textLeft();
    const int gutterRight = left - kGutterGap;
    const qint64 firstRow = verticalScrollBar()->value();
    const int hs = wrap_ ? 0 : horizontalScrollBar()->value();
    const int cols = columns();
    const qsizetype selA = selectionStart();
    const qsizetype selB = selectionEnd();
    QColor sel = accentOf(this);
    sel.setAlphaF(0.28f);
    QColor hit = accentOf(this);
    hit.setAlphaF(0.16f);
    QColor current = QColor::fromRgba(0xFFF59E0B);
    current.setAlphaF(0.45f);
    // Two cells more than fit, to cover those cut off at either edge.
    const qsizetype visibleCols = static_cast<qsizetype>((w - left) / cw_) + 2;

    auto [line, sub] = lineOfRow(firstRow);
    // Each pass paints one row: its slice [segA, segB) of the line, with x0 as the slice's left
    // edge. Selection and match tints are filled before the text so that they lie behind it.
    for (int y = textTop(); y < h && line < doc_->lineCount(); y += rowH_) {
        const QStringView text = doc_->line(line);
        const qsizetype len = text.size();
        const qsizetype lineStart = doc_->lineStart(line);
        qsizetype segA = 0;
        qsizetype segB = len;
        double x0 = left;
        if (wrap_) {
            segA = std::min<qsizetype>(len, sub * cols);
            segB = std::min<qsizetype>(len, segA + cols);
        } else {
            // Starts one cell early so a partly scrolled cell is still drawn. With hs = 25 and 8
            // px cells, segA is 2 and x0 is left - 9; the clip hides what falls over the gutter.
            segA = std::min<qsizetype>(len, std::max<qsizetype>(0, static_cast<qsizetype>(hs / cw_) - 1));
            segB = std::min<qsizetype>(len, segA + visibleCols);
            x0 = left + segA * cw_ - hs;
        }
        // Continuation rows get no number. It is drawn before the clip is set, since the clip
        // excludes the gutter.
        if (sub == 0) {
            p.setFont(gutterFont_);
            p.setPen(vx.greyFaint);
            p.drawText(QRect(0, y, gutterRight, rowH_), Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
        }
        p.save();
        p.setClipRect(QRect(left - 1, y, w - left + 1, rowH_));
        // Selection, including the line break when the selection runs past it.
        const qsizetype a = std::max(selA, lineStart + segA);
        const bool lastRow = segB == len;
        // The extra position stands for the line break, which belongs only to the row that reaches
        // the line's end. For a 5-character line at offset 10 and a selection of 12 to 20, b is
        // 16: the fill covers cells 2 to 5 plus half a cell for the break.
        const qsizetype b = std::min(selB, lineStart + segB + (lastRow ? 1 : 0));
        if (selB > selA && b > a) {
            const double xa = x0 + (a - lineStart - segA) * cw_;
            const double xb = x0 + std::min(b - lineStart - segA, segB - segA) * cw_ + (b > lineStart + segB ? cw_ / 2 : 0);
            p.fillRect(QRectF(xa, y, std::max(2.0, xb - xa), rowH_), sel);
        }
        if (matches_ && matchLength_ > 0 && !matches_->empty()) {
            const auto& m = *matches_;
            // Begins with the first match that can still reach into this slice. For a slice at
            // offset 100 and length 5 that is a start of 96, whose last character is at 100. This
            // way a match split by wrapping is tinted on both rows.
            auto it = std::lower_bound(m.begin(), m.end(), lineStart + segA - matchLength_ + 1);
            for (; it != m.end() && *it < lineStart + segB; ++it) {
                const qsizetype ma = std::max(*it, lineStart + segA);
                const qsizetype mb = std::min(*it + matchLength_, lineStart + segB);
                if (mb <= ma) continue;
                const bool isCurrent = currentMatch_ >= 0 && static_cast<size_t>(currentMatch_) < m.size() &&
                                       m[static_cast<size_t>(currentMatch_)] == *it;
                p.fillRect(QRectF(x0 + (ma - lineStart - segA) * cw_, y, (mb - ma) * cw_, rowH_), isCurrent ? current : hit);
            }
        }
        p.setFont(font_);
        const int baseline = y + ascent_;
        const auto runs = segB > segA ? runsFor(line) : nullptr;
        if (!runs) {
            p.setPen(vx.text);
            p.drawText(QPointF(x0, baseline), cells(text.mid(segA, segB - segA)));
        } else {
            // Runs carry no offsets, so their positions come from adding up their lengths. Each
            // visible part is placed by its column, not after the previous part's drawn width, so
            // rounding or an italic font can't shift it off the grid.
            qsizetype pos = 0;
            for (const StyledRun& r : *runs) {
                const qsizetype ra = pos;
                const qsizetype rb = pos + r.text.size();
                pos = rb;
                if (rb <= segA) continue;
                if (ra >= segB) break;
                const qsizetype da = std::max(ra, segA);
                const qsizetype db = std::min(rb, segB);
                QFont f = font_;
                f.setItalic(r.italic);
                p.setFont(f);
                p.setPen(r.color.value_or(vx.text));
                p.drawText(QPointF(x0 + (da - segA) * cw_, baseline), cells(text.mid(da, db - da)));
            }
        }
        p.restore();
        if (++sub >= rowsOf(line)) {
            ++line;
            sub = 0;
        }
    }
}

// Width decides the wrap columns and height the visible rows, so both need the layout redone.
void ResponseCodeView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ResponseCodeView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        refreshMetrics();
        rowStarts_.clear();
        wrappedCols_ = 0;
        relayout();
        viewport()->update();
    }
}

bool ResponseCodeView::viewportEvent(QEvent* event) {
    // The event still goes on to the base class, which dispatches the viewport's other events to
    // handlers such as paintEvent().
    if (event->type() == QEvent::Leave) Q_EMIT pointerLeft();
    return QAbstractScrollArea::viewportEvent(event);
}

void ResponseCodeView::mousePressEvent(QMouseEvent* event) {
    // Emitted for every button and before the selection changes, so directly connected listeners
    // still see the old selection.
    Q_EMIT pointerPressed(event->position().toPoint(), event->modifiers());
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    const qsizetype at = offsetAt(event->position().toPoint());
    // Shift moves only the caret, extending the selection from the existing anchor; a plain press
    // collapses it to the point.
    if (event->modifiers() & Qt::ShiftModifier) caret_ = at;
    else anchor_ = caret_ = at;
    dragging_ = true;
    viewport()->update();
}

void ResponseCodeView::mouseMoveEvent(QMouseEvent* event) {
    // Checking the button as well as the flag stops the selection following the pointer if the
    // release was never delivered.
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        caret_ = offsetAt(event->position().toPoint());
        viewport()->update();
    }
    Q_EMIT pointerMoved(event->position().toPoint());
}

void ResponseCodeView::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    Q_EMIT pointerReleased(event->position().toPoint());
}

// Grows outwards from the clicked offset while the neighbours are word characters: offset 2 in
// "foo_bar baz" selects 0 to 7. Between two non-word characters the selection is empty.
void ResponseCodeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const qsizetype at = offsetAt(event->position().toPoint());
    const QString& t = doc_->text();
    qsizetype a = at;
    qsizetype b = at;
    while (a > 0 && isWordChar(t[a - 1])) --a;
    while (b < t.size() && isWordChar(t[b])) ++b;
    setSelection(a, b);
}

void ResponseCodeView::keyPressEvent(QKeyEvent* event) {
    // Either modifier counts, because Qt swaps the Control and Meta keys on macOS.
    const bool ctrl = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    QScrollBar* v = verticalScrollBar();
    QScrollBar* hb = horizontalScrollBar();
    if (ctrl && event->key() == Qt::Key_A) {
        setSelection(0, doc_->text().size());
    } else if ((ctrl && event->key() == Qt::Key_C) || (ctrl && event->key() == Qt::Key_Insert)) {
        // With nothing selected, the clipboard keeps its content.
        if (selectionEnd() > selectionStart()) QApplication::clipboard()->setText(selectedText());
    } else if (event->key() == Qt::Key_PageDown) {
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (event->key() == Qt::Key_PageUp) {
        v->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (event->key() == Qt::Key_Down) {
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_Up) {
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Right) {
        hb->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (event->key() == Qt::Key_Left) {
        hb->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (event->key() == Qt::Key_Home && ctrl) {
        v->setValue(0);
    } else if (event->key() == Qt::Key_End && ctrl) {
        v->setValue(v->maximum());
    } else {
        // Unhandled keys are passed on, so a parent widget can still act on them.
        event->ignore();
        return;
    }
    event->accept();
}

void ResponseCodeView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void ResponseCodeView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

}  // namespace tolvex
