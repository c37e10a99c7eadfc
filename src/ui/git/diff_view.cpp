/*
 * Shows the unified diff of a tab on one of three pages: a spinner while there is no text, a
 * coloured table, or the raw lines when the text is not blank but parses to an empty diff.
 * DiffView::rebuild picks the page. DiffPrepared::prepare parses a text once and cuts it to the
 * row cap; DiffTable::fill turns the rows into text blocks, with a parallel list of lines that
 * paintGutter reads for numbers and signs. tableFilled_ and rawText_ remember what is already
 * shown, so a change signal with the same text refreshes just the header.
 */
#include "ui/git/diff_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

#include "core/text_util.h"
#include "state/work_tab.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"

namespace tolvex {

namespace {

// Opacity of the tint behind added and removed lines, low enough for the surface and the text
// colours to stay readable.
constexpr double kDiffLineAlpha = 0.08;
// The minus sign U+2212, used for removed lines in the gutter and in the header's count instead of
// a hyphen.
const QChar kDiffMinus(0x2212);

QColor diffTint(QRgb rgb) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(kDiffLineAlpha);
    return c;
}

// The number is written out in both texts and not taken from kDiffRowCap, so a change of the cap
// has to be made here too.
QString diffNoteText(const QWidget* w) {
    return tr2(w, "… (diff truncated to 4000 lines)", "… (diff truncado a 4000 líneas)");
}

QTextCharFormat diffFormat(const QFont& font, const QColor& color) {
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(color);
    return f;
}

QColor jsonTokenColor(JTok kind, const Vx& vx) {
    switch (kind) {
    case JTok::key: return vx.blue;
    case JTok::str: return vx.green;
    case JTok::num: return vx.amber;
    case JTok::boolNull: return vx.violet;
    case JTok::punct: return vx.grey;
    case JTok::plain: return vx.text;
    }
    // Reached by a value outside the listed kinds, which gets the plain text colour.
    return vx.text;
}

bool endsWithJson(const std::string& path) {
    static const std::string suffix = ".json";
    // The length is tested first because the unsigned subtraction would wrap for a shorter path.
    // For "a/b.json", 8 characters, the comparison starts at 8 - 5 = 3. Case counts: ".JSON" does
    // not match.
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A path on one line: its folder faint, its file name in `color`, cut with an ellipsis.
class DiffPathText : public QWidget {
public:
    DiffPathText(const QString& path, const QFont& font, const QColor& color, QWidget* parent)
        : QWidget(parent), path_(path), font_(font), color_(color) {
        setObjectName(QStringLiteral("diffPath"));
        setToolTip(path);
        // With the width ignored, the layout decides it and not the text: a long path is cut with
        // an ellipsis instead of widening the header. The tooltip still gives it in full.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumHeight(QFontMetrics(font_).height());
    }
    QString path() const { return path_; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font_);
        return {fm.horizontalAdvance(path_), fm.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        const QFontMetrics fm(font_);
        const QString shown = fm.elidedText(path_, Qt::ElideRight, width());
        const QString folder = diffPathFolder(path_);
        // The folder part keeps its faint colour as far as it is still shown.
        qsizetype faint = std::min<qsizetype>(folder.size(), shown.size());
        // When the cut falls inside the folder, the last character shown is the ellipsis, and it
        // takes the file name's colour. With a folder of 10 characters and 6 shown, 5 are faint
        // and 1 is not.
        if (shown != path_ && faint == shown.size()) faint = shown.size() - 1;
        const QRect r = rect();
        p.setPen(Vx::of(this).textFaint);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown.left(faint));
        p.setPen(color_);
        // The second part starts where the first one ends, so the two colours read as one line of
        // text.
        p.drawText(r.adjusted(fm.horizontalAdvance(shown.left(faint)), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   shown.mid(faint));
    }

private:
    QString path_;
    QFont font_;
    QColor color_;
};

// The badge: short mono text on a rounded chip.
class DiffChip : public QWidget {
public:
    DiffChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
        setObjectName(QStringLiteral("diffBadge"));
        // The font has to be set before the next line, because sizeHint measures the text with it.
        font_ = monoStyle(this, std::nullopt, 11).font;
        setFixedSize(sizeHint());
    }
    QString text() const { return text_; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font_);
        // The text is centred, so the additions leave 7 px at each side and 3 px above and below.
        return {fm.horizontalAdvance(text_) + 14, fm.height() + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Vx vx = Vx::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(vx.surfaceHighest);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        p.setFont(font_);
        p.setPen(vx.text);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QFont font_;
};

QLabel* diffHeaderText(const QString& text, const QFont& font, const QColor& color, const QString& name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

// The surface behind the view.
class DiffSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Vx::of(this).surface); }
};

