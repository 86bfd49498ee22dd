/*
 * Opens the scanner through the library's init, find and open steps, turning each failure into a
 * ConnectError that carries a hint. waitForScanner repeats those steps in a loop and reports a
 * reason only when it changes. Between attempts it sleeps in short slices, so the stop callback
 * keeps being polled.
 */
#include "session/Connection.h"

#include <algorithm>

namespace kelvo {

std::unique_ptr<TUSB_Device> connectScanner(DeviceBackend& backend, Clock& clock) {
    if (!USB_Init_Lib(backend))
        throw ConnectError(kInitLibFailed, "the USB library of this system could not be loaded");
    std::string path;
    if (!USB_Find_Device(backend, path, kScannerInterfaceClass))
        throw ConnectError(kDeviceNotFound, "Is the scanner plugged in and switched on? To try the program without one, add --simulate.");
    auto device = std::make_unique<TUSB_Device>(clock);
    try {
        USB_Open_Device(backend, *device, path);
    } catch (const UsbOpenError& e) {
        // The open's message and hint carry over unchanged, so callers only ever have to catch
        // ConnectError.
        throw ConnectError(e.what(), e.hint());
    }
    return device;
}

std::unique_ptr<TUSB_Device> waitForScanner(DeviceBackend& backend, Clock& clock, Clock& waitClock,
                                            const ScannerWait& wait) {
    const Millis start = waitClock.now();
    std::string lastReason;
    while (true) {
        if (wait.stop && wait.stop()) throw WaitStopped();
        try {
            return connectScanner(backend, clock);
        } catch (const ConnectError& e) {
            if (std::string(e.what()) == kInitLibFailed) throw; // no use waiting
            if (wait.limit && waitClock.now() - start >= *wait.limit) throw;
            const std::string reason = std::string(e.what()) + "\n" + e.hint();
            // Comparing message plus hint means a failure that repeats is reported once; ten "not
            // found" attempts in a row give one callback.
            if (reason != lastReason && wait.waiting) wait.waiting(e);
            lastReason = reason;
        }
        Millis next = waitClock.now() + kScannerWaitLook;
        // The clamp puts the last attempt at the limit itself: with a 1200 ms limit, attempts come
        // at 0, 500, 1000 and 1200, and the failure at 1200 is rethrown.
        if (wait.limit) next = std::min(next, start + *wait.limit);
        while (waitClock.now() < next) {
            if (wait.stop && wait.stop()) throw WaitStopped();
            // Slices of kStopPollInterval keep `stop` answered within that interval, even though
            // attempts are kScannerWaitLook apart.
            waitClock.sleepUntil(std::min(next, waitClock.now() + kStopPollInterval));
        }
    }
}

} // namespace kelvo
