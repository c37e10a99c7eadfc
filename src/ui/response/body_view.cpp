/*
 * Shows one HTTP response body in the form mode() picks: event list, image, binary summary, size
 * notice, HTML preview or code. Two paths serve it: rebuild() matches the toolbar and the stacked
 * widget to the flags, while apply() fills the code view, using a worker where the text is long.
 * Worker results carry the generation they were started for and are dropped once gen_ has moved
 * on. While Ctrl or Meta is held, a band marks the JSON value under the pointer for copying or
 * dragging; it relies on a cache of the decoded value and its lines, which is renewed with the
 * text.
 */
#include "ui/response/body_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/clock.h"
#include "core/input_limits.h"
#include "core/text_util.h"
#include "core/platform_probes.h"
#include "services/storage/app_config.h"
#include "ui/icons/vx_icons.h"
#include "ui/json/mono_style.h"
#include "ui/response/body_media.h"
#include "ui/response/body_toolbar.h"
#include "ui/response/code_find.h"
#include "ui/response/code_view.h"
#include "ui/response/html_preview.h"
#include "ui/response/sse_views.h"
#include "ui/response/text_doc.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/vx_tokens.h"
#include "ui/widgets/ds_button.h"
#include "ui/widgets/ds_style.h"
#include "ui/widgets/shared_views.h"
#include "ui/widgets/toast.h"
#include "core/worker_pool.h"

namespace tolvex {

using namespace body_limits;

namespace {

constexpr int kToolbarNarrowBelow = 560;
constexpr int kCopyDelayMs = 60;

// A missing setting, or one that is not a boolean, reads as false.
bool readFlag(const char* key) {
    const Json v = AppConfig::value(key);
    return v.is_boolean() && v.get<bool>();
}

// Keeps the empty piece after a final newline, so there is at least one entry and an index here is
// a line number in the text: "a\nb\n" gives "a", "b" and "".
std::vector<std::string> splitLines(const QString& text) {
    std::vector<std::string> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), from);
        out.push_back(text.mid(from, (nl < 0 ? text.size() : nl) - from).toStdString());
        if (nl < 0) break;
        from = nl + 1;
    }
    return out;
}

// Turns a path of keys and 64-bit indexes into the form the drag payload needs, where an index is
// an int.
FieldPath fieldPathOf(const std::vector<JsonSegment>& segments) {
    FieldPath out;
    for (const JsonSegment& s : segments) {
        if (const auto* k = std::get_if<std::string>(&s)) out.emplace_back(QString::fromStdString(*k));
        else out.emplace_back(static_cast<int>(std::get<std::int64_t>(s)));
    }
    return out;
}

}  // namespace

