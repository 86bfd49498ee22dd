// kelvo: the command-line transfer tool.
#include "CommandLine.h"
#include "Commands.h"
#include "InterruptBreak.h"
#include "device/DeviceBackend.h"
#include "platform/ProgramArguments.h"
#include "session/Connection.h"
#include "simulator/Card.h"

#include <iostream>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef KELVO_VERSION
// Used only when the build does not define KELVO_VERSION.
#define KELVO_VERSION "0.0.0"
#endif

namespace {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

} // namespace

int main(int argc, char** argv) {
    using namespace kelvo::cli;
    // Windows: the words of the UTF-16 command line, so that paths beyond the ANSI code page
    // arrive whole; and a console that shows UTF-8.
    const std::vector<std::string> args = kelvo::platform::programArguments(argc, argv);
    // Declared outside the try, so the console setting lasts through the error reports of the
    // catch blocks too.
    const kelvo::platform::ConsoleText console;
    try {
        Options options = parseCommandLine(args);
        // Set after parsing, so whether stderr is a terminal comes only from the system, never
        // from the command line.
        options.terminal = stderrIsTerminal();
        if (options.version) {
            std::cout << "kelvo " << KELVO_VERSION << '\n';
            return kExitOk;
        }
        if (options.help) {
            // With no command named, the general usage; otherwise the help of that command.
            std::cout << (options.command.empty() ? usage() : commandHelp(options.command));
            return kExitOk;
        }
        if (options.command == "info") return runInfo(options, std::cout, std::cerr);
        if (options.command == "set-clock") return runSetClock(options, std::cout, std::cerr);
        if (options.command == "dump-cf") return runDumpCf(options, std::cout, std::cerr);
        if (options.command == "list") return runListImages(options, std::cout, std::cerr);
        if (options.command == "cines") return runCines(options, std::cout, std::cerr);
        if (options.command == "cine2avi") return runCine2Avi(options, std::cout, std::cerr);
        if (options.command == "images") return runImages(options, std::cout, std::cerr);
        if (options.command == "render") return runRender(options, std::cout, std::cerr);
        // A command that none of the branches names ends with the usage exit code and prints
        // nothing.
        return kExitUsage;
    } catch (const UsageError& e) {
        std::cerr << "kelvo: " << e.what() << "\nTry 'kelvo --help'.\n";
        return kExitUsage;
    } catch (const std::invalid_argument& e) {
        std::cerr << "kelvo: " << e.what() << "\nTry 'kelvo --help'.\n";
        return kExitUsage;
    } catch (const kelvo::ConnectError& e) {
        std::cerr << "kelvo: " << e.what() << '\n';
        // The hint is printed on a line of its own, and only when there is one.
        if (!e.hint().empty()) std::cerr << e.hint() << '\n';
        return kExitNoScanner;
    } catch (const kelvo::WaitStopped& e) {
        std::cerr << "kelvo: " << e.what() << '\n';
        return kExitInterrupted;
    } catch (const kelvo::sim::CardError& e) {
        // A simulator card that cannot be read counts as wrong input, so it gets the usage exit
        // code rather than the failure code.
        std::cerr << "kelvo: bad simulator card: " << e.what() << '\n';
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "kelvo: " << e.what() << '\n';
        return kExitFailed;
    }
}
