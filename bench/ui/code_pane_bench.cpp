// Time a code pane takes to show a large document, and the longest stretch the UI thread spends
// without returning to the event loop while it does (the stall a user feels). Goal: no stall over
// 50 ms; floor: the longest gap of the same timer beside a bare window for as long.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "ui/widgets/code_pane.h"
#include "ui/widgets/code_pane_editor.h"
#include "support/bench_data.h"
#include "support/gap_ticker.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

QString manyLines(int n) {
    QString s;
    while (s.size() < n) s += QStringLiteral("  {\"id\": 12345, \"ok\": true, \"name\": \"x\"},\n");
    return s;
}

// The longest gap of a 1 ms timer while a bare window of the pane's size is shown for `ms`.
double bareGapMs(int ms) {
    QWidget bare;
    bare.resize(900, 700);
    bare.show();
    QElapsedTimer clock;
    clock.start();
    const bench::GapTicker ticker;
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return ticker.longestGapMs();
}

// Shows a pane over `text`, pages down three times, and reports the time until the pane
// is loaded and painted plus the longest gap between two ticks of a 1 ms timer.
void showPane(benchmark::State& state, const QString& text, const char* language) {
    double worstGap = 0;
    QElapsedTimer whole;
    whole.start();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const bench::GapTicker ticker;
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
        worstGap = std::max(worstGap, ticker.longestGapMs());
        delete pane;
    }
    state.counters["longest_stall_ms"] = worstGap;
    const int each = static_cast<int>(whole.elapsed() / std::max<benchmark::IterationCount>(1, state.iterations()));
    bench::verdict(&state, std::string("longest stall showing ") + std::to_string(text.size()) + " characters as " + language,
                   worstGap, 50, "ms", "a bare window's longest gap", bareGapMs(each));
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
