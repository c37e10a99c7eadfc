#include "services/git/git_worker.h"

#include <QCoreApplication>
#include <QFuture>
#include <QMutex>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "l10n/strings.h"
#include "services/git/git_library.h"
#include "services/storage/app_config.h"

namespace tolvex {

namespace {

std::atomic<int> gNetworkLimitMs{60000};

// What a reply carries back to the UI side. A request is answered once; `ended` says that the
// work on it is over, which for a network call that passed its time limit comes in a later
// reply than the answer.
struct WorkerReply {
    std::uint64_t id = 0;
    std::any res;
    std::optional<std::string> err;
    bool ended = true;
};

// How often the time-out is looked at again while a call that passed its limit is changing the
// repository (a short local step) or handing its answer over.
constexpr int kLocalChangeRecheckMs = 50;

// Where a worker (or a network call running beside it) hands its replies. Cleared when the
// application ends, so that a call still running then has nowhere to post.
struct ReplyRoute {
    QMutex mutex;
    QObject* uiContext = nullptr;
    std::function<void(WorkerReply)> deliver;

    void post(WorkerReply reply) {
        QMutexLocker lock(&mutex);
        if (!uiContext) return;
        QMetaObject::invokeMethod(
            uiContext, [deliver = deliver, reply = std::move(reply)]() mutable { deliver(std::move(reply)); },
            Qt::QueuedConnection);
    }
};

// The worker side: lives on the worker's thread and serves requests there. Local operations run
// at once; network operations run on a thread of their own per call, so that a server that
// never answers cannot hold up the worker, chained per path in the order received. Each call's
// time limit starts when the call starts; passing it answers the caller at once, but the next
// call of the path starts only when this one has really ended, and it may change nothing after
// that answer (GitNetGate).
class WorkerHost : public QObject {
public:
    explicit WorkerHost(std::shared_ptr<ReplyRoute> route) : route_(std::move(route)) {}

    void serve(std::uint64_t id, GitRequest request) {
        if (request.ssl && request.ssl != lastSsl_) {
            lastSsl_ = request.ssl;
            sslReady_ = false;
        }
        followLocale(request.locale.empty() ? std::string("es") : request.locale);
        if (GitWorker::isNetworkOp(request.op)) {
            startNetwork(id, std::move(request));
            return;
        }
        WorkerReply reply{id, {}, std::nullopt, true};
        try {
            reply.res = GitLibrary::serve(request);
        } catch (const std::exception& e) {
            reply.err = e.what();
        }
        route_->post(std::move(reply));
    }

private:
    struct NetJob {
        std::uint64_t id = 0;
        GitRequest request;
        bool chained = false;
        bool answered = false;
        bool ended = false;
        std::shared_ptr<GitNetGate> gate;
    };

    static bool chainedOp(const std::string& op) {
        return op != "clone" && op != "testConnection";
    }

    void startNetwork(std::uint64_t id, GitRequest request) {
        auto job = std::make_shared<NetJob>();
        job->id = id;
        job->chained = chainedOp(request.op);
        job->request = std::move(request);
        if (!job->chained) {
            launch(job);
            return;
        }
        auto& queue = chains_[job->request.path];
        queue.push_back(job);
        if (queue.size() == 1) launch(job);
    }

    void launch(const std::shared_ptr<NetJob>& job) {
        ensureSsl();
        const int limit = GitWorker::networkLimitMs();
        job->gate = std::make_shared<GitNetGate>(GitNetGate::Clock::now() + std::chrono::milliseconds(limit));
        auto back = backRoute();
        // The call keeps its own repository handle until libgit2 returns, also after a time-out.
        std::thread([job, back, gate = job->gate, request = job->request] {
            followLocale(request.locale.empty() ? std::string("es") : request.locale);
            WorkerReply reply{job->id, {}, std::nullopt, true};
            try {
                reply.res = GitLibrary::serve(request, gate);
            } catch (const std::exception& e) {
                reply.err = e.what();
            }
            gate->finish();
            QMutexLocker lock(&back->mutex);
            if (!back->host) return;
            QMetaObject::invokeMethod(
                back->host, [host = back->host, job, reply = std::move(reply)]() mutable {
                    host->ended(job, std::move(reply));
                },
                Qt::QueuedConnection);
        }).detach();
        watchLimit(job, limit);
    }

