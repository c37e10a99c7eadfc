/*
 * Runs the requests of a collection, or of one folder in it, and lists the outcomes as they
 * arrive. RunnerDialogBody moves between a setup page and a run page, and refresh() derives the
 * buttons, bar and status line from setup_, running_ and the results. run() gives
 * AppState::runCollection() callbacks that append to results_; the model reads that vector through
 * a pointer and the delegate paints its rows. The vector has to grow before the model's appended()
 * is called. Finished results can be exported as CSV or JSON through the state's secret mask.
 */
#include "ui/dialogs/runner_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "platform/native_dialogs.h"
#include "services/http/http_service.h"
#include "services/runner/run_export.h"
#include "state/app_state.h"
#include "ui/dialogs/common_dialogs.h"
#include "ui/panes/runner_panel.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_inputs.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"

namespace tolvex {

namespace {

// Starting above Qt::UserRole keeps these clear of Qt's own roles. The model's data() fills them
// and the delegate reads them; the request name travels under the ordinary display role.
enum RunnerDialogRole { DialogSubtitleRole = Qt::UserRole + 1, DialogMethodRole, DialogOkRole, DialogStatusRole,
                        DialogErrorRole };

// Red for 0 and from 400 up, green below 300, amber between: 204 is green, 302 amber, 404 red.
// Zero is tested first because it would otherwise pass as below 300 and come out green.
QColor dialogStatusColor(std::int64_t status) {
    if (status == 0 || status >= 400) return QColor::fromRgba(kFixedRed);
    return QColor::fromRgba(status < 300 ? kFixedGreen : kFixedAmber);
}

// Draws the whole row without calling the base class, so no selection or focus look appears. The
// glyph is on the left and the status on the right, both centred over the full height; between
// them the method and name take the upper half and the subtitle the lower.
class RunnerDialogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The list is set to uniform item sizes, so the view may measure one row and use that for the
    // rest. Rows of varying height would need that setting removed as well.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 46}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QWidget* w = option.widget;
        const Vx vx = Vx::of(w);
        // For a row of 400 by 46 at the origin this leaves x from 8 to 392 and a height of 38, so
        // each text line gets 19 and the text starts at x = 38.
        const QRectF r = QRectF(option.rect).adjusted(8, 4, -8, -4);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool ok = index.data(DialogOkRole).toBool();
        paintGlyph(*p, QRectF(r.left(), r.center().y() - 9, 18, 18),
                   ok ? VxIcons::checkmark_circle_fill() : VxIcons::xmark_octagon_fill(),
                   QColor::fromRgba(ok ? kFixedGreen : kFixedRed));
        const double x = r.left() + 30;
        const double half = r.height() / 2;
        MethodBadge::paint(*p, QRectF(x, r.top(), 48, half), index.data(DialogMethodRole).toString(), 10, w);
        const std::int64_t status = index.data(DialogStatusRole).toLongLong();
        const QString trailing = QString::number(status);
        p->setFont(uiFont(12, 700));
        // Must follow the setFont() above, since the width is measured in the bold font the number
        // is drawn with. Both text lines then use it to stop short of the status.
        const double tw = QFontMetricsF(p->font()).horizontalAdvance(trailing) + 4;
        p->setPen(dialogStatusColor(status));
        p->drawText(QRectF(r.right() - tw, r.top(), tw, r.height()), Qt::AlignRight | Qt::AlignVCenter, trailing);
        p->setFont(uiFont(12.5));
        p->setPen(vx.text);
        // Starts 4 pixels after the 48-pixel badge and ends 8 before the status. With x = 38, a
        // right edge of 392 and tw = 28, it runs from 90 to 356 and the status begins at 364. The
        // subtitle below ends at the same place.
        drawElided(*p, QRectF(x + 52, r.top(), r.right() - tw - x - 60, half), index.data().toString());
        p->setFont(uiFont(11));
        p->setPen(index.data(DialogErrorRole).toBool() ? QColor::fromRgba(kFixedRed) : vx.textMuted);
        drawElided(*p, QRectF(x, r.top() + half, r.right() - tw - x - 8, half),
                   index.data(DialogSubtitleRole).toString());
        // Uses the full item rectangle and not the inset one, so the separator runs from edge to
        // edge.
        p->setPen(vx.border);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
    }
};

}  // namespace

