/*
 * Flattens a run's results into table rows and paints them. A row stores just a kind and an index,
 * so cell text is read from the shared result list when a view asks for it. A new list, failure
 * filter or expanded set rebuilds the rows with a model reset; the other changes are announced for
 * the rows or cells they touch, which spares the view's selection. The live row, when there is
 * one, is last, and the insert and remove code relies on that. The delegate reads the model
 * through roles and picks its drawing by row kind.
 */
#include "ui/panes/runner_results_model.h"

#include <QPainter>
#include <QWidget>

#include "core/clock.h"
#include "l10n/strings.h"
#include "ui/json/mono_style.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

QString pickText(const char* en, const char* es) { return QString::fromUtf8(str()->pick(en, es)); }

// New results take the faint default colour. So would igual, but data() returns no delta for it,
// so the delegate draws no badge.
QColor runnerDeltaColor(RunDelta delta, const QColor& faint) {
    switch (delta) {
    case RunDelta::regresion: return QColor::fromRgba(kFixedRed);
    case RunDelta::arreglada: return QColor::fromRgba(kFixedGreen);
    default: return faint;
    }
}

}  // namespace

QString runDeltaText(RunDelta delta, bool es) {
    switch (delta) {
    case RunDelta::regresion: return es ? QStringLiteral("ROTA") : QStringLiteral("BROKE");
    case RunDelta::arreglada: return es ? QStringLiteral("ARREGLADA") : QStringLiteral("FIXED");
    case RunDelta::nueva: return es ? QStringLiteral("NUEVA") : QStringLiteral("NEW");
    // With no default label, a compiler can warn when an enumerator added later is not handled
    // here.
    case RunDelta::igual: break;
    }
    return {};
}

RunnerResultsModel::RunnerResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

// The expanded set holds positions in the list and is kept here, so a caller that swaps in a
// different list has to send a matching set through setExpanded.
void RunnerResultsModel::setShown(std::shared_ptr<const std::vector<RunResult>> results) {
    results_ = std::move(results);
    rebuild();
}
void RunnerResultsModel::setOnlyFailures(bool on) {
    onlyFailures_ = on;
    rebuild();
}
void RunnerResultsModel::setExpanded(std::set<int> expanded) {
    expanded_ = std::move(expanded);
    rebuild();
}
void RunnerResultsModel::setDiff(std::optional<RunDiff> diff) {
    // The diff feeds the change badge and never decides which rows exist, so a repaint is enough.
    // An empty table is skipped because its last row would be -1.
    diff_ = std::move(diff);
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}
void RunnerResultsModel::setPassShape(int total, int iterations) {
    if (total == total_ && iterations == iterations_) return;
    total_ = total;
    iterations_ = iterations;
    if (!rows_.empty()) Q_EMIT dataChanged(index(0, colPass), index(rowCount() - 1, colPass));
}

void RunnerResultsModel::setInFlight(std::optional<InFlight> inFlight) {
    // Read from the rows before the new value is stored: comparing the old row with the new
    // request tells removal, insertion and plain update apart.
    const bool had = !rows_.empty() && rows_.back().kind == RowKind::live;
    inFlight_ = std::move(inFlight);
    // On an empty table this is -1, so the live row is inserted at 0; after three result rows it
    // is 2 and the live row goes in at 3.
    const int last = rowCount() - 1;
    if (had && !inFlight_) {
        beginRemoveRows({}, last, last);
        rows_.pop_back();
        endRemoveRows();
    } else if (!had && inFlight_) {
        beginInsertRows({}, last + 1, last + 1);
        rows_.push_back({RowKind::live, -1});
        endInsertRows();
    } else if (had) {
        Q_EMIT dataChanged(index(last, 0), index(last, columnCount_ - 1));
    }
}

// Repaints one cell; the seconds are worked out from the clock in data(), so nothing is stored
// here.
void RunnerResultsModel::tick() {
    if (!rows_.empty() && rows_.back().kind == RowKind::live)
        Q_EMIT dataChanged(index(rowCount() - 1, colTime), index(rowCount() - 1, colTime));
}

// Looks at the last element alone, so it must be called once after each append. Rows already in
// the table keep their place, except the live row, which moves down.
void RunnerResultsModel::resultAppended() {
    if (!results_ || results_->empty()) return;
    const int i = static_cast<int>(results_->size()) - 1;
    std::vector<Row> add = rowsOf(i);
    // A passing result yields no rows while only failures is on, and Qt must not be told of an
    // empty insertion.
    if (add.empty()) return;
    const bool live = !rows_.empty() && rows_.back().kind == RowKind::live;
    // New rows go in front of the live row. With four result rows and a live one, the insertion
    // starts at 4 and the live row ends up after it.
    const int at = static_cast<int>(rows_.size()) - (live ? 1 : 0);
    beginInsertRows({}, at, at + static_cast<int>(add.size()) - 1);
    rows_.insert(rows_.begin() + at, add.begin(), add.end());
    endInsertRows();
}

