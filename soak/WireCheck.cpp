/*
 * Reads a WatchedPort record back into commands and checks. commandCode recognises a command block
 * by its fixed five-byte header. commandOfRead ties each read to the first command sent after it
 * was armed, and boundOfRead turns that into the longest wait allowed. checkWaits tests each
 * waited read against its bound and its own limit. checkEnded looks at the last command block and
 * the block after it, and sumOfBounds adds up the bounds of all reads.
 */
#include "WireCheck.h"

#include "transmission/CineDownload.h"
#include "transmission/CommandCodes.h"

#include <algorithm>

namespace kelvo::soak {

std::optional<std::uint8_t> commandCode(const std::array<std::uint8_t, kBlockSize>& b) {
    if (b[0] != 0xFE || b[1] != 0x01 || b[2] != 0x38 || b[3] != 0x01 || b[4] != 0x39) return std::nullopt;
    return b[5];
}

bool isTrailer(const std::array<std::uint8_t, kBlockSize>& b) {
    return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0xFF; });
}

Millis waitBound(std::optional<std::uint8_t> command) {
    if (!command) return Millis{kSwitchOnReadWait};
    switch (*command) {
    case 10: case 50: case 51: case 54: case 62: return Millis{kQueryWait};
    case 20: return Millis{kCineMaxWait};
    case 11: case 21: return Millis{kCatalogueWait};
    case 13: return Millis{kImageWait};
    case 23: return Millis{kCineWait};
    case 24: return Millis{kDrainWait};
    default: return Millis{0}; // a command without a reply has no read
    }
}

std::optional<std::uint8_t> commandOfRead(const WireRecord& wire, const ReadRecord& read) {
    for (std::size_t i = read.blocksBefore; i < wire.blocks.size(); ++i) {
        const BlockRecord& b = wire.blocks[i];
        // For a waited read, a block sent after the wait began belongs to a later read; a read
        // cancelled without a wait scans every later block.
        if (read.waited && b.at > read.waitFrom) break;
        if (auto code = commandCode(b.bytes)) return code;
    }
    return std::nullopt;
}

Millis boundOfRead(const WireRecord& wire, std::size_t index) {
    const ReadRecord& r = wire.reads[index];
    if (const auto command = commandOfRead(wire, r)) return waitBound(command);
    // Counts down from index-1 to 0. For a read with no command, the nearest earlier read that had
    // one decides: 23 gives kCineRestWait, and any other command stops the search. For example,
    // reads [23, none, none] give read 2 kCineRestWait.
    for (std::size_t i = index; i-- > 0;) {
        const auto before = commandOfRead(wire, wire.reads[i]);
        if (before == 23) return Millis{kCineRestWait};
        if (before) break;
    }
    return waitBound(std::nullopt);
}

std::string checkEnded(const WireRecord& wire, bool linkUp) {
    std::optional<std::size_t> last;
    // Finds the last command block, not the last block, so a trailer after it does not hide it.
    for (std::size_t i = 0; i < wire.blocks.size(); ++i)
        if (commandCode(wire.blocks[i].bytes)) last = i;
    if (!last) return "no command was sent at all";
    const BlockRecord& b = wire.blocks[*last];
    const auto code = *commandCode(b.bytes);
    if (code != 255) return "the last command sent was " + std::to_string(code) + ", not the end of the transmission (255)";
    if (linkUp) {
        if (!b.written) return "the end of the transmission could not be written although the link was up";
        // The trailer must be the very next block after the 255 command.
        if (*last + 1 >= wire.blocks.size() || !isTrailer(wire.blocks[*last + 1].bytes))
            return "the end of the transmission came without its trailer block";
    }
    return {};
}

std::vector<std::string> checkWaits(const WireRecord& wire) {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < wire.reads.size(); ++i) {
        const ReadRecord& r = wire.reads[i];
        if (!r.waited) continue;
        const auto command = commandOfRead(wire, r);
        const std::string what = command ? "the read for command " + std::to_string(*command) : "a read without a command";
        if (!r.limit) {
            problems.push_back(what + " waited without a limit");
            continue;
        }
        const Millis bound = boundOfRead(wire, i);
        // A limit above the bound is a problem even if the reply came quickly; the next check
        // covers a wait that ran past its own limit.
        if (*r.limit > bound)
            problems.push_back(what + " was given " + std::to_string(r.limit->count()) + " ms, more than its bound of " +
                               std::to_string(bound.count()) + " ms");
        const Millis took = r.waitTo - r.waitFrom;
        if (took > *r.limit)
            problems.push_back(what + " waited " + std::to_string(took.count()) + " ms, past its limit of " +
                               std::to_string(r.limit->count()) + " ms");
    }
    return problems;
}

Millis sumOfBounds(const WireRecord& wire) {
    Millis total{0};
    // Includes cancelled reads, since each could have waited its full bound.
    for (std::size_t i = 0; i < wire.reads.size(); ++i) total += boundOfRead(wire, i);
    return total;
}

} // namespace kelvo::soak
