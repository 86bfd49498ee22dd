#pragma once
// The route to the simulated scanner with a record of every block and every read, each with
// its virtual and its real time: what the soak checks the wire and the waits against.
#include "device/UsbPort.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kelvo::soak {

using RealTime = std::chrono::steady_clock::time_point;

struct BlockRecord {
    Millis at{0};
    RealTime real;
    bool written = false; // false: the write failed
    std::array<std::uint8_t, kBlockSize> bytes{};
};

struct ReadRecord {
    std::size_t length = 0;
    std::size_t blocksBefore = 0;      // blocks on the wire when it was armed
    std::optional<Millis> limit;       // as the program asked; nothing = no limit
    Millis waitFrom{0}, waitTo{0};     // the wait, in virtual time
    RealTime realTo;
    bool waited = false;               // false: cancelled without a wait
    ReadStatus status = ReadStatus::Failed;
    std::size_t bytes = 0;
};

struct WireRecord {
    std::vector<BlockRecord> blocks;
    std::vector<ReadRecord> reads;
};

class WatchedPort final : public UsbPort {
public:
    WatchedPort(std::unique_ptr<UsbPort> inner, const Clock& clock, WireRecord& record)
        : inner_(std::move(inner)), clock_(clock), record_(record) {}

    bool writeBlock(std::span<const std::uint8_t, kBlockSize> block) override;
    bool armRead(std::span<std::uint8_t> buffer) override;
    ReadResult waitRead(std::optional<Millis> limit) override;
    ReadResult waitReadUnless(std::optional<Millis> limit, const std::function<bool()>& stop) override;
    void cancelRead() override;
    bool setTransferSize(const SET_TRANSFER_SIZE_INFO& info) override { return inner_->setTransferSize(info); }

private:
    ReadResult ended(std::optional<Millis> limit, Millis from, ReadResult result);

    std::unique_ptr<UsbPort> inner_;
    const Clock& clock_;
    WireRecord& record_;
    bool armed_ = false;
};

} // namespace kelvo::soak