// The value highlight band laid over the code view. It can be dragged out as a response field;
// presses and releases on it still reach the body view's copy handling.
class BodyBand : public QWidget {
public:
    // As a child lying over the viewport, the band receives the mouse events meant for the text.
    // Mouse tracking is needed so that moves without a pressed button also arrive and can be
    // passed on to the view.
    explicit BodyBand(BodyView* view, QWidget* parent) : QWidget(parent), view_(view) {
        setCursor(Qt::DragCopyCursor);
        setMouseTracking(true);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor fill = accentOf(this);
        fill.setAlphaF(0.10f);
        p.fillRect(rect(), fill);
        p.fillRect(QRect(0, 0, 2, height()), accentOf(this));
    }
    void mousePressEvent(QMouseEvent* e) override {
        pressAt_ = e->position().toPoint();
        // The band's parent is the viewport, so mapToParent gives the coordinates in which the
        // view compares the pointer with the rendered lines.
        view_->editorPointerDown(mapToParent(pressAt_), e->modifiers());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Below the start distance a press stays a click. The distance is the sum of both axes: 6
        // px right and 4 px down count as 10.
        if ((e->buttons() & Qt::LeftButton) && (e->position().toPoint() - pressAt_).manhattanLength() >=
                                                     QApplication::startDragDistance()) {
            startDrag();
            return;
        }
        view_->pointerMovedTo(mapToParent(e->position().toPoint()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override { view_->editorPointerUp(mapToParent(e->position().toPoint())); }

private:
    // Starts a copy drag with the highlighted field, or does nothing when no field is highlighted.
    // Qt deletes the QDrag itself once the drag is over.
    void startDrag() {
        const auto payload = view_->bandPayload();
        if (!payload) return;
        auto* drag = new QDrag(this);
        // The drag takes ownership of the MIME data, hence the release().
        drag->setMimeData(campoMimeData(*payload).release());
        // The chip: the label in monospace on the accent.
        const QFont font = monoStyle(this, std::nullopt, 11.5).font;
        const QFontMetrics fm(font);
        const QSize size(fm.horizontalAdvance(payload->etiqueta) + 16, fm.height() + 8);
        // The pixmap is sized in device pixels but drawn in logical ones: a chip of 100 by 20 at a
        // ratio of 2 has 200 by 40 pixels and stays sharp.
        QPixmap chip(size * devicePixelRatioF());
        chip.setDevicePixelRatio(devicePixelRatioF());
        chip.fill(Qt::transparent);
        QPainter p(&chip);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(accentOf(this));
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
        p.setFont(font);
        p.setPen(onAccentOf(this));
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, payload->etiqueta);
        // Painting has to end before the pixmap is handed over, since a pixmap should not be
        // copied while a painter is active on it.
        p.end();
        drag->setPixmap(chip);
        drag->setHotSpot(QPoint(8, size.height() / 2));
        drag->exec(Qt::CopyAction);
    }

    BodyView* view_;
    // Where the press began, in the band's own coordinates; the drag distance is measured from
    // here.
    QPoint pressAt_;
};

// A null result is replaced by an empty one and setResult() ignores null, so the other methods
// read result_ without checking it. The widgets are built first, then rebuild() shows the right
// one, and the text follows from the event loop.
BodyView::BodyView(std::shared_ptr<const HttpResult> result, QWidget* parent)
    : QWidget(parent), result_(result ? std::move(result) : std::make_shared<const HttpResult>()) {
    chars_ = sizeDecisionLength(result_->bodyText);
    readSettings();
    wrap_ = readFlag("respWrap");

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header of the events mode: Events/Raw pills and Save.
    eventsHeader_ = new QWidget(this);
    auto* eh = new QHBoxLayout(eventsHeader_);
    eh->setContentsMargins(8, 6, 8, 6);
    eh->setSpacing(8);
    eventsPills_ = new ViewPills(eventsHeader_);
    eh->addWidget(eventsPills_);
    eh->addStretch();
    DsIconButton::Options so;
    so.tooltip = tr2(this, "Save response…", "Guardar respuesta…");
    eh->addWidget(new DsIconButton(VxIcons::arrow_down_circle(), [this] { save(); }, so, eventsHeader_));
    v->addWidget(eventsHeader_);

    buildToolbar();
    v->addWidget(toolbar_);

    auto* stackHost = new QWidget(this);
    stack_ = new QStackedLayout(stackHost);
    stack_->setStackingMode(QStackedLayout::StackOne);
    v->addWidget(stackHost, 1);

    codeBox_ = new QWidget(stackHost);
    auto* cb = new QVBoxLayout(codeBox_);
    cb->setContentsMargins(0, 0, 0, 0);
    code_ = new ResponseCodeView(codeBox_);
    code_->setWrap(wrap_);
    cb->addWidget(mobileEditorKeys(code_));
    find_ = new CodeFindController(code_, this);
    findPanel_ = new CodeFindPanel(find_, codeBox_);
    findPanel_->hide();
    // The find panel floats over the code view instead of sitting in its layout, so the code view
    // is told to keep its height free at the top while it is open.
    connect(find_, &CodeFindController::openChanged, this, [this](bool open) {
        code_->setTopReserve(open ? CodeFindPanel::kHeight : 0);
        layoutOverlays();
        if (open) findPanel_->focusInput();
    });
    // Made a child of the viewport so that the band's geometry can be set straight from the tops
    // of the rendered lines.
    band_ = new BodyBand(this, code_->viewport());
    stack_->addWidget(codeBox_);
    codeBox_->installEventFilter(this);

    connect(code_, &ResponseCodeView::pointerMoved, this, &BodyView::pointerMovedTo);
    connect(code_, &ResponseCodeView::pointerLeft, this, &BodyView::pointerLeft);
    connect(code_, &ResponseCodeView::pointerPressed, this, &BodyView::editorPointerDown);
    connect(code_, &ResponseCodeView::pointerReleased, this, &BodyView::editorPointerUp);
    // Scrolling moves other lines under a pointer that has not moved, so the highlight must be
    // worked out again without a mouse event.
    connect(code_, &ResponseCodeView::verticalScrolled, this, [this] {
        if (modHeld_ && pointer_) {
            recomputeHover();
            syncHlRect();
        }
    });
    // Ctrl/Cmd+F reaches this view's find while the code view or its find bar has the focus.
    QPointer<BodyView> self(this);
    // The action is shared and keeps this callback, so it holds a guarded pointer; the destructor
    // also withdraws the offer.
    offerWhileFocused(codeBox_, focusedFindAction(), [self] {
        if (self) self->openFind();
    });
    // Installed on the application so that Ctrl or Meta is noticed whichever widget has the focus.
    // The destructor removes it again.
    qApp->installEventFilter(this);

    rebuild();
    scheduleApply();
}

// A delayed copy may still be waiting when the view goes. It checks alive_ before touching the
// view, so the flag is cleared ahead of the rest.
BodyView::~BodyView() {
    *alive_ = false;
    qApp->removeEventFilter(this);
    // Children outlive this body; nothing they emit while going may reach this view.
    code_->disconnect(this);
    find_->disconnect(this);
    focusedFindAction().withdraw(codeBox_);
}

// Runs again for each new result, which picks up preferences changed in the meantime. wrap_ is not
// among them: it is read once, in the constructor.
void BodyView::readSettings() {
    pretty_ = AppConfig::respPretty();
    htmlPreview_ = readFlag("respHtmlPreview");
    sseRaw_ = readFlag("respSseRaw");
}

// Swaps in another body. The filter, the consent to show a large body and the choice to read a
// binary one as text belong to the old body and are dropped, while the saved preferences are read
// again. Passing the same result again changes nothing.
void BodyView::setResult(std::shared_ptr<const HttpResult> result) {
    if (!result || result == result_) return;
    result_ = std::move(result);
    chars_ = sizeDecisionLength(result_->bodyText);
    readSettings();
    showAnyway_ = false;
    binaryAsText_ = false;
    filter_.clear();
    filterBox_->field()->clear();
    langCache_.reset();
    sseCache_.reset();
    // The notice was built with the old body's size and the preview with its HTML, so both go. The
    // image view stays and is handed the new result.
    delete notice_;
    delete preview_;
    if (image_) image_->setResult(result_);
    rebuild();
    scheduleApply();
}

// Creates every control once. rebuild() later decides which are visible and refills the pills, so
// no control is made or destroyed when the mode changes.
void BodyView::buildToolbar() {
    toolbar_ = new QWidget(this);
    toolbarRow_ = new QHBoxLayout(toolbar_);
    toolbarRow_->setContentsMargins(8, 6, 8, 6);
    toolbarRow_->setSpacing(6);
    prettyPills_ = new ViewPills(toolbar_);
    ssePills_ = new ViewPills(toolbar_);
    previewPills_ = new ViewPills(toolbar_);
    DsIconButton::Options o;
    o.tooltip = tr2(this, "Open in browser", "Abrir en el navegador");
    openBrowser_ = new DsIconButton(VxIcons::arrow_up_right_square(), [this] { openInBrowser(); }, o, toolbar_);
    // A widget and not layout spacing, so that the gap can be hidden together with the filter.
    filterGap_ = new QWidget(toolbar_);
    filterGap_->setFixedWidth(2);
    filterBox_ = new FilterBox([this](const QString& t) { submitFilter(t); }, [this] { clearFilter(); }, toolbar_);
    o.tooltip = tr2(this, "Search in response (Ctrl+F)", "Buscar en la respuesta (Ctrl+F)");
    searchButton_ = new DsIconButton(VxIcons::search(), [this] { openFind(); }, o, toolbar_);
    o.tooltip = tr2(this, "Word wrap", "Ajuste de línea");
    wrapButton_ = new DsIconButton(VxIcons::text_alignleft(), [this] { toggleWrap(); }, o, toolbar_);
    o.tooltip = tr2(this, "Copy response", "Copiar respuesta");
    copyButton_ = new DsIconButton(VxIcons::doc_on_doc(), [this] { copyResponse(); }, o, toolbar_);
    o.tooltip = tr2(this, "Save response…", "Guardar respuesta…");
    saveButton_ = new DsIconButton(VxIcons::arrow_down_circle(), [this] { save(); }, o, toolbar_);
    for (QWidget* w : std::initializer_list<QWidget*>{prettyPills_, ssePills_, previewPills_, openBrowser_, filterGap_})
        toolbarRow_->addWidget(w);
    toolbarRow_->addWidget(filterBox_, 1);
    toolbarRow_->addStretch(0);
    for (QWidget* w : std::initializer_list<QWidget*>{searchButton_, wrapButton_, copyButton_, saveButton_})
        toolbarRow_->addWidget(w);
}

// The sniffed language is kept until the next apply or the next result, because mode() and
// offers() ask for it often.
const std::string& BodyView::lang() {
    if (!langCache_) langCache_ = sniffLang(result_->contentType(), result_->bodyText);
    return *langCache_;
}

// Worked out from the flags and the result at each call and not stored, so after changing a flag a
// rebuild() is enough to switch views. The cast is there because lang() may fill its cache.
BodyMode BodyView::mode() const {
    BodyModeInputs in;
    in.eventStream = isEventStreamContentType(result_->contentType());
    in.sseRaw = sseRaw_;
    in.isImage = result_->isImage();
    in.isBinary = result_->isBinary();
    in.binaryAsText = binaryAsText_;
    in.showAnyway = showAnyway_;
    in.htmlPreview = htmlPreview_;
    in.lang = const_cast<BodyView*>(this)->lang();
    in.chars = chars_;
    return chooseBodyMode(in);
}

// Says which toolbar controls suit the body. The events, image and binary modes hide the toolbar,
// so they get none. Copy and save need a body that is not empty.
BodyView::Offers BodyView::offers() {
    Offers o;
    const BodyMode m = mode();
    if (m == BodyMode::events || m == BodyMode::image || m == BodyMode::binary) return o;
    o.prettyPills = canPrettyPrint(lang(), chars_);
    o.ssePills = isEventStreamContentType(result_->contentType());
    o.previewPills = o.openInBrowser = canPreviewHtml(lang(), chars_);
    o.filter = offersFilter(lang(), chars_);
    o.copy = o.save = !result_->bodyText.empty();
    return o;
}

QWidget* BodyView::modeWidget() const { return stack_->currentWidget(); }

QString BodyView::codeText() const { return code_->text(); }

void BodyView::scheduleApply() {
    // After the first frame: the view shows at once, with an empty code view. An apply that a
    // user action runs first makes this one unnecessary.
    applyScheduled_ = true;
    // With this as context, Qt drops the call if the view is destroyed first. Of two scheduled
    // calls only the first applies, since apply() clears the flag.
    QTimer::singleShot(0, this, [this] {
        if (applyScheduled_) apply();
    });
}

void BodyView::apply() {
    applyScheduled_ = false;
    PerfLog::span("ResponseView.apply", [this] { applyInner(); });
}

void BodyView::applyInner() {
    // Raised before anything else, so that jobs still running become stale: one started as
    // generation 4 finds gen_ at 5 when it finishes and its result is dropped.
    const std::uint64_t gen = ++gen_;
    langCache_.reset();
    sseCache_.reset();
    jsonColor_ = lang() == "json";
    // JSON is coloured at any length, markup and JavaScript only up to kGrammarMax. HTML and XML
    // share one colouring.
    code_->setColouring(jsonColor_ ? CodeColouring::json
                        : chars_ <= kGrammarMax && (lang() == "html" || lang() == "xml") ? CodeColouring::xml
                        : chars_ <= kGrammarMax && lang() == "javascript"                 ? CodeColouring::javascript
                                                                                          : CodeColouring::none);
    const std::string& body = result_->bodyText;
    const bool spanish = L10nScope::of(this)->isEs();
    const QString missing = missingPathLine(QString::fromStdString(filter_), spanish);
    // Foreground steps format right here. Worker steps empty the code view first and give
    // formatAsync() both the job and the text to show if the job yields nothing.
    switch (planApply(chars_, lang(), filter_, pretty_, showAnyway_)) {
        case ApplyStep::empty: setCodeNow(QString(), std::nullopt); break;
        // Three things can fail: the body does not decode, the path finds nothing, or the picked
        // value's pretty form exceeds its budget. Each ends in the missing-path line.
        case ApplyStep::filterForeground: {
            auto value = tryDecode(body);
            auto picked = value ? jsonPathExtract(*value, filter_) : std::nullopt;
            auto text = picked ? prettyJsonWithin(*picked, prettyBudgetFor(body.size())) : std::nullopt;
            if (text) {
                setCodeNow(QString::fromStdString(*text), std::move(picked));
                // Leaves before the refreshCopyCache() below the switch, which would throw away
                // the value setCodeNow() has just cached.
                return;
            }
            setCodeNow(missing, std::nullopt);
            break;
        }
        // The job captures the shared result and a copy of the filter, not the view, so the worker
        // reads nothing the UI thread may change. An empty outcome makes land() show the
        // missing-path line.
        case ApplyStep::filterWorker:
            setCodeNow(QString(), std::nullopt);
            formatAsync(
                gen,
                [result = result_, path = filter_]() -> FormatOutcome {
                    auto value = tryDecode(result->bodyText);
                    if (!value) return {};
                    auto picked = jsonPathExtract(*value, path);
                    if (!picked) return {};
                    auto text = prettyJsonWithin(*picked, prettyBudgetFor(result->bodyText.size()));
                    if (!text) return {};
                    return {std::move(*text), std::move(picked)};
                },
                TextSource{nullptr, missing.toStdString()});
            break;
        case ApplyStep::prettyForeground: {
            // A body nested too deep, or one whose pretty form would swell far past its size,
            // is shown as it came.
            auto value = tryDecode(body);
            auto text = value ? prettyJsonWithin(*value, prettyBudgetFor(body.size())) : std::nullopt;
            if (text) {
                setCodeNow(QString::fromStdString(*text), std::move(value));
                return;
            }
            setCodeNow(QString::fromStdString(body), std::nullopt);
            break;
        }
        // Same course as the foreground step, but on a worker. The fallback refers to the result
        // itself, so the body is shown as it came without being copied here.
        case ApplyStep::prettyWorker:
            setCodeNow(QString(), std::nullopt);
            formatAsync(
                gen,
                [result = result_]() -> FormatOutcome {
                    auto value = tryDecode(result->bodyText);
                    if (!value) return {};
                    auto text = prettyJsonWithin(*value, prettyBudgetFor(result->bodyText.size()));
                    if (!text) return {};
                    return {std::move(*text), std::move(value)};
                },
                TextSource{result_, {}});
            break;
        case ApplyStep::raw: setCodeSmart(TextSource{result_, {}}, gen); break;
    }
    // Reached when no decoded value belongs to the text shown. The cache is left empty and
    // ensureCopyCache() fills it when it is first needed.
    refreshCopyCache(std::nullopt);
}

// Builds the document on the calling thread. A value passed along must be the one the text was
// printed from, since lines of the text are later looked up in it.
void BodyView::setCodeNow(const QString& text, std::optional<Json> value) {
    const bool track = jsonColor_;
    mountDoc(TextDoc::build(text, track), std::nullopt, {});
    refreshCopyCache(std::move(value));
}

void BodyView::mountDoc(std::shared_ptr<const TextDoc> doc, std::optional<Json> value, std::vector<std::string> lines) {
    code_->setDoc(std::move(doc));
    // The find controller has to search again, as its matches belonged to the previous text.
    find_->refresh();
    if (value) {
        // Order matters: refreshCopyCache() clears copyLines_, so the lines split by the worker
        // are stored after it.
        refreshCopyCache(std::move(value));
        if (!lines.empty()) copyLines_ = std::move(lines);
    }
    Q_EMIT codeLanded();
}

// Shows text of any length: short text at once, long text by way of a worker that builds the
// document. A value, if given, ends up in the copy cache either way.
void BodyView::setCodeSmart(TextSource source, std::uint64_t gen, std::optional<Json> value) {
    const std::string& text = source.text();
    // Every UTF-16 unit takes at least one byte and at most three: the count is needed only in between.
    const size_t bytes = text.size();
    // Were the limit 100, 90 bytes would pass uncounted, 250 bytes would be counted, and 301 bytes
    // would be refused uncounted because they hold at least 101 units.
    const bool small = bytes <= static_cast<size_t>(kAsyncLinesAbove) ||
                       (bytes <= static_cast<size_t>(kAsyncLinesAbove) * 3 && utf16Length(text) <= static_cast<size_t>(kAsyncLinesAbove));
    if (small) {
        mountDoc(TextDoc::build(QString::fromStdString(text), jsonColor_), std::nullopt, {});
        refreshCopyCache(std::move(value));
        return;
    }
    // Long text: emptied now; converted and split into lines on a worker.
    code_->setDoc(TextDoc::empty());
    // Marks this generation as having work under way; it goes back to 0 when the result lands.
    pendingGen_ = gen;
    ++stats_.asyncSplits;
    struct Split {
        std::shared_ptr<const TextDoc> doc;
        std::optional<Json> value;
        std::vector<std::string> lines;
    };
    const bool track = jsonColor_;
    auto* watcher = new QFutureWatcher<std::shared_ptr<Split>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<Split>>::finished, this, [this, watcher, gen] {
        watcher->deleteLater();
        std::shared_ptr<Split> s = watcher->result();
        if (gen != gen_ || !s) return;
        pendingGen_ = 0;
        PerfLog::span("ResponseView.mount", [&] {
            // mountDoc() touches the cache only when it gets a value, so the old one is cleared
            // here for text that comes without.
            refreshCopyCache(std::nullopt);
            mountDoc(std::move(s->doc), std::move(s->value), std::move(s->lines));
        });
        rebuild();
    });
    // The worker reads the body through its own reference: nothing is copied on the UI thread.
    watcher->setFuture(QtConcurrent::run(workerPool(), [source = std::move(source), value = std::move(value), track]() mutable {
        auto s = std::make_shared<Split>();
        QString q = QString::fromStdString(source.text());
        // Lets go of the source once it is converted, so that its text need not stay in memory
        // while the document is built.
        source = TextSource{};
        // Split before q is moved into the document. Without a value the lines are not needed yet,
        // and ensureCopyCache() can make them later.
        if (value) s->lines = splitLines(q);
        s->doc = TextDoc::build(std::move(q), track);
        s->value = std::move(value);
        return s;
    }));
}

// Runs the job on a worker and lands its outcome on the UI thread. The job is copied into the
// finished handler too, as it may have to run a second time there, so it must be repeatable and
// use only what it captured.
void BodyView::formatAsync(std::uint64_t gen, Job job, TextSource fallback) {
    pendingGen_ = gen;
    ++stats_.workerJobs;
    struct Ran {
        bool failed = false;
        FormatOutcome outcome;
    };
    auto* watcher = new QFutureWatcher<std::shared_ptr<Ran>>(this);
    connect(watcher, &QFutureWatcher<std::shared_ptr<Ran>>::finished, this,
            [this, watcher, gen, job, fallback = std::move(fallback)]() mutable {
                watcher->deleteLater();
                if (gen != gen_) return;
                // A cancelled run has no result to fetch, so it is turned into a null pointer and
                // treated like a failed one.
                std::shared_ptr<Ran> ran = watcher->isCanceled() ? nullptr : watcher->result();
                if (!ran || ran->failed) {
                    // The worker could not run the job: it runs here instead.
                    try {
                        land(gen, job(), fallback);
                    } catch (...) {
                        // The job failed here as well: the view stays as it was emptied, and no
                        // work is pending any more.
                        pendingGen_ = 0;
                    }
                    return;
                }
                land(gen, std::move(ran->outcome), fallback);
            });
    watcher->setFuture(QtConcurrent::run(workerPool(), [job] {
        auto ran = std::make_shared<Ran>();
        try {
            ran->outcome = job();
        } catch (...) {
            // The exception is turned into a flag, so the handler can tell a job that broke off
            // from one that finished with an empty outcome.
            ran->failed = true;
        }
        return ran;
    }));
}

// Shows a finished job's text, or the fallback when there is none. Long text goes from here to a
// second worker under the same generation, in which case setCodeSmart() sets pendingGen_ again.
void BodyView::land(std::uint64_t gen, FormatOutcome outcome, const TextSource& fallback) {
    if (gen != gen_) return;
    PerfLog::span("ResponseView.land", [&] {
        pendingGen_ = 0;
        refreshCopyCache(std::nullopt);
        if (outcome.text) setCodeSmart(TextSource{nullptr, std::move(*outcome.text)}, gen, std::move(outcome.value));
        else setCodeSmart(fallback, gen);
    });
    rebuild();
}

// Replaces the copy cache whenever the text changes. With a value it is ready and valid at once;
// without one it is marked as not tried, so the next ensureCopyCache() decodes the text. The
// highlight goes too, since its line numbers and path belong to the old text.
void BodyView::refreshCopyCache(std::optional<Json> value) {
    // Freeing the tree and lines of a large body takes milliseconds: a worker does it.
    releaseOnWorker(std::move(copyValue_));
    releaseOnWorker(std::move(copyLines_));
    // Moving from an optional does not empty it, and ensureCopyCache() splits the lines only when
    // copyLines_ is empty.
    copyLines_.reset();
    copyValid_ = value.has_value();
    copyReady_ = value.has_value();
    copyValue_ = std::move(value);
    hlTop_.reset();
    hlHeight_.reset();
    hoverLine_.reset();
    hoverPathLine_.reset();
    hlRect_.reset();
    hoverHasPath_ = false;
    hoverPath_.reset();
    band_->hide();
}

// Fills the copy cache on demand and tells whether it can be used now. copyReady_ means a decode
// was tried and copyValid_ that it worked, so text that is not JSON is tried only once. For long
// text the first call returns false and starts a worker.
bool BodyView::ensureCopyCache() {
    if (!copyReady_) {
        copyReady_ = true;
        const QString& text = code_->text();
        // Values are found by line, so JSON on a single line gives nothing to pick from and is not
        // decoded.
        if (lang() == "json" && text.contains(QLatin1Char('\n'))) {
            if (text.size() <= kForegroundMax) {
                copyValue_ = tryDecode(text.toStdString());
                copyValid_ = copyValue_.has_value();
            } else {
                // A long text is decoded on a worker; the cache is valid once it lands.
                struct Decoded {
                    std::optional<Json> value;
                    std::vector<std::string> lines;
                };
                const std::uint64_t gen = gen_;
                auto* watcher = new QFutureWatcher<std::shared_ptr<Decoded>>(this);
                connect(watcher, &QFutureWatcher<std::shared_ptr<Decoded>>::finished, this, [this, watcher, gen] {
                    watcher->deleteLater();
                    auto d = watcher->result();
                    // The result counts only if no apply came in between, the cache was not reset
                    // since, and no other value has filled it.
                    if (gen != gen_ || !copyReady_ || copyValid_ || !d || !d->value) return;
                    copyValue_ = std::move(d->value);
                    copyLines_ = std::move(d->lines);
                    copyValid_ = true;
                    // With the modifier held, the band has to appear now and not only at the next
                    // pointer move.
                    if (modHeld_) {
                        recomputeHover();
                        syncHlRect();
                    }
                });
                // The worker shares ownership of the document, so the text stays alive even if the
                // view mounts another one meanwhile.
                watcher->setFuture(QtConcurrent::run(workerPool(), [doc = code_->doc()] {
                    auto d = std::make_shared<Decoded>();
                    d->value = tryDecode(doc->text().toStdString());
                    if (d->value) d->lines = splitLines(doc->text());
                    return d;
                }));
            }
        }
    }
    if (copyValid_ && !copyLines_) copyLines_ = splitLines(code_->text());
    return copyValid_;
}

// Brings the toolbar, the stacked widget, the wrap and the cursor in line with the current flags.
// It may be called at any time and does not change the text in the code view, so a setter that
// affects the text also calls apply().
void BodyView::rebuild() {
    const BodyMode m = mode();
    const bool eventStream = isEventStreamContentType(result_->contentType());
    eventsHeader_->setVisible(m == BodyMode::events);
    if (m == BodyMode::events)
        eventsPills_->setItems({{tr2(this, "Events", "Eventos"), [this] { setSseRaw(false); }, true},
                                {QStringLiteral("Raw"), [this] { setSseRaw(true); }, false}});
    const bool textMode = m == BodyMode::largeNotice || m == BodyMode::htmlPreview || m == BodyMode::code;
    toolbar_->setVisible(textMode);
    if (textMode) {
        const Offers o = offers();
        prettyPills_->setVisible(o.prettyPills);
        prettyPills_->setItems({{QStringLiteral("Pretty"), [this] { setPretty(true); }, pretty_},
                                {QStringLiteral("Raw"), [this] { setPretty(false); }, !pretty_}});
        ssePills_->setVisible(o.ssePills);
        ssePills_->setItems({{tr2(this, "Events", "Eventos"), [this] { setSseRaw(false); }, !sseRaw_},
                             {QStringLiteral("Raw"), [this] { setSseRaw(true); }, sseRaw_}});
        previewPills_->setVisible(o.previewPills);
        previewPills_->setItems({{QStringLiteral("Raw"), [this] { setHtmlPreview(false); }, !htmlPreview_},
                                 {tr2(this, "Preview", "Vista previa"), [this] { setHtmlPreview(true); }, htmlPreview_}});
        openBrowser_->setVisible(o.openInBrowser);
        filterGap_->setVisible(o.filter);
        filterBox_->setVisible(o.filter);
        filterBox_->setApplied(!filter_.empty());
        copyButton_->setVisible(o.copy);
        saveButton_->setVisible(o.save);
        // The present options are read, changed in one field and set again, so that the tooltip
        // and the rest are kept.
        DsIconButton::Options wo = wrapButton_->options();
        wo.active = wrap_;
        wrapButton_->setOptions(wo);
    }

    QWidget* target = codeBox_;
    switch (m) {
        case BodyMode::events:
            if (!events_) {
                events_ = new SseEventList({}, this);
                stack_->addWidget(events_);
            }
            // Parsed once and kept, because rebuild() also runs for changes that leave the events
            // alone.
            if (!sseCache_) sseCache_ = parseSseEvents(result_->bodyText, true);
            events_->setEvents(*sseCache_);
            target = events_;
            break;
        case BodyMode::image:
            if (!image_) {
                image_ = new ImageBody(result_, [this] { save(); }, this);
                stack_->addWidget(image_);
            }
            target = image_;
            break;
        case BodyMode::binary:
            // This page is made anew each time; the old one is deleted first so that the stack
            // does not hold two.
            delete binary_;
            binary_ = new BinaryBody(*result_, [this] { save(); }, [this] { viewBinaryAsText(); }, this);
            stack_->addWidget(binary_);
            target = binary_;
            break;
        case BodyMode::largeNotice:
            if (!notice_) {
                notice_ = new LargeBodyNotice(static_cast<std::int64_t>(result_->bodyText.size()), [this] { showAnyway(); },
                                              [this] { save(); }, this);
                stack_->addWidget(notice_);
            }
            target = notice_;
            break;
        case BodyMode::htmlPreview: {
            // The body text itself, kept alive by the result it belongs to.
            WebPreview::Html html(result_, &result_->bodyText);
            if (!preview_) {
                preview_ = new WebPreview(html, result_->finalUrl,
                                          [html](QWidget* parent) { return makeSanitisedPreview(html, parent); }, this);
                stack_->addWidget(preview_);
            }
            target = preview_;
            break;
        }
        case BodyMode::code: break;
    }
    // deleteLater() and not delete: the call may come from a button inside the view being dropped,
    // such as the one that shows a large body, and its handler is still running.
    if (m != BodyMode::largeNotice && notice_) notice_->deleteLater();
    if (m != BodyMode::htmlPreview && preview_) preview_->deleteLater();
    if (m != BodyMode::binary && binary_) binary_->deleteLater();
    (void)eventStream;
    stack_->setCurrentWidget(target);
    code_->setWrap(wrap_);
    code_->viewport()->setCursor(hoverLine_ ? Qt::DragCopyCursor : Qt::IBeamCursor);
    syncHlRect();
}

// Needs both calls: rebuild() moves the selected pill and apply() formats the text again. The
// choice is saved as a preference.
void BodyView::setPretty(bool on) {
    if (on == pretty_) return;
    AppConfig::setRespPretty(on);
    pretty_ = on;
    rebuild();
    apply();
}

// Only switches the visible widget. The code view's text does not depend on this flag, so no
// apply() follows.
void BodyView::setHtmlPreview(bool on) {
    if (on == htmlPreview_) return;
    AppConfig::setRespHtmlPreview(on);
    htmlPreview_ = on;
    rebuild();
}

// apply() fills the code view in events mode too, so the raw stream is at hand and only the widget
// has to change.
void BodyView::setSseRaw(bool on) {
    if (on == sseRaw_) return;
    AppConfig::setRespSseRaw(on);
    sseRaw_ = on;
    rebuild();
}

void BodyView::toggleWrap() {
    wrap_ = !wrap_;
    AppConfig::setRespWrap(wrap_);
    rebuild();
}

// Blank input is trimmed to an empty filter, which counts as no filter and hides the clear button.
void BodyView::submitFilter(const QString& typed) {
    filter_ = typed.trimmed().toStdString();
    rebuild();
    apply();
}

void BodyView::clearFilter() {
    filterBox_->field()->clear();
    filter_.clear();
    rebuild();
    apply();
}

// Holds until the next result. planApply() also looks at this flag, so the text has to be applied
// again once the notice is gone.
void BodyView::showAnyway() {
    showAnyway_ = true;
    rebuild();
    apply();
}

// No apply() is needed: the steps that fill the code view do not look at this flag.
void BodyView::viewBinaryAsText() {
    binaryAsText_ = true;
    rebuild();
}

void BodyView::openFind() {
    find_->open();
    findPanel_->focusInput();
}

// Copies the whole body as received, not the pretty or filtered text on screen. The clipboard
// takes ownership of the data object.
void BodyView::copyResponse() {
    // UTF-8 bytes as they are: no conversion of a long body on the UI thread.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray::fromStdString(result_->bodyText));
    data->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(result_->bodyText));
    QApplication::clipboard()->setMimeData(data);
    toast(this, tr2(this, "Response copied", "Respuesta copiada"));
}

