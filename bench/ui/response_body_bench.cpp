// Large response bodies in the body view: 1 MB, 10 MB and 50 MB of JSON (one line, as APIs send
// it). For each it records the time to the first frame, the time until text is on screen, and
// the longest stall of the UI thread's event loop meanwhile (goal: none above 50 ms), then the
// stall of scrolling to the end and of a find. The worker-side pretty printer is timed on 10 MB
// (goal: within 1 s). Each size's verdict sets its longest stall beside the floor: the longest
// turn of the same loop beside a bare window of the same size.
// Run: QT_QPA_PLATFORM=offscreen build/bench/response_body_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/json.h"
#include "core/text_util.h"
#include "l10n/strings.h"
#include "services/storage/app_config.h"
#include "ui/response/body_logic.h"
#include "ui/response/body_view.h"
#include "ui/response/code_find.h"
#include "ui/response/code_view.h"
#include "ui/theme/locale_scope.h"
#include "ui/theme/theme_controller.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

std::string jsonBody(size_t bytes) {
    std::string s = "[";
    s.reserve(bytes + 200);
    for (int i = 0; s.size() < bytes; ++i)
        s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
             "\",\"tags\":[\"alpha\",\"beta\"],\"price\":12.5,\"ok\":true},";
    s += "{}]";
    return s;
}

std::shared_ptr<const HttpResult> resultOf(std::string body) {
    auto r = std::make_shared<HttpResult>();
    r->statusCode = 200;
    r->headers.emplace_back("Content-Type", "application/json");
    r->bodyText = std::move(body);  // the bytes are the text
    return r;
}

// Measures the longest gap between turns of the event loop while `until` is false.
struct StallMeter {
    double longestMs = 0;
    double run(const std::function<bool()>& until, int timeoutMs = 120000) {
        QElapsedTimer total;
        total.start();
        QElapsedTimer gap;
        gap.start();
        longestMs = 0;
        while (!until() && total.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longestMs = std::max(longestMs, gap.nsecsElapsed() / 1e6);
            gap.restart();
        }
        return total.nsecsElapsed() / 1e6;
    }
};

constexpr double kStallGoalMs = 50;

// The floor: the longest turn of the loop with a bare window of the view's size shown.
double bareStallMs() {
    QWidget bare;
    bare.resize(1200, 800);
    bare.show();
    StallMeter meter;
    QElapsedTimer t;
    t.start();
    meter.run([&] { return t.elapsed() > 500; });
    return meter.longestMs;
}

