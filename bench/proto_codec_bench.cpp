// JSON <-> protobuf wire bytes for a realistic order message: our ProtoSet-driven codec against
// libprotobuf's JSON utilities on the same descriptor (built by protoc from the same .proto text).
// Each benchmark handles 100,000 messages; "encode" is JSON text -> bytes, "decode" bytes -> JSON text.
// Goal: ours no slower than the library's fastest form (one shared resolver), its floor here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/type_resolver_util.h>

#include "core/json.h"
#include "core/paths.h"
#include "services/grpc/proto_codec.h"
#include "services/grpc/proto_parser.h"
#include "support/verdict.h"

namespace pb = google::protobuf;
using namespace tolvex;

namespace {

// Messages handled in one benchmark iteration. The library's floor round runs the same number, so
// both times in a verdict cover equal work; the label in judgeOurs spells the number out as text
// and has to be changed along with it.
constexpr int kMessages = 100000;

// Read twice: parseProtoSet takes this text directly, and buildDescriptor writes it to a file for
// protoc. A field added here reaches both codecs, but it is only exercised once sampleJson fills
// it too, under its lowerCamelCase JSON name (unit_price is "unitPrice").
const char* kProto = R"(syntax = "proto3";
package bench.shop;
import "google/protobuf/timestamp.proto";

enum Status { STATUS_UNSPECIFIED = 0; PENDING = 1; PAID = 2; SHIPPED = 3; }

message Money {
  string currency = 1;
  int64 units = 2;
  int32 nanos = 3;
}

message Line {
  string sku = 1;
  string title = 2;
  uint32 quantity = 3;
  Money unit_price = 4;
  repeated string tags = 5;
}

message Address {
  string street = 1;
  string city = 2;
  string postal_code = 3;
  string country = 4;
}

message Order {
  string id = 1;
  string customer_id = 2;
  Status status = 3;
  repeated Line lines = 4;
  Address shipping = 5;
  map<string, string> labels = 6;
  google.protobuf.Timestamp created_at = 7;
  double total = 8;
  bool gift = 9;
  repeated int64 coupon_ids = 10;
  bytes signature = 11;
}
)";

// Builds one order whose values vary with i but stay valid. For i = 7 the customer is cus-217 (7 *
// 31 % 9973), the second line's quantity is 3 (1 + 7 % 5), the seconds are 17 (10 + 7 % 50) and
// the total is 119.470000. The seconds stay within 10 to 59 for any i from 0 up, so they need no
// padding.
std::string sampleJson(int i) {
    const std::string n = std::to_string(i);
    // The int64 fields are written as strings, as proto3 JSON does. The second coupon id starts at
    // 2^53 + 1, the first whole number a double cannot hold, so a codec passing it through a
    // double would change it.
    return R"({"id":"ord-)" + n + R"(-7f3a","customerId":"cus-)" + std::to_string(i * 31 % 9973) +
           R"(","status":"PAID","lines":[)"
           R"({"sku":"SKU-1001","title":"Espresso cups, set of )" +
           n +
           R"(","quantity":2,)"
           R"("unitPrice":{"currency":"EUR","units":"19","nanos":990000000},"tags":["kitchen","gift"]},)"
           R"({"sku":"SKU-2002","title":"Coffee beans 1kg","quantity":)" +
           std::to_string(1 + i % 5) +
           R"(,)"
           R"("unitPrice":{"currency":"EUR","units":"24","nanos":500000000},"tags":["food"]},)"
           R"({"sku":"SKU-3003","title":"Milk frother","quantity":1,)"
           R"("unitPrice":{"currency":"EUR","units":"49","nanos":0},"tags":[]}],)"
           R"("shipping":{"street":"Calle Mayor 12, 3º B","city":"Madrid","postalCode":"28013","country":"ES"},)"
           R"("labels":{"channel":"web","campaign":"winter-)" +
           n +
           R"(","priority":"normal"},)"
           R"("createdAt":"2024-05-01T12:00:)" +
           std::to_string(10 + i % 50) +
           R"(.250Z",)"
           R"("total":)" +
           std::to_string(112.47 + i % 100) + R"(,"gift":true,"couponIds":["1001",")" +
           std::to_string(9007199254740993LL + i) + R"("],"signature":"q83vEjRWeJA="})";
}

