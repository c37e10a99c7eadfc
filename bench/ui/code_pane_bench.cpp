// Time a code pane takes to show a large document, and the longest stretch the UI thread spends
// without returning to the event loop while it does (the stall a user feels).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "support/bench_data.h"

using namespace tolvex;

namespace {

QString manyLines(int n) {
    QString s;
    while (s.size() < n) s += QStringLiteral("  {\"id\": 12345, \"ok\": true, \"name\": \"x\"},\n");
    return s;
}

// Shows a pane over `text`, pages down three times, and reports the time until the pane
// is loaded and painted plus the longest gap between two ticks of a 1 ms timer.
void showPane(benchmark::State& state, const QString& text, const char* language) {
    double worstGap = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        double gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            gap = std::max(gap, static_cast<double>(now - lastTick));
            lastTick = now;
        });
        ticker.start();
        CodePaneInputs in;
        in.text = text;
        in.language = language;
        in.lineNumbers = true;
        in.readOnly = true;
        auto* pane = new CodePane(in);
        pane->resize(900, 700);
        pane->show();
        bool loaded = !pane->isLoading();
        QObject::connect(pane, &CodePane::loaded, [&] { loaded = true; });
        while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        pane->repaint();
        for (int page = 0; page < 3; ++page) {
            pane->editor()->SendScintilla(QsciScintillaBase::SCI_PAGEDOWN);
            pane->repaint();
        }
        const qint64 until = clock.elapsed() + 300;
        while (clock.elapsed() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        delete pane;
        ticker.stop();
        worstGap = std::max(worstGap, gap);
    }
    state.counters["longest_stall_ms"] = worstGap;
}

void BM_LongSingleLine(benchmark::State& state) {
    showPane(state, bench::longJsonLine(static_cast<int>(state.range(0))), "json");
}
BENCHMARK(BM_LongSingleLine)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LongSingleLinePlain(benchmark::State& state) {
    showPane(state, bench::longJsonLine(static_cast<int>(state.range(0))), "javascript");
}
BENCHMARK(BM_LongSingleLinePlain)->Arg(500000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ManyLines(benchmark::State& state) {
    showPane(state, manyLines(static_cast<int>(state.range(0))), "json");
}
BENCHMARK(BM_ManyLines)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
