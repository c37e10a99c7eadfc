// Colouring speed of JSON text: typical documents and the long single lines that responses bring.
// Goal: a line of 500,000 characters within 50 ms (the longest stall a code pane may take), one of
// 10,000 within 1 ms; floor: one pass over the same line that only counts its quotes.
#include <benchmark/benchmark.h>

#include <QString>

#include "support/verdict.h"
#include "ui/json/json_spans.h"

using namespace tolvex;

namespace {

// Runs the colouring loop and prints its verdict.
void colourAndJudge(benchmark::State& state, const QString& line, const char* what) {
    const bench::LoopCpu cpu;
    for (auto _ : state) benchmark::DoNotOptimize(jsonSpans(line, true));
    const double ms = cpu.perIterationMs(state);
    const double floorMs = bench::cpuMsOf([&] { benchmark::DoNotOptimize(line.count(u'"')); });
    bench::verdict(&state, std::string(what) + ", " + std::to_string(line.size()) + " characters", ms,
                   line.size() > 100000 ? 50 : 1, "ms", "counting its quotes", floorMs);
}

QString arrayLine(int n) {
    QString s = QStringLiteral("[");
    while (s.size() < n) s += QStringLiteral("{\"id\":12345,\"ok\":true,\"name\":\"x\\\"y\",\"v\":-1.5e3,\"n\":null},");
    return s;
}

void BM_ArrayLine(benchmark::State& state) {
    const QString line = arrayLine(static_cast<int>(state.range(0)));
    colourAndJudge(state, line, "colouring a JSON array line");
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}
BENCHMARK(BM_ArrayLine)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_EscapedQuotesNeverClosing(benchmark::State& state) {
    const QString line = QStringLiteral("\\\"").repeated(static_cast<int>(state.range(0)) / 2);
    colourAndJudge(state, line, "colouring escaped quotes never closed");
}
BENCHMARK(BM_EscapedQuotesNeverClosing)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_OneHugeString(benchmark::State& state) {
    const QString line = QStringLiteral("\"") + QString(static_cast<int>(state.range(0)), u'a') + QStringLiteral("\": 1");
    colourAndJudge(state, line, "colouring one huge string");
}
BENCHMARK(BM_OneHugeString)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_CommentMarks(benchmark::State& state) {
    const QString line = QStringLiteral("/*").repeated(static_cast<int>(state.range(0)) / 2);
    colourAndJudge(state, line, "colouring comment marks");
}
BENCHMARK(BM_CommentMarks)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