void BodyView::save() { saveResponseBody(this, result_); }

void BodyView::openInBrowser() { openBodyInBrowser(this, *result_); }

// The first key event is what gets the text decoded, so plain reading never pays for it. Without a
// valid cache there is nothing to highlight.
void BodyView::setModifierHeld(bool held) {
    if (!ensureCopyCache()) return;
    if (held == modHeld_) return;
    modHeld_ = held;
    recomputeHover();
    syncHlRect();
}

// The position is stored even with no modifier held, so that pressing the key later can highlight
// the line under a resting pointer. Moves that leave the highlight as it was skip the geometry
// work.
void BodyView::pointerMovedTo(QPoint pos) {
    pointer_ = pos;
    if (!modHeld_) return;
    const auto before = std::tuple(hoverLine_, hlTop_, hlHeight_);
    recomputeHover();
    if (before != std::tuple(hoverLine_, hlTop_, hlHeight_)) syncHlRect();
}

void BodyView::pointerLeft() {
    pointer_.reset();
    if (!hoverLine_) return;
    hoverLine_.reset();
    hlTop_.reset();
    hlHeight_.reset();
    hlRect_.reset();
    syncHlRect();
}

// Finds the line under the pointer and the extent of the JSON value that starts on it. It only
// sets the hover fields; syncHlRect() then moves the band.
void BodyView::recomputeHover() {
    hoverLine_.reset();
    hlTop_.reset();
    hlHeight_.reset();
    if (!modHeld_ || !pointer_ || !copyValid_ || !copyLines_) return;
    const auto rendered = code_->renderedLines();
    if (rendered.empty()) return;
    const auto hit = std::find_if(rendered.begin(), rendered.end(), [&](const ResponseCodeView::RenderedLine& r) {
        return pointer_->y() >= r.top && pointer_->y() < r.top + r.height;
    });
    if (hit == rendered.end() || hit->line >= static_cast<int>(copyLines_->size())) return;
    const int index = hit->line;
    // The path and the block's last line are looked up again only when the pointer enters another
    // line, not at each move within it.
    if (hoverPathLine_ != index) {
        hoverPathLine_ = index;
        hoverPath_ = jsonPathForPrettyLine(*copyLines_, index);
        hoverHasPath_ = hoverPath_.has_value();
        hoverEndLine_ = hoverHasPath_ ? jsonBlockEndLine(*copyLines_, index) : index;
    }
    if (!hoverHasPath_) return;
    // For a value spanning several lines the band reaches down to the last rendered line of its
    // block. A line at top 60 with a block ending two lines below, each 20 px high, gives a bottom
    // of 120 and a height of 60.
    int bottom = hit->top + hit->height;
    for (const auto& r : rendered)
        if (r.line > index && r.line <= hoverEndLine_) bottom = std::max(bottom, r.top + r.height);
    hoverLine_ = index;
    hlTop_ = hit->top;
    hlHeight_ = bottom - hit->top;
}

