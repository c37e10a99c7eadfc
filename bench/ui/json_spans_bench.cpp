// Colouring speed of JSON text: typical documents and the long single lines that responses bring.
#include <benchmark/benchmark.h>

#include <QString>

#include "ui/json/json_spans.h"

using namespace tolvex;

namespace {

QString arrayLine(int n) {
    QString s = QStringLiteral("[");
    while (s.size() < n) s += QStringLiteral("{\"id\":12345,\"ok\":true,\"name\":\"x\\\"y\",\"v\":-1.5e3,\"n\":null},");
    return s;
}

void BM_ArrayLine(benchmark::State& state) {
    const QString line = arrayLine(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(jsonSpans(line, true));
    state.SetBytesProcessed(state.iterations() * line.size() * 2);
}
BENCHMARK(BM_ArrayLine)->Arg(10000)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_EscapedQuotesNeverClosing(benchmark::State& state) {
    const QString line = QStringLiteral("\\\"").repeated(static_cast<int>(state.range(0)) / 2);
    for (auto _ : state) benchmark::DoNotOptimize(jsonSpans(line, true));
}
BENCHMARK(BM_EscapedQuotesNeverClosing)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_OneHugeString(benchmark::State& state) {
    const QString line = QStringLiteral("\"") + QString(static_cast<int>(state.range(0)), u'a') + QStringLiteral("\": 1");
    for (auto _ : state) benchmark::DoNotOptimize(jsonSpans(line, true));
}
BENCHMARK(BM_OneHugeString)->Arg(500000)->Unit(benchmark::kMillisecond);

void BM_CommentMarks(benchmark::State& state) {
    const QString line = QStringLiteral("/*").repeated(static_cast<int>(state.range(0)) / 2);
    for (auto _ : state) benchmark::DoNotOptimize(jsonSpans(line, true));
}
BENCHMARK(BM_CommentMarks)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
