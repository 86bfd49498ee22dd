#pragma once
// The in-process route to the simulated scanner: the same two endpoints, no USB in between.
// Its waits run on the clock it is given, so under a virtual clock a 5 s timeout costs nothing.
#include "device/DeviceBackend.h"
#include "simulator/Scanner.h"

namespace kelvo {

class SimulatorPort final : public UsbPort {
public:
    // The port belongs to the scanner's present plugging: once the cable has gone, it stays dead.
    SimulatorPort(sim::Scanner& scanner, Clock& clock)
        : scanner_(scanner), clock_(clock), plugging_(scanner.plugging()) {}
    ~SimulatorPort() override { cancelRead(); }

    bool writeBlock(std::span<const std::uint8_t, kBlockSize> block) override;
    bool armRead(std::span<std::uint8_t> buffer) override;
    ReadResult waitRead(std::optional<Millis> limit) override { return waitReadUnless(limit, {}); }
    // Under a virtual clock the waits between the looks at `stop` cost nothing.
    ReadResult waitReadUnless(std::optional<Millis> limit, const std::function<bool()>& stop) override;
    void cancelRead() override;
    void note(const std::string& kind, std::size_t bytes) override { scanner_.note(kind, bytes); }
    bool setTransferSize(const SET_TRANSFER_SIZE_INFO& info) override;
    bool deviceGone() const override { return !connected(); }

private:
    bool connected() const { return scanner_.linkUp() && scanner_.plugging() == plugging_; }
    // Sleeps until `when`, in steps of kStopPollInterval while `stop` is given; false when it
    // said stop.
    bool sleepUntilUnless(Millis when, const std::function<bool()>& stop);

    sim::Scanner& scanner_;
    Clock& clock_;
    unsigned plugging_;
    std::span<std::uint8_t> armed_;
    bool isArmed_ = false;
};

class SimulatorBackend final : public DeviceBackend {
public:
    SimulatorBackend(sim::Scanner& scanner, Clock& clock) : scanner_(scanner), clock_(clock) {}
    bool initLib() override { return true; }
    // The simulated scanner, while its cable is in.
    bool findDevice(std::string& p_path, int p_typ) override;
    std::unique_ptr<UsbPort> openDevice(const std::string& p_path) override;
    // The simulated scanner gives no notices: its cable is looked at every so often.
    std::unique_ptr<DeviceWatch> watchRemovals(std::function<void()> removed) override;

private:
    sim::Scanner& scanner_;
    Clock& clock_;
};

} // namespace kelvo
