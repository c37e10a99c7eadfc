/*
 * Timers sit in a map ordered by due time and then by creation, and run only inside advance(), on
 * the caller's thread. Each entry shares an `alive` flag with its handle: destroying the handle or
 * firing the timer clears it.
 */
#include "support/fake_clock.h"

namespace tolvex::test {

namespace {

class FakeHandle final : public TimerHandle {
public:
    explicit FakeHandle(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    ~FakeHandle() override { *alive_ = false; }
    bool active() const override { return *alive_; }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace

FakeClock::FakeClock() { Clock::setInstance(this); }
FakeClock::~FakeClock() { Clock::setInstance(nullptr); }

std::unique_ptr<TimerHandle> FakeClock::singleShot(int ms, std::function<void()> fn) {
    auto alive = std::make_shared<bool>(true);
    // The sequence number keeps timers with the same due time apart and fires them in creation
    // order.
    timers_[{now_ + ms, seq_++}] = Entry{now_ + ms, std::move(fn), alive};
    return std::make_unique<FakeHandle>(alive);
}

void FakeClock::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
        // The entry leaves the map before its callback runs, so the callback may add timers. With
        // timers due at +50, advance(120) runs that one at +50; if it schedules 60 ms more, that
        // fires at +110 in the same call.
        auto node = timers_.extract(timers_.begin());
        now_ = node.mapped().due;
        if (*node.mapped().alive) {
            *node.mapped().alive = false;
            node.mapped().fn();
        }
    }
    now_ = target;
}

int FakeClock::pendingTimers() const {
    int n = 0;
    // Cancelled entries stay in the map until their time passes, so they must be skipped here.
    for (const auto& [key, entry] : timers_) n += *entry.alive ? 1 : 0;
    return n;
}

std::optional<std::int64_t> FakeClock::nextDue() const {
    for (const auto& [key, entry] : timers_)
        if (*entry.alive) return entry.due;
    return std::nullopt;
}

}  // namespace tolvex::test