// Keeps the pointer and copies nothing, so the vector must stay at its address while the model
// uses it. Call this again whenever the list is emptied or replaced, because the reset is what
// makes the view drop its old rows; null gives an empty list.
void RunnerDialogModel::setResults(const std::vector<RunResult>* results) {
    beginResetModel();
    results_ = results;
    rows_ = results ? static_cast<int>(results->size()) : 0;
    endResetModel();
}

void RunnerDialogModel::appended() {
    // The list has grown already: the view is told of the rows it has not seen.
    const int now = results_ ? static_cast<int>(results_->size()) : 0;
    // rows_ is what the view has been told, not the size of the vector. With rows_ at 3 and 5
    // results, rows 3 and 4 are announced in one step. A list that became shorter is not handled
    // here but by setResults().
    if (now <= rows_) return;
    beginInsertRows({}, rows_, now - 1);
    rows_ = now;
    endInsertRows();
}

// A valid parent would ask for children of a row, and a flat list has none.
int RunnerDialogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

// An error replaces the whole line and passes through the mask if one is set. Otherwise the parts
// are joined as in "200 · 35ms · tests 2/3", and the tests part is left out when the request has
// none.
QString RunnerDialogModel::subtitle(const RunResult& r) const {
    if (r.error) return QString::fromStdString(mask_ ? mask_(*r.error) : *r.error);
    QString s = QString::number(r.status) + QStringLiteral(" · ") + QString::number(r.ms) + QStringLiteral("ms");
    if (!r.tests.empty())
        s += QStringLiteral(" · tests ") + QString::number(r.passed()) + QLatin1Char('/') +
             QString::number(r.tests.size());
    return s;
}

QVariant RunnerDialogModel::data(const QModelIndex& index, int role) const {
    // The bound is rows_, which is 0 while there is no list, so results_ is not dereferenced when
    // null.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RunResult& r = results_->at(static_cast<size_t>(index.row()));
    switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(r.name);
    case DialogSubtitleRole: return subtitle(r);
    case DialogMethodRole: return QString::fromStdString(r.method);
    case DialogOkRole: return r.ok();
    case DialogStatusRole: return static_cast<qlonglong>(r.status);
    case DialogErrorRole: return r.error.has_value();
    default: return {};
    }
}

