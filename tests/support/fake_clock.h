#pragma once
// A clock that moves only when the test says so; installed for the lifetime of the object.
#include <map>
#include <memory>
#include <optional>

#include "core/clock.h"

namespace tolvex::test {

class FakeClock final : public Clock {
public:
    FakeClock();
    ~FakeClock() override;

    std::int64_t nowMs() const override { return now_; }
    std::unique_ptr<TimerHandle> singleShot(int ms, std::function<void()> fn) override;

    // Moves time forward, firing every timer that falls due, in order.
    void advance(std::int64_t ms);
    int pendingTimers() const;
    // When the earliest live timer falls due, or none when no timer is waiting.
    std::optional<std::int64_t> nextDue() const;

private:
    struct Entry {
        std::int64_t due;
        std::function<void()> fn;
        std::shared_ptr<bool> alive;
    };
    std::int64_t now_ = 1'700'000'000'000;
    std::uint64_t seq_ = 0;
    std::map<std::pair<std::int64_t, std::uint64_t>, Entry> timers_;
};

}  // namespace tolvex::test
