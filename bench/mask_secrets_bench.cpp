// Masking secret values in shown texts: a console-sized text and a 1 MB body against 200 known
// secrets (one pattern), the same body against 4,000 secrets (too many for one pattern: the
// indexed search), and the rebuild of the secret list after a change of state. Floors: one search
// for a single value through the same text, and a change of state with nothing to rebuild.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "state/app_state.h"

#include "support/state_bench_main.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

std::unique_ptr<AppState> stateWithSecrets(int count) {
    auto state = std::make_unique<AppState>();
    Environment env;
    env.name = "bench";
    for (int i = 0; i < count; ++i)
        env.values.push_back(EnvVar{"k" + std::to_string(i), "secret-value-" + std::to_string(100000 + i), true, true});
    state->setEnvironments({env});
    state->notifyListeners();
    return state;
}

// Ordinary text with a secret every ~4 KB.
std::string bodyOf(size_t bytes) {
    std::string text;
    int n = 0;
    while (text.size() < bytes) {
        text += "{\"id\": 12345, \"name\": \"an ordinary line of response text\", \"ok\": true},\n";
        if (++n % 50 == 0) text += "token=secret-value-100042\n";
    }
    return text;
}

void BM_MaskConsoleText(benchmark::State& st) {
    auto state = stateWithSecrets(200);
    const std::string text = bodyOf(2048);
    const bench::LoopCpu cpu;
    for (auto _ : st) benchmark::DoNotOptimize(state->maskSecretText(text));
    const double us = cpu.perIterationMs(st) * 1000;
    const double floorUs = bench::cpuMsOf([&] {
        for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(text.find("secret-value-100042"));
    }) / 1000 * 1000;
    bench::verdict(&st, "masking a 2 KB console text, 200 secrets", us, 500, "us", "one search for one value", floorUs);
}
BENCHMARK(BM_MaskConsoleText)->Unit(benchmark::kMicrosecond);

void BM_MaskLargeBody(benchmark::State& st) {
    auto state = stateWithSecrets(static_cast<int>(st.range(0)));
    const std::string text = bodyOf(1 << 20);
    (void)state->maskSecretText(text);  // the secret list and its matcher are built once
    const bench::LoopCpu cpu;
    for (auto _ : st) benchmark::DoNotOptimize(state->maskSecretText(text));
    const double ms = cpu.perIterationMs(st);
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(text.size()));
    const double floorMs = bench::cpuMsOf([&] { benchmark::DoNotOptimize(text.find("secret-value-103999-absent")); });
    bench::verdict(&st, "masking a 1 MB body, " + std::to_string(st.range(0)) + " secrets", ms, 50, "ms",
                   "one search for one value", floorMs);
}
BENCHMARK(BM_MaskLargeBody)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterChange(benchmark::State& st) {
    auto state = stateWithSecrets(static_cast<int>(st.range(0)));
    const std::string text = "token=secret-value-100042";
    const bench::LoopCpu cpu;
    for (auto _ : st) {
        state->notifyListeners();
        benchmark::DoNotOptimize(state->maskSecretText(text));
    }
    const double ms = cpu.perIterationMs(st);
    auto none = stateWithSecrets(0);
    const double floorMs = bench::cpuMsOf([&] {
        none->notifyListeners();
        benchmark::DoNotOptimize(none->maskSecretText(text));
    });
    bench::verdict(&st, "rebuilding the masking after a change, " + std::to_string(st.range(0)) + " secrets", ms, 50,
                   "ms", "the same change without secrets", floorMs);
}
BENCHMARK(BM_RebuildAfterChange)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runStateBenchmarks(argc, argv); }