RunnerDialogBody::RunnerDialogBody(AppState& state, std::string collectionId, std::optional<std::string> folderId,
                                   QWidget* parent)
    : QWidget(parent), state_(state), collectionId_(std::move(collectionId)), folderId_(std::move(folderId)),
      cancel_(std::make_shared<CancelSignal>()) {
    setObjectName(QStringLiteral("runner-dialog-body"));
    // The names are copied now for the title and the proposed export file name. run() looks the
    // collection and folder up again by id, as they may have changed while the dialog was open.
    if (const Collection* c = state_.collectionById(collectionId_)) {
        collectionName_ = c->name;
        if (folderId_)
            if (const Item* f = c->findItem(*folderId_)) folderName_ = f->name;
    }
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    col->addWidget(stack_);

    auto* setup = new QWidget(stack_);
    auto* sc = new QVBoxLayout(setup);
    sc->setContentsMargins(0, 0, 0, 0);
    sc->setSpacing(12);
    auto* subtitle = new QLabel(t("Runs all requests in order, chaining variables.",
                                  "Ejecuta todas las requests en orden, encadenando variables."),
                                setup);
    subtitle->setFont(uiFont(12.5));
    subtitle->setWordWrap(true);
    QPalette sp = subtitle->palette();
    sp.setColor(QPalette::WindowText, Vx::of(this).textMuted);
    subtitle->setPalette(sp);
    sc->addWidget(subtitle);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new QLabel(t("Iterations: ", "Iteraciones: "), setup));
    std::vector<DsDropdownItem<int>> items;
    for (int n : kIterationChoices) items.push_back({n, QString::number(n), std::nullopt});
    // run() reads iterations_ and not the picker, so the starting value of 1 given here has to
    // agree with the member's initial value.
    iterationsPicker_ = new DsDropdown<int>(1, items, [this](const int& n) { iterations_ = n; }, 32, false, setup);
    row->addWidget(iterationsPicker_);
    row->addSpacing(12);
    row->addWidget(new QLabel(t("Delay between requests: ", "Delay entre requests: "), setup));
    delay_ = new QLineEdit(QStringLiteral("0"), setup);
    delay_->setFixedWidth(70);
    row->addWidget(delay_);
    row->addWidget(new QLabel(QStringLiteral("ms"), setup));
    row->addStretch(1);
    sc->addLayout(row);
    auto* tip = new QLabel(t("Tip: use a delay if the API has rate limiting.", "Tip: usa delay si la API tiene rate limit."),
                           setup);
    tip->setFont(uiFont(11));
    sc->addWidget(tip);
    sc->addStretch(1);
    stack_->addWidget(setup);

    auto* runView = new QWidget(stack_);
    auto* rc = new QVBoxLayout(runView);
    rc->setContentsMargins(0, 0, 0, 0);
    rc->setSpacing(8);
    progress_ = new DsProgressBar(std::nullopt, 4, runView);
    status_ = new QLabel(runView);
    status_->setObjectName(QStringLiteral("runner-dialog-status"));
    status_->setFont(uiFont(12, 600));
    model_ = new RunnerDialogModel(this);
    model_->setMask([s = &state_](const std::string& text) { return s->maskSecretText(text); });
    model_->setResults(&results_);
    list_ = new QListView(runView);
    list_->setModel(model_);
    list_->setItemDelegate(new RunnerDialogDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    rc->addWidget(progress_);
    rc->addWidget(status_);
    rc->addWidget(list_, 1);
    stack_->addWidget(runView);

    using V = DsButtonVariant;
    // The buttons are made as children of the body and reach the frame through actions(). dialog_
    // is set only after the frame exists, hence the check in the callbacks that close it.
    cancelButton_ = new DsButton(t("Cancel", "Cancelar"), [this] { if (dialog_) dialog_->finish(); },
                                 DsButton::Options{V::secondary}, this);
    runButton_ = new DsButton(t("Run", "Ejecutar"), [this] { spawn(run(), "runner dialog run"); },
                              DsButton::Options{V::primary, VxIcons::play_fill()}, this);
    stopButton_ = new DsButton(t("Stop", "Detener"), [this] { stop(); }, DsButton::Options{V::secondary, VxIcons::stop_fill()}, this);
    csvButton_ = new DsButton(QStringLiteral("CSV"), [this] { spawn(exportAs("csv"), "runner csv"); },
                              DsButton::Options{V::secondary, VxIcons::exportar_resultados()}, this);
    jsonButton_ = new DsButton(QStringLiteral("JSON"), [this] { spawn(exportAs("json"), "runner json"); },
                               DsButton::Options{V::secondary, VxIcons::exportar_resultados()}, this);
    repeatButton_ = new DsButton(t("Repeat", "Repetir"), [this] { repeat(); },
                                 DsButton::Options{V::secondary, VxIcons::arrow_counterclockwise()}, this);
    doneButton_ = new DsButton(t("Done", "Listo"), [this] { if (dialog_) dialog_->finish(); },
                               DsButton::Options{V::primary}, this);
    // The fixed height keeps the dialog from changing size between the setup page and a long
    // result list. If dialogH() gives 480, the body is 340 high.
    setFixedHeight(dialogH(parent, 480) - 140);
    refresh();
}

// The signal is shared with the running task through RunOptions, so it outlives the body.
// Callbacks that still arrive find their guarded pointer null and return.
RunnerDialogBody::~RunnerDialogBody() {
    // Closing the dialog ends its run at the next check; its results go with it.
    cancel_->cancel();
}

QString RunnerDialogBody::t(const char* en, const char* es) const { return tr2(this, en, es); }