// The one place that sizes the band from hlTop_ and hlHeight_. The width comes from the viewport,
// so this must also run after a resize, which layoutOverlays() sees to.
void BodyView::syncHlRect() {
    if (hlTop_ && hlHeight_) hlRect_ = std::pair(*hlTop_, *hlHeight_);
    else hlRect_.reset();
    if (hlRect_) {
        band_->setGeometry(0, hlRect_->first, code_->viewport()->width(), hlRect_->second);
        band_->show();
        band_->raise();
    } else {
        band_->hide();
    }
    code_->viewport()->setCursor(hoverLine_ ? Qt::DragCopyCursor : Qt::IBeamCursor);
}

// Describes the highlighted value for a drag: its path with a "json:" prefix, its label and a
// variable made from the path. Empty unless a band is set and its path is known.
std::optional<CampoArrastrado> BodyView::bandPayload() const {
    if (!hlRect_ || !hoverHasPath_ || !hoverPath_) return std::nullopt;
    const FieldPath path = fieldPathOf(hoverPath_->path);
    return CampoArrastrado{QStringLiteral("json:") + segmentosARuta(path), QString::fromStdString(hoverPath_->label),
                           variableDeSegmentos(path)};
}

// A press with Ctrl or Meta only arms the copy; the release carries it out. A drag that starts in
// between is handled by the band.
void BodyView::editorPointerDown(QPoint, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && lang() == "json") clickArmed_ = true;
}

