// The collection tree with a 10,000-request workspace: building the rows fully expanded, one
// keystroke of the tree filter (the state's filter and expansion, then the tree's rebuild on the
// UI thread; the goal is under 16 ms), and toggling a large folder. The floor of each verdict is
// one pass that looks for the typed text in every request's name.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "state/app_state.h"
#include "ui/tree/collection_tree.h"
#include "ui/tree/tree_rows.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

constexpr int kCollections = 20;
constexpr int kFolders = 10;
constexpr int kRequests = 50;  // per folder: 20 × 10 × 50 = 10,000 requests

Workspace bigWorkspace() {
    static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};
    Workspace ws;
    ws.path = "/nonexistent/bench-workspace";
    for (int c = 0; c < kCollections; ++c) {
        Collection col;
        col.id = "c" + std::to_string(c);
        col.name = "Service " + std::to_string(c);
        for (int f = 0; f < kFolders; ++f) {
            Item folder(true, "Area " + std::to_string(f), col.id + "-f" + std::to_string(f));
            for (int r = 0; r < kRequests; ++r) {
                Item req(false, "Fetch user record " + std::to_string(c) + "." + std::to_string(f) + "." + std::to_string(r),
                         folder.id + "-r" + std::to_string(r));
                RequestData d;
                d.method = kMethods[r % 5];
                d.url = "{{base}}/v1/users/" + std::to_string(r) + "/orders?page=" + std::to_string(f);
                d.headers.push_back(KeyValue{"Accept", "application/json"});
                d.body.mode = "raw";
                d.body.raw = "{\"id\":" + std::to_string(r) + ",\"note\":\"text of the body\"}";
                req.request = d;
                folder.items.push_back(std::move(req));
            }
            col.items.push_back(std::move(folder));
        }
        ws.collections.push_back(std::move(col));
    }
    return ws;
}

struct Fixture {
    QTemporaryDir data;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CollectionTree> tree;
    Fixture() {
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        state = std::make_unique<AppState>();
        state->workspaceState().setWorkspace(bigWorkspace());
        tree = std::make_unique<CollectionTree>(*state);
        tree->resize(300, 900);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double nameScanMs() {
    static const double ms = [] {
        Fixture& f = fixture();
        return bench::cpuMsOf([&] {
            size_t hits = 0;
            for (const Collection& c : f.state->collections())
                for (const Item& folder : c.items)
                    for (const Item& r : folder.items) hits += r.name.find("user 7.3") != std::string::npos;
            benchmark::DoNotOptimize(hits);
        });
    }();
    return ms;
}

void judgeTree(benchmark::State& st, double ms, const std::string& what) {
    bench::verdict(&st, what, ms, 16, "ms", "looking for the text in every name", nameScanMs());
}

void BM_BuildRowsAllExpanded(benchmark::State& st) {
    Fixture& f = fixture();
    f.state->workspaceState().setTreeQuery("");
    f.state->workspaceState().expandAll();
    const bench::LoopCpu cpu;
    for (auto _ : st) {
        TreeRows rows = buildTreeRows(f.state->collections(), f.state->workspaceState(), {});
        benchmark::DoNotOptimize(rows.rows.data());
    }
    judgeTree(st, cpu.perIterationMs(st), "the rows of 10,000 requests, all expanded");
    st.counters["rows"] = static_cast<double>(f.tree->rows().rows.size());
}
BENCHMARK(BM_BuildRowsAllExpanded)->Unit(benchmark::kMillisecond);

// One keystroke: the state applies the filter (expanding the way to matches) and notifies; the
// tree rebuilds its rows. Typing "user 7.3" one character at a time, then clearing.
void filterKeystrokes(benchmark::State& st, bool deep) {
    Fixture& f = fixture();
    WorkspaceState& ws = f.state->workspaceState();
    ws.setDeepSearch(deep);
    ws.collapseAll();
    const std::string word = "user 7.3";
    size_t i = 0;
    const bench::LoopCpu cpu;
    for (auto _ : st) {
        const size_t n = i % (word.size() + 1);
        ws.setTreeQuery(word.substr(0, n));
        ++i;
    }
    judgeTree(st, cpu.perIterationMs(st), deep ? "one keystroke of the deep filter" : "one keystroke of the filter");
    ws.setDeepSearch(false);
    st.counters["builds"] = f.tree->buildCount();
}
void BM_FilterKeystroke(benchmark::State& st) { filterKeystrokes(st, false); }
void BM_FilterKeystrokeDeep(benchmark::State& st) { filterKeystrokes(st, true); }
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeDeep)->Unit(benchmark::kMillisecond);

// Expanding and collapsing every node of the workspace, with the tree rebuilding each time.
void BM_ExpandCollapseAll(benchmark::State& st) {
    Fixture& f = fixture();
    WorkspaceState& ws = f.state->workspaceState();
    ws.setTreeQuery("");
    const bench::LoopCpu cpu;
    for (auto _ : st) {
        ws.expandAll();
        ws.collapseAll();
    }
    judgeTree(st, cpu.perIterationMs(st) / 2, "expanding or collapsing every node");
}
BENCHMARK(BM_ExpandCollapseAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
