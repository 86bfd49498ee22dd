// The cine commands of kelvo through their run functions, on the simulated scanner in virtual
// time: list cines, cines, cine2avi.
#include "CineTestSupport.h"

#include "CommandLine.h"
#include "Commands.h"
#include "simulator/Card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace kelvo::cli {
namespace {

using test::ScratchFolder;
using ::testing::HasSubstr;

// The status stays -1 when the command is none of the three that run() dispatches.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

struct Tool {
    ScratchFolder program; // where the encoder is looked for first: nothing there unless a test puts it

    // Exceptions from parseCommandLine or the run functions, such as UsageError, pass through to
    // the test, which is how the usage tests see them.
    ToolRun run(const std::vector<std::string>& args) {
        Options options = parseCommandLine(args);
        options.virtualTime = true;
        // Pointing the program folder at an empty scratch folder means an encoder is only found
        // there after fakeEncoder().
        options.programFolder = program.path;
        std::ostringstream out, err;
        ToolRun r;
        if (options.command == "cines")
            r.status = runCines(options, out, err);
        else if (options.command == "list")
            r.status = runListImages(options, out, err);
        else if (options.command == "cine2avi")
            r.status = runCine2Avi(options, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // An encoder next to the program that writes a small video and ends well (POSIX).
    void fakeEncoder() {
        const auto fake = program.path / "ffmpeg";
        test::writeBytes(program.path / "small.avi", test::minimalAvi(2));
        // The script loops over its arguments so that $last ends as the final one, then copies
        // small.avi from its own folder to that path.
        std::ofstream(fake)
            << "#!/bin/sh\nfor last in \"$@\"; do :; done\ncat \"$(dirname \"$0\")/small.avi\" > \"$last\"\n";
        // owner_all replaces the whole mode, which leaves the script readable, writable and
        // executable by its owner alone.
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    }
};

// A trailing newline adds no empty last line, so the line count matches the printed rows.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(CineCommands, ListCinesShowsTheCatalogueOfTheBuiltInCard) {
    Tool tool;
    const auto before = std::filesystem::current_path();
    // Run without a card folder, --simulate uses the built-in card, whose two occupied slots give
    // a header line and two rows.
    const ToolRun r = tool.run({"--simulate", "list", "cines"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("No.   Time"));
    EXPECT_THAT(lines[0], HasSubstr("Mirrored"));
    EXPECT_TRUE(lines[1].starts_with("1     ")) << lines[1];
    EXPECT_THAT(lines[1], HasSubstr("Carotid pulse"));
    EXPECT_THAT(lines[1], HasSubstr("50 mm"));
    EXPECT_TRUE(lines[1].ends_with("no"));
    EXPECT_TRUE(lines[2].starts_with("3     ")) << lines[2]; // slot 1 is empty
    EXPECT_THAT(lines[2], HasSubstr("Liver breathing"));
    EXPECT_THAT(lines[2], HasSubstr("80 mm"));
    EXPECT_TRUE(lines[2].ends_with("yes"));
    // The run must not leave a cine-description folder in the current working folder.
    EXPECT_FALSE(std::filesystem::exists(before / "tmp" / "cine_opisy")); // nothing left in the working folder
}

TEST(CineCommands, ListCinesFailsWithTheRunsMessage) {
    Tool tool;
    ScratchFolder cardFolder;
    sim::Card card = sim::syntheticCard();
    // With command 54 never answered, the run must end with status 1, print exactly the
    // field-of-view message on err, and print nothing on out.
    card.faults.silentCommands.insert(54);
    sim::writeCardFolder(card, cardFolder.path);
    const ToolRun r = tool.run({"--simulate", cardFolder.path.string(), "list", "cines"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Transmision problem, [field of view] !\n");
    EXPECT_TRUE(r.out.empty());
}

// A cine catalogue that ends before its count x 512 bytes is a failed catalogue read: the run
// says so and exits non-zero, instead of listing fewer cines.
TEST(CineCommands, ACatalogueThatEndsEarlyIsAFailedRead) {
    Tool tool;
    ScratchFolder cardFolder, out;
    sim::Card card = sim::syntheticCard();
    // 700 bytes is one whole 512-byte record plus 188 bytes of the next.
    card.faults.shortReplies[21] = 700; // one record and a part of the next
    sim::writeCardFolder(card, cardFolder.path);
    // Both commands read the same catalogue, so each must fail with the same message; SCOPED_TRACE
    // names "list" or "cines" in a failure.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--simulate", cardFolder.path.string(), "list", "cines"},
          std::vector<std::string>{"--simulate", cardFolder.path.string(), "cines", "-o", out.path.string()}}) {
        SCOPED_TRACE(args[2]);
        const ToolRun r = tool.run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Transmision problem !\nWith cine descriptions\n");
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(CineCommands, CinesWritesTheRawLoopFramesAndVideoOfTheSelection) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    Tool tool;
    ScratchFolder out;
    // A folder that does not exist yet and has a space in its name checks that the run creates it
    // and quotes it in its output.
    const auto folder = out.path / "new folder";
    const ToolRun r = tool.run({"--simulate", "cines", "-o", folder.string(), "--select", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The progress line numbers the cine by its place among the card's two cines, so selection 3
    // shows as 2/2.
    EXPECT_EQ(r.err, "Cine 2/2: " + (folder / "3_cine.avi").string() + "\n");
    EXPECT_EQ(r.out, "Wrote 1 video to \"" + folder.string() + "\" (raw cines and frames in \"" +
                         (folder / "tmp").string() + "\")\n");
    // A whole raw cine is 33554432 bytes (32 MiB); the absence of cine_1.bin shows that only the
    // selection was downloaded.
    EXPECT_EQ(std::filesystem::file_size(folder / "tmp" / "cine_3.bin"), 33554432u);
    EXPECT_FALSE(std::filesystem::exists(folder / "tmp" / "cine_1.bin"));
    EXPECT_TRUE(std::filesystem::exists(folder / "tmp" / "a_cine_254.bmp"));
    EXPECT_GT(std::filesystem::file_size(folder / "3_cine.avi"), 10000u);
}

#ifndef _WIN32
TEST(CineCommands, CinesNamesEveryCineWithoutAVideo) {
    Tool tool;
    tool.fakeEncoder();
    ScratchFolder cardFolder, out;
    sim::Card card = sim::syntheticCard();
    // The card's own cine function is copied so the wrapper can pass every other slot on to it.
    const auto whole = card.cine;
    card.cine = [whole](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot == 0) return std::nullopt; // never answered
        return whole(slot);
    };
    sim::writeCardFolder(card, cardFolder.path);
    const ToolRun r = tool.run({"--simulate", cardFolder.path.string(), "cines", "-o", out.path.string()});
    // One missing video makes the whole run fail, while the other cine is still written and
    // reported as 1 of 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Cine 1/2: 1_cine.avi not written: no answer from the scanner\n"));
    EXPECT_THAT(r.err, HasSubstr("Cine 2/2: " + (out.path / "3_cine.avi").string() + "\n"));
    EXPECT_THAT(r.err, HasSubstr("Not written: 1_cine.avi (no answer from the scanner)\n"));
    EXPECT_EQ(r.out, "Wrote 1 of 2 videos to \"" + out.path.string() + "\"\n");
}
#endif

TEST(CineCommands, ANumberTheScannerDoesNotHoldIsAnErrorBeforeAnyDownload) {
    Tool tool;
    ScratchFolder out;
    // Slot 2 is the card's empty slot, and the usage error must come before any download, as the
    // missing cine_1.bin shows; a selection without -o is a usage error too.
    EXPECT_THROW(tool.run({"--simulate", "cines", "-o", out.path.string(), "--select", "2"}), UsageError);
    EXPECT_FALSE(std::filesystem::exists(out.path / "tmp" / "cine_1.bin"));
    EXPECT_THROW(tool.run({"--simulate", "cines", "--select", "1"}), UsageError); // no -o
}

TEST(CineCommands, Cine2AviMakesARawFileIntoFramesAndAVideo) {
    if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not on PATH";
    Tool tool;
    ScratchFolder out;
    // The number in the raw file's name, 7, becomes the video's name 7_cine.avi.
    const auto raw = out.path / "cine_7.bin";
    test::writeBytes(raw, test::movingCine(5));
    const ToolRun r =
        tool.run({"cine2avi", raw.string(), "-o", out.path.string(), "--fov", "40", "--range", "100", "--mirror"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Five raw frames must give four written frames of 116 x 288 at a field of view of 40 and a
    // depth range of 100.
    EXPECT_EQ(r.out, "Wrote 4 frames (116 x 288) to \"" + (out.path / "tmp").string() + "\" and the video \"" +
                         (out.path / "7_cine.avi").string() + "\"\n");
    EXPECT_TRUE(std::filesystem::exists(out.path / "tmp" / "a_cine_3.bmp"));
    EXPECT_GT(std::filesystem::file_size(out.path / "7_cine.avi"), 1000u);
}

TEST(CineCommands, Cine2AviSaysWhyThereIsNoVideo) {
    Tool tool;
    ScratchFolder out;
    const auto raw = out.path / "loop.bin";
    test::writeBytes(raw, test::movingCine(3));
    const ToolRun refused =
        tool.run({"cine2avi", raw.string(), "-o", out.path.string(), "--fov", "0", "--range", "50"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "kelvo: Cine 1 refused: a field of view of 0 mm at a depth range of 50 mm makes frames 0 "
                           "pixels wide, outside 4 to 4096. No video was made.\n");
    EXPECT_THROW(tool.run({"cine2avi", raw.string(), "-o", out.path.string(), "--range", "50"}), UsageError);
    EXPECT_THROW(tool.run({"cine2avi", raw.string(), "-o", out.path.string(), "--fov", "40", "--range", "0"}),
                 UsageError);
    EXPECT_THROW(tool.run({"cine2avi", "-o", out.path.string(), "--fov", "40", "--range", "50"}), UsageError);
    const ToolRun missing = tool.run(
        {"cine2avi", (out.path / "none.bin").string(), "-o", out.path.string(), "--fov", "40", "--range", "50"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.err, HasSubstr("cannot read"));
}

} // namespace
} // namespace kelvo::cli