void BodyView::editorPointerUp(QPoint pos) {
    if (!clickArmed_) return;
    clickArmed_ = false;
    // The line is fixed now, because the highlight may change before the delay is over. Without a
    // highlight, the line at the release height is used.
    const std::optional<int> line = hoverLine_ ? hoverLine_ : code_->lineAtY(pos.y());
    // The timer may fire after the view is gone, so the callback checks this weak reference before
    // it uses the view.
    std::weak_ptr<bool> alive = alive_;
    copyTimer_ = Clock::instance().singleShot(kCopyDelayMs, [this, alive, line] {
        if (alive.lock() && *alive.lock()) copyValueAtCursor(line);
    });
}

// Copies the JSON value that belongs to a line, or to the cursor's line when none is given. It
// gives up without a message if the cache is not usable or the line has no path.
void BodyView::copyValueAtCursor(std::optional<int> line) {
    if (!ensureCopyCache() || !copyLines_ || copyLines_->size() < 2) return;
    const int index = line ? *line : code_->cursorLine();
    const auto path = jsonPathForPrettyLine(*copyLines_, index);
    if (!path) return;
    const auto value = jsonExtractSegments(*copyValue_, path->path);
    // An empty path means the root, for which the whole value is copied. Any other path that is
    // not found copies nothing.
    if (!value && !path->path.empty()) return;
    const Json& v = value ? *value : *copyValue_;
    if (v.is_null()) return;
    // A string is copied bare, without quotes or escapes; any other value is copied as pretty
    // JSON.
    const std::string text = v.is_string() ? v.get<std::string>() : prettyJson(v);
    QApplication::clipboard()->setText(QString::fromStdString(text));
    const QString label = QString::fromStdString(path->label);
    toast(this, tr2(this, "Copied value of \"%1\" to clipboard", "Valor de \"%1\" copiado al portapapeles").arg(label));
}

