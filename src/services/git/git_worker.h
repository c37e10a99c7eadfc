#pragma once
// The two background workers of the library backend: "read" for local work and "net" for
// everything that reaches a remote. Each is a thread with its own event loop, started on first
// use and kept until the application ends. Requests and replies are copied values; nothing is
// shared with the UI thread. libgit2 is never called on the UI thread.
#include <any>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <QFuture>

#include <qcoro/qcorotask.h>

#include "services/git/git_records.h"
#include "services/storage/user_stores.h"

namespace tolvex {

// One argument of an operation: none, a flag, a number, a text or a list of texts.
using GitArg = std::variant<std::monostate, bool, long long, std::string, std::vector<std::string>>;
using GitArgs = std::vector<GitArg>;

struct GitRequest {
    std::string op;
    std::string path;  // the repository; the target folder for "clone"; empty for "testConnection"
    GitCredentials creds;
    GitArgs args;
    bool insecure = false;  // skip server certificate checks for this request only
    std::string locale;     // language of the texts made for this request
    std::optional<std::string> ssl;
};

// The failure a worker reported instead of an answer ("err" of its reply).
class GitWorkerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GitWorker {
public:
    enum class Channel { Read, Net };

    static bool isNetworkOp(const std::string& op);
    // The operations ordered per path on the UI side (among them the reads "snapshot",
    // "changes" and "status").
    static bool isWritingOp(const std::string& op);

    // Builds the request (the insecure flag is the caller's when given, else the user's
    // setting; the language is the one in force) and sends it to the worker the operation
    // belongs to. Throws GitWorkerError with the worker's text when it answered a failure.
    // `ended`, when given, receives at once the completion of the work on the request: a
    // network call that passed its time limit is answered before its work has really ended.
    static QCoro::Task<std::any> run(std::string path, GitCredentials creds, std::string op, GitArgs args = {},
                                     std::optional<bool> insecure = std::nullopt,
                                     std::shared_ptr<QFuture<void>> ended = nullptr);
    // Sends one request through a channel, starting its worker on first use.
    static QCoro::Task<std::any> send(Channel channel, GitRequest request,
                                      std::shared_ptr<QFuture<void>> ended = nullptr);
    // Closes the cached repositories of every worker already started; starts none.
    static void closeAll();

    static bool started(Channel channel);
    // The last request id handed out on the channel (the first request gets 1).
    static std::uint64_t lastId(Channel channel);

    // Time limit of one network operation, counted from when the operation starts (not while it
    // waits behind another operation of its path). Tests shorten it.
    static int networkLimitMs();
    static void setNetworkLimitMs(int ms);
    // The answer of a network operation that passed its time limit, in this thread's language.
    static GitResult timeoutResult();
};

}  // namespace tolvex
