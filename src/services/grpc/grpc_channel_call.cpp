// The channel and call work over grpc++: built into the gRPC module the program opens at the
// first call, and linked straight into the tests and benches.
#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/tls_certificate_verifier.h>
#include <grpcpp/security/tls_credentials_options.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/channel_arguments.h>

#include "core/crypto.h"
#include "services/grpc/grpc_transport.h"
#include "services/grpc/proto_codec.h"

namespace tolvex {

namespace {

void putMetadata(GrpcMetadata& into, std::string name, std::string value) {
    for (auto& entry : into) {
        if (entry.first == name) {
            entry.second = std::move(value);
            return;
        }
    }
    into.emplace_back(std::move(name), std::move(value));
}

// Values under a "-bin" name arrive as bytes: shown as Base64, the form they are written in.
GrpcMetadata metadataOf(const std::multimap<grpc::string_ref, grpc::string_ref>& source) {
    GrpcMetadata out;
    for (const auto& [name, value] : source) {
        std::string key(name.data(), name.size());
        std::string text(value.data(), value.size());
        if (key.ends_with("-bin")) text = base64Encode(text);
        putMetadata(out, std::move(key), std::move(text));
    }
    return out;
}

std::shared_ptr<grpc::ChannelCredentials> credentialsFor(const std::string& tls) {
    if (tls == "tls") return grpc::SslCredentials(grpc::SslCredentialsOptions());
    if (tls == "insecure") {
        grpc::experimental::TlsChannelCredentialsOptions options;
        options.set_verify_server_certs(false);
        options.set_check_call_host(false);
        options.set_certificate_verifier(std::make_shared<grpc::experimental::NoOpCertificateVerifier>());
        return grpc::experimental::TlsCredentials(options);
    }
    return grpc::InsecureChannelCredentials();
}

// A deadline this far away is no deadline in practice; longer ones would overflow the clock.
constexpr std::int64_t kLongestDeadlineMs = 100LL * 365 * 24 * 3600 * 1000;

// Waits for the one operation in flight; false when it failed or the queue is done.
bool completed(grpc::CompletionQueue& queue) {
    void* tag = nullptr;
    bool ok = false;
    return queue.Next(&tag, &ok) && ok;
}

GrpcCallOutcome runCall(const GrpcCallPlan& plan) {
    GrpcCallOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    grpc::ChannelArguments arguments;
    // A channel of its own down to the connection: nothing is shared with another call.
    arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto channel = grpc::CreateCustomChannel(plan.address, credentialsFor(plan.tls), arguments);
    {
        grpc::CompletionQueue queue;
        grpc::ClientContext context;
        for (const auto& [name, value] : plan.metadata) context.AddMetadata(name, value);
        if (plan.deadlineMs >= 1) {
            const std::int64_t ms = std::min(plan.deadlineMs, kLongestDeadlineMs);
            context.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(ms));
        }
        grpc::GenericStub stub(channel);
        auto call = stub.PrepareCall(&context, plan.path, &queue);
        void* const tag = reinterpret_cast<void*>(1);
        call->StartCall(tag);
        bool alive = completed(queue);
        for (std::size_t i = 0; alive && i < plan.frames.size(); ++i) {
            grpc::Slice slice(plan.frames[i].data(), plan.frames[i].size());
            grpc::ByteBuffer buffer(&slice, 1);
            call->Write(buffer, tag);
            alive = completed(queue);
        }
        if (alive) {
            call->WritesDone(tag);
            completed(queue);
        }
        call->ReadInitialMetadata(tag);
        const bool headersRead = completed(queue);
        try {
            for (;;) {
                grpc::ByteBuffer buffer;
                call->Read(&buffer, tag);
                if (!completed(queue)) break;
                std::vector<grpc::Slice> slices;
                std::string bytes;
                if (buffer.Dump(&slices).ok()) {
                    for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
                }
                Json value = decodeValue(*plan.set, plan.output, bytes, plan.outputPath);
                if (!value.is_object()) value = Json{{"value", std::move(value)}};
                outcome.result.messages.push_back(std::move(value));
            }
        } catch (...) {
            outcome.error = std::current_exception();
            context.TryCancel();
        }
        grpc::Status status;
        call->Finish(&status, tag);
        completed(queue);
        if (!outcome.error) {
            outcome.result.code = static_cast<int>(status.error_code());
            if (status.ok()) {
                if (headersRead) outcome.result.headers = metadataOf(context.GetServerInitialMetadata());
            } else {
                outcome.result.message = status.error_message();
            }
            outcome.result.trailers = metadataOf(context.GetServerTrailingMetadata());
        }
        call.reset();
        queue.Shutdown();
        void* ignoredTag = nullptr;
        bool ignoredOk = false;
        while (queue.Next(&ignoredTag, &ignoredOk)) {
        }
    }
    // The last reference goes: the channel closes its connection.
    channel.reset();
    outcome.result.elapsedMs = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count() / 1000;
    return outcome;
}

// Loading this code makes it the runner of every gRPC call.
const bool grpcRunnerInstalled = [] {
    GrpcTransport::install(&runCall);
    return true;
}();

}  // namespace

}  // namespace tolvex
