// The command-line tool against the simulated scanner, in virtual time.
#include "CommandLine.h"
#include "Commands.h"
#include "session/Connection.h"
#include "simulator/Card.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace kelvo::cli {
namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Parses the arguments and then forces virtual time on, so every wait and pause below passes
// without real delay. It hands off to one of three commands. Any other command leaves status at
// -1, and nothing catches exceptions here, so UsageError, ConnectError and WaitStopped reach the
// tests that expect them.
ToolRun run(std::vector<std::string> args) {
    Options options = parseCommandLine(args);
    options.virtualTime = true;
    std::ostringstream out, err;
    ToolRun r;
    if (options.command == "info") r.status = runInfo(options, out, err);
    else if (options.command == "set-clock") r.status = runSetClock(options, out, err);
    else if (options.command == "dump-cf") r.status = runDumpCf(options, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// Named after the running test and emptied before use, so files left by an earlier run cannot leak
// into this one. In a loop each case gets a fresh folder, because the last one's destructor
// removed it at the end of the iteration.
struct TempDir {
    TempDir() {
        path = std::filesystem::temp_directory_path() /
               ("kelvo-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// The tests then pass this folder after --simulate, so the keys written here change the simulated
// card or its faults.
void writeIni(const std::filesystem::path& folder, const std::string& text) {
    std::ofstream(folder / "scanner.ini") << text;
}

// Apart from the magic number, the expected values come from the same synthetic card the tool
// builds, so the test follows that card if it changes.
TEST(KelvoInfo, BuiltInCardShowsIdentityAndCounts) {
    const sim::Card card = sim::syntheticCard();
    const ToolRun r = run({"info", "--simulate"});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_NE(r.out.find("Magic number:      7181\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Software revision: " + std::to_string(card.identity.svn_version) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Version words:     probe " + std::to_string(card.identity.probe) + ", LH " +
                         std::to_string(card.identity.lh) + ", SVN " + std::to_string(card.identity.version_svn)),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Field of view:     " + std::to_string(card.identity.field_of_view) + " mm\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Images:            " + std::to_string(card.imageCount()) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Cines:             " + std::to_string(card.cineCount()) + "\n"), std::string::npos);
}

// Each case changes one identity value or silences one command, and the tool must then fail with
// the message of the check that failed.
TEST(KelvoInfo, ChecksFailWithTheirMessages) {
    struct Case {
        const char* ini;
        const char* message;
    } cases[] = {
        {"[scanner]\nmagic_number = 7180\n", "Try again !"},
        {"[faults]\nsilent = 51\n", "Try again !"},
        {"[scanner]\nsvn_version = 1811\n", "To old hardware !\nYour version: 1811, request version 1812"},
        {"[faults]\nsilent = 50\n", "Transmision problem !"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeIni(dir.path, c.ini);
        const ToolRun r = run({"info", "--simulate", dir.path.string()});
        EXPECT_EQ(r.status, kExitFailed) << c.ini;
        // rfind from position 0 can only match at the start, so this checks that err begins with
        // the message and allows text after it.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.ini << "\n" << r.err;
    }
}

// Each trace line is "<time> <event>", split at the first space.
TEST(KelvoInfo, TraceShowsSwitchOnDrainsAndQueries) {
    TempDir dir;
    const auto trace = dir.path / "t.log";
    const ToolRun r = run({"info", "--simulate", "--trace", trace.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    std::ifstream in(trace);
    std::vector<std::pair<long, std::string>> lines;
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        lines.emplace_back(std::stol(line.substr(0, space)), line.substr(space + 1));
    }
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "write 02 512 FE013801");
    EXPECT_EQ(lines[2].second, "write 02 512");
    // The trailer must follow the switch-on command 10 time units later in the trace's own clock.
    EXPECT_EQ(lines[2].first - lines[0].first, 10);
    // Returns lines.size() when the text is absent, so comparing the result with size() means
    // "found".
    auto find = [&](const std::string& text, std::size_t from = 0) {
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].second == text) return i;
        return lines.size();
    };
    EXPECT_LT(find("write 02 512 FE01380139183A01"), lines.size()) << "no drain";
    // Every query must be bracketed the same way: a read armed just before the write, its
    // completion three lines after, then a 500 pause.
    for (const char* query : {"FE0138013933", "FE0138013932", "FE013801393E", "FE0138013936", "FE013801390A",
                              "FE0138013914"}) {
        const auto at = find(std::string("write 02 512 ") + query);
        // Checks at + 5 before indexing at + 3 and at + 4. A missing query gives at == size() and
        // fails here first.
        ASSERT_LT(at + 5, lines.size()) << query;
        EXPECT_EQ(lines[at - 1].second, "arm 86 512") << query;
        EXPECT_EQ(lines[at + 3].second, "complete 86 512") << query;
        EXPECT_EQ(lines[at + 4].second, "pause -- 500") << query;
    }
    EXPECT_EQ(lines.back().second, "write 02 512"); // the end command's trailer
    EXPECT_EQ(lines[lines.size() - 3].second, "write 02 512 FE01380139");
}

// Searches the whole trace as one text. The trailing newline makes each command match only when it
// ends a line, not as the start of a longer command.
TEST(KelvoSetClock, SendsTheGivenTime) {
    TempDir dir;
    const auto trace = dir.path / "t.log";
    const ToolRun r = run({"set-clock", "2014-10-01 07:50", "--simulate", "--trace", trace.string()});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "Scanner clock set to 2014-10-01 07:50\n");
    std::ifstream in(trace);
    std::stringstream all;
    all << in.rdbuf();
    for (const char* hex : {"FE01380139383A0E\n", "FE01380139393A0A\n", "FE013801393A3A01\n", "FE013801393B3A07\n",
                            "FE013801393C3A32\n"})
        EXPECT_NE(all.str().find(hex), std::string::npos) << hex;
}

// Dates that do not exist are refused before the scanner is touched, and the message names the
// range that the wrong part is outside; the first and last days the scanner can keep are taken.
TEST(KelvoSetClock, RefusesDatesThatDoNotExistNamingTheRightRange) {
    // An empty range means the date must be accepted. Otherwise it must be refused, with a message
    // naming that range.
    struct Case {
        const char* time;
        const char* range; // empty: accepted
    } cases[] = {
        {"2026-02-30 10:00", "February 2026 has days 1 to 28"},
        {"2026-02-29 10:00", "February 2026 has days 1 to 28"},
        {"2028-02-29 10:00", ""},
        {"2028-02-30 10:00", "February 2028 has days 1 to 29"},
        {"2100-02-29 10:00", "February 2100 has days 1 to 28"}, // a century, not a leap year
        {"2000-02-29 10:00", ""},                               // every 400 years it is
        {"2026-04-31 10:00", "April 2026 has days 1 to 30"},
        {"2026-12-31 23:59", ""},
        {"2026-01-00 10:00", "January 2026 has days 1 to 31"},
        {"2026-13-01 10:00", "the month must be 1 to 12"},
        {"2026-00-10 10:00", "the month must be 1 to 12"},
        {"1999-12-31 23:59", "the year must be 2000 to 2255"},
        {"2256-01-01 00:00", "the year must be 2000 to 2255"},
        {"2255-12-31 23:59", ""},
        {"2000-01-01 00:00", ""},
        {"2026-05-05 24:00", "the hour must be 0 to 23"},
        {"2026-05-05 23:60", "the minute must be 0 to 59"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto trace = dir.path / "t.log";
        if (*c.range == '\0') {
            const ToolRun r = run({"set-clock", c.time, "--simulate", "--trace", trace.string()});
            EXPECT_EQ(r.status, kExitOk) << c.time << r.err;
            continue;
        }
        // A refused date must throw UsageError out of run. A normal return is a failure.
        try {
            run({"set-clock", c.time, "--simulate", "--trace", trace.string()});
            ADD_FAILURE() << c.time << " was taken";
        } catch (const UsageError& e) {
            // The message must quote the given text and name the range the wrong part is outside,
            // e.g. "2026-02-29" names February 2026's days 1 to 28.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.time + "\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.range), std::string::npos) << c.time << ": " << e.what();
        }
        // The trace file must not exist, which this check takes to mean the scanner was never
        // opened.
        EXPECT_FALSE(std::filesystem::exists(trace)) << c.time << ": the scanner was touched";
    }
}

// Parsing rejects no arguments, an unknown command, an unknown option and --trace with no file.
// The three run calls are rejected later, by checks the parser lets through.
TEST(KelvoCommandLine, RejectsWhatItCannotDo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"info", "--bogus"}, {"info", "--trace"}}) {
        EXPECT_THROW(parseCommandLine(args), UsageError);
    }
    EXPECT_THROW(run({"set-clock", "yesterday", "--simulate"}), UsageError);
    EXPECT_THROW(run({"set-clock", "1999-12-31 23:59", "--simulate"}), UsageError);
    EXPECT_THROW(run({"dump-cf", "--simulate"}), UsageError);
}

