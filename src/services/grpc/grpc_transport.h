#pragma once
// The channel and call work of gRPC lives in a module of its own (libtolvex_grpc.so) that the
// program opens at the first call: grpc++ with everything it links would otherwise be mapped and
// relocated at every start. The module (or, in the tests, the same code linked in) installs its
// runner here when it is loaded.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/grpc/grpc_call.h"

namespace tolvex {

// Everything one call needs on its worker, owned by it.
struct GrpcCallPlan {
    std::shared_ptr<const ProtoSet> set;
    std::string output;      // response type, full name
    std::string outputPath;  // the same without the leading dot
    std::string address;     // host:port as the channel wants it
    std::string tls;
    std::string path;        // /pkg.Service/Method
    std::vector<std::string> frames;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::int64_t deadlineMs = 0;
};

struct GrpcCallOutcome {
    GrpcResultado result;
    std::exception_ptr error;
};

class GrpcTransport {
public:
    using Runner = GrpcCallOutcome (*)(const GrpcCallPlan&);

    // Called once by the code that holds the channel work, when it is loaded.
    static void install(Runner runner);
    // What is installed now, without opening anything.
    static Runner installed();
    // The installed runner; opens the module when none is installed yet. Throws
    // LateLibraryError (the loader's text) when the module cannot be opened or installs nothing.
    static Runner runner();
};

}  // namespace tolvex
