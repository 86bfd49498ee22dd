/*
 * Simulates the scanner at the level of USB blocks. Blocks written to endpoint 0x02 enter at
 * receiveBlock, are paired in handleBlock as a command followed by an all-0xFF trailer, and run in
 * execute, which queues replies through queueReply. Replies wait in one queue, start after the
 * card's latency and one after another, and are handed out by deliver at the card's byte rate;
 * readyAt tells when wanted bytes will have arrived. Link loss and plugging back are driven by
 * block counts and by the clock: followClock runs at the start of most public calls, and a lost
 * link empties the queue. One mutex guards the state in every public method, and the private
 * helpers run under it.
 */
#include "simulator/Scanner.h"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {
namespace {

// What the scanner makes of one block on endpoint 0x02, read from its bytes alone.
struct Decoded {
    enum class Kind { Trailer, SwitchOn, Command, Garbage } kind = Kind::Garbage;
    std::uint8_t code = 0;
    std::optional<std::uint8_t> byte;      // byte 7 after the 0x3A marker
    std::optional<std::uint16_t> word;     // bytes 7 and 9 after the 0x3A and 0x3B markers
    std::optional<std::uint8_t> extraByte; // byte 11 after the 0x38 marker
};

// An all-0xFF block of any length is a trailer. Otherwise a 512-byte block must start FE 01 38 01:
// if everything after that is 0xFF it is the switch-on block, and 0x39 at byte 4 makes a command
// whose code is byte 5. Anything else is Garbage. The parameters are nested: a word needs the byte
// marker too, and the extra byte needs both.
Decoded decode(std::span<const std::uint8_t> b) {
    Decoded d;
    if (std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0xFF; })) {
        d.kind = Decoded::Kind::Trailer;
        return d;
    }
    if (b.size() != kSector || b[0] != 0xFE || b[1] != 0x01 || b[2] != 0x38 || b[3] != 0x01) return d;
    if (std::all_of(b.begin() + 4, b.end(), [](std::uint8_t x) { return x == 0xFF; })) {
        d.kind = Decoded::Kind::SwitchOn;
        return d;
    }
    if (b[4] != 0x39) return d;
    d.kind = Decoded::Kind::Command;
    d.code = b[5];
    if (b[6] == 0x3A) {
        d.byte = b[7];
        if (b[8] == 0x3B) {
            // The word's low byte is the same byte 7 as the byte parameter, and byte 9 is its high
            // byte: 34 at byte 7 and 12 at byte 9 give 0x1234.
            d.word = static_cast<std::uint16_t>(b[7] | (b[9] << 8));
            if (b[10] == 0x38) d.extraByte = b[11];
        }
    }
    return d;
}

// A 512-byte reply with the words stored low byte first from byte 2 on; bytes 0 and 1 stay zero.
// {7181} puts 0x0D at byte 2 and 0x1C at byte 3.
std::vector<std::uint8_t> wordReply(std::initializer_list<std::uint16_t> words) {
    std::vector<std::uint8_t> reply(kSector, 0);
    std::size_t at = 2;
    for (std::uint16_t w : words) {
        reply[at] = static_cast<std::uint8_t>(w & 0xFF);
        reply[at + 1] = static_cast<std::uint8_t>(w >> 8);
        at += 2;
    }
    return reply;
}

// The reply is always count records long: a shorter catalogue is padded with zero records and a
// longer one is cut. image_max = 5 over a 3-record catalogue sends 3 records and then 2 records of
// zeros.
std::vector<std::uint8_t> catalogueReply(const std::vector<std::uint8_t>& catalogue, unsigned count) {
    std::vector<std::uint8_t> reply(static_cast<std::size_t>(count) * kSector, 0);
    std::copy_n(catalogue.begin(), std::min(catalogue.size(), reply.size()), reply.begin());
    return reply;
}

// Stale bytes look like nothing the host asked for.
constexpr std::uint8_t kStaleFill = 0xEE;

} // namespace

Scanner::Scanner(Card card, const Clock& clock)
    : clock_(clock), card_(std::move(card)), log_(clock), started_(clock.now()) {
    // Faults already due at creation, such as link_lost_after_blocks = 0, take effect before the
    // first block.
    followClock();
    checkLink();
}

// A block is refused, uncounted, while the link is lost or the OUT endpoint is stalled. The block
// count is checked only after the block is handled, so the block that reaches
// link_lost_after_blocks still runs.
bool Scanner::receiveBlock(std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    followClock();
    if (linkLost_ || card_.faults.outEndpointStalled) {
        log_.record("write-failed", "02", block.size(), block);
        return false;
    }
    ++blocksReceived_;
    log_.record("write", "02", block.size(), block);
    handleBlock(block);
    checkLink();
    return true;
}

