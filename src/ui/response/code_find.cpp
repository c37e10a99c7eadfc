/*
 * Finds a query in the code view's text, steps through the matches and shows the controls for it.
 * A changed query or a refresh starts a search, in place for short texts and on a worker for long
 * ones; both end in the same landing step, which selects a match and signals the change. The panel
 * passes its input to the controller and redraws its counter and visibility from that signal. A
 * generation number decides whether a worker's result may still land.
 */
#include "ui/response/code_find.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "ui/json/mono_style.h"
#include "ui/response/code_view.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "core/worker_pool.h"

namespace tolvex {

using Matches = std::shared_ptr<const std::vector<qsizetype>>;

CodeFindController::CodeFindController(ResponseCodeView* view, QObject* parent) : QObject(parent), view_(view) {}

// Starts no search. The query survives close(), so matches return through refresh(), which works
// only once open_ is set, or through a different query.
void CodeFindController::open() {
    if (open_) return;
    open_ = true;
    Q_EMIT openChanged(true);
    Q_EMIT changed();
}

void CodeFindController::close() {
    if (!open_) return;
    open_ = false;
    // Makes any search still on a worker stale, so it cannot put highlights back after the close.
    ++gen_;
    matches_.reset();
    current_ = -1;
    searching_ = false;
    if (view_) view_->setMatches(nullptr, 0, -1);
    Q_EMIT openChanged(false);
    Q_EMIT changed();
}

void CodeFindController::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    search();
}

// Searches again with the same query, for when the document has changed; setQuery() would return
// early on equal text.
void CodeFindController::refresh() {
    if (open_) search();
}

void CodeFindController::search() {
    // Taken before the branches, so an emptied query or a search in place also outdates an earlier
    // worker.
    const std::uint64_t gen = ++gen_;
    if (!view_ || query_.isEmpty()) {
        searching_ = false;
        land(nullptr);
        return;
    }
    const QString& text = view_->text();
    if (text.size() <= kForegroundSearchMax) {
        searching_ = false;
        land(std::make_shared<const std::vector<qsizetype>>(findAllMatches(text, query_)));
        return;
    }
    searching_ = true;
    Q_EMIT changed();
    // The worker gets its own reference to the immutable document; nothing is shared mutably.
    auto* watcher = new QFutureWatcher<Matches>(this);
    // The watcher is released for stale results too. Deletion waits for the event loop, so
    // result() can still be read below.
    connect(watcher, &QFutureWatcher<Matches>::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        if (gen != gen_) return;
        searching_ = false;
        land(watcher->result());
    });
    // Set after the connection, so the finish cannot be missed. The query is captured by value,
    // because query_ may change while the worker runs.
    watcher->setFuture(QtConcurrent::run(workerPool(), [doc = view_->doc(), q = query_]() -> Matches {
        return std::make_shared<const std::vector<qsizetype>>(findAllMatches(doc->text(), q));
    }));
}

void CodeFindController::land(Matches matches) {
    matches_ = std::move(matches);
    current_ = -1;
    if (matches_ && !matches_->empty() && view_) {
        // The first match at or after the selection.
        const auto it = std::lower_bound(matches_->begin(), matches_->end(), view_->selectionStart());
        select(it == matches_->end() ? 0 : static_cast<int>(it - matches_->begin()));
    } else if (view_) {
        // Replaces the highlights of the previous query even when nothing was found.
        view_->setMatches(matches_, query_.size(), -1);
    }
    Q_EMIT changed();
}

// Marks, selects and scrolls to one match without emitting changed(); the callers do that once
// they are done.
void CodeFindController::select(int index) {
    current_ = index;
    if (!view_ || !matches_ || index < 0) return;
    const qsizetype at = (*matches_)[static_cast<size_t>(index)];
    view_->setMatches(matches_, query_.size(), index);
    view_->setSelection(at, at + query_.size());
    view_->revealOffset(at);
}

