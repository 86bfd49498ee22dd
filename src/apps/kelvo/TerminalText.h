#pragma once
// Text from outside the program on its way to a terminal: the scanner's descriptions and RFID
// numbers, folder and file names, the encoder's output. A control character in it could start an
// escape sequence that recolours, moves, clears or retitles the terminal, so none passes: every
// C0 control (but the line ends where lines are allowed), DEL, every C1 control (U+0080 to
// U+009F, which 8-bit terminals take as ESC sequences of one byte) and every byte that is not
// part of valid UTF-8 is shown as '?'.
#include <string>
#include <string_view>

namespace kelvo::cli {

// One line: a line feed in it is shown as '?' too.
std::string terminalText(std::string_view text);
// Lines: CR LF and LF end a line (as LF); everything else as terminalText.
std::string terminalLines(std::string_view text);

} // namespace kelvo::cli
