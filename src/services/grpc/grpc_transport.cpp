#include "services/grpc/grpc_transport.h"

#include <atomic>

#include "core/late_library.h"

namespace tolvex {

namespace {

std::atomic<GrpcTransport::Runner> gGrpcRunner{nullptr};

LateLibrary& grpcModule() {
    static LateLibrary module({besideOurLibrary("libtolvex_grpc.so")}, "the gRPC module (libtolvex_grpc.so)");
    return module;
}

}  // namespace

void GrpcTransport::install(Runner runner) { gGrpcRunner.store(runner); }

GrpcTransport::Runner GrpcTransport::installed() { return gGrpcRunner.load(); }

GrpcTransport::Runner GrpcTransport::runner() {
    if (Runner installed = gGrpcRunner.load()) return installed;
    // Opening the module runs its initialiser, which installs the runner.
    grpcModule().ensureOpen();
    if (Runner installed = gGrpcRunner.load()) return installed;
    throw LateLibraryError("the gRPC module (libtolvex_grpc.so) installed no call runner");
}

}  // namespace tolvex
