/*
 * Parses kelvo's global command line into Options and holds the general usage text and the
 * per-command help. Words are read left to right. Global options are taken wherever they stand,
 * and the first bare word has to name a command. Later bare words, and dash words for commands
 * that read options of their own, go in order into Options::arguments for the command to parse.
 * --simulate and --wait take an optional value only when the next word looks like one.
 */
#include "CommandLine.h"

#include "platform/Paths.h"

#include <algorithm>
#include <array>

namespace kelvo::cli {
namespace {

// Also keeps --simulate from taking a command name as its card.
constexpr std::array kCommands{"info", "set-clock", "dump-cf", "list", "images", "render", "cines", "cine2avi"};
// Commands that read options of their own: these pass on to the command's arguments.
constexpr std::array kCommandsWithOptions{"list", "images", "render", "cines", "cine2avi"};

bool isCommand(const std::string& word) {
    return std::find(kCommands.begin(), kCommands.end(), word) != kCommands.end();
}

bool hasOwnOptions(const std::string& command) {
    return std::find(kCommandsWithOptions.begin(), kCommandsWithOptions.end(), command) != kCommandsWithOptions.end();
}

// Commands that work on files alone and never open the scanner.
bool usesNoScanner(const std::string& command) { return command == "render" || command == "cine2avi"; }

// An empty word is not all digits, so "--wait" at the end of the line, or before a non-number,
// leaves SECONDS unset.
bool allDigits(const std::string& word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The most a wait may be given: a year.
constexpr unsigned kMaxWaitSeconds = 366u * 24 * 3600;

// Allowing at most eight digits keeps stoul from overflowing before the range check. 31622400 (366
// days) is the limit, and 31622401 is refused.
unsigned waitSeconds(const std::string& text) {
    if (!allDigits(text) || text.size() > 8 || std::stoul(text) > kMaxWaitSeconds)
        throw UsageError("--wait: \"" + text + "\" is not a number of seconds from 0 to " +
                         std::to_string(kMaxWaitSeconds));
    return static_cast<unsigned>(std::stoul(text));
}

} // namespace

Options parseCommandLine(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word whatever it is, so in "--trace --wait" the word "--wait" becomes the
        // trace file.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= args.size()) throw UsageError(std::string(name) + " needs a value");
            return args[++i];
        };
        if (a == "--help" || a == "-h") o.help = true;
        else if (a == "--version") o.version = true;
        else if (a == "--simulate") {
            o.simulate = true;
            // The card is optional: the next word is taken as the card when it names a folder.
            std::error_code ec;
            // The next word becomes the card only when it does not start with a dash, is not a
            // command name and is an existing folder; otherwise the built-in card is used. A
            // folder named like a command is never taken.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-") && !isCommand(args[i + 1]) &&
                std::filesystem::is_directory(platform::pathFromUtf8(args[i + 1]), ec))
                o.card = platform::pathFromUtf8(args[++i]);
        } else if (a.starts_with("--simulate=")) {
            o.simulate = true;
            // The =CARD form takes the value without checking that the folder exists.
            o.card = platform::pathFromUtf8(a.substr(11));
        } else if (a == "--trace") o.trace = platform::pathFromUtf8(value("--trace"));
        else if (a.starts_with("--trace=")) o.trace = platform::pathFromUtf8(a.substr(8));
        else if (a == "--wait") {
            o.wait = true;
            // SECONDS is optional: the next word is taken when it is a number.
            if (i + 1 < args.size() && allDigits(args[i + 1])) o.waitSeconds = waitSeconds(args[++i]);
        } else if (a.starts_with("--wait=")) {
            o.wait = true;
            o.waitSeconds = waitSeconds(a.substr(7));
        }
        else if (a == "--usb-id") o.usbId = value("--usb-id");
        else if (a.starts_with("--usb-id=")) o.usbId = a.substr(9);
        else if (a.starts_with("-") && a.size() > 1) {
            // Dash words are handed on only when the command read so far has its own options. An
            // option before the command word, as in "kelvo --select 1 cines", is refused because
            // command is still empty at that point.
            if (!hasOwnOptions(o.command)) throw UsageError("unknown option " + a);
            o.arguments.push_back(a);
        }
        else if (o.command.empty()) {
            // Only the first bare word is checked as a command; later ones become arguments, e.g.
            // "list cines" gives the command list with the argument cines.
            if (!isCommand(a)) throw UsageError("unknown command \"" + a + "\"");
            o.command = a;
        } else o.arguments.push_back(a);
    }
    // --help or --version alone needs no command.
    if (o.command.empty() && !o.help && !o.version) throw UsageError("no command given");
    // Checked after the loop, so --wait is refused for render and cine2avi whether it comes before
    // or after the command.
    if (o.wait && usesNoScanner(o.command)) throw UsageError("--wait: " + o.command + " uses no scanner");
    return o;
}