// Settings shared by the table and the raw page. The editor and its viewport paint no background,
// so the DiffSurface behind them shows through. Lines do not wrap, which keeps one line of the
// diff on one visual line.
void diffPlainEditor(QPlainTextEdit* edit) {
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edit->viewport()->setAutoFillBackground(false);
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

}  // namespace

// ---- preparing a text ----

bool DiffPrepared::prepare(const std::string& newText) {
    // Answers false for the text already prepared, which tells DiffView that its pages are still
    // valid. The stored text is optional, so even an empty first text counts as new.
    if (text && *text == newText) return false;
    text = newText;
    diff = parseUnifiedDiff(newText);
    // Everything below works on the cut list, so `json` and `longest` cover the rows that are kept
    // and no others.
    truncated = diff.rows.size() > static_cast<size_t>(kDiffRowCap);
    if (truncated) diff.rows.resize(kDiffRowCap);  // the counts stay those of the whole diff
    json.assign(diff.rows.size(), false);
    // Holds from one file row to the next; rows before the first file row count as not JSON. The
    // rows file "a.json", hunk, add, file "b.cpp", add give true, true, true, false, false.
    bool inJson = false;
    longest = 0;
    for (size_t i = 0; i < diff.rows.size(); ++i) {
        const DiffRow& row = diff.rows[i];
        if (row.kind == DiffRowKind::file) inJson = endsWithJson(row.text);
        json[i] = inJson;
        // Measured on the QString, so in UTF-16 units and not in the bytes of the UTF-8 text.
        longest = std::max(longest, static_cast<int>(QString::fromStdString(row.text).size()));
    }
    return true;
}

QString diffPathFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash stays with the folder: "src/ui/a.cpp" gives "src/ui/". A path without a slash, or
    // with its last one at the very start, gives an empty folder.
    return slash > 0 ? path.left(slash + 1) : QString();
}

// ---- the table ----

class DiffGutter : public QWidget {
public:
    // Leaves its painting to the table, because the positions of the visible blocks come from
    // protected functions of QPlainTextEdit.
    explicit DiffGutter(DiffTable* table) : QWidget(table), table_(table) { setObjectName(QStringLiteral("diffGutter")); }

protected:
    void paintEvent(QPaintEvent* event) override { table_->paintGutter(event); }

private:
    DiffTable* table_;
};

DiffTable::DiffTable(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("diffTable"));
    diffPlainEditor(this);
    document()->setDocumentMargin(0);
    gutter_ = new DiffGutter(this);
    // Keeps the viewport clear of the gutter's width on the left, with 8 px of space above and
    // below the text.
    setViewportMargins(kGutter, 8, 0, 8);
    // The gutter is a widget of its own beside the viewport, so scrolling does not repaint it;
    // this signal does.
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect&, int) { gutter_->update(); });
}

void DiffTable::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect cr = contentsRect();
    // No layout holds the gutter, so it is placed by hand. It spans the full height of the
    // contents, including the margins above and below the viewport.
    gutter_->setGeometry(QRect(cr.left(), cr.top(), kGutter, cr.height()));
}

int DiffTable::blockOfRow(int row) const {
    // Row and block numbers differ once a gap block has been put in. A row outside the filled
    // list, such as one removed by the cap, gives -1.
    return row >= 0 && row < static_cast<int>(blockOfRow_.size()) ? blockOfRow_[row] : -1;
}

