/*
 * Keeps the gRPC runner in one function-local static, built on first use, so install already works
 * when another file's static initialisation calls it, before runner or installed.
 */
#include "services/grpc/grpc_transport.h"

#include "core/late_library.h"

namespace tolvex {

namespace {

ModuleEntry<GrpcTransport::Runner>& runnerEntry() {
    static ModuleEntry<GrpcTransport::Runner> entry("libtolvex_grpc.so", "the gRPC module (libtolvex_grpc.so)");
    return entry;
}

}  // namespace

void GrpcTransport::install(Runner runner) { runnerEntry().install(runner); }

GrpcTransport::Runner GrpcTransport::installed() { return runnerEntry().installed(); }

GrpcTransport::Runner GrpcTransport::runner() { return runnerEntry().get(); }

}  // namespace tolvex
