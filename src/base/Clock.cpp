/*
 * RealClock reads the steady clock from its construction, while VirtualClock's time moves only by
 * what is slept or advanced; the shared waits use either one through now and sleepFor.
 */
#include "Clock.h"

#include <algorithm>
#include <thread>

namespace kelvo {

void Clock::sleepUntil(Millis when) {
    const Millis current = now();
    if (when > current) sleepFor(when - current);
}

// A 120 ms wait sleeps 50, 50, then 20 ms and returns true; stop is asked before each step, and a
// true answer returns false at once.
bool Clock::sleepForUnless(Millis duration, const std::function<bool()>& stop) {
    const Millis end = now() + duration;
    while (true) {
        if (stop && stop()) return false;
        const Millis left = end - now();
        if (left.count() <= 0) return true;
        sleepFor(std::min(left, kStopPollInterval));
    }
}

RealClock::RealClock() : start_(std::chrono::steady_clock::now()) {}

Millis RealClock::now() const {
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start_);
}

void RealClock::sleepFor(Millis duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

void VirtualClock::sleepFor(Millis duration) {
    if (duration.count() > 0) now_.fetch_add(duration.count());
}

} // namespace kelvo
