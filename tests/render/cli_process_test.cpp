// kelvo as a user starts it from a shell: its own process, on the simulated scanner in real
// time, its output into a pipe. Two runs into one folder at once, a target folder that cannot be
// written, and upload tools that outlive the run.
#ifndef _WIN32
#include "ChildProcess.h"
#include "RenderTestSupport.h"

#include "simulator/Card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kelvo::test {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

const std::string kTool = KELVO_TOOL;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls `condition` for up to `limit`.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The built-in card with its replies slowed down, as a card folder.
std::filesystem::path slowCard(const ScratchFolder& folder, double bytesPerSecond) {
    sim::Card card = sim::syntheticCard();
    card.faults.bytesPerSecond = bytesPerSecond;
    sim::writeCardFolder(card, folder.path);
    return folder.path;
}

std::vector<std::string> kelvo(const std::filesystem::path& card, std::vector<std::string> args) {
    std::vector<std::string> argv{kTool, "--simulate", card.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The run holding the folder names it, the other run is refused at once and says which folder
// and which process; once the holder is killed its lock is taken over.
TEST(KelvoProcesses, ASecondRunIntoAFolderInUseIsRefusedAtOnce) {
    ScratchFolder card, out, logs;
    const auto cardFolder = slowCard(card, 100000); // 1.3 s an image
    const int log = ::open((logs.path / "first.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    const pid_t first = startProgram(kelvo(cardFolder, {"images", "-o", out.path.string()}), log);
    ::close(log);
    // The first run is downloading once its first bitmap is there.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(out.path / "1.bmp"); }))
        << readAll(logs.path / "first.log");

    for (const char* what : {"images", "cines"}) {
        const ProgramResult second = runProgram(kelvo(cardFolder, {what, "-o", out.path.string()}));
        EXPECT_EQ(second.status, 1) << second.output;
        EXPECT_THAT(second.output, HasSubstr("\"" + out.path.string() + "\"")) << what;
        EXPECT_THAT(second.output, HasSubstr("process " + std::to_string(first))) << what;
        EXPECT_THAT(second.output, HasSubstr("already")) << what;
        EXPECT_TRUE(stillRunning(first)) << what << ": refused only after the first run had ended";
    }

    ::kill(first, SIGKILL);
    EXPECT_EQ(waitProgram(first), 128 + SIGKILL);
    // What the killed run left is no obstacle.
    const ProgramResult third = runProgram(kelvo(cardFolder, {"images", "--select", "2", "-o", out.path.string()}));
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_THAT(third.output, HasSubstr("Wrote 1 image to"));
}

// The ways a folder can refuse new files whoever asks: tests run as root, to whom permission bits
// are no obstacle, so the folder is mounted read-only (in a mount namespace of the run's own) or
// the run gives up root first.
enum class ReadOnlyBy { Mount, Permissions };

std::vector<std::string> readOnlyRun(ReadOnlyBy how, const std::filesystem::path& folder,
                                     const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped;
    if (how == ReadOnlyBy::Mount)
        wrapped = {"/usr/bin/unshare",
                   "-m",
                   "/bin/sh",
                   "-c",
                   "mount --make-rprivate / && mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" || "
                   "exit 98\nif touch \"$0/.probe\" 2>/dev/null; then exit 97; fi\nexec \"$@\"",
                   folder.string()};
    else
        wrapped = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

TEST(KelvoProcesses, AReadOnlyTargetFolderIsReportedAsReadOnly) {
    ScratchFolder card;
    const auto cardFolder = slowCard(card, 32e6);
    std::filesystem::permissions(card.path, std::filesystem::perms::all, std::filesystem::perm_options::add);
    for (const ReadOnlyBy how : {ReadOnlyBy::Mount, ReadOnlyBy::Permissions}) {
        const char* by = how == ReadOnlyBy::Mount ? "mounted read-only" : "no permission";
        ScratchFolder out;
        if (how == ReadOnlyBy::Permissions) {
            std::filesystem::permissions(out.path,
                                         std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
        }
        const ProgramResult probe = runProgram(readOnlyRun(how, out.path, {"/bin/true"}));
        if (probe.status != 0) {
            std::cout << "[ SKIPPED  ] " << by << ": cannot be arranged here (" << probe.status << ") " << probe.output;
            continue;
        }
        for (const char* what : {"images", "cines"}) {
            const ProgramResult r =
                runProgram(readOnlyRun(how, out.path, kelvo(cardFolder, {what, "-o", out.path.string()})));
            EXPECT_EQ(r.status, 1) << by << ", " << what << ": " << r.output;
            EXPECT_THAT(r.output, HasSubstr("\"" + out.path.string() + "\" is read-only")) << by << ", " << what;
            EXPECT_THAT(r.output, ::testing::Not(HasSubstr("No such file"))) << by << ", " << what;
            EXPECT_TRUE(std::filesystem::is_empty(out.path)) << by << ", " << what;
        }
    }
}

// `kelvo images ... | cat`: the pipe ends when kelvo does, while the upload tool it started for
// the image is still at work (it writes its mark three seconds later).
TEST(KelvoProcesses, AnUploadToolDoesNotHoldTheCallersOutputOpen) {
    ScratchFolder card, out, config;
    const auto cardFolder = slowCard(card, 32e6);
    const auto tool = config.path / "upload.sh";
    std::ofstream(tool) << "#!/bin/sh\nsleep 3\necho \"$3\" > \"$3.uploaded\"\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(config.path / "kelvo");
    std::ofstream(config.path / "kelvo" / "RFID.ini") << "[dane]\nexe=" << tool.string() << "\n";

    const auto started = std::chrono::steady_clock::now();
    const ProgramResult r = runProgram(kelvo(cardFolder, {"images", "--select", "1", "-o", out.path.string()}),
                                       {"XDG_CONFIG_HOME=" + config.path.string()});
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(out.path / "1.bmp.uploaded")) << "the output ended only with the tool";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(out.path / "1.bmp.uploaded"); }))
        << "the tool did not run to its end";
    std::cout << "[ MEASURED ] kelvo images | cat ended after " << took.count()
              << " ms; its upload tool ran 3000 ms more\n";
}

} // namespace
} // namespace kelvo::test
#endif