// Sees the events of the whole application. Key events are only observed: returning false lets
// them reach their receiver.
bool BodyView::eventFilter(QObject* watched, QEvent* event) {
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* ke = static_cast<QKeyEvent*>(event);
        const int key = ke->key();
        if (key == Qt::Key_Control || key == Qt::Key_Meta) {
            // Only the first delivery of an event counts (the filter sees it once per receiver).
            if (ke->isAutoRepeat()) return false;
            // Whether the modifiers of an event include the very key that caused it can differ by
            // platform, so its bit is set or cleared by hand. Releasing Ctrl with Meta still down
            // leaves the Meta bit, and the state stays held.
            Qt::KeyboardModifiers mods = ke->modifiers();
            const Qt::KeyboardModifier own = key == Qt::Key_Control ? Qt::ControlModifier : Qt::MetaModifier;
            if (event->type() == QEvent::KeyPress) mods |= own;
            else mods &= ~own;
            setModifierHeld(mods & (Qt::ControlModifier | Qt::MetaModifier));
        }
        return false;
    }
    if (watched == codeBox_ && event->type() == QEvent::Resize) layoutOverlays();
    return QWidget::eventFilter(watched, event);
}

void BodyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // From 560 px the filter field has its fixed 230 px; below that it may shrink down to 90.
    filterBox_->setNarrow(toolbar_->width() < kToolbarNarrowBelow);
    layoutOverlays();
}

// Places the find panel by hand, 16 px from the right edge. With a box of 800 px and a hint of
// 280, it is 320 wide and starts at 464. In a box of 300 px it is cut to 276 and starts at 8.
void BodyView::layoutOverlays() {
    const QSize hint = findPanel_->QWidget::sizeHint();
    const int w = std::min(codeBox_->width() - 24, std::max(hint.width(), 320));
    findPanel_->setGeometry(codeBox_->width() - 16 - w, 2, w, CodeFindPanel::kHeight - 4);
    findPanel_->raise();
    syncHlRect();
}

}  // namespace tolvex