std::string usage() {
    return "Usage: kelvo [options] COMMAND [arguments]\n"
           "\n"
           "Talks to a Kelvo ultrasound scanner on USB, or to the simulated scanner.\n"
           "\n"
           "Commands:\n"
           "  info              show the scanner's identity, software revision and counts\n"
           "  set-clock [TIME]  set the scanner's clock (TIME: YYYY-MM-DD HH:MM; default now)\n"
           "  dump-cf FILE      copy the scanner's 64 MiB of CF storage into FILE\n"
           "  list images       show the scanner's catalogue of stored images\n"
           "  images -o DIR     download the stored images as annotated bitmaps into DIR\n"
           "  render RAW -o BMP render a raw picture file as an annotated bitmap (no scanner)\n"
           "  list cines        show the scanner's catalogue of stored cines\n"
           "  cines -o DIR      download the stored cines and make each a video in DIR\n"
           "  cine2avi RAW -o DIR --fov MM --range MM\n"
           "                    make a raw cine file into frames and a video (no scanner)\n"
           "\n"
           "Options:\n"
           "  --simulate [CARD] use the simulated scanner: the card folder CARD, or the built-in card\n"
           "  --trace FILE      write every block, read and pause on the wire to FILE\n"
           "  --usb-id VID:PID  the scanner's USB id (default 04b4:8613, or $KELVO_USB_ID)\n"
           "  --wait [SECONDS]  wait for the scanner to be plugged in and switched on, at most\n"
           "                    SECONDS; without SECONDS until it comes (Ctrl-C stops the wait)\n"
           "  --help            show this text, or a command's with COMMAND --help\n"
           "  --version         show the program's version\n"
           "\n"
           "Exit status: 0 done; 1 the scanner refused, a check failed or an item failed; 2 bad\n"
           "command line; 3 no scanner found, or it could not be opened (with --wait: not within\n"
           "SECONDS); 130 interrupted (Ctrl-C).\n";
}

// "list" joins the image and cine texts, and a word that is not a known command gets the general
// usage.
std::string commandHelp(const std::string& command) {
    if (command == "info")
        return "Usage: kelvo info [--simulate [CARD]] [--trace FILE] [--wait [SECONDS]]\n\n"
               "Switches the scanner into USB transfer mode, synchronises, and shows its magic number,\n"
               "software revision, the three version words, field of view, and the number of stored\n"
               "images and cines; then ends the transmission. Fails when the magic number is not 7181\n"
               "or the revision is below 1812.\n";
    if (command == "set-clock")
        return "Usage: kelvo set-clock [TIME] [--simulate [CARD]] [--trace FILE] [--wait [SECONDS]]\n\n"
               "Sets the scanner's clock to TIME (\"YYYY-MM-DD HH:MM\", or YYYY-MM-DDTHH:MM), or to the\n"
               "local time now. The scanner keeps minutes: seconds are dropped.\n";
    if (command == "dump-cf")
        return "Usage: kelvo dump-cf FILE [--simulate [CARD]] [--trace FILE] [--wait [SECONDS]]\n\n"
               "Copies the scanner's 64 MiB of CF storage into FILE in eight chunks of 8 MiB, each at its\n"
               "own offset. A chunk that cannot be read is left as zeros and named; the exit status is\n"
               "then 1.\n";
    if (command == "list") return imageCommandHelp(command) + "\n" + cineCommandHelp(command);
    if (command == "images" || command == "render") return imageCommandHelp(command);
    if (command == "cines" || command == "cine2avi") return cineCommandHelp(command);
    return usage();
}

} // namespace kelvo::cli
