/*
 * Forwards every call to the wrapped UsbPort and appends to the caller's WireRecord. writeBlock
 * records each block, failed writes included. armRead opens a ReadRecord only when arming
 * succeeded and sets armed_, so the wait or cancel that follows fills in that last record.
 */
#include "WatchedPort.h"

#include <algorithm>

namespace kelvo::soak {

bool WatchedPort::writeBlock(std::span<const std::uint8_t, kBlockSize> block) {
    BlockRecord r;
    r.at = clock_.now();
    std::copy(block.begin(), block.end(), r.bytes.begin());
    // The bytes and virtual time are taken before forwarding; the real time after, so it includes
    // the write.
    r.written = inner_->writeBlock(block);
    r.real = std::chrono::steady_clock::now();
    record_.blocks.push_back(r);
    return r.written;
}

bool WatchedPort::armRead(std::span<std::uint8_t> buffer) {
    const bool ok = inner_->armRead(buffer);
    if (ok) {
        ReadRecord r;
        r.length = buffer.size();
        // The index of the first block sent after arming; commandOfRead starts its search there.
        r.blocksBefore = record_.blocks.size();
        record_.reads.push_back(r);
        armed_ = true;
    }
    return ok;
}

// Only a record left open by armRead is filled; a wait with nothing armed passes its result
// through unrecorded.
ReadResult WatchedPort::ended(std::optional<Millis> limit, Millis from, ReadResult result) {
    if (armed_ && !record_.reads.empty()) {
        ReadRecord& r = record_.reads.back();
        r.limit = limit;
        r.waitFrom = from;
        r.waitTo = clock_.now();
        r.realTo = std::chrono::steady_clock::now();
        r.waited = true;
        r.status = result.status;
        r.bytes = result.bytes;
    }
    armed_ = false;
    return result;
}

ReadResult WatchedPort::waitRead(std::optional<Millis> limit) {
    const Millis from = clock_.now();
    return ended(limit, from, inner_->waitRead(limit));
}

ReadResult WatchedPort::waitReadUnless(std::optional<Millis> limit, const std::function<bool()>& stop) {
    const Millis from = clock_.now();
    return ended(limit, from, inner_->waitReadUnless(limit, stop));
}

void WatchedPort::cancelRead() {
    // A cancelled read gets only its real end time; waited stays false, so checkWaits skips it.
    if (armed_ && !record_.reads.empty()) record_.reads.back().realTo = std::chrono::steady_clock::now();
    armed_ = false;
    inner_->cancelRead();
}

} // namespace kelvo::soak
