// The UI thread's longest gap while the real widgets take heavy work: a 1 ms timer on the UI
// thread records the longest time between two of its ticks, which is the longest stutter a user
// would feel. Each case runs in a process of its own, so fonts, caches and the first paint of a
// view are as cold as at a real start:
//   workspace_10k       a start that opens a workspace of 10,000 requests          (goal 16 ms)
//   body_1mb/10mb/50mb  a response body shown, then replaced by another            (goal 16 ms)
//   code_line_100k/500k a code pane over a single line of that many characters     (goal 50 ms)
//   code_lines_1m       a code pane over a text of 1,000,000 lines                 (goal 50 ms)
//   html_2mb            the HTML preview of a 2 MB page                            (goal 50 ms)
//   bare_window         a plain Qt window with none of our code, shown the way the program's
//                       window is and asked one question of the display server: the floor of
//                       the workspace case under a display server (no goal; no baseline)
// Offscreen by default; under Xvfb (DISPLAY set, QT_QPA_PLATFORM=xcb) painting is real.
// PROBE_BASELINE=/path/to/another/ui_probe_bench runs that build's cases interleaved with these
// ones and reports the ratio; PROBE_REPS sets the runs per case (default 3); PROBE_CASES picks
// cases by name (comma-separated); PROBE_SHOWS and PROBE_SERVER_SETTLED are described where used.
// Each case's runs alternate with runs of bare_window, whose gaps are the case's floor: on a busy
// machine a bare window waits too, and a case meets its goal when its gap is within the goal or
// within that floor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/spawn.h"
#include "l10n/strings.h"
#include "models/collection.h"
#include "platform/attention_channel.h"
#include "services/storage/app_config.h"
#include "services/storage/storage.h"
#include "state/app_state.h"
#include "state/keymap.h"
#include "ui/app_root.h"
#include "ui/icons/vx_icons.h"
#include "ui/response/body_logic.h"
#include "ui/response/body_view.h"
#include "ui/response/code_view.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "support/bench_data.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

struct ProbeCase {
    const char* name;
    double goalMs;
};
const ProbeCase kCases[] = {
    {"workspace_10k", 16},  {"body_1mb", 16},       {"body_10mb", 16},      {"body_50mb", 16},
    {"code_line_100k", 50}, {"code_line_500k", 50}, {"code_lines_1m", 50}, {"html_2mb", 50},
    {"bare_window", -1},
};

// ---- the child: one case in a fresh process ----

// PROBE_TRACE=<ms>: while the UI thread has not ticked for that long, its stack is printed every
// few milliseconds (raw addresses; `addr2line -f -C -e` names them), to find what holds it.
// PROBE_TRACE_WAITS=1 prints the stalls in which the UI thread waited too (on the display
// server, a lock, a child process), not only those in which it ran; PROBE_TRACE_EVERY=<ms> sets
// the time between two stacks of one stall (default 4).
class StallTracer {
public:
    explicit StallTracer(int thresholdMs)
        : thresholdNs_(thresholdMs * 1000000LL), waitsToo_(qEnvironmentVariableIntValue("PROBE_TRACE_WAITS") == 1),
          everyMs_(std::max(1, qEnvironmentVariableIntValue("PROBE_TRACE_EVERY") ? qEnvironmentVariableIntValue("PROBE_TRACE_EVERY") : 4)),
          ui_(pthread_self()) {
        instance() = this;
        pthread_getcpuclockid(ui_, &uiClock_);
        struct sigaction sa {};
        sa.sa_handler = [](int) {
            StallTracer* t = instance();
            t->depth_ = backtrace(t->frames_, 64);
            t->taken_.store(true);
        };
        sigaction(SIGUSR2, &sa, nullptr);
        watcher_ = std::thread([this] { watch(); });
    }
    ~StallTracer() {
        stop_ = true;
        watcher_.join();
    }
    void tick() {
        lastTickCpu_.store(uiCpu());
        lastTick_.store(now());
    }

private:
    static StallTracer*& instance() {
        static StallTracer* t = nullptr;
        return t;
    }
    static long long now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    long long uiCpu() const {
        timespec ts{};
        clock_gettime(uiClock_, &ts);
        return ts.tv_sec * 1000000000LL + ts.tv_nsec;
    }
    // Only stalls in which the UI thread ran most of the time: not those of a processor shared
    // with others.
    void watch() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(everyMs_));
            const long long last = lastTick_.load();
            if (last == 0 || now() - last < thresholdNs_) continue;
            if (!waitsToo_ && uiCpu() - lastTickCpu_.load() < thresholdNs_ / 2) continue;
            taken_ = false;
            pthread_kill(ui_, SIGUSR2);
            for (int i = 0; i < 100 && !taken_; ++i) std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (!taken_) continue;
            std::fprintf(stderr, "STALL %.1f ms:\n", (now() - last) / 1e6);
            backtrace_symbols_fd(frames_, depth_, 2);
        }
    }
    long long thresholdNs_;
    bool waitsToo_;
    int everyMs_;
    pthread_t ui_;
    clockid_t uiClock_{};
    std::atomic<long long> lastTick_{0};
    std::atomic<long long> lastTickCpu_{0};
    std::atomic<bool> taken_{false};
    std::atomic<bool> stop_{false};
    void* frames_[64];
    int depth_ = 0;
    std::thread watcher_;
};

