#pragma once
#include <chrono>
#include <mutex>

namespace tolvex {

// The time limit of one network call, and the line between the parts of the call that talk to
// the server and the parts that change the repository. Shared by the call's thread and the
// worker that answers for it: once the worker has reported the time-out, the call may change
// nothing any more; once the call has started changing the repository, the worker holds the
// time-out back until the call talks to the server again or ends (those parts are local and
// short), and the call's own answer is the one given.
class GitNetGate {
public:
    using Clock = std::chrono::steady_clock;
    explicit GitNetGate(Clock::time_point deadline) : deadline_(deadline) {}

    Clock::time_point deadline() const { return deadline_; }
    // The limit has passed, or the time-out was reported: network callbacks stop the call.
    bool late() const;
    bool timedOut() const;
    // Before the call changes the repository: false when the time-out was already reported
    // (then it must change nothing).
    bool beginLocal();
    // Before the call talks to the server again after a change.
    void beginNetwork();
    // The call's thread is done; its answer is on the way.
    void finish();
    // The worker at the limit: true when the time-out may be reported now (and from then on
    // the call changes nothing); false while the call is changing the repository or is done.
    bool reportTimeOut();

private:
    enum class Phase { network, local, finished };
    mutable std::mutex mutex_;
    Clock::time_point deadline_;
    Phase phase_ = Phase::network;
    bool timedOut_ = false;
};

}  // namespace tolvex
