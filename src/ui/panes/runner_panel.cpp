/*
 * Runs a chosen collection for a number of passes and shows the results in a table as they arrive,
 * with filtering, comparison against an earlier run and CSV export. Methods change the fields
 * first, then refreshTable() hands the result list to the model and refresh() derives the
 * controls, links and summary from the same fields. The run is a coroutine that reaches the panel
 * through a shared, re-pointable holder, so a replacement panel can take it over midway. Finished
 * runs go into RunHistory; viewed_ picks one of them by index, and without it the panel shows
 * latest_, the vector a run appends to.
 */
#include "ui/panes/runner_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "core/clock.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/spawn.h"
#include "l10n/strings.h"
#include "platform/native_dialogs.h"
#include "services/http/http_service.h"
#include "services/assertions.h"
#include "services/runner/run_export.h"
#include "state/app_state.h"
#include "ui/json/mono_style.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/ui_scale.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_dialog.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/searchable_menu.h"
#include "ui/widgets/toast.h"
#include "ui/widgets/view_carry.h"

namespace tolvex {

namespace {

// The text is escaped because labels may hold characters that rich text would read as markup. The
// anchor has to stay, since QLabel emits linkActivated for a link and not for plain text.
QString runnerLinkHtml(const QString& text) {
    return QStringLiteral("<a href=\"#\" style=\"text-decoration:none\">") + text.toHtmlEscaped() +
           QStringLiteral("</a>");
}

QLabel* runnerLink(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setFont(uiFont(11.5));
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// Gives the local time of day on a 24-hour clock, so a run at 15:04 reads 15:04 whatever the
// window's language.
QString runnerClockHm(DateTime when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("HH:mm"));
}

}  // namespace

// Surrounding spaces are dropped and anything toInt rejects counts as no delay: " 250 " gives 250,
// while an empty field, "2s" or a number too large for int gives 0.
int parseRunDelay(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

std::string runnerExportName(const std::string& collectionName, const char* extension) {
    return "runner-" + slug(collectionName) + "." + extension;
}

// The returned flag tells whether the write succeeded. Without a context widget there is nowhere
// to show a toast, so the result is then reported through the return value alone.
bool writeRunnerExport(QWidget* context, const std::string& path, const std::string& text, const QString& success) {
    const Status written = writeFileAtomic(path, text);
    if (!context) return written.ok();
    if (written.ok()) toast(context, success);
    else toast(context, tr2(context, "Error exporting: ", "Error al exportar: ") + QString::fromStdString(written.error()));
    return written.ok();
}

// What one panel leaves for the next when the views are made again. Shared pointers keep the
// holder, the cancel signal and the result vector identical for the run still using them; the
// plain values are copied.
struct RunnerPanel::Carried {
    // The holder that the run's callbacks captured; the next panel writes itself into it.
    std::shared_ptr<QPointer<RunnerPanel>> view;
    std::optional<std::string> selectedId;
    int iterations = 1;
    QString delay;
    bool running = false;
    std::shared_ptr<CancelSignal> cancel;
    std::optional<RunnerResultsModel::InFlight> inFlight;
    // Progress as last reported by the run, kept so that the status text continues from the same
    // numbers.
    int done = 0;
    int total = 0;
    std::shared_ptr<std::vector<RunResult>> latest;
    bool onlyFailures = false;
    std::set<int> expanded;
    // Index into RunHistory of the run on view; empty means the latest run is shown.
    std::optional<int> viewed;
};

namespace {
// park() and the constructor must use the same key, or the state left behind is not found.
constexpr const char* kRunnerCarryKey = "runner-panel";
}  // namespace

// Builds the widgets, then takes over any parked state, then draws. The order matters: adopt()
// needs the delay field, model and ticker to exist, and it leaves most of the drawing to the two
// refresh calls that follow.
RunnerPanel::RunnerPanel(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      view_(std::make_shared<QPointer<RunnerPanel>>(this)),
      latest_(std::make_shared<std::vector<RunResult>>()) {
    setObjectName(QStringLiteral("runner-panel"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 8, 10, 6);
    col->setSpacing(6);

    toolbar_ = new WrapRow(8, this, Qt::AlignLeft);
    // This first action is replaced by refresh(), which switches the button between running and
    // cancelling.
    runButton_ = new DsButton(t("Run", "Correr"), [this] { spawn(run(), "runner panel run"); },
                              DsButton::Options{DsButtonVariant::primary, VxIcons::play_fill(), false, 28}, toolbar_);
    collectionButton_ =
        new DsButton(t("Pick a collection…", "Elegir colección…"), [this] { spawn(pickCollection(), "runner pick"); },
                     DsButton::Options{DsButtonVariant::ghost, VxIcons::coleccion(), false, 28}, toolbar_);
    auto* stepper = new QWidget(toolbar_);
    stepper->setToolTip(t("Iterations: ", "Iteraciones: "));
    auto* sl = new QHBoxLayout(stepper);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(2);
    minus_ = new DsIconButton(VxIcons::minus(), [this] { setIterations(iterations_ - 1); }, stepper);
    count_ = new QLabel(stepper);
    count_->setFont(monoStyle(this, std::nullopt, 12).font);
    plus_ = new DsIconButton(VxIcons::add(), [this] { setIterations(iterations_ + 1); }, stepper);
    sl->addWidget(minus_);
    sl->addWidget(count_);
    sl->addWidget(plus_);
    auto* delayBox = new QWidget(toolbar_);
    delayBox->setToolTip(t("Delay between requests: ", "Delay entre requests: "));
    auto* dl = new QHBoxLayout(delayBox);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->setSpacing(3);
    delay_ = new QLineEdit(QStringLiteral("0"), delayBox);
    delay_->setObjectName(QStringLiteral("runner-delay"));
    delay_->setFont(monoStyle(this, std::nullopt, 12).font);
    delay_->setFixedWidth(56);
    auto* ms = new QLabel(QStringLiteral("ms"), delayBox);
    dl->addWidget(delay_);
    dl->addWidget(ms);
    status_ = new QLabel(toolbar_);
    status_->setFont(uiFont(11.5));
    runsLink_ = runnerLink(toolbar_);
    failuresLink_ = runnerLink(toolbar_);
    exportLink_ = runnerLink(toolbar_);
    connect(runsLink_, &QLabel::linkActivated, this, [this] { spawn(pickRun(), "runner runs menu"); });
    connect(failuresLink_, &QLabel::linkActivated, this, [this] { setOnlyFailures(!onlyFailures_); });
    connect(exportLink_, &QLabel::linkActivated, this, [this] { spawn(exportCsv(), "runner export"); });
    for (QWidget* w : std::initializer_list<QWidget*>{runButton_, collectionButton_, stepper, delayBox, status_,
                                                      runsLink_, failuresLink_, exportLink_})
        toolbar_->addWidget(w);
    col->addWidget(toolbar_);

    summary_ = new QWidget(this);
    auto* sumRow = new QHBoxLayout(summary_);
    sumRow->setContentsMargins(0, 0, 0, 0);
    sumRow->setSpacing(4);
    regressionIcon_ = new QLabel(summary_);
    regressionIcon_->setPixmap(glyphPixmap(VxIcons::arrow_down_circle(), 14, QColor::fromRgba(kFixedRed), devicePixelRatioF()));
    regressions_ = new QLabel(summary_);
    fixIcon_ = new QLabel(summary_);
    fixIcon_->setPixmap(glyphPixmap(VxIcons::arrow_up_circle(), 14, QColor::fromRgba(kFixedGreen), devicePixelRatioF()));
    fixes_ = new QLabel(summary_);
    for (QLabel* l : {regressions_, fixes_}) l->setFont(uiFont(11.5, 600));
    sumRow->addWidget(regressionIcon_);
    sumRow->addWidget(regressions_);
    sumRow->addSpacing(10);
    sumRow->addWidget(fixIcon_);
    sumRow->addWidget(fixes_);
    sumRow->addStretch(1);
    col->addWidget(summary_);

    stack_ = new QStackedWidget(this);
    empty_ = new QLabel(t("Pick a collection and run it: results show up here (Asserts-tab tests run on every request).",
                          "Elige una colección y córrela: los resultados aparecen aquí (los tests del tab Asserts se "
                          "evalúan en cada request)."),
                        stack_);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(uiFont(12));
    model_ = new RunnerResultsModel(this);
    // Captures the application state rather than the panel, as the model needs nothing else for
    // masking. csvText() uses the same masking, so table and export agree.
    model_->setMask([s = &state_](const std::string& text) { return s->maskSecretText(text); });
    // The tests a request's asserts wrote read in English words in an English window.
    const bool spanish = L10nScope::of(this)->isEs();
    model_->setTestShown([s = &state_, spanish](const RunResult& r, const TestResult& t) {
        if (spanish) return t;
        // The request may have been deleted since an old run was recorded; its tests are then
        // shown just as they were stored.
        const auto found = s->findRequest(r.collectionId, r.itemId);
        return found && found->item->request ? assertResultInEnglish(t, found->item->request->asserts) : t;
    });
    table_ = new QTableView(stack_);
    table_->setObjectName(QStringLiteral("runner-table"));
    table_->setModel(model_);
    table_->setItemDelegate(new RunnerRowDelegate(table_));
    table_->setShowGrid(false);
    // Nothing is selected or focused in this table; a click is handled by rowClicked() instead.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setMouseTracking(true);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(26);
    table_->setFrameShape(QFrame::NoFrame);
    QHeaderView* h = table_->horizontalHeader();
    const TextStyle eyebrow = dsEyebrow(this, Vx::of(this).textFaint);
    h->setFont(eyebrow.font);
    QPalette hp = h->palette();
    hp.setColor(QPalette::ButtonText, eyebrow.color);
    hp.setColor(QPalette::WindowText, eyebrow.color);
    h->setPalette(hp);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->setSectionResizeMode(QHeaderView::Fixed);
    // The request name takes the width that the fixed columns leave over.
    h->setSectionResizeMode(RunnerResultsModel::colRequest, QHeaderView::Stretch);
    table_->setColumnWidth(RunnerResultsModel::colPass, 34);
    table_->setColumnWidth(RunnerResultsModel::colStatus, 70);
    table_->setColumnWidth(RunnerResultsModel::colTime, 70);
    table_->setColumnWidth(RunnerResultsModel::colTests, 90);
    connect(table_, &QTableView::clicked, this, &RunnerPanel::rowClicked);
    stack_->addWidget(empty_);
    stack_->addWidget(table_);
    col->addWidget(stack_, 1);

    // Ticks once a second while a run is going on. run() and adopt() start it, and run() stops it
    // on the panel that is showing when the run ends.
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, [this] { model_->tick(); });
    // A record added elsewhere can shift or drop the viewed one: the table follows the index.
    connect(&RunHistory::instance(), &Observable::changed, this, [this] {
        // With no stored run on view the rows come from latest_, which a history change does not
        // touch. The labels still need refreshing, because the run count and the comparison depend
        // on the history.
        if (viewed_) refreshTable();
        refresh();
    });
    if (auto carried = ViewCarry::take<Carried>(kRunnerCarryKey)) adopt(*carried);
    refreshTable();
    refresh();
    setMinimumHeight(80);
}

// Tells two kinds of ending apart: when the views are being made again the run is left going for
// the next panel, otherwise it is cancelled.
RunnerPanel::~RunnerPanel() {
    if (ViewCarry::active()) {
        park();
        return;
    }
    // A run going on ends at its next check; what arrived so far is still recorded.
    if (cancel_) cancel_->cancel();
}

// Copies the state out while the child widgets still exist, since the delay is read from its
// field. Expansion and the viewed index go along, so the next panel opens on the same rows.
void RunnerPanel::park() {
    auto c = std::make_shared<Carried>();
    c->view = view_;
    c->selectedId = selectedId_;
    c->iterations = iterations_;
    c->delay = delay_->text();
    c->running = running_;
    c->cancel = cancel_;
    c->inFlight = inFlight_;
    c->done = done_;
    c->total = total_;
    c->latest = latest_;
    c->onlyFailures = onlyFailures_;
    c->expanded = expanded_;
    c->viewed = viewed_;
    // A run nobody takes over ends as closing the panel ends it.
    std::shared_ptr<CancelSignal> cancel = cancel_;
    // The callback holds the signal and not the panel, because the panel is already destroyed by
    // the time it can be called.
    ViewCarry::park(kRunnerCarryKey, c, [cancel] {
        if (cancel) cancel->cancel();
    });
}

// Restores a parked state into a freshly built panel. It must run before the first refreshTable(),
// which passes latest_, expanded_ and the viewed run on to the model.
void RunnerPanel::adopt(Carried& c) {
    // The holder made in the constructor is dropped for the one the running coroutine captured.
    // Pointing that one here makes later results and progress arrive at this panel.
    view_ = c.view;
    *view_ = this;
    selectedId_ = c.selectedId;
    iterations_ = c.iterations;
    delay_->setText(c.delay);
    running_ = c.running;
    cancel_ = c.cancel;
    inFlight_ = c.inFlight;
    done_ = c.done;
    total_ = c.total;
    latest_ = c.latest;
    onlyFailures_ = c.onlyFailures;
    // The model is new and starts without the filter, and refreshTable() does not pass it on, so
    // it is set here.
    model_->setOnlyFailures(onlyFailures_);
    expanded_ = c.expanded;
    viewed_ = c.viewed;
    model_->setInFlight(inFlight_);
    // The old panel's ticker went with it, so a run still going on needs this one started.
    if (running_) ticker_->start();
}

QString RunnerPanel::t(const char* en, const char* es) const { return tr2(this, en, es); }

// The reference does not keep the vector alive: use it at once and do not hold it across an await,
// since a new run replaces latest_.
const std::vector<RunResult>& RunnerPanel::shown() const { return *shownShared(); }

// Chooses the list behind the table, the links and the export. An index that no longer fits the
// history falls back to latest_ instead of failing.
std::shared_ptr<const std::vector<RunResult>> RunnerPanel::shownShared() const {
    const auto& runs = RunHistory::instance().runs();
    if (viewed_ && *viewed_ >= 0 && *viewed_ < static_cast<int>(runs.size()))
        return runs[static_cast<size_t>(*viewed_)].sharedResults();
    return latest_;
}

// Compares the run on view, or the newest one, with the earlier record the history gives for it.
// With four runs and none viewed, at is 3; with an empty history it is -1 and there is nothing to
// compare. The same holds when the history has no earlier record.
std::optional<RunDiff> RunnerPanel::comparison() const {
    const auto& runs = RunHistory::instance().runs();
    const int at = viewed_ ? *viewed_ : static_cast<int>(runs.size()) - 1;
    if (at < 0 || at >= static_cast<int>(runs.size())) return std::nullopt;
    const RunRecord* earlier = RunHistory::instance().anteriorDe(at);
    if (!earlier) return std::nullopt;
    return RunDiff::entre(*earlier, runs[static_cast<size_t>(at)]);
}

// An id that no longer exists is ignored and the previous choice stays.
void RunnerPanel::selectCollection(const std::string& collectionId) {
    if (!state_.collectionById(collectionId)) return;
    selectedId_ = collectionId;
    refresh();
}

// Locked during a run, because the pass shape given to the model is computed from iterations_.
// Outside a run the value is held between 1 and kMaxIterations, so asking for 0 gives 1.
void RunnerPanel::setIterations(int n) {
    if (running_) return;
    iterations_ = std::clamp(n, 1, kMaxIterations);
    refresh();
}

void RunnerPanel::setOnlyFailures(bool on) {
    onlyFailures_ = on;
    model_->setOnlyFailures(on);
    refresh();
}

// The set holds result indexes, not table rows, because rows shift as details open or the filter
// changes. erase() returns 0 when the index was absent, and that is the case where it is added.
void RunnerPanel::toggleExpanded(int resultIndex) {
    if (!expanded_.erase(resultIndex)) expanded_.insert(resultIndex);
    refreshTable();
}

// A click on a detail row opens its request, and a click on a failed result opens or closes its
// details. Passed results do nothing, and rows with a negative result index stand for no result.
void RunnerPanel::rowClicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    const int i = model_->resultIndexAt(index.row());
    if (i < 0) return;
    const RunResult& r = shown().at(static_cast<size_t>(i));
    if (model_->kindAt(index.row()) == RunnerResultsModel::RowKind::detail) {
        state_.openRequestById(r.collectionId, r.itemId);
        return;
    }
    if (!r.ok()) toggleExpanded(i);
}

// Describes the latest run even while an earlier one is on view. With 5 of 10 requests done and 4
// passed it reads "Stopped at 5/10 · 4 OK · 1 with issues"; with 10 of 10 it takes the "run" form.
// Before any progress total_ is 0 and the text is empty, which makes refresh() hide the label.
QString RunnerPanel::statusText() const {
    if (running_)
        return t("Running ", "Ejecutando ") + QString::number(done_) + QLatin1Char('/') + QString::number(total_) +
               QStringLiteral("…");
    int k = 0;
    for (const RunResult& r : *latest_) k += r.ok() ? 1 : 0;
    const int m = static_cast<int>(latest_->size()) - k;
    const QString tail = QStringLiteral(" · ") + QString::number(k) + t(" OK · ", " OK · ") + QString::number(m) +
                         t(" with issues", " con problemas");
    if (total_ > 0 && done_ < total_)
        return t("Stopped at ", "Detenido en ") + QString::number(done_) + QLatin1Char('/') + QString::number(total_) +
               tail;
    if (total_ > 0 && done_ == total_)
        return QString::number(done_) + t(" run · ", " ejecutadas · ") + QString::number(k) + QStringLiteral(" OK · ") +
               QString::number(m) + t(" with issues", " con problemas");
    return {};
}

// Asks isHidden() and not isVisible(), since the latter is also false while the whole panel is out
// of sight. The text thus depends on what refresh() decided, not on whether the dock is showing.
QString RunnerPanel::summaryText() const {
    if (summary_->isHidden()) return {};
    QStringList parts;
    if (!regressions_->isHidden()) parts << regressions_->text();
    if (!fixes_->isHidden()) parts << fixes_->text();
    return parts.join(QStringLiteral(" · "));
}

// Exports the full list on view, whether or not the table is narrowed to failures.
std::string RunnerPanel::csvText() const {
    return runResultsCsv(shown(), [s = &state_](const std::string& text) { return s->maskSecretText(text); });
}

// Hands the model its data and then lays out the detail rows. Call it after changing latest_,
// viewed_ or expanded_; refresh() does not pass those on to the model.
void RunnerPanel::refreshTable() {
    model_->setPassShape(total_, iterations_);
    model_->setExpanded(expanded_);  // resets the rows
    model_->setShown(shownShared());
    model_->setDiff(comparison());
    // Detail rows are as tall as their lines.
    for (int row = 0; row < model_->rowCount(); ++row) {
        // Row numbers are final only after the model calls above, so spans and heights are set
        // last.
        if (model_->kindAt(row) != RunnerResultsModel::RowKind::detail) continue;
        table_->setSpan(row, 0, 1, RunnerResultsModel::columnCount_);
        const int lines = model_->detailLines(shown().at(static_cast<size_t>(model_->resultIndexAt(row)))).size();
        // Eight pixels of padding plus four per line: with a font height of 15, three lines make 8
        // + 3 × 19 = 65.
        table_->setRowHeight(row, 8 + lines * (QFontMetrics(monoStyle(this, std::nullopt, 11.5).font).height() + 4));
    }
}

// Derives the controls, links and summary from the fields, so it can be called after any change.
// It leaves the rows alone, which is why changes to the list also need refreshTable().
void RunnerPanel::refresh() {
    const Collection* c = selectedId_ ? state_.collectionById(*selectedId_) : nullptr;
    const Vx vx = Vx::of(this);
    runButton_->setLabel(running_ ? t("Cancel", "Cancelar") : t("Run", "Correr"));
    runButton_->setOptions({running_ ? DsButtonVariant::secondary : DsButtonVariant::primary,
                            running_ ? VxIcons::stop_fill() : VxIcons::play_fill(), false, 28});
    // A control without an action is drawn dimmed and taps do nothing.
    const auto enable = [](DsPressable* control, bool on, DsAction action) {
        control->setEnabled(on);
        control->setAction(on ? std::move(action) : DsAction());
    };
    // While running the button stays enabled even if the collection has gone, so that the run can
    // still be cancelled.
    enable(runButton_, running_ || c != nullptr,
           running_ ? DsAction([this] { cancel(); }) : DsAction([this] { spawn(run(), "runner panel run"); }));
    collectionButton_->setLabel(c ? QString::fromStdString(c->name) : t("Pick a collection…", "Elegir colección…"));
    enable(collectionButton_, !running_, [this] { spawn(pickCollection(), "runner pick"); });
    count_->setText(QString::number(iterations_) + QStringLiteral("×"));
    enable(minus_, !running_ && iterations_ > 1, [this] { setIterations(iterations_ - 1); });
    enable(plus_, !running_ && iterations_ < kMaxIterations, [this] { setIterations(iterations_ + 1); });
    delay_->setEnabled(!running_);

    const QString status = statusText();
    status_->setText(status);
    status_->setVisible(!status.isEmpty());
    QPalette p = status_->palette();
    p.setColor(QPalette::WindowText, vx.textMuted);
    status_->setPalette(p);

    const auto& runs = RunHistory::instance().runs();
    // A single run is already on view, so the menu is offered from two runs on.
    runsLink_->setVisible(!running_ && runs.size() >= 2);
    runsLink_->setText(runnerLinkHtml(viewed_ ? t("Viewing an earlier run", "Viendo una anterior")
                                              : QString(t("Runs (", "Corridas (") + QString::number(runs.size()) +
                                                        QLatin1Char(')'))));
    const std::vector<RunResult>& list = shown();
    int failures = 0;
    for (const RunResult& r : list) failures += r.ok() ? 0 : 1;
    // Counted over the unfiltered list, so the link stays while the filter is on. With 12 results
    // and 3 failures it reads "Failures only (3)", and once switched on "Show all 12".
    failuresLink_->setVisible(!running_ && failures > 0);
    failuresLink_->setText(runnerLinkHtml(onlyFailures_ ? QString(t("Show all ", "Ver las ") + QString::number(list.size()))
                                                        : QString(t("Failures only (", "Solo fallos (") +
                                                                  QString::number(failures) + QLatin1Char(')'))));
    exportLink_->setVisible(!running_ && !list.empty());
    exportLink_->setText(runnerLinkHtml(t("Export CSV", "Exportar CSV")));

    // A run enters the history when it ends, so during one comparison() would describe the run
    // before it; the summary stays hidden until then.
    const std::optional<RunDiff> diff = running_ ? std::nullopt : comparison();
    const bool showSummary = diff && diff->hayCambios();
    summary_->setVisible(showSummary);
    if (showSummary) {
        regressionIcon_->setVisible(diff->regresiones() > 0);
        regressions_->setVisible(diff->regresiones() > 0);
        regressions_->setText(QString::number(diff->regresiones()) + t(" that used to pass", " que antes pasaban"));
        fixIcon_->setVisible(diff->arregladas() > 0);
        fixes_->setVisible(diff->arregladas() > 0);
        fixes_->setText(QString::number(diff->arregladas()) + t(" fixed", " arregladas"));
        QPalette rp = regressions_->palette();
        rp.setColor(QPalette::WindowText, QColor::fromRgba(kFixedRed));
        regressions_->setPalette(rp);
        rp.setColor(QPalette::WindowText, QColor::fromRgba(kFixedGreen));
        fixes_->setPalette(rp);
    }
    model_->setPassShape(total_, iterations_);
    model_->setDiff(running_ ? std::nullopt : diff);
    // The table is also shown for a run that has no results yet; the hint returns when there is
    // neither a run nor a list.
    stack_->setCurrentWidget(!list.empty() || running_ ? static_cast<QWidget*>(table_) : empty_);
    // Labels and visibility changed above, so the wrapping has to be worked out again at the end.
    toolbar_->relayout();
}

// Only raises the signal. running_ stays true, and the button keeps its cancel label, until run()
// resumes and finishes.
void RunnerPanel::cancel() {
    if (cancel_) cancel_->cancel();
}

// Runs the selected collection from start to record. Before the await it works on this panel;
// afterwards the panel may have been destroyed or replaced, so it uses local copies and looks the
// current panel up through the holder. A call with no collection, or during a run, does nothing.
QCoro::Task<void> RunnerPanel::run() {
    Collection* c = selectedId_ ? state_.collectionById(*selectedId_) : nullptr;
    if (!c || running_) co_return;
    // Set before the first suspension, so a second call finds it and returns.
    running_ = true;
    auto signal = std::make_shared<CancelSignal>();
    cancel_ = signal;
    // Leaves any earlier run, so that the incoming results are the ones on view.
    viewed_.reset();
    // A new vector rather than a cleared one, because the model may still share the old one.
    latest_ = std::make_shared<std::vector<RunResult>>();
    expanded_.clear();
    done_ = 0;
    total_ = 0;
    inFlight_.reset();
    model_->setInFlight(std::nullopt);
    // Gives the model the new vector before the first result arrives; onResult appends to that
    // same vector and merely announces the addition.
    refreshTable();
    refresh();
    ticker_->start();

    // The run reports to whichever panel shows it now: the views may be made again meanwhile.
    std::shared_ptr<QPointer<RunnerPanel>> view = view_;
    // Held apart from the panel so that results have somewhere to go while no panel exists.
    std::shared_ptr<std::vector<RunResult>> latest = latest_;
    AppState* state = &state_;
    const std::string name = c->name;
    RunOptions o;
    o.iterations = iterations_;
    o.delayMs = parseRunDelay(delay_->text());
    o.cancel = signal;
    o.onItemStart = [view](const Item& item) {
        RunnerPanel* self = view->data();
        if (!self) return;
        self->inFlight_ = RunnerResultsModel::InFlight{item.name, item.request ? item.request->method : std::string(),
                                                       Clock::instance().nowMs()};
        self->model_->setInFlight(self->inFlight_);
    };
    // The result is stored before the panel is looked up, so one that arrives between two panels
    // is kept and not just displayed.
    o.onResult = [view, latest](const RunResult& r) {
        latest->push_back(r);
        if (RunnerPanel* self = view->data()) self->model_->resultAppended();
    };
    o.onProgress = [view](int done, int total) {
        RunnerPanel* self = view->data();
        if (!self) return;
        self->done_ = done;
        self->total_ = total;
        self->model_->setPassShape(total, self->iterations_);
        self->status_->setText(self->statusText());
        self->status_->show();
    };
    try {
        QCoro::Task<std::vector<RunResult>> running = state->runCollection(*c, std::move(o));
        co_await std::move(running);
    } catch (...) {
        // A run that failed as a whole records nothing and notifies nobody; the failure goes on.
        if (RunnerPanel* self = view->data()) {
            // Puts the panel back into its idle state before the exception goes on; otherwise the
            // button would keep offering to cancel a run that has ended.
            self->ticker_->stop();
            self->running_ = false;
            self->inFlight_.reset();
            self->model_->setInFlight(std::nullopt);
            self->refresh();
        }
        throw;
    }
    // A cancelled run is recorded too, with the results it had so far and its flag; a run without
    // results is not.
    if (!latest->empty()) RunHistory::instance().add(RunRecord(name, *latest, signal->cancelled));
    int k = 0;
    for (const RunResult& r : *latest) k += r.ok() ? 1 : 0;
    const int m = static_cast<int>(latest->size()) - k;
    // Sent before the panel is looked up, so it does not depend on one being there. With 7 of 10
    // passed the text is "✗ 3 with errors · 7 OK".
    state->notifyIfAway("Runner · " + name, m == 0 ? "✓ " + std::to_string(k) + " requests OK"
                                                    : "✗ " + std::to_string(m) + str()->pick(" with errors · ", " con error · ") +
                                                          std::to_string(k) + " OK");
    RunnerPanel* self = view->data();
    if (!self) co_return;
    // Ends the run on the panel now showing. running_ is cleared before refresh(), which can then
    // bring back the links and show the comparison that includes the run just recorded.
    self->ticker_->stop();
    self->running_ = false;
    self->inFlight_.reset();
    self->model_->setInFlight(std::nullopt);
    self->refreshTable();
    self->refresh();
}

QCoro::Task<void> RunnerPanel::exportCsv() {
    // Taken before the dialog opens, so the file holds the results on view at the click even if
    // the list changes while the dialog is up.
    const std::string text = csvText();
    const Collection* c = selectedId_ ? state_.collectionById(*selectedId_) : nullptr;
    // The panel can be destroyed while the dialog is open; the pointer then becomes null and
    // nothing is written.
    QPointer<RunnerPanel> self(this);
    // Tasks are awaited as named values: a temporary inside co_await is destroyed twice by GCC 12.
    const std::string name = runnerExportName(c ? c->name : std::string("run"), "csv");
    QCoro::Task<std::optional<std::string>> asking = NativeDialogs::saveFile(name);
    const std::optional<std::string> path = co_await std::move(asking);
    if (!path || !self) co_return;
    // A failed write is reported like the dialog's export, never silently dropped.
    writeRunnerExport(self, *path, text, QString::fromStdString(*path));
}

// Lists the runs newest first while keeping their history index as the value. With three runs and
// none viewed the indexes come out as 2, 1, 0 and the mark is on 2.
std::vector<RunnerPanel::RunChoice> RunnerPanel::runChoices() const {
    const auto& runs = RunHistory::instance().runs();
    const int marked = viewed_ ? *viewed_ : static_cast<int>(runs.size()) - 1;
    std::vector<RunChoice> out;
    for (int i = static_cast<int>(runs.size()) - 1; i >= 0; --i) {
        const RunRecord& r = runs[static_cast<size_t>(i)];
        QString label = QString::fromStdString(r.collectionName()) + QStringLiteral(" · ") + runnerClockHm(r.when()) +
                        QStringLiteral(" · ") + QString::number(r.ok()) + QStringLiteral(" OK / ") +
                        QString::number(static_cast<int>(r.results().size()) - r.ok()) + QStringLiteral(" err");
        if (r.cancelled()) label += QStringLiteral(" · ") + t("cancelled", "cancelada");
        out.push_back({i, label, i == marked});
    }
    return out;
}

// Choosing the newest run clears viewed_ instead of storing its index, so the panel returns to
// latest_ and goes on following new runs.
void RunnerPanel::chooseRun(int index) {
    const int newest = static_cast<int>(RunHistory::instance().runs().size()) - 1;
    if (index == newest) viewed_.reset();
    else viewed_ = index;
    // The open rows were indexes into the previous list and would point at unrelated results in
    // this one.
    expanded_.clear();
    refreshTable();
    refresh();
}

// Dismissing the menu leaves the run on view as it was. The guarded pointer covers the panel being
// destroyed while the menu is open.
QCoro::Task<void> RunnerPanel::pickRun() {
    std::vector<MenuOption<int>> options;
    for (const RunChoice& c : runChoices()) options.push_back({c.index, c.label, {}, {}, c.marked});
    QPointer<RunnerPanel> self(this);
    const QString title = t("Pick a run", "Elegir corrida");
    QCoro::Task<std::optional<int>> menu = showSearchableMenu(runsLink_, std::move(options), title, title);
    const std::optional<int> chosen = co_await std::move(menu);
    if (chosen && self) self->chooseRun(*chosen);
}

// The options carry ids and copied names rather than references, so the open menu does not rely on
// the collection list staying unchanged.
QCoro::Task<void> RunnerPanel::pickCollection() {
    std::vector<MenuOption<std::string>> options;
    for (const Collection& c : state_.collections())
        options.push_back({c.id, QString::fromStdString(c.name), {}, {}, selectedId_ == c.id});
    QPointer<RunnerPanel> self(this);
    const QString title = t("Pick a collection…", "Elegir colección…");
    QCoro::Task<std::optional<std::string>> menu = showSearchableMenu(collectionButton_, std::move(options), title, title);
    const std::optional<std::string> chosen = co_await std::move(menu);
    // The collection may have gone meanwhile (a reload): then the choice changes nothing.
    if (chosen && self) self->selectCollection(*chosen);
}

}  // namespace tolvex