// Inputs and both codecs' schemas, shared by the benchmarks. json[k] and wire[k] are the same
// order in its two forms. The member order matters: factory and resolver work on pool, so they are
// declared after it and destroyed before it.
struct Fixture {
    std::vector<std::string> json;
    std::vector<std::string> wire;
    ProtoSet set;
    pb::DescriptorPool pool;
    std::unique_ptr<pb::DynamicMessageFactory> factory;
    // Owned by factory; benchmarks call New() on it and own the message they get.
    const pb::Message* prototype = nullptr;
    std::unique_ptr<pb::util::TypeResolver> resolver;
    // The part before the slash must equal the prefix given to the resolver in buildDescriptor,
    // and the rest is the message's full name, without the leading dot our codec's type name has.
    std::string typeUrl = "type.googleapis.com/bench.shop.Order";
    // Set as the last step of buildDescriptor, so true means that prototype and resolver are
    // usable; after any early return it stays false.
    bool haveLibprotobuf = false;

    Fixture() {
        set = parseProtoSet(kProto, nullptr, "bench.proto");
        // 64 samples, a power of two, so that the loops can pick one with "& 63". Changing the
        // count means changing each of those masks.
        for (int i = 0; i < 64; ++i) {
            json.push_back(sampleJson(i));
            // The bytes come from our encoder, and the library's decoders read these same bytes,
            // so both decoding sides start from identical input.
            wire.push_back(encodeMessage(set, ".bench.shop.Order", Json::parse(json.back())));
        }
        buildDescriptor();
    }

    // The same .proto text through protoc, so both codecs see one definition.
    void buildDescriptor() {
        const QString protoc = QStandardPaths::findExecutable("protoc");
        QTemporaryDir tmp;
        if (protoc.isEmpty() || !tmp.isValid()) return;
        const std::string dir = tmp.path().toStdString();
        if (!writeFileAtomic(dir + "/bench.proto", kProto)) return;
        QProcess p;
        // The order imports timestamp.proto; --include_imports puts that file's descriptor in the
        // output as well, and without it the pool could not resolve the import.
        p.start(protoc, {"-I", tmp.path(), "--include_imports", "--descriptor_set_out=" + tmp.path() + "/out.pb",
                         "bench.proto"});
        // Blocks without needing an event loop. It returns false when protoc could not start or
        // has not ended within 30 seconds.
        if (!p.waitForFinished(30000) || p.exitCode() != 0) return;
        const auto bytes = readFileText(dir + "/out.pb");
        pb::FileDescriptorSet fds;
        if (!bytes || !fds.ParseFromString(*bytes)) return;
        // BuildFile needs a file's imports to be in the pool already. protoc writes imported files
        // before those that import them, so going through the set in order is enough.
        for (const auto& file : fds.file()) {
            if (!pool.BuildFile(file)) return;
        }
        const pb::Descriptor* order = pool.FindMessageTypeByName("bench.shop.Order");
        if (!order) return;
        factory = std::make_unique<pb::DynamicMessageFactory>(&pool);
        prototype = factory->GetPrototype(order);
        // The library hands over a raw pointer that the caller owns.
        resolver.reset(pb::util::NewTypeResolverForDescriptorPool("type.googleapis.com", &pool));
        haveLibprotobuf = true;
    }
};

Fixture& fixture() {
    // Built on the first call. The benchmarks call this before their timed loop, which keeps the
    // sample building and the protoc run out of the figures.
    static Fixture f;
    return f;
}

// One round of the library's fastest form, for the floor of our codec's verdict (-1 without protoc).
double libraryRoundMs(bool encode) {
    Fixture& f = fixture();
    if (!f.haveLibprotobuf) return -1;
    return bench::cpuMsOf(
        [&] {
            size_t total = 0;
            for (int i = 0; i < kMessages; ++i) {
                std::string out;
                // 100,000 is 1,562 full turns of the 64 samples plus 32, so the first 32 are used
                // once more than the others; our codec's loops follow the same sequence.
                const size_t k = static_cast<size_t>(i) & 63;
                if (encode) (void)pb::util::JsonToBinaryString(f.resolver.get(), f.typeUrl, f.json[k], &out);
                else (void)pb::util::BinaryToJsonString(f.resolver.get(), f.typeUrl, f.wire[k], &out);
                total += out.size();
            }
            // Using the summed sizes keeps the compiler from dropping the conversions as unused
            // work.
            benchmark::DoNotOptimize(total);
        },
        1);
}

void judgeOurs(benchmark::State& state, const bench::LoopCpu& cpu, bool encode) {
    // Read before the library's round runs, so that its work is not counted as ours.
    const double ms = cpu.perIterationMs(state);
    const double floorMs = libraryRoundMs(encode);
    if (floorMs <= 0) {
        std::printf("%s: no verdict: protoc not found for the library's floor\n", encode ? "encode" : "decode");
        return;
    }
    // The floor is passed as the limit too: the target is not a fixed time but whatever the
    // library needed in this run.
    bench::verdict(&state, std::string(encode ? "encoding" : "decoding") + " 100,000 messages, ms", ms, floorMs, "ms",
                   "libprotobuf with a shared resolver", floorMs);
}

