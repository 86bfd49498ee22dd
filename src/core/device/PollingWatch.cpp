/*
 * Starts a thread that asks `present_` once at once and then once per interval, and calls
 * `removed_` each time the answer turns from true to false. The destructor sets `stop_` under the
 * mutex, wakes the thread and joins it.
 */
#include "device/PollingWatch.h"

namespace kelvo {

PollingWatch::PollingWatch(std::function<bool()> present, std::function<void()> removed,
                           std::chrono::milliseconds interval)
    : present_(std::move(present)), removed_(std::move(removed)), interval_(interval) {
    thread_ = std::thread([this] { run(); });
}

PollingWatch::~PollingWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PollingWatch::run() {
    bool was = present_();
    std::unique_lock lock(mutex_);
    // The wait returns early only on stop, so the lock is dropped around both callbacks and no
    // mutex is held while they run.
    while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) {
        lock.unlock();
        const bool is = present_();
        if (was && !is) removed_();
        was = is;
        lock.lock();
    }
}

} // namespace kelvo
