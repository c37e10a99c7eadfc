// Masking secret values in shown texts: a console-sized text and a 1 MB body against 200 known
// secrets (one pattern), the same body against 4,000 secrets (too many for one pattern: the
// indexed search), and the rebuild of the secret list after a change of state.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

#include "state/app_state.h"

#include "support/state_bench_main.h"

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
    for (auto _ : st) benchmark::DoNotOptimize(state->maskSecretText(text));
}
BENCHMARK(BM_MaskConsoleText)->Unit(benchmark::kMicrosecond);

void BM_MaskLargeBody(benchmark::State& st) {
    auto state = stateWithSecrets(static_cast<int>(st.range(0)));
    const std::string text = bodyOf(1 << 20);
    for (auto _ : st) benchmark::DoNotOptimize(state->maskSecretText(text));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MaskLargeBody)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_RebuildAfterChange(benchmark::State& st) {
    auto state = stateWithSecrets(static_cast<int>(st.range(0)));
    const std::string text = "token=secret-value-100042";
    for (auto _ : st) {
        state->notifyListeners();
        benchmark::DoNotOptimize(state->maskSecretText(text));
    }
}
BENCHMARK(BM_RebuildAfterChange)->Arg(200)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runStateBenchmarks(argc, argv); }