// PROBE_SHOWS=1 lists, when the case ends, every widget shown on its own while its window was
// already visible (each such show asks the X server where the pointer is, a round trip) and every
// native window made; with counts of all shows and children added.
class ShowCounter : public QObject {
public:
    ShowCounter() {
        since_.start();
        // PROBE_SHOWS=3: a round trip every 10 ms, to see when the display server lags.
        if (qEnvironmentVariableIntValue("PROBE_SHOWS") == 3) {
            QObject::connect(&rtt_, &QTimer::timeout, this, [this] {
                QElapsedTimer t;
                t.start();
                (void)QCursor::pos();
                if (t.nsecsElapsed() > 3000000)
                    own_ << QStringLiteral("round trip %1 ms at %2 ms").arg(t.nsecsElapsed() / 1e6, 0, 'f', 1).arg(since_.elapsed());
            });
            rtt_.start(10);
        }
        for (QWidget* w : QApplication::allWidgets())
            if (w->isVisible()) visible_.insert(w);
        qApp->installEventFilter(this);
    }
    ~ShowCounter() override {
        std::fprintf(stderr, "SHOWS %d, children added %d, own shows %d, native windows %d\n", shows_, childrenAdded_,
                     int(own_.size()) - native_, native_);
        for (const QString& line : own_) std::fprintf(stderr, "  shown: %s\n", qPrintable(line));
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded) ++childrenAdded_;
        if (e->type() == QEvent::WinIdChange) {
            ++native_;
            own_ << QStringLiteral("native window: ") + QString::fromLatin1(o->metaObject()->className()) + u'#' +
                        o->objectName();
        }
        if (e->type() == QEvent::Hide || e->type() == QEvent::Destroy) visible_.remove(o);
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            ++shows_;
            auto* w = static_cast<QWidget*>(o);
            QWidget* parent = w->parentWidget();
            visible_.insert(w);
            // Children shown with their parent get their events before it does.
            if (!w->isWindow() && parent && visible_.contains(parent)) {
                QString chain;
                for (QObject* p = w; p && chain.size() < 200; p = p->parent())
                    chain += QString::fromLatin1(p->metaObject()->className()) +
                             (p->objectName().isEmpty() ? QString() : u'#' + p->objectName()) + QStringLiteral(" < ");
                // How long a round trip takes now (PROBE_SHOWS=2): the server's backlog.
                if (qEnvironmentVariableIntValue("PROBE_SHOWS") == 2) {
                    QElapsedTimer t;
                    t.start();
                    (void)QCursor::pos();
                    chain += QStringLiteral(" [round trip %1 ms]").arg(t.nsecsElapsed() / 1e6, 0, 'f', 1);
                }
                own_ << chain + QStringLiteral(" at %1 ms").arg(since_.elapsed());
            }
        }
        return false;
    }

private:
    int shows_ = 0;
    int childrenAdded_ = 0;
    int native_ = 0;
    QStringList own_;
    QSet<QObject*> visible_;
    QElapsedTimer since_;
    QTimer rtt_;
};