    // At the limit the caller hears of the time-out, unless the call is changing the
    // repository right then or is done: its own answer follows shortly.
    void watchLimit(const std::shared_ptr<NetJob>& job, int ms) {
        QTimer::singleShot(ms, this, [this, job] {
            if (job->ended || job->answered) return;
            if (!job->gate->reportTimeOut()) {
                watchLimit(job, kLocalChangeRecheckMs);
                return;
            }
            answer(job, WorkerReply{job->id, std::any(GitWorker::timeoutResult()), std::nullopt, false});
        });
    }

    void answer(const std::shared_ptr<NetJob>& job, WorkerReply reply) {
        if (job->answered) return;
        job->answered = true;
        route_->post(std::move(reply));
    }

    // The call's thread returned: its answer (unless the time-out was given already), the end
    // of its work, and the next call of its path.
    void ended(const std::shared_ptr<NetJob>& job, WorkerReply reply) {
        job->ended = true;
        if (job->answered) route_->post(WorkerReply{job->id, {}, std::nullopt, true});
        else answer(job, std::move(reply));
        if (!job->chained) return;
        auto it = chains_.find(job->request.path);
        if (it == chains_.end()) return;
        auto& queue = it->second;
        queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
        if (queue.empty()) {
            chains_.erase(it);
            return;
        }
        launch(queue.front());
    }

    // libgit2 sets up its TLS back end in git_libgit2_init on this platform; the flag only
    // follows the "ssl" text of the requests.
    void ensureSsl() { sslReady_ = true; }

public:
    struct BackRoute {
        QMutex mutex;
        WorkerHost* host = nullptr;
    };
    std::shared_ptr<BackRoute> backRoute() {
        if (!back_) {
            back_ = std::make_shared<BackRoute>();
            back_->host = this;
        }
        return back_;
    }
    ~WorkerHost() override {
        if (back_) {
            QMutexLocker lock(&back_->mutex);
            back_->host = nullptr;
        }
        GitLibrary::closeAll();
    }

private:
    std::shared_ptr<ReplyRoute> route_;
    std::shared_ptr<BackRoute> back_;
    std::map<std::string, std::deque<std::shared_ptr<NetJob>>> chains_;
    std::optional<std::string> lastSsl_;
    bool sslReady_ = false;
};

// A pending request on the UI side: its answer, and the end of the work on it.
struct GitPendingReply {
    QPromise<void> promise;
    QPromise<void> ended;
    bool answered = false;
    std::any res;
    std::optional<std::string> err;
};

// The UI side of one worker.
class Chan {
public:
    Chan(const char* name, bool network) : name_(name), network_(network) {}

    bool started() const { return thread_ != nullptr; }
    std::uint64_t seq() const { return seq_; }

    QFuture<void> send(GitRequest request, std::shared_ptr<GitPendingReply>& pending) {
        ensure();
        const std::uint64_t id = ++seq_;
        pending = std::make_shared<GitPendingReply>();
        pending->promise.start();
        pending->ended.start();
        pending_[id] = pending;
        // The time limit is the worker's: it starts when the call starts, not while the request
        // waits behind another call of its path.
        QMetaObject::invokeMethod(
            host_, [host = host_, id, request = std::move(request)]() mutable { host->serve(id, std::move(request)); },
            Qt::QueuedConnection);
        return pending->promise.future();
    }

    void stop() {
        if (!thread_) return;
        {
            QMutexLocker lock(&route_->mutex);
            route_->uiContext = nullptr;
        }
        QMetaObject::invokeMethod(host_, [host = host_] { delete host; }, Qt::BlockingQueuedConnection);
        thread_->quit();
        // A worker stuck in a library call must not hold the exit for long.
        if (thread_->wait(3000)) delete thread_;
        thread_ = nullptr;
        host_ = nullptr;
        for (auto& [id, p] : pending_) {
            if (!p->answered) {
                p->err = "git worker stopped";
                p->promise.finish();
            }
            p->ended.finish();
        }
        pending_.clear();
        delete context_;
        context_ = nullptr;
    }

private:
    void ensure() {
        if (thread_) return;
        context_ = new QObject;
        route_ = std::make_shared<ReplyRoute>();
        route_->uiContext = context_;
        route_->deliver = [this](WorkerReply reply) { deliver(std::move(reply)); };
        thread_ = new QThread;
        thread_->setObjectName(QString::fromLatin1(name_));
        host_ = new WorkerHost(route_);
        host_->moveToThread(thread_);
        thread_->start();
    }