QString RunnerDialogBody::title() const {
    return QStringLiteral("Runner · ") + QString::fromStdString(folderId_ ? folderName_ : collectionName_);
}

// All the buttons go to the frame together, including those hidden at the moment; refresh() picks
// the visible set for each state.
std::vector<DsButton*> RunnerDialogBody::actions() const {
    return {cancelButton_, runButton_, stopButton_, csvButton_, jsonButton_, repeatButton_, doneButton_};
}

void RunnerDialogBody::setDialog(DsDialog* dialog) { dialog_ = dialog; }

// Matches the translated label, so the text must be in the dialog's language. isHidden() reports
// only an explicit hide, so a button that refresh() has shown is found even before the dialog is
// on screen.
DsButton* RunnerDialogBody::button(const QString& label) const {
    for (DsButton* b : actions())
        if (b->label() == label && !b->isHidden()) return b;
    return nullptr;
}

void RunnerDialogBody::setIterations(int n) {
    iterations_ = n;
    iterationsPicker_->setValue(n);
}

// Gives "Running 3/10…", then "10 run · 9 OK · 1 with issues", or "Stopped at 3/10 · 2 OK · 1 with
// issues" after a stop. running_ is tested first, so a stopped run still reads as running until
// its task has returned.
QString RunnerDialogBody::statusText() const {
    const QString counts = QString::number(done_) + QLatin1Char('/') + QString::number(total_);
    if (running_) return t("Running ", "Ejecutando ") + counts + QStringLiteral("…");
    int k = 0;
    for (const RunResult& r : results_) k += r.ok() ? 1 : 0;
    const int m = static_cast<int>(results_.size()) - k;
    const QString tail = QString::number(k) + QStringLiteral(" OK · ") + QString::number(m) +
                         t(" with issues", " con problemas");
    if (cancel_->cancelled) return t("Stopped at ", "Detenido en ") + counts + QStringLiteral(" · ") + tail;
    return QString::number(done_) + t(" run · ", " ejecutadas · ") + tail;
}

void RunnerDialogBody::refresh() {
    stack_->setCurrentIndex(setup_ ? 0 : 1);
    // There are three states: setup, running and finished. Export and Repeat also need at least
    // one result, so a run that ended without results offers only Done.
    const bool finished = !setup_ && !running_;
    const bool any = !results_.empty();
    cancelButton_->setVisible(setup_);
    runButton_->setVisible(setup_);
    stopButton_->setVisible(!setup_ && running_);
    csvButton_->setVisible(finished && any);
    jsonButton_->setVisible(finished && any);
    repeatButton_->setVisible(finished && any);
    doneButton_->setVisible(finished);
    if (!setup_) {
        // A stopped run keeps the bar where it was.
        if (total_ != 0) progress_->setValue(static_cast<double>(done_) / total_);
        else if (running_) progress_->setValue(std::nullopt);
        int m = 0;
        for (const RunResult& r : results_) m += r.ok() ? 0 : 1;
        status_->setText(statusText());
        QPalette p = status_->palette();
        // A single result that is not ok turns the line amber; with no results yet it is green.
        p.setColor(QPalette::WindowText, QColor::fromRgba(m == 0 ? kFixedGreen : kFixedAmber));
        status_->setPalette(p);
    }
    // The set of visible buttons may have changed, so their row is laid out again. Until the frame
    // has put the buttons into a WrapRow the cast gives null and the step is skipped.
    if (auto* row = dynamic_cast<WrapRow*>(doneButton_->parentWidget())) row->relayout();
}

// Only raises the signal. running_ stays true until the run's task ends and finish() clears it, so
// the Stop button remains until then.
void RunnerDialogBody::stop() { cancel_->cancel(); }

// Goes back to the setup page without starting anything. The earlier results stay in memory until
// the next run() clears them.
void RunnerDialogBody::repeat() {
    setup_ = true;
    refresh();
}

