#pragma once
// Finding and opening the scanner, as the transfer program does at each connection attempt:
// load the library, look for the scanner, open the first one found.
#include "device/DeviceBackend.h"
#include "device/UsbLibrary.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace kelvo {

class ConnectError : public std::runtime_error {
public:
    ConnectError(const std::string& message, std::string hint)
        : std::runtime_error(message), hint_(std::move(hint)) {}
    const std::string& hint() const { return hint_; }

private:
    std::string hint_;
};

inline constexpr const char* kInitLibFailed = "Function _USB_Init_Lib return FALSE!";
inline constexpr const char* kDeviceNotFound = "Device not found !";

// The opened scanner. Throws ConnectError: kInitLibFailed, kDeviceNotFound, or the open's
// "BLAD !!!!!!!!!" with a hint that says what to do.
std::unique_ptr<TUSB_Device> connectScanner(DeviceBackend& backend, Clock& clock);

// A wait for the scanner that was stopped (Ctrl-C) before it came.
class WaitStopped : public std::runtime_error {
public:
    WaitStopped() : std::runtime_error("the wait for the scanner was stopped") {}
};

// How often a wait looks for the scanner, and how often it asks whether to stop.
inline constexpr Millis kScannerWaitLook{500};

struct ScannerWait {
    std::optional<Millis> limit; // nothing: until the scanner comes or `stop` says so
    std::function<bool()> stop;  // asked at least every kStopPollInterval
    // Told why the scanner cannot be had yet, the first time and whenever the reason changes
    // (not found; found but refused).
    std::function<void(const ConnectError&)> waiting;
};

// connectScanner, again and again until it succeeds: a scanner not found, or found but not
// opened (its device node may not be ready the moment it appears), is looked for again every
// kScannerWaitLook. The pauses run on `waitClock`. Throws the last ConnectError once the
// limit has passed (kInitLibFailed at once), WaitStopped when `stop` said so.
std::unique_ptr<TUSB_Device> waitForScanner(DeviceBackend& backend, Clock& clock, Clock& waitClock,
                                            const ScannerWait& wait);

} // namespace kelvo
