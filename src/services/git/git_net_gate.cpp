/*
 * Decides under one mutex whether a network call or its time-out gives the answer. reportTimeOut
 * succeeds only in the network phase, and from then on beginLocal refuses; both check and write
 * under the same lock, so they cannot both win.
 */
#include "services/git/git_net_gate.h"

namespace tolvex {

bool GitNetGate::late() const {
    std::lock_guard lock(mutex_);
    return timedOut_ || Clock::now() >= deadline_;
}

bool GitNetGate::timedOut() const {
    std::lock_guard lock(mutex_);
    return timedOut_;
}

bool GitNetGate::beginLocal() {
    std::lock_guard lock(mutex_);
    if (timedOut_) return false;
    phase_ = Phase::local;
    return true;
}

void GitNetGate::beginNetwork() {
    std::lock_guard lock(mutex_);
    phase_ = Phase::network;
}

void GitNetGate::finish() {
    std::lock_guard lock(mutex_);
    phase_ = Phase::finished;
}

bool GitNetGate::reportTimeOut() {
    std::lock_guard lock(mutex_);
    if (phase_ != Phase::network) return false;
    timedOut_ = true;
    return true;
}

}  // namespace tolvex
