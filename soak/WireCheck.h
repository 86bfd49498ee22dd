#pragma once
// What the wire record says of a run, read from the block bytes themselves: the commands sent,
// whether the run ended the transmission, and whether every read waited within its bound.
#include "WatchedPort.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvo::soak {

// A command block: FE 01 38 01 39 <code> ...; nothing for a trailer, the switch-on block or
// anything else.
std::optional<std::uint8_t> commandCode(const std::array<std::uint8_t, kBlockSize>& block);
bool isTrailer(const std::array<std::uint8_t, kBlockSize>& block);

// The longest wait the program may give the reply of this command (or, with no command, the
// read after switching on), in ms.
Millis waitBound(std::optional<std::uint8_t> command);

// The command a read waited for: the first command block sent after it was armed and before
// its wait began.
std::optional<std::uint8_t> commandOfRead(const WireRecord& wire, const ReadRecord& read);

// The bound of read `index` of the record: its command's, kCineRestWait for a read that goes on
// with a cine, the switch-on read's for the read without a command after switching on.
Millis boundOfRead(const WireRecord& wire, std::size_t index);

// Empty when the last command the run tried to send is the end of the transmission (255), sent
// with its trailer when the link was up; otherwise what is wrong.
std::string checkEnded(const WireRecord& wire, bool linkUp);

// Problems with the waits: a wait without a limit, a limit above its command's bound, a wait
// that outlasted its own limit.
std::vector<std::string> checkWaits(const WireRecord& wire);

// The sum of the bounds of every read of the record (a run's worst case of waiting).
Millis sumOfBounds(const WireRecord& wire);

} // namespace kelvo::soak