void Scanner::checkLink() {
    // Fires once the count is reached, unless the link is already down or a timed plug-back has
    // happened.
    if (!linkLost_ && !pluggedBack_ && card_.faults.linkLostAfterBlocks &&
        blocksReceived_ >= *card_.faults.linkLostAfterBlocks)
        loseLink(clock_.now(), "link lost after block " + std::to_string(blocksReceived_));
}

void Scanner::followClock() {
    const ScannerFaults& f = card_.faults;
    // The timed unplug fires at most once per scanner and is stamped with its due time, not the
    // moment it was noticed.
    if (!linkLost_ && !pluggedBack_ && !timedLossDone_ && f.unpluggedAt && clock_.now() >= started_ + *f.unpluggedAt) {
        timedLossDone_ = true;
        loseLink(started_ + *f.unpluggedAt, "unplugged at " + std::to_string(f.unpluggedAt->count()) + " ms");
    }
    // Plugging back is measured from the moment of loss, whatever caused it, and happens once:
    // unplugged at 500 ms and plugged back after 200 ms gives a plug-in at 700 ms.
    if (linkLost_ && !pluggedBack_ && f.pluggedBackAfter && clock_.now() >= lostAt_ + *f.pluggedBackAfter) {
        const Millis at = lostAt_ + *f.pluggedBackAfter;
        plugIn();
        pluggedBack_ = true;
        fired_.push_back({at, "plugged back in at " + std::to_string(at.count()) + " ms"});
    }
}

// Queued replies are dropped, so none of them reach the host after the link returns.
void Scanner::loseLink(Millis at, std::string what) {
    linkLost_ = true;
    lostAt_ = at;
    replies_.clear();
    fired_.push_back({at, std::move(what)});
}

// The host must send the switch-on block again, and the block count starts over. drainsSeen_ is
// kept, so ignored drains count across pluggings.
void Scanner::plugIn() {
    linkLost_ = false;
    replies_.clear();
    blocksReceived_ = 0;
    awaitingTrailer_ = false;
    switchedOn_ = false; // powered up afresh
    ++plugging_;
}

// A command block is held until its trailer comes; only then does execute run it. A command
// arriving where a trailer was due is reported and replaces the held one. Garbage is reported and
// drops the held command.
void Scanner::handleBlock(std::span<const std::uint8_t> block) {
    if (block.size() != kSector) {
        protocolError("a block of " + std::to_string(block.size()) + " bytes");
        return;
    }
    const Decoded d = decode(block);
    if (d.kind == Decoded::Kind::Trailer) {
        if (!awaitingTrailer_) {
            protocolError("a trailer block without a command block before it");
            return;
        }
        awaitingTrailer_ = false;
        execute(pendingCommand_);
        return;
    }
    if (awaitingTrailer_) protocolError("a command block where the trailer of the previous one was due");
    if (d.kind == Decoded::Kind::Garbage) {
        protocolError("a block that is not a command: " + trimmedHex(block));
        awaitingTrailer_ = false;
        return;
    }
    pendingCommand_.assign(block.begin(), block.end());
    awaitingTrailer_ = true;
    return;
}