    void deliver(WorkerReply reply) {
        auto it = pending_.find(reply.id);
        if (it == pending_.end()) return;  // never asked, or over already
        auto pending = it->second;
        if (reply.ended) pending_.erase(it);
        if (!pending->answered) {
            pending->answered = true;
            pending->res = std::move(reply.res);
            pending->err = std::move(reply.err);
            pending->promise.finish();
        }
        if (reply.ended) pending->ended.finish();
    }

    const char* name_;
    bool network_;
    QThread* thread_ = nullptr;
    WorkerHost* host_ = nullptr;
    QObject* context_ = nullptr;
    std::shared_ptr<ReplyRoute> route_;
    std::map<std::uint64_t, std::shared_ptr<GitPendingReply>> pending_;
    std::uint64_t seq_ = 0;
};

Chan& readChan() {
    static Chan c("git read", false);
    return c;
}
Chan& netChan() {
    static Chan c("git net", true);
    return c;
}
Chan& chanOf(GitWorker::Channel channel) {
    return channel == GitWorker::Channel::Net ? netChan() : readChan();
}

void stopWorkers() {
    netChan().stop();
    readChan().stop();
}

const std::set<std::string>& networkOps() {
    static const std::set<std::string> ops = {"fetch",    "pull",  "push",           "pushBranch",
                                              "syncPush", "clone", "testConnection", "probeRemote"};
    return ops;
}

const std::set<std::string>& writingOps() {
    static const std::set<std::string> ops = {
        "snapshot",      "changes",        "status",       "pull",         "syncPush",       "clone",
        "init",          "commitAll",      "discard",      "discardAll",   "abortMerge",     "merge",
        "resolveConflict", "createBranch", "deleteBranch", "renameBranch", "switchBranch",   "checkoutRemote",
        "stashPush",     "stashPop",       "stashApply",   "stashDrop"};
    return ops;
}

}  // namespace

bool GitWorker::isNetworkOp(const std::string& op) { return networkOps().count(op) > 0; }
bool GitWorker::isWritingOp(const std::string& op) { return writingOps().count(op) > 0; }

int GitWorker::networkLimitMs() { return gNetworkLimitMs.load(); }
void GitWorker::setNetworkLimitMs(int ms) { gNetworkLimitMs.store(std::max(1, ms)); }

GitResult GitWorker::timeoutResult() {
    const int seconds = (networkLimitMs() + 999) / 1000;
    const std::string s = std::to_string(seconds);
    return GitResult::failure(
        str()->pick("The operation took too long (" + s +
                        "s): the server did not respond in time. Check the URL and whether a VPN is on.",
                    "La operación tardó demasiado (" + s +
                        "s): el servidor no respondió a tiempo. Revisa la URL y si hay una VPN activa."),
        -1);
}

bool GitWorker::started(Channel channel) { return chanOf(channel).started(); }
std::uint64_t GitWorker::lastId(Channel channel) { return chanOf(channel).seq(); }

QCoro::Task<std::any> GitWorker::send(Channel channel, GitRequest request, std::shared_ptr<QFuture<void>> ended) {
    static bool hooked = false;
    if (!hooked && QCoreApplication::instance()) {
        hooked = true;
        qAddPostRoutine(&stopWorkers);
    }
    std::shared_ptr<GitPendingReply> pending;
    QFuture<void> done = chanOf(channel).send(std::move(request), pending);
    if (ended) *ended = pending->ended.future();
    co_await done;
    if (pending->err) throw GitWorkerError(*pending->err);
    co_return pending->res;
}

QCoro::Task<std::any> GitWorker::run(std::string path, GitCredentials creds, std::string op, GitArgs args,
                                     std::optional<bool> insecure, std::shared_ptr<QFuture<void>> ended) {
    GitRequest request;
    request.path = std::move(path);
    request.creds = std::move(creds);
    request.args = std::move(args);
    request.insecure = insecure ? *insecure : AppConfig::allowInsecure();
    request.locale = str()->isEs() ? "es" : "en";
    const Channel channel = isNetworkOp(op) ? Channel::Net : Channel::Read;
    request.op = std::move(op);
    std::any answer = co_await send(channel, std::move(request), std::move(ended));
    co_return answer;
}

void GitWorker::closeAll() {
    for (Channel channel : {Channel::Read, Channel::Net}) {
        if (!started(channel)) continue;
        GitRequest request;
        request.op = "closeAll";
        request.locale = str()->isEs() ? "es" : "en";
        std::shared_ptr<GitPendingReply> pending;
        // Nobody waits for the answer; a failure is ignored.
        chanOf(channel).send(std::move(request), pending);
    }
}

}  // namespace tolvex