// PROBE_EVENTS=<ms> lists, when the case ends, every event the UI thread handled for that long or
// longer, outermost only, with its receiver and the time since the probe began: what a long gap
// is made of.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    ~TimedApplication() override {
        for (const QString& line : slow_) std::fprintf(stderr, "  event: %s\n", qPrintable(line));
    }
    bool notify(QObject* receiver, QEvent* event) override {
        if (thresholdNs_ <= 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        // Inside an event, the paints of single widgets.
        if (depth_ > 0 && event->type() != QEvent::Paint) return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer t;
        t.start();
        const QString what = QString::fromLatin1(receiver->metaObject()->className()) +
                             (receiver->objectName().isEmpty() ? QString() : u'#' + receiver->objectName());
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        if (const qint64 ns = t.nsecsElapsed(); ns >= thresholdNs_)
            slow_ << QStringLiteral("%1 ms type %2 to %3 at %4 ms %5")
                         .arg(ns / 1e6, 0, 'f', 1)
                         .arg(type)
                         .arg(what)
                         .arg(since_.isValid() ? since_.nsecsElapsed() / 1e6 : -1.0, 0, 'f', 1)
                         .arg(depth_ > 1 ? QStringLiteral("(paint)") : QString());
        --depth_;
        return result;
    }
    void startClock() { since_.start(); }
    // A gap of the probe, listed among the events.
    void noteGap(double ms) {
        if (thresholdNs_ > 0 && ms >= 8 && since_.isValid())
            slow_ << QStringLiteral("GAP %1 ms ending at %2 ms").arg(ms, 0, 'f', 1).arg(since_.nsecsElapsed() / 1e6, 0, 'f', 1);
    }
    qint64 thresholdNs_ = static_cast<qint64>(qgetenv("PROBE_EVENTS").toDouble() * 1e6);

private:
    int depth_ = 0;
    QStringList slow_;
    QElapsedTimer since_;
};

// Ticks every millisecond on the UI thread and keeps the longest time between two ticks.
class GapProbe {
public:
    GapProbe() {
        ticker_.setTimerType(Qt::PreciseTimer);
        ticker_.setInterval(1);
        QObject::connect(&ticker_, &QTimer::timeout, [this] { tick(); });
        if (const int ms = qEnvironmentVariableIntValue("PROBE_TRACE"); ms > 0) tracer_ = std::make_unique<StallTracer>(ms);
    }
    void start() {
        if (auto* app = dynamic_cast<TimedApplication*>(qApp)) app->startClock();
        longest_ = longestBusy_ = 0;
        clock_.start();
        busyFrom_ = threadCpuMs();
        if (tracer_) tracer_->tick();
        ticker_.start();
    }
    struct Gaps {
        double wall = 0;  // the longest time between two ticks
        double busy = 0;  // the most CPU time the UI thread spent between two ticks
    };
    Gaps stop() {
        tick();
        ticker_.stop();
        return {longest_, longestBusy_};
    }

private:
    // On a loaded machine a gap may be time spent waiting for a processor; the thread's own CPU
    // time tells that apart from work done on the UI thread.
    static double threadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
    void tick() {
        if (auto* app = dynamic_cast<TimedApplication*>(qApp)) app->noteGap(clock_.nsecsElapsed() / 1e6);
        longest_ = std::max(longest_, clock_.nsecsElapsed() / 1e6);
        clock_.restart();
        const double cpu = threadCpuMs();
        longestBusy_ = std::max(longestBusy_, cpu - busyFrom_);
        busyFrom_ = cpu;
        if (tracer_) tracer_->tick();
    }
    std::unique_ptr<StallTracer> tracer_;
    QTimer ticker_;
    QElapsedTimer clock_;
    double longest_ = 0;
    double longestBusy_ = 0;
    double busyFrom_ = 0;
};

// Runs the event loop until `done` holds (or the time-out passes), then `settleMs` more.
bool pumpUntil(const std::function<bool()>& done, int settleMs = 400, int timeoutMs = 120000) {
    // Wakes the loop now and then, so that waiting for events never blocks past a check.
    QTimer wake;
    wake.start(2);
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < settleMs) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return true;
}

class QuietAttention : public AttentionChannel {
public:
    void invoke(const std::string&, const Json&) override {}
};

void installLook() {
    L10nScope::install(lookupL10n("en"));
    ThemeController::instance().apply({"dark", 0xFFF54900u, 1.0});
}