// The switch-on block restarts reply numbering and queues the stale sectors as an unnumbered reply
// (command 0). Every other command needs a switch-on before it. Commands 55 to 60 and 255 only
// record state and queue nothing.
void Scanner::execute(std::span<const std::uint8_t> block) {
    const Decoded d = decode(block);
    if (d.kind == Decoded::Kind::SwitchOn) {
        switchedOn_ = true;
        repliesSinceSwitchOn_ = 0;
        if (card_.faults.staleSectors > 0)
            queueReply(std::vector<std::uint8_t>(card_.faults.staleSectors * kSector, kStaleFill), 0);
        return;
    }
    if (!switchedOn_) {
        protocolError("command " + std::to_string(d.code) + " before the switch-on block");
        return;
    }
    auto needWord = [&]() {
        if (!d.word) protocolError("command " + std::to_string(d.code) + " without its 16-bit parameter");
        return d.word.has_value();
    };
    auto needByte = [&]() {
        if (!d.byte) protocolError("command " + std::to_string(d.code) + " without its byte parameter");
        return d.byte.has_value();
    };
    const ScannerIdentity& id = card_.identity;
    switch (d.code) {
    case 10: queueReply(wordReply({static_cast<std::uint16_t>(card_.imageCount())}), d.code); break;
    case 11: queueReply(catalogueReply(card_.imageCatalogue, card_.imageCount()), d.code); break;
    case 13:
        // A missing provider, or a slot that gives nothing, queues no reply. Data shorter than an
        // image is padded with zeros and longer data is cut.
        if (needWord() && card_.image) {
            if (auto raw = card_.image(*d.word)) {
                raw->resize(kImageBytes, 0);
                queueReply(std::move(*raw), d.code);
            }
        }
        break;
    case 20: queueReply(wordReply({static_cast<std::uint16_t>(card_.cineCount())}), d.code); break;
    case 21: queueReply(catalogueReply(card_.cineCatalogue, card_.cineCount()), d.code); break;
    case 23:
        if (needWord() && card_.cine) {
            if (auto raw = card_.cine(*d.word)) {
                raw->resize(kCineBytes, 0);
                queueReply(std::move(*raw), d.code);
            }
        }
        break;
    case 24:
        if (needByte()) {
            // The first drainsIgnored drains queue nothing. Each later one queues byte × 512 bytes
            // of 0xEE, so a parameter of 4 gives 2048.
            ++drainsSeen_;
            if (drainsSeen_ > card_.faults.drainsIgnored)
                queueReply(std::vector<std::uint8_t>(*d.byte * kSector, kStaleFill), d.code);
        }
        break;
    case 50: queueReply(wordReply({id.svn_version}), d.code); break;
    case 51: queueReply(wordReply({id.magic_number}), d.code); break;
    case 53:
        // Start and length in 64 KiB units: (chunk x 128, 128) is 8 MiB from chunk x 8 MiB.
        if (needWord() && d.extraByte) {
            const std::uint64_t offset = std::uint64_t{*d.word} * 65536;
            std::vector<std::uint8_t> data(std::size_t{*d.extraByte} * 65536, 0xFF);
            // Without a provider, the pattern fills the data.
            if (card_.cf) card_.cf(offset, data);
            else patternCf(offset, data);
            queueReply(std::move(data), d.code);
        } else {
            protocolError("command 53 without its 16-bit and byte parameters");
        }
        break;
    case 54: queueReply(wordReply({id.field_of_view}), d.code); break;
    case 55:
        // Any parameter other than 255 is reported; nothing is queued either way.
        if (needWord() && *d.word != 255) protocolError("command 55 with parameter " + std::to_string(*d.word));
        break;
    // A byte of 26 sets the year 2026.
    case 56: if (needByte()) clockSetting_.year = 2000 + *d.byte; break;
    case 57: if (needByte()) clockSetting_.month = *d.byte; break;
    case 58: if (needByte()) clockSetting_.day = *d.byte; break;
    case 59: if (needByte()) clockSetting_.hour = *d.byte; break;
    case 60: if (needByte()) clockSetting_.minute = *d.byte; break;
    case 62: queueReply(wordReply({id.probe, id.lh, id.version_svn}), d.code); break;
    case 255:
        ++endCommands_;
        // Ends USB mode: any later command needs a new switch-on block.
        switchedOn_ = false;
        break;
    default: protocolError("unknown command " + std::to_string(d.code)); break;
    }
}

// Each numbered reply (command other than 0) takes its number before any fault is applied, so
// withheld and silenced replies still count. A reply in silentReplies is dropped and listed as
// fired; a silent command's reply is dropped unlisted. A short reply for the command is cut first,
// then any cut for the reply's number.
void Scanner::queueReply(std::vector<std::uint8_t> data, std::uint8_t command) {
    bool cut = false;
    if (command != 0) {
        const unsigned number = ++repliesSinceSwitchOn_;
        if (card_.faults.silentReplies.count(number)) {
            fired_.push_back({clock_.now(), "reply " + std::to_string(number) + " withheld"});
            return;
        }
        if (card_.faults.silentCommands.count(command)) return;
        if (auto s = card_.faults.shortReplies.find(command); s != card_.faults.shortReplies.end()) {
            data.resize(std::min(data.size(), s->second));
            cut = true;
        }
        // Only a cut below the reply's own length takes effect (and is listed as fired).
        if (auto s = card_.faults.cutReplies.find(number); s != card_.faults.cutReplies.end() && s->second < data.size()) {
            data.resize(s->second);
            cut = true;
            fired_.push_back({clock_.now(), "reply " + std::to_string(number) + " cut to " + std::to_string(data.size()) + " bytes"});
        }
    }
    // A reply cut to nothing still ends the host's read, as a zero-length packet does.
    if (data.empty() && !cut) return;
    // Latency counts from the moment the trailer is handled.
    Millis start = clock_.now() + card_.faults.latency;
    // One pipe: a reply starts arriving once the one before it has arrived.
    if (!replies_.empty()) {
        const Reply& last = replies_.back();
        // At 32e6 bytes per second, a 131072-byte reply started at 10 ms arrives at 10 +
        // ceil(4.096) = 15 ms, so a reply queued at 11 ms starts at 15 ms rather than 12 ms.
        start = std::max(start, arrivalOf(last, last.data.size()));
    }
    replies_.push_back(Reply{std::move(data), 0, start});
}