// Rebuilds the whole document from the prepared rows. Each block gets one entry in lines_, at the
// index of its block number, and blockOfRow_ maps the other way, from row to block. Both must stay
// in step with the blocks, since paintGutter looks lines up by block number.
void DiffTable::fill(const DiffPrepared& prepared) {
    lines_.clear();
    blockOfRow_.assign(prepared.diff.rows.size(), -1);
    hasNote_ = false;
    const Vx vx = Vx::of(this);
    const MonoStyle mono = monoStyle(this, std::nullopt, 12);
    const QFont small = monoStyle(this, std::nullopt, 11).font;
    const QTextCharFormat base = diffFormat(mono.font, mono.color);
    const QTextCharFormat faint = diffFormat(mono.font, vx.textFaint);
    const QTextCharFormat faintSmall = diffFormat(small, vx.textFaint);
    const QBrush addBg(diffTint(kFixedGreen));
    const QBrush delBg(diffTint(kFixedRed));

    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cur(doc);
    cur.beginEditBlock();
    bool firstBlock = true;
    auto open = [&](const QTextBlockFormat& bf, const QTextCharFormat& cf, Line line) {
        // A cleared document still has one empty block. The first line reuses it; inserting
        // instead would leave a blank line at the top and shift lines_ by one.
        if (firstBlock) {
            cur.setBlockFormat(bf);
            cur.setBlockCharFormat(cf);
            firstBlock = false;
        } else {
            cur.insertBlock(bf, cf);
        }
        lines_.push_back(line);
    };
    for (size_t i = 0; i < prepared.diff.rows.size(); ++i) {
        const DiffRow& row = prepared.diff.rows[i];
        const QString text = QString::fromStdString(row.text);
        QTextBlockFormat bf;
        Line line{static_cast<int>(i), row.kind, row.oldLine, row.newLine};
        switch (row.kind) {
        case DiffRowKind::file: {
            // The gap is a block without a row of the diff. For the rows file, hunk, add, file the
            // blocks are 0, 1, 2, then the gap 3 and the second heading 4, so blockOfRow_ becomes
            // 0, 1, 2, 4.
            if (i > 0) {
                // About 12 px of space above every file heading but the first row.
                QFont gap = mono.font;
                gap.setPixelSize(9);
                open(QTextBlockFormat(), diffFormat(gap, mono.color), Line{});
            }
            bf.setBackground(vx.surfaceLow);
            open(bf, base, line);
            const QString folder = diffPathFolder(text);
            if (!folder.isEmpty()) cur.insertText(folder, faint);
            cur.insertText(text.mid(folder.size()), base);
            break;
        }
        case DiffRowKind::hunk:
            open(bf, faintSmall, line);
            // The dots stand in for the hunk's line ranges; a hunk without text shows the dots
            // alone.
            cur.insertText(text.isEmpty() ? QStringLiteral("···") : QStringLiteral("··· ") + text, faintSmall);
            break;
        case DiffRowKind::add:
        case DiffRowKind::del:
        case DiffRowKind::ctx:
            if (row.kind == DiffRowKind::add) bf.setBackground(addBg);
            if (row.kind == DiffRowKind::del) bf.setBackground(delBg);
            open(bf, base, line);
            // Each line is split into tokens by itself, without anything carried over from the
            // line before. Empty rows skip this and keep an empty block.
            if (prepared.json[i] && !row.text.empty()) {
                for (const JSpan& span : tokenizeJsonLine(row.text))
                    cur.insertText(QString::fromStdString(span.text), diffFormat(mono.font, jsonTokenColor(span.kind, vx)));
            } else {
                cur.insertText(text, base);
            }
            break;
        }
        // Taken after the row's block has been opened, so a gap before it is already counted.
        blockOfRow_[i] = cur.block().blockNumber();
    }
    if (prepared.truncated) {
        // The note has no row of the diff either, and so no numbers or sign in the gutter.
        open(QTextBlockFormat(), faint, Line{});
        cur.insertText(diffNoteText(this), faint);
        hasNote_ = true;
    }
    cur.endEditBlock();
    // Brings a newly filled table back to its top.
    moveCursor(QTextCursor::Start);
    gutter_->update();
}

