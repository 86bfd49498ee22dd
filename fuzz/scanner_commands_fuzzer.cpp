// The simulated scanner's command parser: whatever blocks arrive on endpoint 0x02 and whatever
// reads are made on 0x86, it must neither crash nor hang, and its reply stream must keep its
// own promises (a read never gets more than it asked for or than is pending; once readyAt's
// time has come, the bytes it named are there).
//
// Input: a list of operations, each an opcode byte and its operands:
//   0 a raw block of any size (16-bit length)       1 a command block (code, flags, byte, word
//   2 the trailer block (512 x 0xFF)                   high byte, extra byte; flags bits 0-2 add
//   3 the switch-on block                              the 0x3A, 0x3B, 0x38 markers), then a
//   4 a read of n bytes (16-bit n)                     byte whose bit 0 sends the trailer too
//   5 time passes (16-bit milliseconds)             6 readyAt(n) then a read of n once it is due
//   7 new faults (see below)                        8 a host event noted on 0x86
// At most kMaxOperations are carried out, so that one input cannot queue gigabytes of replies.
#include "FuzzInput.h"

#include "base/Clock.h"
#include "simulator/Card.h"
#include "simulator/Scanner.h"

#include <array>

using namespace kelvo;
using namespace kelvo::sim;

namespace {

constexpr int kMaxOperations = 48;

// A small card: two images (slot 1 never answers), two catalogue records, no cine data (a
// cine reply is 32 MiB and goes through the same queue as an image's).
Card fuzzCard() {
    Card card;
    card.imageCatalogue.assign(2 * kSector, 0);
    card.imageCatalogue[0] = kSlotMarker & 0xFF;
    card.imageCatalogue[1] = kSlotMarker >> 8;
    card.cineCatalogue.assign(kSector, 0);
    card.image = [](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot == 1) return std::nullopt;
        return std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(slot));
    };
    card.cine = [](unsigned) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
    card.faults.staleSectors = 2;
    return card;
}

std::vector<std::uint8_t> commandBlock(fuzz::FuzzInput& in) {
    std::vector<std::uint8_t> b(kSector, 0);
    const std::uint8_t code = in.u8();
    const std::uint8_t flags = in.u8();
    b[0] = 0xFE;
    b[1] = 0x01;
    b[2] = 0x38;
    b[3] = 0x01;
    b[4] = 0x39;
    b[5] = code;
    b[7] = in.u8();
    b[9] = in.u8();
    b[11] = in.u8();
    if (flags & 1u) b[6] = 0x3A;
    if (flags & 2u) b[8] = 0x3B;
    if (flags & 4u) b[10] = 0x38;
    return b;
}

ScannerFaults readFaults(fuzz::FuzzInput& in) {
    ScannerFaults f;
    const std::uint8_t flags = in.u8();
    if (flags & 1u) f.silentCommands.insert(in.u8());
    if (flags & 2u) {
        const std::uint8_t command = in.u8();
        f.shortReplies[command] = in.u16();
    }
    f.staleSectors = in.u8() % 4;
    f.drainsIgnored = in.u8() % 4;
    if (flags & 4u) f.linkLostAfterBlocks = in.u8();
    f.outEndpointStalled = (flags & 8u) != 0;
    // 0 delivers at once; otherwise anything from 1 byte a second to 4 GB a second.
    f.bytesPerSecond = static_cast<double>(in.u32());
    f.latency = Millis{in.u8()};
    return f;
}

void read(Scanner& scanner, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    const std::size_t before = scanner.pendingBytes();
    const Scanner::Delivery d = scanner.deliver(out);
    FUZZ_CHECK(d.bytes <= n && d.bytes <= before);
    FUZZ_CHECK(scanner.pendingBytes() == before - d.bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    VirtualClock clock;
    Scanner scanner(fuzzCard(), clock);
    const std::vector<std::uint8_t> trailer(kSector, 0xFF);
    std::vector<std::uint8_t> switchOn(kSector, 0xFF);
    switchOn[0] = 0xFE;
    switchOn[1] = 0x01;
    switchOn[2] = 0x38;
    switchOn[3] = 0x01;

    for (int op = 0; op < kMaxOperations && !in.empty(); ++op) {
        switch (in.u8() % 9) {
        case 0: (void)scanner.receiveBlock(in.run(true)); break;
        case 1: {
            const auto block = commandBlock(in);
            const bool withTrailer = (in.u8() & 1u) != 0;
            (void)scanner.receiveBlock(block);
            if (withTrailer) (void)scanner.receiveBlock(trailer);
            break;
        }
        case 2: (void)scanner.receiveBlock(trailer); break;
        case 3: (void)scanner.receiveBlock(switchOn); break;
        case 4: read(scanner, in.u16()); break;
        case 5: clock.advance(Millis{in.u16()}); break;
        case 6: {
            const std::size_t n = in.u16();
            const auto ready = scanner.readyAt(n);
            if (!scanner.linkUp()) {
                FUZZ_CHECK(!ready);
                break;
            }
            if (scanner.pendingBytes() > 0) FUZZ_CHECK(ready.has_value());
            if (!ready) break;
            if (*ready > clock.now()) clock.sleepUntil(*ready);
            std::vector<std::uint8_t> out(n);
            const Scanner::Delivery d = scanner.deliver(out);
            // What readyAt promised has arrived: all n bytes, or the rest of a shorter reply.
            FUZZ_CHECK(d.bytes == n || d.replyEnded);
            break;
        }
        case 7: scanner.setFaults(readFaults(in)); break;
        case 8: scanner.note("arm", in.u16()); break;
        }
    }
    (void)scanner.protocolErrors();
    (void)scanner.usbMode();
    return 0;
}