QCoro::Task<void> RunnerDialogBody::run() {
    // running_ is set before the first suspension, so a second call made during a run ends here.
    if (running_) co_return;
    Collection* c = state_.collectionById(collectionId_);
    const Item* folder = c && folderId_ ? c->findItem(*folderId_) : nullptr;
    // When a folder was asked for but no longer exists, nothing runs; falling through would run
    // the whole collection instead.
    if (!c || (folderId_ && !folder)) co_return;
    setup_ = false;
    running_ = true;
    // Each run needs a fresh signal: one cancelled earlier would stop the new run and make
    // statusText() report it as stopped.
    cancel_ = std::make_shared<CancelSignal>();
    // Until setResults() resets it, the model still counts the old rows. The two calls must stay
    // together with no suspension between them, or the view could ask for rows that are gone.
    results_.clear();
    model_->setResults(&results_);
    done_ = 0;
    refresh();
    QPointer<RunnerDialogBody> self(this);
    RunOptions o;
    o.folder = folder;
    o.iterations = iterations_;
    o.delayMs = parseRunDelay(delay_->text());
    o.cancel = cancel_;
    // push_back() may move the elements, but the model holds the address of the vector itself, so
    // its pointer remains valid.
    o.onResult = [self](const RunResult& r) {
        if (!self) return;
        self->results_.push_back(r);
        self->model_->appended();
        self->refresh();
    };
    o.onProgress = [self](int done, int total) {
        if (!self) return;
        self->done_ = done;
        self->total_ = total;
        self->refresh();
    };
    // Used on both the normal and the failing path. The body may have been destroyed during the
    // wait, so it goes through the guarded pointer and not through this.
    const auto finish = [self] {
        if (!self) return;
        self->running_ = false;
        self->refresh();
    };
    try {
        QCoro::Task<std::vector<RunResult>> running = state_.runCollection(*c, std::move(o));
        // The returned vector is dropped, because onResult has already collected the results one
        // by one.
        co_await std::move(running);
    } catch (...) {
        // A run that failed as a whole still leaves the running view; the failure goes on.
        finish();
        throw;
    }
    finish();
}

// Any format other than "json" yields CSV. Both writers receive the mask, so it is applied at
// export time and results_ keeps the original text.
std::string RunnerDialogBody::exportText(const std::string& format) const {
    const SecretMask mask = [s = &state_](const std::string& text) { return s->maskSecretText(text); };
    return format == "json" ? runResultsJson(results_, mask) : runResultsCsv(results_, mask);
}

QCoro::Task<void> RunnerDialogBody::exportAs(std::string format) {
    QPointer<RunnerDialogBody> self(this);
    const std::string proposed = runnerExportName(collectionName_, format.c_str());
    QCoro::Task<std::optional<std::string>> asking = NativeDialogs::saveFile(proposed);
    const std::optional<std::string> path = co_await std::move(asking);
    // No path means there is nowhere to write, and the body may have closed while the file dialog
    // was open. The check must precede exportText() and t(), which both use the body.
    if (!path || !self) co_return;
    writeRunnerExport(self, *path, exportText(format), t("Results exported", "Resultados exportados"));
}

QCoro::Task<void> showRunner(QWidget* context, AppState& state, std::string collectionId,
                             std::optional<std::string> folderId) {
    // An unknown collection id opens nothing and completes at once.
    if (!state.collectionById(collectionId)) co_return;
    auto* body = new RunnerDialogBody(state, std::move(collectionId), std::move(folderId), context);
    // The constructor needed context as parent for its height, and its theme and locale lookups
    // start from the body. It is detached here, before the frame receives it.
    body->setParent(nullptr);
    std::vector<QWidget*> actions;
    for (DsButton* b : body->actions()) actions.push_back(b);
    auto* dialog = new DsDialog(body->title(), body, actions,
                                DsDialog::Options{.icon = VxIcons::play_fill(), .maxWidth = 720});
    dialog->setObjectName(QStringLiteral("runner-dialog"));
    body->setDialog(dialog);
    // The footer took the buttons over: show only those of the setup view.
    body->refresh();
    // Completes when the dialog closes, and the value is not used. The body is not touched after
    // this wait.
    QCoro::Task<QVariant> shown = execDialog(context, dialog);
    co_await std::move(shown);
}

}  // namespace tolvex