// The window the views of a case go into, shown and painted before the probe starts (as the
// application's window is), with `warm` shown in it once so that fonts are loaded.
class HostWindow : public QWidget {
public:
    explicit HostWindow(QWidget* warm) {
        resize(1200, 800);
        show();
        place(warm);
        pumpUntil([] { return true; }, 300);
        delete warm;
    }
    void place(QWidget* view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
};

// Like the program: the settings name the workspace root, the window shows, and start-up opens
// the workspace right after the first frame.
GapProbe::Gaps runWorkspaceOpen() {
    const QByteArray root = qgetenv("PROBE_WORKSPACE");
    AppConfig::load();
    AppConfig::setRepoPath(root.toStdString());
    // A returning user: the workspace opened last time is remembered.
    AppConfig::setActiveWorkspace(root.toStdString());
    AppConfig::flushPending();
    Keymap::load();
    VxIcons::usar(VxIcons::porId(QString::fromStdString(AppConfig::iconTemplate())));
    AppState state;
    QuietAttention attention;
    auto* window = new AppRoot(state, attention);
    window->resize(1440, 900);
    window->show();
    bool painted = false;
    QTimer::singleShot(0, [&] { painted = true; });
    pumpUntil([&] { return painted; }, 0);
    // PROBE_SERVER_SETTLED=1 starts the probe only once the display server has taken the
    // window's first frame: right after a new window shows, X servers answer late (a bare Qt
    // window waits as long in its first round trip), and that wait is not the open's.
    if (qEnvironmentVariableIntValue("PROBE_SERVER_SETTLED") == 1) {
        pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 50);
        (void)QCursor::pos();
    }
    std::unique_ptr<ShowCounter> shows;
    if (qEnvironmentVariableIntValue("PROBE_SHOWS") > 0) shows = std::make_unique<ShowCounter>();
    GapProbe probe;
    probe.start();
    bool booted = false;
    spawn([](AppState& s, bool& flag) -> QCoro::Task<void> {
        co_await s.boot();
        flag = true;
    }(state, booted),
          "probe start-up");
    // Everything a start does after the open (git status, deferred paints) counts too.
    const bool ok = pumpUntil([&] { return booted; }, 1500);
    const GapProbe::Gaps gap = probe.stop();
    if (!ok || !state.workspaceState().workspace()) std::fprintf(stderr, "the workspace did not open\n");
    delete window;
    return gap;
}

// A window of the program's size with nothing in it, measured as the workspace case is: what
// waiting on the display server alone costs after a window shows.
GapProbe::Gaps runBareWindow() {
    QWidget window;
    window.resize(1440, 900);
    window.show();
    bool painted = false;
    QTimer::singleShot(0, [&] { painted = true; });
    pumpUntil([&] { return painted; }, 0);
    if (qEnvironmentVariableIntValue("PROBE_SERVER_SETTLED") == 1) {
        pumpUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 50);
        (void)QCursor::pos();
    }
    GapProbe probe;
    probe.start();
    // The first question to the display server after the show, as any start asks one.
    (void)QCursor::pos();
    pumpUntil([] { return true; }, 1500);
    return probe.stop();
}

std::string jsonBody(size_t bytes, int salt) {
    std::string s = "[";
    s.reserve(bytes + 200);
    for (int i = 0; s.size() < bytes; ++i)
        s += "{\"id\":" + std::to_string(i + salt) + ",\"name\":\"item " + std::to_string(i) +
             "\",\"tags\":[\"alpha\",\"beta\"],\"price\":12.5,\"ok\":true},";
    s += "{}]";
    return s;
}

std::shared_ptr<const HttpResult> resultOf(std::string body, const char* contentType) {
    auto r = std::make_shared<HttpResult>();
    r->statusCode = 200;
    r->headers.emplace_back("Content-Type", contentType);
    r->bodyText = std::move(body);  // the bytes are the text
    return r;
}

// The apply after `since` has run and its text (or the large-body notice) is on screen.
bool bodyShown(BodyView& view, std::uint64_t since = 0) {
    if (view.generation() <= since) return false;
    return view.mode() == BodyMode::largeNotice || (!view.codePending() && !view.codeText().isEmpty());
}