// Walks the blocks from the first visible one down and paints each one's strip at the height it
// has in the viewport, so the gutter follows the text's scrolling and line heights.
void DiffTable::paintGutter(QPaintEvent* event) {
    QPainter p(gutter_);
    const Vx vx = Vx::of(this);
    const QFont numbers = monoStyle(this, std::nullopt, 12).font;
    QFont sign = numbers;
    sign.setWeight(QFont::DemiBold);
    // Block positions are relative to the viewport, which starts below the gutter's top edge. With
    // the 8 px margin and no frame this is 8.
    const int top = viewport()->y() - gutter_->y();
    // Without this clip, a line that is scrolled halfway out would paint its number into the
    // margin above or below the text.
    p.setClipRect(QRect(0, top, kGutter, viewport()->height()).intersected(event->rect()));
    QTextBlock block = firstVisibleBlock();
    const QPointF offset = contentOffset();
    while (block.isValid()) {
        const QRectF box = blockBoundingGeometry(block).translated(offset);
        if (box.top() > viewport()->height()) break;
        const int n = block.blockNumber();
        // Gaps and the closing note have no row and are passed over.
        if (n >= 0 && n < static_cast<int>(lines_.size()) && lines_[n].row >= 0) {
            const Line& line = lines_[n];
            const QRectF r(0, top + box.top(), kGutter, box.height());
            // Repeats the block's own background, so the tint of a line runs on through the
            // gutter.
            const QBrush bg = block.blockFormat().background();
            if (bg.style() != Qt::NoBrush) p.fillRect(r, bg);
            // Relies on the order of DiffRowKind: file and hunk have to come before ctx, and add
            // and del after it, or headings would get numbers.
            if (line.kind >= DiffRowKind::ctx) {
                p.setFont(numbers);
                p.setPen(vx.greyFaint);
                // The columns are 0 to 40 for the old number, 44 to 84 for the new one and 88 to
                // 106 for the sign. A number the row does not have leaves its column blank.
                if (line.oldLine)
                    p.drawText(QRectF(0, r.top(), 40, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                               QString::number(*line.oldLine));
                if (line.newLine)
                    p.drawText(QRectF(44, r.top(), 40, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                               QString::number(*line.newLine));
                p.setFont(sign);
                if (line.kind == DiffRowKind::add) {
                    p.setPen(QColor::fromRgba(kFixedGreen));
                    p.drawText(QRectF(88, r.top(), 18, r.height()), Qt::AlignCenter, QStringLiteral("+"));
                } else if (line.kind == DiffRowKind::del) {
                    p.setPen(QColor::fromRgba(kFixedRed));
                    p.drawText(QRectF(88, r.top(), 18, r.height()), Qt::AlignCenter, QString(kDiffMinus));
                }
            }
        }
        block = block.next();
    }
}

// ---- the view ----

DiffView::DiffView(std::shared_ptr<DiffTab> tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    // The view does not keep the tab alive: rebuild and fillHeader lock tab_ each time and cope
    // with a tab that is gone.
    setObjectName(QStringLiteral("diffView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* surface = new DiffSurface(this);
    outer->addWidget(surface);
    pages_ = new QStackedLayout(surface);

    spinnerPage_ = new QWidget(surface);
    auto* sp = new QVBoxLayout(spinnerPage_);
    auto* spinner = new DsSpinner(20, 2, spinnerPage_);
    spinner->setObjectName(QStringLiteral("diffSpinner"));
    sp->addWidget(spinner, 0, Qt::AlignCenter);
    pages_->addWidget(spinnerPage_);

    parsedPage_ = new QWidget(surface);
    auto* col = new QVBoxLayout(parsedPage_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new QWidget(parsedPage_);
    header_->setObjectName(QStringLiteral("diffHeader"));
    // fillHeader casts the header's layout back to QHBoxLayout, so this type must not change
    // without that cast.
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    col->addWidget(header_);
    auto* divider = new QWidget(parsedPage_);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("diffDivider"));
    divider->setAutoFillBackground(true);
    QPalette pal = divider->palette();
    pal.setColor(QPalette::Window, Vx::of(this).border);
    divider->setPalette(pal);
    col->addWidget(divider);
    table_ = new DiffTable(parsedPage_);
    col->addWidget(table_, 1);
    pages_->addWidget(parsedPage_);

    raw_ = new QPlainTextEdit(surface);
    raw_->setObjectName(QStringLiteral("diffRaw"));
    diffPlainEditor(raw_);
    raw_->document()->setDocumentMargin(12);
    pages_->addWidget(raw_);

    if (tab) connect(tab.get(), &Observable::changed, this, [this] { rebuild(); });
    // Comes last because it touches all three pages, the header and the table.
    rebuild();
}

void DiffView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        // Colours and the note's language come from the theme and locale in force.
        tableFilled_ = false;
        // Both marks must be cleared, because prepare answers false for an unchanged text and the
        // pages would otherwise keep their old colours.
        rawText_.reset();
        rebuild();
    }
}

QColor DiffView::rawLineColor(const QString& line, const QWidget* context) {
    // The file header lines "+++" and "---" are tested out here and fall through to the neutral
    // colour at the end.
    if (line.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("+++"))) return QColor::fromRgba(kFixedGreen);
    if (line.startsWith(QLatin1Char('-')) && !line.startsWith(QLatin1String("---"))) return QColor::fromRgba(kFixedRed);
    if (line.startsWith(QLatin1String("@@"))) return primaryOf(context);
    return onSurfaceVariantOf(context);
}

void DiffView::rebuild() {
    std::shared_ptr<DiffTab> tab = tab_.lock();
    // A tab that is gone, disposed of or still without text shows the spinner; an empty text is
    // already a result and goes on.
    if (!tab || tab->disposed() || !tab->diffText) {
        mode_ = Mode::spinner;
        pages_->setCurrentWidget(spinnerPage_);
        return;
    }
    const std::string& text = *tab->diffText;
    // A new text makes both pages stale, whichever of them is chosen below.
    if (prepared_.prepare(text)) {
        tableFilled_ = false;
        rawText_.reset();
    }
    // Text that yields no diff is shown as it came instead of an empty table. Blank text stays
    // with the parsed page.
    if (prepared_.diff.vacio() && !isBlank(text)) {
        mode_ = Mode::raw;
        if (rawText_ != text) fillRaw(text);
        pages_->setCurrentWidget(raw_);
        return;
    }
    mode_ = Mode::parsed;
    // Filled on each pass, because the badge, the arrow or the path may change while the diff's
    // text does not.
    fillHeader();
    if (!tableFilled_) {
        table_->fill(prepared_);
        tableFilled_ = true;
    }
    pages_->setCurrentWidget(parsedPage_);
}

void DiffView::fillHeader() {
    std::shared_ptr<DiffTab> tab = tab_.lock();
    if (!tab) return;
    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    // Replaced at once: nothing else holds the header's parts.
    while (QLayoutItem* item = row->takeAt(0)) {
        // takeAt hands the item over, and deleting the item does not delete its widget, so both
        // are deleted. Spacing items have no widget, and deleting null does nothing.
        delete item->widget();
        delete item;
    }
    const Vx vx = Vx::of(this);
    // The arrow target is shown along with a badge and not without one.
    if (tab->badge) {
        row->addWidget(new DiffChip(QString::fromStdString(*tab->badge), header_));
        if (tab->arrowTarget) {
            row->addSpacing(6);
            row->addWidget(diffHeaderText(QStringLiteral("→ ") + QString::fromStdString(*tab->arrowTarget),
                                          monoStyle(this, std::nullopt, 11).font, vx.textFaint,
                                          QStringLiteral("diffArrow"), header_));
        }
        row->addSpacing(10);
    }
    // The stretch gives the path all the width left over, which pushes the counts to the right
    // edge.
    row->addWidget(new DiffPathText(QString::fromStdString(tab->path), monoStyle(this, std::nullopt, 12).font, vx.text,
                                    header_),
                   1);
    row->addSpacing(8);
    const QFont counts = uiFont(11);
    row->addWidget(diffHeaderText(QStringLiteral("+") + QString::number(prepared_.diff.added) + QStringLiteral(" "), counts,
                                  QColor::fromRgba(kFixedGreen), QStringLiteral("diffAdded"), header_));
    row->addWidget(diffHeaderText(QString(kDiffMinus) + QString::number(prepared_.diff.removed), counts,
                                  QColor::fromRgba(kFixedRed), QStringLiteral("diffRemoved"), header_));
}

// Shows the text line by line, each coloured by its first characters, with the same cap as the
// table. A final newline gives one more empty line: "a\nb\n" splits into three entries, and that
// last one counts towards the cap.
void DiffView::fillRaw(const std::string& text) {
    // Remembers the text shown, so rebuild can skip the work when the same text comes again.
    rawText_ = text;
    const QFont font = monoStyle(this, std::nullopt, 12).font;
    const QStringList lines = QString::fromStdString(text).split(QLatin1Char('\n'));
    QTextDocument* doc = raw_->document();
    doc->clear();
    QTextCursor cur(doc);
    cur.beginEditBlock();
    const qsizetype shown = std::min<qsizetype>(lines.size(), kDiffRowCap);
    for (qsizetype i = 0; i < shown; ++i) {
        // The cleared document already has a first block, so new ones start with the second line.
        if (i > 0) cur.insertBlock();
        cur.insertText(lines[i], diffFormat(font, rawLineColor(lines[i], this)));
    }
    if (lines.size() > kDiffRowCap) {
        cur.insertBlock();
        cur.insertText(diffNoteText(this), diffFormat(font, onSurfaceVariantOf(this)));
    }
    cur.endEditBlock();
    raw_->moveCursor(QTextCursor::Start);
}

}  // namespace tolvex