// With every reply to command 53 cut short, all eight chunks must be named. The output file must
// still reach its full 64 MiB.
TEST(KelvoDumpCf, NamesTheChunkThatFailed) {
    TempDir dir;
    writeIni(dir.path, "[faults]\nshort_reply = 53:4096\n");
    const auto file = dir.path / "cf.bin";
    const ToolRun r = run({"dump-cf", file.string(), "--simulate", dir.path.string()});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_NE(r.err.find("chunks 1, 2, 3, 4, 5, 6, 7, 8 of 8"), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::file_size(file), 64u * 1024 * 1024);
}

// --wait: a scanner plugged in 2.5 s after the start (virtual time) is waited for.
TEST(KelvoWait, WaitsForAScannerPluggedInLaterAndNoLongerThanItsSeconds) {
    // The card is unplugged from the start and returns after 2500 ms. So no wait, a 2 s wait and a
    // 0 s wait must fail, while 3 s or an open-ended wait must succeed.
    TempDir dir;
    writeIni(dir.path, "[faults]\nunplugged_at_ms = 0\nplugged_back_after_ms = 2500\n");
    const std::string card = dir.path.string();
    // Returns the ConnectError text, or "no error" if the run returned. Other exception types pass
    // through.
    auto notFound = [&](std::vector<std::string> args) {
        try {
            run(std::move(args));
        } catch (const ConnectError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(notFound({"info", "--simulate", card}), kDeviceNotFound); // at once without --wait
    EXPECT_EQ(notFound({"info", "--simulate", card, "--wait", "2"}), kDeviceNotFound);
    EXPECT_EQ(notFound({"info", "--wait=0", "--simulate", card}), kDeviceNotFound);
    // --wait may come before or after the command, as "--wait 3" or "--wait=3", or with no number
    // at all.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "--simulate", card, "--wait", "3"},
             {"--wait=3", "info", "--simulate", card},
             {"info", "--wait", "--simulate", card}}) { // without a limit
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, kExitOk) << args[1] << r.err;
        EXPECT_NE(r.out.find("Magic number:      7181\n"), std::string::npos) << r.out;
    }
}