// A body view of the window's size shows one body, then another of the same size in its place
// (past the display limit: "Show anyway" too), and is scrolled to the end; the bodies are made
// before the probe starts.
GapProbe::Gaps runBody(size_t mb) {
    installLook();
    auto first = resultOf(jsonBody(mb << 20, 0), "application/json");
    auto second = resultOf(jsonBody(mb << 20, 7), "application/json");
    HostWindow host(new BodyView(resultOf("{\"warm\":[1,2,3]}", "application/json")));
    GapProbe probe;
    probe.start();
    auto* created = new BodyView(first);
    BodyView& view = *created;
    host.place(created);
    pumpUntil([&] { return bodyShown(view); });
    const std::uint64_t before = view.generation();
    view.setResult(second);
    pumpUntil([&] { return bodyShown(view, before); });
    if (view.mode() == BodyMode::largeNotice) {
        const std::uint64_t noticed = view.generation();
        view.showAnyway();
        pumpUntil([&] { return bodyShown(view, noticed); });
    }
    if (view.mode() == BodyMode::code) {
        ResponseCodeView* code = view.codeView();
        code->verticalScrollBar()->setValue(code->verticalScrollBar()->maximum());
        pumpUntil([] { return true; }, 200);
    }
    return probe.stop();
}

QString manyLines(int lines) {
    QString s;
    s.reserve(lines * 44);
    for (int i = 0; i < lines; ++i) s += QStringLiteral("  {\"id\": %1, \"ok\": true, \"name\": \"x\"},\n").arg(i);
    return s;
}

// An editable code pane, as the Body tab's raw editor shows it, over the text; then three pages down.
GapProbe::Gaps runCodePane(const QString& text) {
    installLook();
    CodePaneInputs warmIn;
    warmIn.text = QStringLiteral("{\"warm\": true}");
    warmIn.language = "json";
    warmIn.lineNumbers = true;
    HostWindow host(new CodePane(warmIn));
    GapProbe probe;
    probe.start();
    CodePaneInputs in;
    in.text = text;
    in.language = "json";
    in.lineNumbers = true;
    in.suggest = [](const std::string&) { return std::vector<VarSuggestion>{}; };
    auto* pane = new CodePane(in);
    host.place(pane);
    pumpUntil([&] { return !pane->isLoading(); });
    for (int page = 0; page < 3; ++page) {
        pane->editor()->SendScintilla(QsciScintillaBase::SCI_PAGEDOWN);
        pumpUntil([] { return true; }, 50);
    }
    pumpUntil([] { return true; }, 300);
    return probe.stop();
}

GapProbe::Gaps runHtmlPreview() {
    installLook();
    AppConfig::load();
    AppConfig::setRespHtmlPreview(true);
    std::string words;
    while (words.size() < 2'000'000) words += "word ";
    auto result = resultOf("<html><body><p>" + words + "</p></body></html>", "text/html");
    HostWindow host(new BodyView(resultOf("<html><body><p>warm</p></body></html>", "text/html")));
    GapProbe probe;
    probe.start();
    auto* created = new BodyView(result);
    BodyView& view = *created;
    host.place(created);
    QTextBrowser* preview = nullptr;
    pumpUntil([&] {
        preview = view.findChild<QTextBrowser*>();
        return preview && !preview->document()->isEmpty();
    });
    host.resize(900, 800);
    view.resize(900, 800);
    pumpUntil([] { return true; }, 400);
    preview->verticalScrollBar()->setValue(preview->verticalScrollBar()->maximum());
    pumpUntil([] { return true; }, 400);
    return probe.stop();
}

int runChild(const QString& name, int argc, char** argv) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qputenv("TOLVEX_TEST", "true");  // no update feed is read
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    GapProbe::Gaps gap{-1, -1};
    if (name == "workspace_10k") gap = runWorkspaceOpen();
    else if (name == "body_1mb") gap = runBody(1);
    else if (name == "body_10mb") gap = runBody(10);
    else if (name == "body_50mb") gap = runBody(50);
    else if (name == "code_line_100k") gap = runCodePane(bench::longJsonLine(100000));
    else if (name == "code_line_500k") gap = runCodePane(bench::longJsonLine(500000));
    else if (name == "code_lines_1m") gap = runCodePane(manyLines(1000000));
    else if (name == "html_2mb") gap = runHtmlPreview();
    else if (name == "bare_window") gap = runBareWindow();
    std::printf("PROBE %s %.2f %.2f\n", qPrintable(name), gap.wall, gap.busy);
    std::fflush(stdout);
    return gap.wall < 0 ? 1 : 0;
}