// Gives zero, one or two rows: none for a filtered-out pass, one for a collapsed result, two for
// an expanded failure. An ok result gets no detail row even if its index is in the expanded set.
std::vector<RunnerResultsModel::Row> RunnerResultsModel::rowsOf(int i) const {
    const RunResult& r = results_->at(static_cast<size_t>(i));
    if (onlyFailures_ && r.ok()) return {};
    std::vector<Row> out{{RowKind::result, i}};
    if (!r.ok() && expanded_.count(i)) out.push_back({RowKind::detail, i});
    return out;
}

void RunnerResultsModel::rebuild() {
    beginResetModel();
    rows_.clear();
    if (results_)
        for (int i = 0; i < static_cast<int>(results_->size()); ++i) {
            std::vector<Row> add = rowsOf(i);
            rows_.insert(rows_.end(), add.begin(), add.end());
        }
    if (inFlight_) rows_.push_back({RowKind::live, -1});
    endResetModel();
}

int RunnerResultsModel::passOf(int i) const {
    // Results are taken to arrive pass by pass. With 12 results over 3 iterations a pass has 4, so
    // indexes 0 to 3 are pass 1 and index 4 is pass 2. If the total is smaller than the iteration
    // count, the size is 0 and the number falls back to 1, which also avoids dividing by zero.
    const int perPass = iterations_ >= 1 && total_ >= iterations_ ? total_ / iterations_ : 0;
    return perPass == 0 ? 1 : i / perPass + 1;
}

QString RunnerResultsModel::masked(const std::string& text) const {
    return QString::fromStdString(mask_ ? mask_(text) : text);
}

// The order is a contract with the delegate, which colours the last line as the link, the one
// before it as the URL, and the rest by whether they start with the cross mark.
QStringList RunnerResultsModel::detailLines(const RunResult& r) const {
    QStringList out;
    if (r.error) out << masked(*r.error);
    for (const TestResult& failed : r.fallidos()) {
        const TestResult t = testShown_ ? testShown_(r, failed) : failed;
        QString line = QStringLiteral("✗ ") + QString::fromStdString(t.name);
        if (t.error && !t.error->empty()) line += QStringLiteral(" — ") + masked(*t.error);
        out << line;
    }
    out << masked(r.url);
    out << pickText("Open request", "Abrir request");
    return out;
}

int RunnerResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int RunnerResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant RunnerResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must follow the Column enum, since the section number is the index.
    const char* names[] = {"#", "REQUEST", "STATUS", str()->pick("TIME", "TIEMPO"), "TESTS"};
    return QString::fromUtf8(names[section]);
}

QVariant RunnerResultsModel::data(const QModelIndex& idx, int role) const {
    if (!idx.isValid() || idx.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<size_t>(idx.row())];
    const int col = idx.column();
    // Kind and index are answered for every row and column before the branches below, so the
    // delegate can ask any cell what sort of row it is in.
    if (role == KindRole) return static_cast<int>(row.kind);
    if (role == ResultIndexRole) return row.index;
    // Every path in this block returns, because the live row's index is -1 and would make the at()
    // below throw.
    if (row.kind == RowKind::live) {
        // setInFlight clears the request before it removes the row, so a view may still ask for
        // the row in between.
        if (!inFlight_) return {};
        if (role == MethodRole) return QString::fromStdString(inFlight_->method);
        if (role != Qt::DisplayRole) return {};
        switch (col) {
        case colPass: return QStringLiteral("⟳");
        case colRequest: return QString::fromStdString(inFlight_->name);
        case colStatus: return QStringLiteral("…");
        case colTime:
            // Whole seconds, rounded down: 2900 ms reads as 2s.
            return QString(QString::number((Clock::instance().nowMs() - inFlight_->startedMs) / 1000) + QStringLiteral("s"));
        default: return QStringLiteral("—");
        }
    }
    const RunResult& r = results_->at(static_cast<size_t>(row.index));
    if (row.kind == RowKind::detail) {
        // The whole detail travels as one string in the first column; the delegate splits it again
        // at the line breaks.
        if (role == Qt::DisplayRole && col == colPass) return detailLines(r).join(QLatin1Char('\n'));
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case colPass: return QString::number(passOf(row.index));
        case colRequest: return QString::fromStdString(r.name);
        case colStatus: return r.error ? QStringLiteral("ERR") : QString::number(r.status);
        case colTime: return QString(QString::number(r.ms) + QStringLiteral("ms"));
        case colTests:
            return r.tests.empty() ? QStringLiteral("—")
                                   : QString(QString::number(r.passed()) + QLatin1Char('/') +
                                             QString::number(r.tests.size()));
        }
        return {};
    case MethodRole: return QString::fromStdString(r.method);
    case DeltaRole: {
        // The lookup is by request name, so the same request shows the same badge in every pass.
        const std::optional<RunDelta> d = diff_ ? diff_->deltaOf(r.name) : std::nullopt;
        if (!d || *d == RunDelta::igual) return {};
        return static_cast<int>(*d);
    }
    case Qt::ForegroundRole:
        // Green needs both no error and a status below 400: 302 is green, 404 is red, and an error
        // is red whatever the status.
        if (col == colStatus)
            return QColor::fromRgba(!r.error && r.status < 400 ? kFixedGreen : kFixedRed);
        if (col == colTests && !r.tests.empty())
            return QColor::fromRgba(r.failed() == 0 ? kFixedGreen : kFixedRed);
        return {};
    case Qt::ToolTipRole:
        if (col == colRequest) return masked(r.url);
        return {};
    }
    return {};
}

