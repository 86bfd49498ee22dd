// The reply stream kept in step. The scanner sends each reply whole, whatever the host does: a
// read that gives up early (its wait ran out, "Break" ended it) or that ended short leaves the
// rest of its reply coming, and the next read would take that rest for its own reply. An image
// would then be written holding the previous slot's scan under its own caption, and after a
// cine broken off every query of the next run would read the loop's bytes.
//
// So the rest is noted with the device (it outlives the run: a run broken off leaves it for the
// next), and before the next command goes out it is read and thrown away: reads of at most
// kDrainReadBytes until the stream stays silent for kQuietPeriod, for no longer than the rest
// takes at the rate at which the reply was arriving, plus that quiet period. The trace shows
// "tail-drain <bytes owed>" before those reads and "tail-drained <bytes read>" after them, or
// "tail-left <bytes read>" when the bound ran out while bytes were still coming (the rest then
// stays noted for the next command).
#include "transmission/Transmisja.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

// How long the stream must stay silent before the rest of a reply counts as gone; the
// scanner answers a drain command within 100 ms.
constexpr Millis kQuietPeriod{100};
// The rate assumed for a reply of which nothing was seen: USB full speed, the slowest link the
// scanner is used on.
constexpr double kSlowestLinkBytesPerSecond = 1.0e6;
// One read of the drain: a whole number of sectors, and at most this much.
constexpr std::size_t kDrainReadBytes = 1024 * 1024;
constexpr std::size_t kSector = 512;

Millis timeFor(std::size_t bytes, double bytesPerSecond) {
    return Millis{static_cast<Millis::rep>(std::ceil(static_cast<double>(bytes) * 1000.0 / bytesPerSecond))};
}

} // namespace

void TQX27R_Transmisja::noteTail(std::size_t expected, const ReadResult& result, Millis armedAt) {
    // A link that is gone sends nothing more; a whole reply leaves nothing behind.
    if (result.status == ReadStatus::Failed) return;
    if (result.status == ReadStatus::Completed && result.bytes >= expected) return;
    ReplyTail tail;
    tail.bytes = expected - std::min(expected, result.bytes);
    const Millis took = clock().now() - armedAt;
    if (result.bytes > 0 && took.count() > 0)
        tail.bytesPerSecond = static_cast<double>(result.bytes) * 1000.0 / static_cast<double>(took.count());
    if (a_device.tail) tail.bytes += a_device.tail->bytes; // an earlier rest not yet read away
    a_device.tail = tail;
}

void TQX27R_Transmisja::drainTail() {
    if (!a_device.tail || !a_device.aHandle || a_armed || a_stop_now) return;
    const ReplyTail tail = *a_device.tail;
    a_device.tail.reset();
    UsbPort& port = *a_device.aHandle;
    port.note("tail-drain", tail.bytes);

    const double rate = tail.bytesPerSecond > 0 ? tail.bytesPerSecond : kSlowestLinkBytesPerSecond;
    const Millis deadline = clock().now() + timeFor(tail.bytes, rate) + kQuietPeriod;
    std::vector<std::uint8_t> discard;
    std::size_t drained = 0;
    bool quiet = false, linkGone = false;
    while (!a_stop_now) {
        const Millis left = deadline - clock().now();
        if (left.count() <= 0) break;
        const std::size_t owed = tail.bytes - std::min(tail.bytes, drained);
        discard.resize(std::clamp((owed + kSector - 1) / kSector * kSector, kSector, kDrainReadBytes));
        if (!port.armRead(discard)) {
            linkGone = true;
            break;
        }
        a_armed = true;
        const ReadResult got = waitArmed(kQuietPeriod, false);
        drained += got.bytes;
        if (got.status == ReadStatus::Failed) {
            linkGone = true;
            break;
        }
        if (got.status == ReadStatus::TimedOut && got.bytes == 0) {
            quiet = true;
            break;
        }
    }
    port.note(quiet ? "tail-drained" : "tail-left", drained);
    // Still coming when the bound ran out, or given way to an end at once: the next command
    // reads on. A link that is gone has nothing more to send.
    if (!quiet && !linkGone) a_device.tail = ReplyTail{tail.bytes - std::min(tail.bytes, drained), rate};
}

} // namespace kelvo