// ---- the parent: cases in child processes, interleaved with a baseline build ----

// 50 collections of 9 folders; 20 requests in every collection and folder: 10,000 requests.
// PROBE_KEEP_WORKSPACE=<folder> makes it there, once, and keeps it (for tracing single cases).
const QString& probeWorkspace() {
    static QTemporaryDir temp;
    static const QString folder = qEnvironmentVariableIsEmpty("PROBE_KEEP_WORKSPACE") ? temp.path()
                                                                                     : qEnvironmentVariable("PROBE_KEEP_WORKSPACE");
    static bool made = QFile::exists(folder + QStringLiteral("/.probe-complete"));
    if (!made) {
        made = true;
        bench::writeGeneratedWorkspace(folder.toStdString());
        QFile complete(folder + QStringLiteral("/.probe-complete"));
        (void)complete.open(QIODevice::WriteOnly);
    }
    return folder;
}

// The gaps one child reports, or negative values when it failed.
GapProbe::Gaps runInChild(const QString& program, const char* name) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PROBE_WORKSPACE"), probeWorkspace());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--probe-case=") + QString::fromLatin1(name)});
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        return {-1, -1};
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        // An older build reports the wall-clock gap alone.
        if (f.value(0) == "PROBE" && f.size() >= 3) return {f[2].toDouble(), f.size() >= 4 ? f[3].toDouble() : -1};
    }
    return {-1, -1};
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_UiThreadGap(benchmark::State& state) {
    const ProbeCase& c = kCases[state.range(0)];
    state.SetLabel(c.name);
    const QString self = QCoreApplication::applicationFilePath();
    const QString baseline = qEnvironmentVariable("PROBE_BASELINE");
    const int reps = std::max(1, qEnvironmentVariableIntValue("PROBE_REPS") ? qEnvironmentVariableIntValue("PROBE_REPS") : 3);
    std::vector<double> mine, mineBusy, theirs, theirsBusy, bare;
    for (auto _ : state) {
        for (int r = 0; r < reps; ++r) {
            if (c.goalMs > 0) bare.push_back(runInChild(self, "bare_window").wall);
            if (!baseline.isEmpty() && c.goalMs > 0) {
                const GapProbe::Gaps b = runInChild(baseline, c.name);
                theirs.push_back(b.wall);
                theirsBusy.push_back(b.busy);
            }
            const GapProbe::Gaps g = runInChild(self, c.name);
            mine.push_back(g.wall);
            mineBusy.push_back(g.busy);
        }
    }
    // Medians over the runs: one run on a busy machine can be held up by others.
    const double m = median(mine);
    state.counters["longest_gap_ms"] = m;
    state.counters["longest_busy_ms"] = median(mineBusy);
    state.counters["worst_run_ms"] = *std::max_element(mine.begin(), mine.end());
    if (c.goalMs > 0) {
        const double floorMs = median(bare);
        state.counters["goal_ms"] = c.goalMs;
        state.counters["meets_goal"] = m >= 0 && m <= std::max(c.goalMs, floorMs) ? 1 : 0;
        tolvex::bench::verdict(nullptr, std::string("longest UI-thread gap, ") + c.name, m, std::max(c.goalMs, floorMs),
                               "ms", "a bare window's longest gap", floorMs);
        state.counters["bare_window_ms"] = floorMs;
    }
    if (!theirs.empty()) {
        const double b = median(theirs);
        state.counters["baseline_gap_ms"] = b;
        state.counters["baseline_busy_ms"] = median(theirsBusy);
        state.counters["ratio_to_baseline"] = b > 0 ? m / b : 0;
    }
    if (m < 0) state.SkipWithError("the case failed");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QStringLiteral("--probe-case="))) return runChild(arg.mid(13), argc, argv);
    }
    QCoreApplication app(argc, argv);
    const QStringList picked = qEnvironmentVariable("PROBE_CASES").split(u',', Qt::SkipEmptyParts);
    for (size_t i = 0; i < std::size(kCases); ++i)
        if (picked.isEmpty() || picked.contains(QString::fromLatin1(kCases[i].name)))
            benchmark::RegisterBenchmark(kCases[i].name, BM_UiThreadGap)
                ->Arg(static_cast<int64_t>(i))
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