TEST(KelvoWait, IsAnOptionOfTheCommandsThatOpenTheScanner) {
    // The seconds value is optional, and the next argument is taken only when it is a number, so
    // "out.bin" stays a plain argument.
    Options o = parseCommandLine({"dump-cf", "--wait", "out.bin", "--simulate"});
    EXPECT_TRUE(o.wait);
    EXPECT_FALSE(o.waitSeconds);
    EXPECT_EQ(o.arguments, std::vector<std::string>{"out.bin"}); // a file name is no number of seconds
    o = parseCommandLine({"images", "-o", "x", "--wait", "30"});
    EXPECT_EQ(o.waitSeconds, std::optional<unsigned>(30));
    EXPECT_EQ(o.arguments, (std::vector<std::string>{"-o", "x"}));
    EXPECT_FALSE(parseCommandLine({"info"}).wait);
    // --wait is refused for commands that do not open the scanner, and for non-numeric, negative
    // or too large values.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"render", "a.raw", "-o", "a.bmp", "--wait"}, {"cine2avi", "--wait=5"}, {"info", "--wait=soon"},
             {"info", "--wait=-1"}, {"info", "--wait", "99999999999"}}) {
        EXPECT_THROW(parseCommandLine(args), UsageError) << args.back();
    }
    EXPECT_NE(usage().find("--wait [SECONDS]"), std::string::npos);
    for (const char* command : {"info", "set-clock", "dump-cf", "list", "images", "cines"})
        EXPECT_NE(commandHelp(command).find("[--wait [SECONDS]]"), std::string::npos) << command;
}

#ifndef _WIN32
// Ctrl-C ends a wait without limit for a scanner that never comes.
TEST(KelvoWait, CtrlCEndsTheWait) {
    // The card never comes back, so only the interrupt can end the open-ended wait.
    TempDir dir;
    writeIni(dir.path, "[faults]\nunplugged_at_ms = 0\n");
    // Saves the SIGINT handler in place before the run, to compare with the one left afterwards.
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    // Signals the whole process 300 ms of real time later, while run is still waiting.
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(getpid(), SIGINT);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(run({"info", "--simulate", dir.path.string(), "--wait"}), WaitStopped);
    interrupter.join();
    // A generous bound showing the wait ended because of the signal, not by running out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    // The wait must put back the handler it found.
    EXPECT_EQ(after.sa_handler, before.sa_handler); // the handler of the wait is gone with it
}
#endif

} // namespace
} // namespace kelvo::cli
