/*
 * Each call is first passed to the wrapped port, and only then is a line written to the wire log,
 * tagged with the endpoint it concerns: "02" for writes, "86" for reads. `armed_` keeps the size
 * of the last armed read, so that lines without a byte count of their own can still show it.
 */
#include "device/TracingPort.h"

namespace kelvo {

bool TracingPort::writeBlock(std::span<const std::uint8_t, kBlockSize> block) {
    const bool ok = inner_->writeBlock(block);
    log_.record(ok ? "write" : "write-failed", "02", block.size(), block);
    return ok;
}

bool TracingPort::armRead(std::span<std::uint8_t> buffer) {
    const bool ok = inner_->armRead(buffer);
    armed_ = buffer.size();
    log_.record(ok ? "arm" : "arm-failed", "86", buffer.size());
    return ok;
}

ReadResult TracingPort::waitRead(std::optional<Millis> limit) { return recorded(inner_->waitRead(limit)); }

ReadResult TracingPort::waitReadUnless(std::optional<Millis> limit, const std::function<bool()>& stop) {
    return recorded(inner_->waitReadUnless(limit, stop));
}

ReadResult TracingPort::recorded(const ReadResult& result) {
    switch (result.status) {
    case ReadStatus::Completed: log_.record("complete", "86", result.bytes); break;
    // A timeout is logged as two lines. The first gives the size that was armed. The second is the
    // cancel with the bytes actually delivered, since the inner port has already cancelled and
    // reaped the read.
    case ReadStatus::TimedOut:
        log_.record("timeout", "86", armed_);
        log_.record("cancel", "86", result.bytes);
        break;
    case ReadStatus::Failed: log_.record("fail", "86", result.bytes); break;
    }
    return result;
}

void TracingPort::cancelRead() {
    inner_->cancelRead();
    // The cancel gives no result, so the armed size is logged instead.
    log_.record("cancel", "86", armed_);
}

void TracingPort::note(const std::string& kind, std::size_t bytes) {
    inner_->note(kind, bytes);
    log_.record(kind, "86", bytes);
}

bool TracingPort::setTransferSize(const SET_TRANSFER_SIZE_INFO& info) {
    const bool ok = inner_->setTransferSize(info);
    log_.record(ok ? "transfer-size" : "transfer-size-failed", "86", info.TransferSize);
    return ok;
}

} // namespace kelvo
