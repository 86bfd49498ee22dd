#include "AlarmClock.h"

#include <algorithm>

namespace kelvo::test {

void AlarmClock::sleepFor(Millis duration) {
    if (duration.count() <= 0) return;
    Millis left = duration;
    while (true) {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            const auto first = alarms_.begin();
            if (first == alarms_.end() || first->first > now() + left) break;
            const Millis step = std::max(Millis{0}, first->first - now());
            now_.fetch_add(step.count()); // as VirtualClock: sleeps on other threads add up
            left -= step;
            action = std::move(first->second);
            alarms_.erase(first);
        }
        action(); // outside the lock: it may set another alarm
    }
    now_.fetch_add(left.count());
}

void AlarmClock::at(Millis when, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    alarms_.emplace(when, std::move(action));
}

} // namespace kelvo::test