// Gives the time by which the first byteCount bytes have arrived, rounded up to a whole
// millisecond. A rate of 0 or less makes every byte arrive at start.
Millis Scanner::arrivalOf(const Reply& reply, std::size_t byteCount) const {
    const double rate = card_.faults.bytesPerSecond;
    if (rate <= 0) return reply.start;
    return reply.start + Millis{static_cast<Millis::rep>(std::ceil(static_cast<double>(byteCount) * 1000.0 / rate))};
}

void Scanner::unplug() {
    std::lock_guard lock(mutex_);
    followClock();
    if (!linkLost_) loseLink(clock_.now(), "unplugged");
}

void Scanner::replug() {
    std::lock_guard lock(mutex_);
    plugIn();
    checkLink();
}

bool Scanner::linkUp() {
    std::lock_guard lock(mutex_);
    followClock();
    return !linkLost_;
}

unsigned Scanner::plugging() {
    std::lock_guard lock(mutex_);
    followClock();
    return plugging_;
}

// Looks only at the front reply, with wanted capped at what remains: with 100 of 512 bytes
// consumed and 1000 wanted, it gives the arrival of byte 512. It gives nothing while the link is
// down or the queue is empty.
std::optional<Millis> Scanner::readyAt(std::size_t wanted) {
    std::lock_guard lock(mutex_);
    followClock();
    if (linkLost_ || replies_.empty()) return std::nullopt;
    const Reply& front = replies_.front();
    const std::size_t upTo = front.consumed + std::min(wanted, front.data.size() - front.consumed);
    return arrivalOf(front, upTo);
}

// Hands out the bytes that have arrived by now and not yet been handed out, up to the size of out.
// A reply is popped once it is fully consumed, and replyEnded tells the host its read is over. A
// reply cut to zero bytes ends on its first call, with no bytes.
Scanner::Delivery Scanner::deliver(std::span<std::uint8_t> out) {
    std::lock_guard lock(mutex_);
    followClock();
    if (linkLost_ || replies_.empty()) return {};
    Reply& front = replies_.front();
    const Millis now = clock_.now();
    std::size_t arrived = front.data.size();
    if (card_.faults.bytesPerSecond > 0) {
        const double elapsed = static_cast<double>((now - front.start).count());
        arrived = elapsed < 0 ? 0
                              : std::min(front.data.size(),
                                         static_cast<std::size_t>(elapsed * card_.faults.bytesPerSecond / 1000.0));
        // The proportional count rounds down, while arrivalOf rounds up. This forces the whole
        // reply to count as arrived at the time readyAt promised.
        if (arrivalOf(front, front.data.size()) <= now) arrived = front.data.size();
    }
    const std::size_t available = arrived > front.consumed ? arrived - front.consumed : 0;
    const std::size_t n = std::min(out.size(), available);
    std::copy_n(front.data.begin() + static_cast<std::ptrdiff_t>(front.consumed), n, out.begin());
    front.consumed += n;
    Delivery d{n, false};
    if (front.consumed == front.data.size()) {
        d.replyEnded = true;
        replies_.pop_front();
    }
    return d;
}

// Logs a read on endpoint 0x86 of the given size.
void Scanner::note(std::string kind, std::size_t bytes) { log_.record(std::move(kind), "86", bytes); }

// The error is logged with no bytes and its text kept for protocolErrors; the scanner carries on.
void Scanner::protocolError(std::string text) {
    log_.record("protocol-error", "--", 0);
    protocolErrors_.push_back(std::move(text));
}

std::vector<std::string> Scanner::protocolErrors() const {
    std::lock_guard lock(mutex_);
    return protocolErrors_;
}

std::vector<FiredFault> Scanner::firedFaults() {
    std::lock_guard lock(mutex_);
    followClock();
    return fired_;
}

ScannerFaults Scanner::faults() const {
    std::lock_guard lock(mutex_);
    return card_.faults;
}

// New faults take effect at once, including a timed unplug already past due or a block count
// already reached.
void Scanner::setFaults(const ScannerFaults& faults) {
    std::lock_guard lock(mutex_);
    card_.faults = faults;
    followClock();
    checkLink();
}

ScannerClockSetting Scanner::clockSetting() const {
    std::lock_guard lock(mutex_);
    return clockSetting_;
}

unsigned Scanner::endCommands() const {
    std::lock_guard lock(mutex_);
    return endCommands_;
}

// True from a switch-on block until command 255 or a plug-in.
bool Scanner::usbMode() const {
    std::lock_guard lock(mutex_);
    return switchedOn_;
}

// Counts the unconsumed bytes of every queued reply, including bytes whose arrival time has not
// come yet.
std::size_t Scanner::pendingBytes() {
    std::lock_guard lock(mutex_);
    followClock();
    std::size_t total = 0;
    for (const Reply& r : replies_) total += r.data.size() - r.consumed;
    return total;
}

} // namespace kelvo::sim