double timed(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

void scenario(size_t mb) {
    const std::string body = jsonBody(mb * 1024 * 1024);
    auto result = resultOf(body);
    StallMeter meter;
    double firstFrame = 0;
    std::unique_ptr<BodyView> view;
    const double create = timed([&] {
        view = std::make_unique<BodyView>(result);
        view->resize(1200, 800);
        view->show();
        firstFrame = timed([&] { view->repaint(); });
    });
    // Until the code view holds text (or, above the display limit, the notice is up).
    const double toContent = meter.run([&] {
        return view->mode() == BodyMode::largeNotice || (!view->codePending() && !view->codeText().isEmpty());
    });
    const double paint = timed([&] { view->codeView()->viewport()->repaint(); });
    std::printf("%3zu MB  open: first frame %.1f ms (construct+paint %.1f ms), content after %.1f ms, longest stall %.1f ms, "
                "content paint %.1f ms, mode %s\n",
                mb, firstFrame, create, toContent, meter.longestMs, paint,
                view->mode() == BodyMode::largeNotice ? "notice" : "code");
    double worst = std::max(meter.longestMs, firstFrame);
    if (view->mode() == BodyMode::largeNotice) {
        double click = timed([&] { view->showAnyway(); });
        const double shown = meter.run([&] { return !view->codePending() && !view->codeText().isEmpty(); });
        const double p2 = timed([&] { view->codeView()->viewport()->repaint(); });
        std::printf("        show anyway: call %.1f ms, content after %.1f ms, longest stall %.1f ms, paint %.1f ms\n", click,
                    shown, std::max(meter.longestMs, click), p2);
        worst = std::max({worst, meter.longestMs, click});
    }
    ResponseCodeView* code = view->codeView();
    const double toEnd = timed([&] {
        code->verticalScrollBar()->setValue(code->verticalScrollBar()->maximum());
        code->horizontalScrollBar()->setValue(code->horizontalScrollBar()->maximum());
        code->viewport()->repaint();
    });
    const double wrapOn = timed([&] {
        view->toggleWrap();
        code->viewport()->repaint();
    });
    view->toggleWrap();
    view->find()->open();
    const double findCall = timed([&] { view->find()->setQuery(QStringLiteral("item 4")); });
    const double found = meter.run([&] { return !view->find()->searching(); });
    std::printf("        scroll to end + paint %.1f ms, wrap on + paint %.1f ms, find: call %.1f ms, %d matches after "
                "%.1f ms, longest stall %.1f ms\n",
                toEnd, wrapOn, findCall, view->find()->count(), found, meter.longestMs);
    worst = std::max({worst, meter.longestMs, findCall});
    bench::verdict(nullptr, "longest stall opening, showing and searching a " + std::to_string(mb) + " MB body", worst,
                   kStallGoalMs, "ms", "a bare window's longest turn", bareStallMs());
}

// An HTML page of one 2 MB paragraph in the preview: the longest UI-thread stall until it shows.
void htmlScenario() {
    AppConfig::setRespHtmlPreview(true);
    std::string words;
    while (words.size() < 2'000'000) words += "word ";
    auto r = std::make_shared<HttpResult>();
    r->statusCode = 200;
    r->headers.emplace_back("Content-Type", "text/html");
    r->bodyText = "<html><body><p>" + words + "</p></body></html>";
    StallMeter meter;
    std::unique_ptr<BodyView> view;
    const double create = timed([&] {
        view = std::make_unique<BodyView>(std::shared_ptr<const HttpResult>(r));
        view->resize(1200, 800);
        view->show();
        view->repaint();
    });
    auto* preview = view->findChild<QTextBrowser*>();
    const double shown = meter.run([&] { return preview && !preview->document()->isEmpty(); });
    const double paint = timed([&] { preview->viewport()->repaint(); });
    const double resize = timed([&] {
        view->resize(900, 800);
        QCoreApplication::processEvents();
        preview->viewport()->repaint();
    });
    std::printf("HTML 2 MB one paragraph: construct+paint %.1f ms, shown after %.1f ms, longest stall %.1f ms, "
                "paint %.1f ms, resize %.1f ms\n",
                create, shown, meter.longestMs, paint, resize);
    bench::verdict(nullptr, "longest stall showing a 2 MB HTML page", std::max(meter.longestMs, create), kStallGoalMs,
                   "ms", "a bare window's longest turn", bareStallMs());
    AppConfig::setRespHtmlPreview(false);
}

void BM_PrettyJsonOnWorker(benchmark::State& state) {
    const std::string body = jsonBody(static_cast<size_t>(state.range(0)) * 1024 * 1024);
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(isoPrettyJson(body));
    const double ms = cpu.perIterationMs(state);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    const double floorMs = bench::cpuMsOf([&] { benchmark::DoNotOptimize(Json::parse(body).dump(2).size()); }, 1);
    bench::verdict(&state, "pretty printing " + std::to_string(state.range(0)) + " MB of JSON on a worker", ms,
                   1000.0 * static_cast<double>(state.range(0)) / 10, "ms", "the JSON library's parse and dump", floorMs);
}
BENCHMARK(BM_PrettyJsonOnWorker)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Utf16Length(benchmark::State& state) {
    const std::string body = jsonBody(static_cast<size_t>(state.range(0)) * 1024 * 1024);
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(utf16Length(body));
    const double floorMs = bench::cpuMsOf([&] { benchmark::DoNotOptimize(std::count(body.begin(), body.end(), '"')); });
    bench::verdict(&state, "UTF-16 length of 50 MB", cpu.perIterationMs(state), 16, "ms", "counting one byte value",
                   floorMs);
}
BENCHMARK(BM_Utf16Length)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    L10nScope::install(lookupL10n("en"));
    ThemeController::instance().apply({"dark", 0xFFF54900u, 1.0});
    {
        // Fonts and glyph caches load once per process, as at application start: not a body's cost.
        BodyView warm(resultOf("{\"warm\":[1,2,3]}"));
        warm.resize(1200, 800);
        warm.show();
        StallMeter().run([&] { return warm.generation() > 0 && !warm.codePending(); });
        warm.repaint();
    }
    // BENCH_MB picks one size (profiling); all three otherwise.
    const int only = qEnvironmentVariableIntValue("BENCH_MB");
    for (size_t mb : {1, 10, 50})
        if (only == 0 || static_cast<size_t>(only) == mb) scenario(mb);
    if (only <= 0) htmlScenario();  // BENCH_MB=-1: the HTML page alone
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
