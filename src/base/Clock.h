#pragma once
// Every sleep and wait of the scanner protocol goes through a Clock, so that tests can run the
// protocol's pacing in virtual time and assert it.
#include <atomic>
#include <chrono>
#include <functional>

namespace kelvo {

using Millis = std::chrono::milliseconds;

// How often a wait that can be stopped asks whether to stop.
inline constexpr Millis kStopPollInterval{50};

class Clock {
public:
    virtual ~Clock() = default;
    // Time since the clock's start.
    virtual Millis now() const = 0;
    virtual void sleepFor(Millis duration) = 0;
    void sleepUntil(Millis when);
    // sleepFor that ends early once `stop` returns true, asked before each step of at most
    // kStopPollInterval. True when it slept the whole duration.
    virtual bool sleepForUnless(Millis duration, const std::function<bool()>& stop);
};

// Wall time, measured on the steady clock from construction.
class RealClock final : public Clock {
public:
    RealClock();
    Millis now() const override;
    void sleepFor(Millis duration) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Time that moves only when someone sleeps: a 500 ms pause costs nothing.
class VirtualClock final : public Clock {
public:
    Millis now() const override { return Millis{now_.load()}; }
    void sleepFor(Millis duration) override;
    void advance(Millis duration) { sleepFor(duration); }

private:
    std::atomic<Millis::rep> now_{0};
};

} // namespace kelvo
