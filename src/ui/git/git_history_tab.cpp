// The History tab: one row per commit with the graph gutter, ref chips and, for the open
// commit, its detail with the changed files.
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "core/text_util.h"
#include "ui/git/git_panel_controller.h"
#include "ui/git/git_panel_parts.h"
#include "ui/git/git_tabs.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/row_views.h"

namespace tolvex {

namespace {

// Ceiling that rebuild() puts on the lane count it hands to the rows: a graph of 9 lanes is passed
// on as 6, so no gutter takes more than six lane widths from the text.
constexpr int kMaxGraphLanes = 6;

// A segment that leaves and arrives vertically: a line when both ends share a lane.
void drawGraphCurve(QPainter& p, QPointF a, QPointF b) {
    // Exact comparison of doubles works here because paintEvent() derives both x values from the
    // same lane formula, so equal lanes give identical numbers.
    if (a.x() == b.x()) {
        p.drawLine(a, b);
        return;
    }
    // Both control points sit at half height, one straight below a and one straight above b, so
    // the curve is vertical at its two ends and meets the neighbouring row without a kink. From
    // (7, 0) to (21, 20) they are (7, 10) and (21, 10).
    const double m = (a.y() + b.y()) / 2;
    QPainterPath path(a);
    path.cubicTo(QPointF(a.x(), m), QPointF(b.x(), m), b);
    p.drawPath(path);
}

// One ref label as a small outlined chip.
class GitRefChip : public QWidget {
public:
    GitRefChip(const QString& text, QColor color, QWidget* parent) : QWidget(parent), text_(text), color_(color) {
        setObjectName(QStringLiteral("gitRefChip"));
        font_ = monoStyle(this, std::nullopt, 9.5).font;
        font_.setWeight(QFont::DemiBold);
        // sizeHint() measures text_ with font_, so the size can be fixed only once the font has
        // its final weight.
        setFixedSize(sizeHint());
    }
    QColor color() const { return color_; }
    QSize sizeHint() const override {
        const QFontMetrics fm(font_);
        // The text is drawn centred, so the extra 10 pixels leave 5 on each side inside the
        // outline.
        return {fm.horizontalAdvance(text_) + 10, fm.height() + 3};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintTintedBox(p, QRectF(rect()), color_, 0.12, 0.45, 4);
        p.setFont(font_);
        p.setPen(color_);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
    QColor color_;
    QFont font_;
};

// The order of the tests decides: "HEAD -> main" takes the accent, "tag: v1/rc" is amber although
// it holds a slash, "origin/main" is faint and "main" is green. rfind(x, 0) == 0 is a test for a
// prefix.
QColor refChipColor(const std::string& entry, const QWidget* w) {
    if (entry.rfind("HEAD", 0) == 0) return accentOf(w);
    if (entry.rfind("tag:", 0) == 0) return QColor::fromRgba(kFixedAmber);
    if (entry.find('/') != std::string::npos) return Vx::of(w).textFaint;
    return QColor::fromRgba(kFixedGreen);
}

QWidget* refChips(const std::string& refs, QWidget* parent) {
    auto* wrap = new WrapRow(4, parent, Qt::AlignLeft);
    size_t start = 0;
    // With "HEAD -> main, tag: v1" the first cut is 12 and the next start is 14. After a trailing
    // ", " start equals the size, which substr() still accepts; the entry is then empty, gets no
    // chip, and the missing separator ends the loop.
    while (start <= refs.size()) {
        const size_t cut = refs.find(", ", start);
        const std::string entry = refs.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (!trimmed(entry).empty()) wrap->addWidget(new GitRefChip(QString::fromStdString(entry), refChipColor(entry, parent), wrap));
        if (cut == std::string::npos) break;
        start = cut + 2;
    }
    return wrap;
}

// The whole string is compared, so a code such as "R100" falls through to the muted ink.
QColor fileLetterColor(const std::string& letter, const QWidget* w) {
    if (letter == "A") return QColor::fromRgba(kFixedGreen);
    if (letter == "D") return QColor::fromRgba(kFixedRed);
    if (letter == "M") return QColor::fromRgba(kFixedAmber);
    return Vx::of(w).textMuted;
}

// The detail of the open commit: a spinner until it arrives, then author, body and files.
QWidget* commitDetailBlock(GitPanelController& c, const GitCommit& commit, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("gitCommitDetail"));
    auto* col = new QVBoxLayout(block);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Everything below dereferences c.commitDetail, so this return has to stay ahead of it. The
    // spinner goes away when a later rebuild makes the row anew with the detail at hand.
    if (!c.detailBelongsTo(commit)) {
        col->addSpacing(10);
        col->addWidget(new DsSpinner(16, 2, block), 0, Qt::AlignHCenter);
        col->addSpacing(10);
        return block;
    }
    const GitCommitDetail& d = *c.commitDetail;
    const auto muted = [](const QWidget* w) { return Vx::of(w).textMuted; };
    col->addSpacing(8);
    col->addWidget(new DsLabel(QString::fromStdString(d.author + " <" + d.email + "> · " + d.date), 10.5, 400, muted, block));
    // The first line is dropped because the row already shows the subject. "Fix x\n\nWhy" has its
    // break at 5, and the rest, trimmed, is "Why"; a message of one line leaves an empty body and
    // no label.
    const std::string message = trimmed(d.message);
    const size_t nl = message.find('\n');
    const std::string body = nl == std::string::npos ? std::string() : trimmed(message.substr(nl + 1));
    if (!body.empty()) {
        col->addSpacing(5);
        QLabel* text = gitMutedText(QString::fromStdString(body), 11.5, block);
        text->setObjectName(QStringLiteral("gitCommitBody"));
        col->addWidget(text);
    }
    col->addSpacing(6);
    // The click handlers hold a QPointer, which turns null when the controller is destroyed, and
    // each tests it before the call.
    QPointer<GitPanelController> ctl = &c;
    for (const auto& [letter, path] : d.files) {
        auto* file = new QWidget(block);
        file->setObjectName(QStringLiteral("gitCommitFile"));
        auto* line = new QHBoxLayout(file);
        line->setContentsMargins(2, 3, 2, 3);
        line->setSpacing(0);
        const QColor ink = fileLetterColor(letter, parent);
        auto* code = new DsLabel(QString::fromStdString(letter), 10, 700, [ink](const QWidget*) { return ink; }, file);
        code->setFont(monoStyle(parent, std::nullopt, 10).font);
        code->setAlignment(Qt::AlignCenter);
        code->setFixedWidth(14);
        line->addWidget(code);
        line->addSpacing(6);
        const QString shown = QString::fromStdString(path);
        // Commit and path are copied into the handler because the log and the detail can be
        // replaced between building the row and the click.
        auto* name = new GitTextAction(shown, Vx::of(parent).text, [ctl, commit, path = path] {
            if (ctl) ctl->openCommitDiff(commit, path);
        }, file);
        line->addWidget(name, 1, Qt::AlignLeft);
        col->addWidget(file);
    }
    col->addSpacing(4);
    auto* full = new DsButton(tr2(parent, "Show full diff", "Ver diff completo"),
                              [ctl, commit] { if (ctl) ctl->openCommitDiff(commit); },
                              {.variant = DsButtonVariant::ghost, .icon = VxIcons::ver_diff(), .fullWidth = true, .height = 30});
    full->setObjectName(QStringLiteral("gitShowFullDiff"));
    col->addWidget(full);
    return block;
}

// One commit of the log.
class GitCommitRow : public QWidget {
public:
    // A null graph is allowed and leaves the row without a gutter. The commit is copied into
    // commit_, so a click does not depend on the log entry still being there.
    GitCommitRow(GitPanelController& c, const GitCommit& commit, const GraphRow* graph, int lanes, QWidget* parent)
        : QWidget(parent), c_(c), commit_(commit) {
        setObjectName(QStringLiteral("gitCommitRow"));
        setCursor(Qt::PointingHandCursor);
        // Decided once, by hash, while the row is built; a new selection shows only after
        // rebuild() has made new rows.
        selected_ = c.selectedCommit && c.selectedCommit->hash == commit.hash;
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        if (graph) {
            gutter_ = new GitGraphGutter(*graph, lanes, this);
            row->addWidget(gutter_);
        }
        auto* col = new QVBoxLayout;
        col->setContentsMargins(8, 8, 8, 8);
        col->setSpacing(0);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        const QColor accent = accentOf(this);
        auto* hash = new DsLabel(QString::fromStdString(GitPanelController::shortHash(commit.hash)), 10.5, 400,
                                 [accent](const QWidget*) { return accent; }, this);
        hash->setFont(monoStyle(this, std::nullopt, 10.5).font);
        top->addWidget(hash);
        top->addWidget(new DsLabel(QString::fromStdString(commit.subject), 12.5, 400, [](const QWidget* w) { return Vx::of(w).text; }, this), 1);
        col->addLayout(top);
        col->addSpacing(3);
        col->addWidget(new DsLabel(QString::fromStdString(commit.author + " · " + commit.date), 10.5, 400,
                                   [](const QWidget* w) { return Vx::of(w).textFaint; }, this));
        if (!commit.refs.empty()) {
            col->addSpacing(4);
            col->addWidget(refChips(commit.refs, this));
        }
        if (selected_) col->addWidget(commitDetailBlock(c, commit, this));
        row->addLayout(col, 1);
    }
    GitGraphGutter* gutter() const { return gutter_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must fall inside the row, so dragging off it before letting go cancels the
        // click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) c_.selectCommit(commit_);
    }
    void paintEvent(QPaintEvent*) override {
        if (!selected_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = accentOf(this);
        fill.setAlphaF(0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 7, 7);
    }

private:
    GitPanelController& c_;
    GitCommit commit_;
    GitGraphGutter* gutter_ = nullptr;
    bool selected_ = false;
};

}  // namespace

// --- GitGraphGutter ---

GitGraphGutter::GitGraphGutter(const GraphRow& row, int lanes, QWidget* parent) : QWidget(parent), row_(row) {
    setObjectName(QStringLiteral("gitGraphGutter"));
    // The row takes only the lanes it needs: highest lane 2 gives 3 lanes, highest lane 8 under a
    // limit of 6 gives 6. The inner max keeps the upper bound at 1 or more, since std::clamp is
    // undefined when the bounds cross.
    const int shown = std::clamp(row.maxLane() + 1, 1, std::max(1, lanes));
    width_ = kLaneWidth * shown;
    setFixedWidth(width_);
    // The gutter must stretch to the full height of the row, also with the detail open, or the
    // lines would break between commits.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize GitGraphGutter::sizeHint() const { return {width_, 40}; }

QColor GitGraphGutter::paletteColor(int index) {
    static constexpr QRgb kPalette[8] = {0xFF4C8DFF, 0xFF34C759, 0xFFFF9500, 0xFFAF52DE,
                                         0xFFFF375F, 0xFF5AC8FA, 0xFFFFCC00, 0xFF8E8E93};
    // The second modulo brings negative indexes into range: -1 % 8 is -1, plus 8 is 7. Index 9
    // wraps to 1.
    return QColor::fromRgba(kPalette[((index % 8) + 8) % 8]);
}

// Through lines run the full height, incoming ones end at the middle and outgoing ones start
// there, so stacked rows read as one graph. The dot comes last to cover the joints.
void GitGraphGutter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    // Centre of a lane; with a lane width of 14, lane 0 is at 7 and lane 2 at 35.
    const auto x = [](int lane) { return kLaneWidth * lane + kLaneWidth / 2.0; };
    const auto pen = [](int color) {
        QPen out(paletteColor(color), 1.6);
        out.setCapStyle(Qt::RoundCap);
        return out;
    };
    p.setBrush(Qt::NoBrush);
    for (const GraphSeg& s : row_.through) {
        p.setPen(pen(s.color));
        // A passing lane stays straight, so only s.from is read.
        p.drawLine(QPointF(x(s.from), 0), QPointF(x(s.from), h));
    }
    for (const GraphSeg& s : row_.incoming) {
        p.setPen(pen(s.color));
        drawGraphCurve(p, QPointF(x(s.from), 0), QPointF(x(s.to), h / 2));
    }
    for (const GraphSeg& s : row_.outgoing) {
        p.setPen(pen(s.color));
        drawGraphCurve(p, QPointF(x(s.from), h / 2), QPointF(x(s.to), h));
    }
    const QPointF centre(x(row_.lane), h / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteColor(row_.color));
    // A merge is a slightly larger dot with a pale centre, which tells it apart without relying on
    // colour.
    if (row_.isMerge) {
        p.drawEllipse(centre, 4, 4);
        QColor inner(Qt::white);
        inner.setAlphaF(0.9);
        p.setBrush(inner);
        p.drawEllipse(centre, 2, 2);
    } else {
        p.drawEllipse(centre, 3.5, 3.5);
    }
}

// --- GitHistoryTab ---

GitHistoryTab::GitHistoryTab(GitPanelController& controller, QWidget* parent) : GitTabBase(controller, parent) {
    setObjectName(QStringLiteral("gitHistoryTab"));
}

void GitHistoryTab::rebuild() {
    GitPanelController& c = c_;
    resetRows();
    // An empty log means "no commits" only once loading is over; until then the tab stays without
    // rows.
    if (c.log.empty() && !c.loading) {
        showNotice(VxIcons::clock(), Vx::of(this).textMuted, tr2(this, "No commits yet", "Sin commits todavía"));
        return;
    }
    const int lanes = std::clamp(c.graph.lanes, 1, kMaxGraphLanes);
    for (size_t i = 0; i < c.log.size(); ++i) {
        // Graph rows pair with the log by index. Where the graph is shorter than the log, the
        // remaining commits are listed without a gutter.
        const GraphRow* graph = i < c.graph.rows.size() ? &c.graph.rows[i] : nullptr;
        column()->addWidget(new GitCommitRow(c, c.log[i], graph, lanes, nullptr));
    }
    // Takes up the spare height so that a short log stays at the top.
    column()->addStretch(1);
}

}  // namespace tolvex