void CodeFindController::next() {
    // Also keeps the modulo below from dividing by zero.
    if (count() == 0) return;
    // With three matches, index 2 goes on to 0; with none current it starts at the first.
    select(current_ < 0 ? 0 : (current_ + 1) % count());
    Q_EMIT changed();
}

void CodeFindController::previous() {
    if (count() == 0) return;
    // Both index 0 and "none current" (-1) go to the last match.
    select(current_ <= 0 ? count() - 1 : current_ - 1);
    Q_EMIT changed();
}

QString CodeFindController::counterText() const {
    // Counts from one for the reader: index 1 of three shows "2/3", and no current match shows 0.
    return QStringLiteral("%1/%2").arg(current_ < 0 ? 0 : current_ + 1).arg(count());
}

namespace {

class FindInput : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Enter is consumed here and never reaches QLineEdit or the parent widgets; without a
        // handler it is treated as usual.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onEnter) {
            onEnter();
            e->accept();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

}  // namespace

CodeFindPanel::CodeFindPanel(CodeFindController* find, QWidget* parent) : QWidget(parent), find_(find) {
    const Vx vx = Vx::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 4, 4);
    row->setSpacing(4);
    auto* input = new FindInput(this);
    input_ = input;
    input_->setFixedSize(200, 26);
    input_->setFrame(false);
    input_->setFont(monoStyle(this, vx.text, 12).font);
    input_->setPlaceholderText(tr2(this, "Search…", "Buscar…"));
    input_->setStyleSheet(QStringLiteral("QLineEdit{background:transparent;border:none;padding:0;margin:0;min-height:0;}"));
    input->onEnter = [this] { find_->next(); };
    // Every edit of the text goes straight to the controller, which starts a new search.
    connect(input_, &QLineEdit::textChanged, this, [this](const QString& t) { find_->setQuery(t); });
    auto* counter = new QLabel(this);
    counter_ = counter;
    QFont small = font();
    small.setPointSizeF(scaledPointSize(11));
    counter->setFont(small);
    counter->setStyleSheet(QStringLiteral("color:%1").arg(vx.textMuted.name(QColor::HexArgb)));
    row->addWidget(input_);
    row->addWidget(counter);
    DsIconButton::Options o;
    o.boxSize = 24;
    o.iconSize = 14;
    o.tooltip = tr2(this, "Previous", "Anterior");
    row->addWidget(new DsIconButton(VxIcons::chevron_up(), [this] { find_->previous(); }, o, this));
    o.tooltip = tr2(this, "Next", "Siguiente");
    row->addWidget(new DsIconButton(VxIcons::chevron_down(), [this] { find_->next(); }, o, this));
    o.tooltip = tr2(this, "Close", "Cerrar");
    row->addWidget(new DsIconButton(VxIcons::xmark(), [this] { find_->close(); }, o, this));
    connect(find_, &CodeFindController::changed, this, &CodeFindPanel::sync);
    // Applies the controller's present state at once, so the panel starts hidden if find is
    // closed.
    sync();
}

QString CodeFindPanel::counter() const { return static_cast<QLabel*>(counter_)->text(); }

void CodeFindPanel::focusInput() {
    // Selecting the old query lets the next keystroke replace it.
    input_->setFocus(Qt::ShortcutFocusReason);
    input_->selectAll();
}

void CodeFindPanel::sync() {
    static_cast<QLabel*>(counter_)->setText(find_->counterText());
    setVisible(find_->isOpen());
}

QSize CodeFindPanel::sizeHint() const {
    // Asks for no height while find is closed.
    return {QWidget::sizeHint().width(), find_->isOpen() ? kHeight : 0};
}

void CodeFindPanel::paintEvent(QPaintEvent*) {
    const Vx vx = Vx::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(vx.border, 1));
    p.setBrush(vx.surfaceHigh);
    // The half-pixel inset centres the one-pixel border on the pixel grid and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

}  // namespace tolvex
