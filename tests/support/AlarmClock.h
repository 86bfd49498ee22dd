#pragma once
// Virtual time with alarms: an action set for a moment runs when a sleep passes that moment. The
// sleep stops there, runs the action, and goes on to its end. For faults that come at a given
// virtual moment of a run: "Break" pressed 300 ms into a query, the cable pulled mid-transfer.
#include "base/Clock.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace kelvo::test {

class AlarmClock final : public Clock {
public:
    Millis now() const override { return Millis{now_.load()}; }
    void sleepFor(Millis duration) override;
    void advance(Millis duration) { sleepFor(duration); }
    // Runs `action` when time reaches `when` (at once on the next sleep when it already has).
    void at(Millis when, std::function<void()> action);

private:
    std::atomic<Millis::rep> now_{0};
    std::mutex mutex_;
    std::multimap<Millis, std::function<void()>> alarms_;
};

} // namespace kelvo::test
