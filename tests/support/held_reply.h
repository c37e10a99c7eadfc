#pragma once
// A gate for a loopback endpoint that holds its reply until the test lets it go, so that a
// request can be seen in flight and cancelled there. `hold` runs on the server's thread.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tolvex::test {

class HeldReply {
public:
    ~HeldReply() { release(); }
    // Marks the reply as held and waits until it is released (20 s at the most).
    void hold() {
        std::unique_lock lock(lock_);
        held_ = true;
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
    }
    void release() {
        std::lock_guard lock(lock_);
        released_ = true;
        cv_.notify_all();
    }
    // Holds the next replies again.
    void rearm() {
        std::lock_guard lock(lock_);
        released_ = false;
        held_ = false;
    }
    bool held() {
        std::lock_guard lock(lock_);
        return held_;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool held_ = false;
    bool released_ = false;
};

}  // namespace tolvex::test
