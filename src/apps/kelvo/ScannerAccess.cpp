#include "ScannerAccess.h"

#include "InterruptBreak.h"
#include "base/AtomicFile.h"
#include "device/NativeBackend.h"
#include "session/Connection.h"

#include <iostream>
#include <optional>
#include <stdexcept>

namespace kelvo::cli {
namespace {

// --wait: looks for the scanner until it comes, the seconds have passed, or Ctrl-C.
std::unique_ptr<TUSB_Device> waitForTheScanner(const Options& options, DeviceBackend& backend, Clock& clock,
                                               Clock& waitClock) {
    ScannerWait wait;
    if (options.waitSeconds) wait.limit = Millis{std::int64_t{*options.waitSeconds} * 1000};
    wait.stop = [] { return InterruptBreak::interrupts() > 0; };
    wait.waiting = [&](const ConnectError& e) {
        if (std::string(e.what()) == kDeviceNotFound) {
            std::cerr << "kelvo: waiting for the scanner to be plugged in and switched on";
            if (options.waitSeconds) std::cerr << " (at most " << *options.waitSeconds << " s)";
            std::cerr << "; Ctrl-C stops the wait\n";
        } else {
            std::cerr << "kelvo: " << e.what() << '\n';
            if (!e.hint().empty()) std::cerr << e.hint() << '\n';
            std::cerr << "kelvo: trying again\n";
        }
    };
    // Ctrl-C ends the wait (exit status 130); no transfer exists yet that it could break.
    static RunningTransfer nothingRunning;
    std::optional<InterruptBreak> interrupt;
    try {
        interrupt.emplace(nothingRunning);
    } catch (const std::logic_error&) {
        // The command handles Ctrl-C already; its count ends the wait all the same.
    }
    return waitForScanner(backend, clock, waitClock, wait);
}

} // namespace

ScannerAccess::ScannerAccess(const Options& options) {
    if (options.virtualTime) baseClock_ = std::make_unique<VirtualClock>();
    else baseClock_ = std::make_unique<RealClock>();
    protocolClock_ = baseClock_.get();
    if (options.trace) {
        traceFile_.open(*options.trace, std::ios::out | std::ios::trunc);
        if (!traceFile_) throw std::runtime_error("Cannot create the trace file \"" + pathToUtf8(*options.trace) + "\"");
        trace_ = std::make_unique<WireLog>(*baseClock_, traceFile_);
        tracingClock_ = std::make_unique<TracingClock>(*baseClock_, *trace_);
        protocolClock_ = tracingClock_.get();
    }
    DeviceBackend* backend = nullptr;
    if (options.simulate) {
        // The simulated scanner's own waits run on the plain clock: only the protocol's pauses
        // belong in the trace.
        simulated_ = std::make_unique<SimulatedScanner>(options.card, *baseClock_);
        backend = &simulated_->backend();
    } else {
        native_ = makeNativeBackend(*baseClock_, chooseUsbId(options.usbId));
        backend = native_.get();
    }
    if (trace_) {
        tracingBackend_ = std::make_unique<TracingBackend>(*backend, *trace_);
        backend = tracingBackend_.get();
    }
    device_ = options.wait ? waitForTheScanner(options, *backend, *protocolClock_, *baseClock_)
                           : connectScanner(*backend, *protocolClock_);
}

Transmission::Transmission(TUSB_Device& device) : tx_(device) {
    tx_.WlaczTransmisjeUSB();
    synchronised_ = tx_.synchronizuj();
}

Transmission::~Transmission() { tx_.zakoncz_transmisje(); }

} // namespace kelvo::cli
