// Reading and writing a large collection: 10,000 requests in 100 folders, each request with
// headers, a JSON body, authorisation, scripts and assertions. Goal: reading within 1.5x of the
// JSON library's own parse of the same text (the floor), writing within 1.5x of its own copy and
// dump of the same document.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "core/json.h"
#include "models/collection.h"
#include "support/verdict.h"

using namespace tolvex;

namespace {

constexpr int kFolders = 100;
constexpr int kRequestsPerFolder = 100;

Collection generateCollection() {
    Collection c;
    c.name = "Benchmark";
    c.description = "Generated collection of 10,000 requests.";
    c.variables = {KeyValue{.key = "baseUrl", .value = "https://api.example.com"},
                   KeyValue{.key = "token", .type = "secret"}};
    for (int f = 0; f < kFolders; ++f) {
        Item folder = Item::newFolder("Carpeta " + std::to_string(f));
        folder.auth = Auth{.type = "bearer", .params = {{"token", "{{token}}"}}};
        folder.preRequest = "pm.environment.set('folder', '" + std::to_string(f) + "');";
        for (int r = 0; r < kRequestsPerFolder; ++r) {
            const std::string n = std::to_string(f * kRequestsPerFolder + r);
            RequestData req;
            req.method = r % 2 ? "POST" : "GET";
            req.url = "{{baseUrl}}/v1/resources/" + n + "?expand=owner&limit=20";
            req.headers = {KeyValue{.key = "Accept", .value = "application/json"},
                           KeyValue{.key = "X-Request-Id", .value = "{{$guid}}"},
                           KeyValue{.key = "X-Debug", .value = "1", .disabled = true, .description = "only locally"}};
            if (r % 2) {
                req.body = Body{.mode = "raw",
                                .raw = "{\n  \"name\": \"item " + n + "\",\n  \"tags\": [\"a\", \"b\"],\n  \"qty\": " + n + "\n}"};
            }
            req.test = "pm.test('status', () => pm.response.to.have.status(200));\nconst body = pm.response.json();";
            req.asserts = {AssertRule{.target = "status", .value = "200"},
                           AssertRule{.target = "json:$.data.id", .op = "exists"}};
            Item item = Item::newRequest("Petición " + n, std::move(req));
            item.tags = {"bench"};
            folder.items.push_back(std::move(item));
        }
        c.items.push_back(std::move(folder));
    }
    return c;
}

const std::string& generatedText() {
    static const std::string text = prettyJson(generateCollection().toJson());
    return text;
}

void BM_CollectionParse(benchmark::State& state) {
    const std::string& text = generatedText();
    const bench::LoopCpu cpu;
    for (auto _ : state) {
        auto json = tryDecode(text);
        Collection c = Collection::fromJson(*json);
        benchmark::DoNotOptimize(c.items.data());
    }
    const double ms = cpu.perIterationMs(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    const double floorMs = bench::cpuMsOf([&] { benchmark::DoNotOptimize(Json::parse(text).size()); }, 3);
    bench::verdict(&state, "reading a collection of 10,000 requests, times the library's parse", ms / floorMs, 1.5, "x",
                   "the library's parse", floorMs, true, "ms");
}
BENCHMARK(BM_CollectionParse)->Unit(benchmark::kMillisecond);

void BM_CollectionWrite(benchmark::State& state) {
    const Collection c = Collection::fromJson(*tryDecode(generatedText()));
    const bench::LoopCpu cpu;
    for (auto _ : state) {
        std::string text = prettyJson(c.toJson());
        benchmark::DoNotOptimize(text.data());
    }
    const double ms = cpu.perIterationMs(state);
    // Writing builds the document's tree from the model and turns it to text; the library's own
    // share of that is making the same tree (a copy of it) and dumping it. A dump of a tree
    // already held leaves out the building, which every write pays.
    const Json doc = c.toJson();
    const double floorMs = bench::cpuMsOf(
        [&] {
            const Json copy = doc;
            benchmark::DoNotOptimize(copy.dump(2).size());
        },
        5);
    bench::verdict(&state, "writing a collection of 10,000 requests, times the library's copy and dump", ms / floorMs,
                   1.5, "x", "the library's copy and dump", floorMs, true, "ms");
}
BENCHMARK(BM_CollectionWrite)->Unit(benchmark::kMillisecond);

// The two halves of parsing, to see where the time goes.
void BM_CollectionDecodeOnly(benchmark::State& state) {
    const std::string& text = generatedText();
    for (auto _ : state) {
        auto json = tryDecode(text);
        benchmark::DoNotOptimize(json->size());
    }
}
BENCHMARK(BM_CollectionDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_CollectionFromJsonOnly(benchmark::State& state) {
    const Json json = *tryDecode(generatedText());
    for (auto _ : state) {
        Collection c = Collection::fromJson(json);
        benchmark::DoNotOptimize(c.items.data());
    }
}
BENCHMARK(BM_CollectionFromJsonOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