// Detail rows and request cells have their own drawing and return early; the other cells share the
// code at the end. Each way out must restore the painter saved here.
void RunnerRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto kind = static_cast<RunnerResultsModel::RowKind>(index.data(RunnerResultsModel::KindRole).toInt());
    const QWidget* w = option.widget;
    const Vx vx = Vx::of(w);
    const QRectF box = QRectF(option.rect).adjusted(6, 0, -6, 0);
    p->save();
    if (option.state & QStyle::State_MouseOver && kind == RunnerResultsModel::RowKind::result)
        p->fillRect(option.rect, vx.hover);
    if (kind == RunnerResultsModel::RowKind::detail) {
        // The failure detail: error and failed tests in red/muted, the URL faint, then the link.
        p->fillRect(option.rect, vx.hover);
        const QStringList lines = index.data().toString().split(QLatin1Char('\n'));
        const MonoStyle mono = monoStyle(w, std::nullopt, 11.5);
        p->setFont(mono.font);
        const double lh = QFontMetricsF(mono.font).height() + 4;
        double y = option.rect.top() + 4;
        for (int i = 0; i < lines.size(); ++i) {
            QColor c = vx.textMuted;
            // Colours go by position from the end. For an error, one failed test, the URL and the
            // link, the lines come out red, muted, faint and accent.
            if (i == lines.size() - 1) {
                c = accentOf(w);
                p->setFont(uiFont(11.5, 600));
            } else if (i == lines.size() - 2) {
                c = vx.textFaint;
            } else if (!lines[i].startsWith(QStringLiteral("✗"))) {
                c = QColor::fromRgba(kFixedRed);
            }
            p->setPen(c);
            drawElided(*p, QRectF(box.left() + 34, y, box.width() - 34, lh), lines[i]);
            y += lh;
        }
        p->restore();
        return;
    }
    const int col = index.column();
    if (col == RunnerResultsModel::colRequest) {
        const QString method = index.data(RunnerResultsModel::MethodRole).toString();
        MethodBadge::paint(*p, QRectF(box.left(), box.top(), 52, box.height()), method, 11, w);
        QRectF nameBox(box.left() + 56, box.top(), box.width() - 56, box.height());
        const QVariant delta = index.data(RunnerResultsModel::DeltaRole);
        // Just result rows with a change have a delta; the live row answers this role with nothing
        // and keeps the full width for its name.
        if (delta.isValid()) {
            const auto d = static_cast<RunDelta>(delta.toInt());
            const QString text = runDeltaText(d, str()->isEs());
            const QFont f = uiFont(9, 700);
            const double tw = QFontMetricsF(f).horizontalAdvance(text) + 10;
            const QRectF badge(nameBox.right() - tw, nameBox.center().y() - 8, tw, 16);
            QColor fill = runnerDeltaColor(d, vx.textFaint);
            // Copied before the alpha is lowered, so the text stays opaque on a 14 percent tint of
            // the same colour.
            const QColor ink = fill;
            fill.setAlphaF(0.14);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->setRenderHint(QPainter::Antialiasing);
            p->drawRoundedRect(badge, 4, 4);
            p->setFont(f);
            p->setPen(ink);
            p->drawText(badge, Qt::AlignCenter, text);
            // The name is drawn after the badge and is elided 6 pixels short of it.
            nameBox.setRight(badge.left() - 6);
        }
        p->setFont(uiFont(12.5));
        p->setPen(vx.text);
        drawElided(*p, nameBox, index.data().toString());
        p->restore();
        return;
    }
    const QVariant fg = index.data(Qt::ForegroundRole);
    QFont f = monoStyle(w, std::nullopt, 12).font;
    if (col == RunnerResultsModel::colStatus) f.setBold(true);
    p->setFont(f);
    const QString text = index.data().toString();
    p->setPen(fg.isValid() ? fg.value<QColor>() : (text == QStringLiteral("—") ? vx.textFaint : vx.text));
    drawElided(*p, box, text);
    p->restore();
}

}  // namespace tolvex