void finish(benchmark::State& state, size_t bytes) {
    // With 3 iterations this reports 300,000 items. The bytes counter is likewise the sum over all
    // iterations, not a size per message.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kMessages);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_OursEncode(benchmark::State& state) {
    Fixture& f = fixture();
    size_t total = 0;
    const bench::LoopCpu cpu;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            // Parsing the text is part of the timed work, because the library's encoders also
            // start from JSON text.
            const Json value = Json::parse(f.json[static_cast<size_t>(i) & 63]);
            std::string out;
            encodeInto(f.set, ".bench.shop.Order", value, out, "bench.shop.Order");
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
    finish(state, total);
    judgeOurs(state, cpu, true);
}

void BM_OursDecode(benchmark::State& state) {
    Fixture& f = fixture();
    size_t total = 0;
    const bench::LoopCpu cpu;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            const Json value =
                decodeValue(f.set, ".bench.shop.Order", f.wire[static_cast<size_t>(i) & 63], "bench.shop.Order");
            // Decoding is timed up to the finished text, as for the library. The dump is compact,
            // and the replace handler substitutes invalid UTF-8 instead of throwing.
            total += value.dump(-1, ' ', false, Json::error_handler_t::replace).size();
        }
    }
    benchmark::DoNotOptimize(total);
    finish(state, total);
    judgeOurs(state, cpu, false);
}

void BM_LibprotobufEncode(benchmark::State& state) {
    Fixture& f = fixture();
    // Without protoc the prototype is null, so the return must come before New() below.
    if (!f.haveLibprotobuf) {
        state.SkipWithError("protoc not found");
        return;
    }
    std::unique_ptr<pb::Message> msg(f.prototype->New());
    size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            // One message object serves the whole run; emptying it keeps fields of the previous
            // sample out of the next.
            msg->Clear();
            if (!pb::util::JsonStringToMessage(f.json[static_cast<size_t>(i) & 63], msg.get()).ok()) {
                state.SkipWithError("JsonStringToMessage failed");
                return;
            }
            std::string out;
            msg->SerializeToString(&out);
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
    finish(state, total);
}

void BM_LibprotobufDecode(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.haveLibprotobuf) {
        state.SkipWithError("protoc not found");
        return;
    }
    std::unique_ptr<pb::Message> msg(f.prototype->New());
    size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            // ParseFromString clears the message itself, so the reused object needs no Clear()
            // here.
            if (!msg->ParseFromString(f.wire[static_cast<size_t>(i) & 63])) {
                state.SkipWithError("ParseFromString failed");
                return;
            }
            std::string out;
            if (!pb::util::MessageToJsonString(*msg, &out).ok()) {
                state.SkipWithError("MessageToJsonString failed");
                return;
            }
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
    finish(state, total);
}

// The library's JSON <-> binary path with one resolver kept for the whole run: its fastest form.
void BM_LibprotobufEncodeSharedResolver(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.haveLibprotobuf) {
        state.SkipWithError("protoc not found");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            std::string out;
            // Goes from text to bytes with no message object in this code, by the same call that
            // libraryRoundMs times for the encoding floor.
            if (!pb::util::JsonToBinaryString(f.resolver.get(), f.typeUrl, f.json[static_cast<size_t>(i) & 63], &out)
                     .ok()) {
                state.SkipWithError("JsonToBinaryString failed");
                return;
            }
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
    finish(state, total);
}

void BM_LibprotobufDecodeSharedResolver(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.haveLibprotobuf) {
        state.SkipWithError("protoc not found");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kMessages; ++i) {
            std::string out;
            // The decoding counterpart, and the call behind the floor for BM_OursDecode.
            if (!pb::util::BinaryToJsonString(f.resolver.get(), f.typeUrl, f.wire[static_cast<size_t>(i) & 63], &out)
                     .ok()) {
                state.SkipWithError("BinaryToJsonString failed");
                return;
            }
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
    finish(state, total);
}

}  // namespace

// A fixed count replaces the library's own search for one: each benchmark converts 3 * 100,000
// messages.
BENCHMARK(BM_OursEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibprotobufEncode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibprotobufEncodeSharedResolver)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibprotobufDecode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibprotobufDecodeSharedResolver)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
