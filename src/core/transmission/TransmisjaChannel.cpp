// The command channel: arming and waiting for reads, sending command blocks, and the exchange
// pattern every reading operation follows (the read is always armed before the command).
//
// Mended: a read that did not end whole no longer leaves the rest of its reply for the next
// read to take as its own. Before the next command goes out (the arm of a read that comes
// before its command, or the block of a command without a reply) the rest is read and thrown
// away (TransmisjaStream.cpp). Where nothing went wrong, nothing changes on the wire.
#include "transmission/CommandBlock.h"
#include "transmission/Transmisja.h"

#include <algorithm>

namespace kelvo {
namespace {

// A reply that is coming has begun to arrive this long after its command (the scanner's own
// delay is a few milliseconds).
constexpr Millis kReplyBegun{50};

std::optional<Millis> limitOf(std::uint32_t timeOut) {
    if (timeOut == kWaitForever) return std::nullopt;
    return Millis{timeOut};
}

} // namespace

void TQX27R_Transmisja::resizeBuffer(std::uint32_t n) {
    a_buf_usb.resize(n); // existing bytes stay, new bytes are zero
    a_kontekst.ile_odczytac = static_cast<std::int32_t>(n);
}

bool TQX27R_Transmisja::rozpocznijOdczyt(TWatekReadUSB_Context& p_kontekst) {
    p_kontekst.nBytes = 0;
    p_kontekst.pTransfer = makeSingleTransfer(kEndpointIn);
    if (!a_device.aHandle || a_armed) return false;
    drainTail(); // the command this read is armed for must find the stream in step
    const auto n = static_cast<std::size_t>(p_kontekst.ile_odczytac);
    a_armed = a_device.aHandle->armRead(std::span<std::uint8_t>(a_buf_usb.data(), n));
    return a_armed;
}

ReadResult TQX27R_Transmisja::waitArmed(std::optional<Millis> limit, bool breakable) {
    return waitArmedUnless(limit, [breakable] { return breakable; });
}

ReadResult TQX27R_Transmisja::waitArmedUnless(std::optional<Millis> limit, const std::function<bool()>& broken) {
    if (!a_armed) return {ReadStatus::Failed, 0};
    const ReadResult result = a_device.aHandle->waitReadUnless(
        limit, [&] { return a_stop_now.load() || (a_break.load() && broken()); });
    a_armed = false; // completed, failed, or cancelled and reaped by the route
    return result;
}

bool TQX27R_Transmisja::czekajNaOdczyt(TWatekReadUSB_Context& p_kontekst) {
    const ReadResult result = waitArmed(limitOf(p_kontekst.timeOut), true);
    p_kontekst.nBytes = static_cast<std::uint32_t>(result.bytes);
    return result.status == ReadStatus::Completed;
}

bool TQX27R_Transmisja::send(const TBuffer_512B& block) {
    if (!a_armed) drainTail(); // a command with no reply read armed for it
    buf = block;
    return USB_Send_Command(a_device, buf);
}

bool TQX27R_Transmisja::wyslijKomende(std::uint8_t p_kod) { return send(makeCommandBlock(p_kod)); }

bool TQX27R_Transmisja::wyslijKomendeBajt(std::uint8_t p_kod, std::uint8_t p_bajt) {
    return send(makeCommandBlockByte(p_kod, p_bajt));
}

bool TQX27R_Transmisja::wyslijKomendeSlowo(std::uint8_t p_kod, std::uint16_t p_slowo) {
    return send(makeCommandBlockWord(p_kod, p_slowo));
}

bool TQX27R_Transmisja::wyslijKomendeSlowoBajt(std::uint8_t p_kod, std::uint16_t p_slowo, std::uint8_t p_bajt) {
    return send(makeCommandBlockWordByte(p_kod, p_slowo, p_bajt));
}

bool TQX27R_Transmisja::exchange(std::uint32_t n, std::uint32_t timeOut, const std::function<bool()>& sendCommand,
                                 OnBreak onBreak) {
    resizeBuffer(n);
    a_kontekst.timeOut = timeOut;
    if (!rozpocznijOdczyt(a_kontekst)) return false;
    const Millis armedAt = clock().now();
    if (!sendCommand()) {
        // Nobody will wait for this read: retire it before the buffer is touched again. The
        // command did not go out, so no reply is owed.
        a_device.aHandle->cancelRead();
        a_armed = false;
        return false;
    }
    const std::optional<Millis> limit = limitOf(timeOut);
    // An image: "Break" ends the wait only once a reply that is coming would have begun.
    const Millis waitFrom = clock().now();
    ReadResult result = waitArmedUnless(limit, [&] {
        return onBreak == OnBreak::Stop || clock().now() - waitFrom >= kReplyBegun;
    });
    if (onBreak == OnBreak::FinishReply && result.status == ReadStatus::TimedOut && a_break && !a_stop_now &&
        result.bytes > 0 && result.bytes < n) {
        // "Break" came while the reply was arriving: it is read to its end, within its own wait.
        std::optional<Millis> left;
        if (limit) left = std::max(Millis{0}, waitFrom + *limit - clock().now());
        if (a_device.aHandle->armRead(std::span<std::uint8_t>(a_buf_usb.data() + result.bytes, n - result.bytes))) {
            a_armed = true;
            const ReadResult rest = waitArmed(left, false);
            result = {rest.status, result.bytes + rest.bytes};
        }
    }
    a_kontekst.nBytes = static_cast<std::uint32_t>(result.bytes);
    noteTail(n, result, armedAt);
    return result.status == ReadStatus::Completed;
}

} // namespace kelvo
