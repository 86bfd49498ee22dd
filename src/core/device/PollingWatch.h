#pragma once
// A removal watch for routes whose system gives no notices: it asks whether the scanner is
// present every so often, on a thread of its own, and reports each time the answer turns from
// yes to no.
#include "device/DeviceBackend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvo {

// How often a polling watch looks.
inline constexpr std::chrono::milliseconds kPresencePollInterval{250};

class PollingWatch final : public DeviceWatch {
public:
    // `present` and `removed` are called on the watch's thread only.
    PollingWatch(std::function<bool()> present, std::function<void()> removed,
                 std::chrono::milliseconds interval = kPresencePollInterval);
    ~PollingWatch() override;
    PollingWatch(const PollingWatch&) = delete;
    PollingWatch& operator=(const PollingWatch&) = delete;

private:
    void run();

    std::function<bool()> present_;
    std::function<void()> removed_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace kelvo
