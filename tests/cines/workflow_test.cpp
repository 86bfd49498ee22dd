// The cine run: its own checks and messages, the field of view, the per-entry status texts with
// the frame texts of the cine in hand, fetching only ticked cines, failures that do not stop
// the run, what the user is told, the break flag, and the end steps on every way out.
#include "CineTestSupport.h"
#include "SimulatedLink.h"

#include "workflow/CineWorkflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Records what the user would see, in order: "status:...", "message:...", "select:N",
// "done:P:why". The frame texts are counted, and kept only when `frames` says so.
class RecordingHost final : public CineWorkflowHost {
public:
    void status(const std::string& p_str) override {
        if (p_str.starts_with("Frame: ")) {
            ++frameTexts;
            if (onFrame) onFrame(p_str);
            if (!frames) return;
        }
        seen.push_back("status:" + p_str);
    }
    void message(const std::string& text) override { seen.push_back("message:" + text); }
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        seen.push_back("select:" + std::to_string(entries.size()));
        if (onSelect) onSelect();
        if (!ticks) return std::nullopt;
        return ticks->empty() ? std::vector<bool>(entries.size(), true) : *ticks;
    }
    void processMessages() override { ++pumps; }
    void cineDone(std::int32_t p_id, const TImageData&, const CineItem& item) override {
        done.push_back(p_id);
        items.push_back(item);
    }

    std::vector<std::string> seen;
    std::optional<std::vector<bool>> ticks = std::vector<bool>{}; // empty: every row
    bool frames = false;
    int frameTexts = 0;
    int pumps = 0;
    std::vector<std::int32_t> done;
    std::vector<CineItem> items;
    std::function<void(const std::string&)> onFrame;
    std::function<void()> onSelect;
};

struct CineRunOnCard : SimulatedLink {
    explicit CineRunOnCard(sim::Card card) : SimulatedLink(std::move(card)) {
        settings.encoder.programFolders = platform::AppFolders{program.path, program.path, program.path};
        settings.encoder.runner = &runner;
        settings.encoder.searchPath = false;
        runner.makeVideo = true;
        const auto encoder = program.path / (kNativeUploadStyle == UploadStyle::WindowsBatch ? "ffmpeg.exe" : "ffmpeg");
        writeBytes(encoder, {});
        std::filesystem::permissions(encoder, std::filesystem::perms::owner_all);
    }
    CineRun go() { return GetCines(device, target.path, host, running, settings); }

    // The words of every command 23 on the wire, as "3A xx 3B yy" hex.
    std::vector<std::string> cineCommands() const {
        std::vector<std::string> found;
        for (const auto& line : wire())
            if (line.starts_with("write 02 512 FE0138013917")) found.push_back(line.substr(25));
        return found;
    }
    bool sent(const std::string& code) const {
        for (const auto& line : wire())
            if (line == "write 02 512 FE01380139" + code) return true;
        return false;
    }
    bool inTmp(const std::string& name) const { return std::filesystem::exists(target.path / "tmp" / name); }
    void expectEnded() const {
        const auto lines = wire();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                    ElementsAreArray(commandLines("FE01380139")));
        EXPECT_EQ(scanner.endCommands(), 1u);
        EXPECT_FALSE(scanner.usbMode());
        EXPECT_FALSE(running.running());
        EXPECT_TRUE(scanner.protocolErrors().empty());
    }

    ScratchFolder target, program;
    RecordingHost host;
    RunningTransfer running;
    RecordingRunner runner;
    CineExportSettings settings;
};

// A second cine run into the folder of one in progress (another window of the program) would mix
// its frames with the first one's: it is refused before it touches its scanner, naming the
// folder, and the first run makes its videos undisturbed.
TEST(CineRun, ASecondRunIntoAFolderInUseIsRefusedAtOnce) {
    CineRunOnCard first(cineCard(2, {0, 1})), second(cineCard(2, {0, 1}));
    std::optional<CineRun> refused;
    first.host.onFrame = [&](const std::string&) {
        if (!refused)
            refused = GetCines(second.device, first.target.path, second.host, second.running, second.settings);
    };
    const CineRun run = first.go();
    EXPECT_EQ(run.end, CineRun::End::Finished);
    EXPECT_EQ(run.videos, 2);
    first.expectEnded();

    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->end, CineRun::End::CheckFailed);
    EXPECT_THAT(second.host.seen, ElementsAre("message:" + refused->message));
    EXPECT_THAT(refused->message,
                ::testing::HasSubstr("is already writing into the folder \"" + pathToUtf8(first.target.path) + "\""));
    EXPECT_TRUE(second.wire().empty()) << "the second scanner was touched";
    EXPECT_TRUE(second.runner.runs.empty());
}

TEST(CineRun, EachFailedCheckShowsItsMessageThenFinishes) {
    struct Case {
        const char* name;
        std::function<void(sim::Card&)> change;
        std::string message;
    } cases[] = {
        {"magic silent", [](sim::Card& c) { c.faults.silentCommands.insert(51); },
         "Transmision problem, \"magic number\", please restart device! !"},
        {"wrong magic", [](sim::Card& c) { c.identity.magic_number = 7180; },
         "Wrong \"magic number\", please restart device! !"},
        {"revision silent", [](sim::Card& c) { c.faults.silentCommands.insert(50); }, "Transmision problem !"},
        {"revision 1811", [](sim::Card& c) { c.identity.svn_version = 1811; },
         "To old hardware !\r\nYour version: 1811, request version 1812"},
        {"field of view silent", [](sim::Card& c) { c.faults.silentCommands.insert(54); },
         "Transmision problem, [field of view] !"},
        {"count silent", [](sim::Card& c) { c.faults.silentCommands.insert(20); }, "Transmision problem !"},
        {"no cines", [](sim::Card& c) { c.cineMax = 0; }, "No images !"},
        {"catalogue silent", [](sim::Card& c) { c.faults.silentCommands.insert(21); },
         "Transmision problem !\r\nWith cine descriptions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Card card = cineCard(2, {0, 1});
        c.change(card);
        CineRunOnCard run(std::move(card));
        const CineRun result = run.go();
        EXPECT_EQ(result.end, CineRun::End::CheckFailed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_THAT(run.host.seen, ElementsAre("message:" + c.message, "status:Finish!"));
        EXPECT_EQ(run.wire().front(), "transfer-size 86 131072");
        EXPECT_TRUE(run.cineCommands().empty());
        run.expectEnded();
    }
    // A failing field-of-view query comes after the revision check and before the count.
    sim::Card card = cineCard(2, {0, 1});
    card.faults.silentCommands.insert(54);
    CineRunOnCard run(std::move(card));
    run.go();
    EXPECT_TRUE(run.sent("32"));  // revision
    EXPECT_TRUE(run.sent("36"));  // field of view
    EXPECT_FALSE(run.sent("14")); // cine count
}

// Five entries, the 2nd and 4th ticked: every entry has its text, and the frame texts of cine 2
// lie between "Cine 2/5" and "Cine 3/5".
TEST(CineRun, OnlyTickedCinesAreFetchedAndTheirFrameTextsShowInBetween) {
    CineRunOnCard run(cineCard(6, {0, 1, 3, 4, 5}, 38)); // slot 2 empty: position 2 is slot 3
    run.host.ticks = std::vector<bool>{false, true, false, true};
    run.host.frames = true;
    const CineRun result = run.go();
    EXPECT_EQ(result.end, CineRun::End::Finished);
    EXPECT_EQ(result.ticked, 2);
    EXPECT_EQ(result.videos, 2);

    std::vector<std::string> expected{"select:5", "status:Cine 1/5", "status:Cine 2/5"};
    for (int k = 0; k < 255; ++k)
        expected.push_back("status:Frame: " + std::to_string(k) + "/256");
    expected.insert(expected.end(), {"status:Cine 3/5", "status:Cine 4/5"});
    for (int k = 0; k < 255; ++k)
        expected.push_back("status:Frame: " + std::to_string(k) + "/256");
    expected.insert(expected.end(), {"status:Cine 5/5", "status:Finish!"});
    EXPECT_EQ(run.host.seen, expected);

    EXPECT_THAT(run.cineCommands(), ElementsAre("3A013B00", "3A043B00")); // positions 1 and 3: slots 1 and 4
    EXPECT_TRUE(readBytes(run.target.path / "tmp" / "cine_2.bin") == cardCine(1));
    EXPECT_TRUE(readBytes(run.target.path / "tmp" / "cine_5.bin") == cardCine(4));
    EXPECT_FALSE(run.inTmp("cine_1.bin"));
    EXPECT_EQ(run.runner.runs.size(), 2u);
    EXPECT_TRUE(std::filesystem::exists(run.target.path / "2_cine.avi"));
    EXPECT_TRUE(std::filesystem::exists(run.target.path / "5_cine.avi"));
    // 38 mm over 100 mm: 108 pixels wide.
    ASSERT_EQ(run.host.items.size(), 2u);
    EXPECT_EQ(run.host.items[0].video->width, 108);
    // Twice before and once after each entry, and once for each frame.
    EXPECT_EQ(run.host.pumps, 5 * 3 + 2 * 255);
    run.expectEnded();
}

TEST(CineRun, ACineThatNeverArrivesIsSkippedWithoutAWord) {
    CineRunOnCard run(cineCard(3, {0, 1, 2}, 40, {0}));
    run.host.ticks = std::vector<bool>{true, false, true};
    const CineRun result = run.go();
    EXPECT_EQ(result.end, CineRun::End::Finished);
    EXPECT_THAT(run.host.seen,
                ElementsAre("select:3", "status:Cine 1/3", "status:Cine 2/3", "status:Cine 3/3", "status:Finish!"));
    EXPECT_THAT(run.host.done, ElementsAre(0, 2));
    EXPECT_EQ(run.host.items[0].download.outcome, CineDownload::Outcome::NoReply);
    EXPECT_FALSE(run.host.items[0].video.has_value());
    EXPECT_FALSE(run.inTmp("cine_1.bin"));
    EXPECT_FALSE(std::filesystem::exists(run.target.path / "1_cine.avi"));
    EXPECT_TRUE(run.host.items[1].made());
    EXPECT_THAT(result.failed, ElementsAre(0));
    run.expectEnded();
}

TEST(CineRun, ABreakDuringTheFramesStopsThemAndTheLoop) {
    CineRunOnCard run(cineCard(3, {0, 1, 2}));
    run.host.onFrame = [&](const std::string& text) {
        if (text == "Frame: 10/256") {
            EXPECT_TRUE(run.running.requestBreak());
        }
    };
    const CineRun result = run.go();
    EXPECT_EQ(result.end, CineRun::End::Broken);
    EXPECT_THAT(run.cineCommands(), ElementsAre("3A003B00"));
    EXPECT_TRUE(run.inTmp("a_cine_10.bmp"));
    EXPECT_FALSE(run.inTmp("a_cine_11.bmp"));
    EXPECT_TRUE(run.runner.runs.empty());
    EXPECT_FALSE(std::filesystem::exists(run.target.path / "1_cine.avi"));
    EXPECT_THAT(run.host.seen, ElementsAre("select:3", "status:Cine 1/3", "status:Finish!"));
    run.expectEnded();
    EXPECT_FALSE(run.running.requestBreak()); // the freed object is out of reach
}

// "Break" while a loop is coming in: the run ends without that cine, and the rest of the loop is
// read and thrown away before the end of the transmission goes out. The next run in the same
// window then works at once; had the rest stayed in the stream, its queries would have read
// the loop's bytes for their answers ("Wrong magic number") until the program was restarted.
TEST(CineRun, ABreakDuringADownloadLeavesTheStreamInStepForTheNextRun) {
    CineRunOnCard run(cineCard(2, {0, 1}));
    Millis breakAt{0};
    run.host.onSelect = [&] {
        breakAt = run.clock.now() + Millis{300}; // the loop takes about 1.05 s
        run.clock.at(breakAt, [&] { EXPECT_TRUE(run.running.requestBreak()); });
    };
    const CineRun first = run.go();
    EXPECT_EQ(first.end, CineRun::End::Broken);
    EXPECT_EQ(first.videos, 0);
    EXPECT_FALSE(run.inTmp("cine_1.bin"));
    run.expectEnded();
    EXPECT_EQ(run.scanner.pendingBytes(), 0u);
    const auto lines = run.wire();
    const auto drain = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("tail-drain 86 "); });
    ASSERT_NE(drain, lines.end());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("tail-drain "); }), 1);
    // The drain follows the broken read and comes before the end of the transmission.
    EXPECT_LT(drain - lines.begin(), static_cast<std::ptrdiff_t>(lines.size()) - 3);
    const auto events = run.scanner.log().events();
    EXPECT_LE(events.back().ms - breakAt.count(), 1500); // the rest of the loop, and a quiet moment
    Millis drainFrom{0}, drainTo{0};
    for (const auto& e : events) {
        if (e.kind == "tail-drain") drainFrom = Millis{e.ms};
        if (e.kind == "tail-drained") drainTo = Millis{e.ms};
    }
    std::cout << "[ measured ] Break 300 ms into a 32 MiB loop: the drain took " << (drainTo - drainFrom).count()
              << " ms, the end of the transmission after " << events.back().ms - breakAt.count()
              << " ms (virtual)\n";

    run.host = RecordingHost{};
    const std::size_t from = run.mark();
    const CineRun second = run.go();
    EXPECT_EQ(second.end, CineRun::End::Finished);
    EXPECT_EQ(second.videos, 2);
    EXPECT_EQ(readBytes(run.target.path / "tmp" / "cine_1.bin"), cardCine(0));
    EXPECT_EQ(readBytes(run.target.path / "tmp" / "cine_2.bin"), cardCine(1));
    for (const auto& line : run.wire(from)) EXPECT_FALSE(line.starts_with("tail-drain")) << line;
    EXPECT_EQ(run.scanner.endCommands(), 2u);
    EXPECT_TRUE(run.scanner.protocolErrors().empty());
}

// A run that ended right after a broken read, with no further command (an error on the way
// out), leaves the rest of its reply coming: the next run of the same process reads it away
// before its first command.
TEST(CineRun, TheNextRunFirstClearsWhatAnEarlierBrokenRunLeftInTheStream) {
    CineRunOnCard run(cineCard(2, {0, 1}));
    {
        TQX27R_Transmisja tx(run.device);
        tx.a_folder = run.target.path;
        tx.WlaczTransmisjeUSB();
        (void)tx.synchronizuj();
        std::int32_t count = 0;
        ASSERT_TRUE(tx.Daj_cine_max(count));
        ASSERT_TRUE(tx.Daj_cine_opisy(count));
        tx.Create_image_list(count);
        run.clock.at(run.clock.now() + Millis{300}, [&] { tx.a_break = true; });
        EXPECT_EQ(tx.pobierajCine(0).outcome, CineDownload::Outcome::Broken);
    }
    EXPECT_GT(run.scanner.pendingBytes(), 0u);
    const std::size_t from = run.mark();
    const CineRun next = run.go();
    EXPECT_EQ(next.end, CineRun::End::Finished);
    EXPECT_EQ(next.videos, 2);
    EXPECT_EQ(readBytes(run.target.path / "tmp" / "cine_1.bin"), cardCine(0));
    const auto lines = run.wire(from);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "transfer-size 86 131072");
    EXPECT_TRUE(lines[1].starts_with("tail-drain 86 ")) << lines[1];
    const auto switchOn = std::find(lines.begin(), lines.end(), "write 02 512 FE013801");
    const auto drained = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("tail-drained 86 "); });
    EXPECT_LT(drained, switchOn);
    run.expectEnded();
}

// The user hears of a loop that came in part, and of every cine that got no video, once for
// each text.
TEST(CineRun, WhatCostAVideoIsToldOnceEach) {
    {
        sim::Card card = cineCard(1, {0});
        card.faults.shortReplies[23] = 1048576;
        CineRunOnCard run(std::move(card));
        EXPECT_EQ(run.go().videos, 1); // the part that came is still a video
        EXPECT_THAT(run.host.seen,
                    ElementsAre("select:1", "status:Cine 1/1",
                                "message:Cine 1 arrived only in part: 1048576 of 33554432 bytes, 8 of 256 frames. The "
                                "rest of the loop is black.",
                                "status:Finish!"));
        EXPECT_EQ(std::filesystem::file_size(run.target.path / "tmp" / "cine_1.bin"), 33554432u);
    }
    {
        CineRunOnCard run(cineCard(2, {0, 1}, 0)); // a field of view of 0
        const CineRun result = run.go();
        EXPECT_EQ(result.videos, 0);
        ASSERT_EQ(run.host.seen.size(), 6u);
        EXPECT_EQ(run.host.seen[2], "message:Cine 1 refused: a field of view of 0 mm at a depth range of 100 mm makes "
                                    "frames 0 pixels wide, outside 4 to 4096. No video was made.");
        EXPECT_TRUE(run.host.seen[4].starts_with("message:Cine 2 refused: "));
        EXPECT_TRUE(run.inTmp("cine_2.bin")); // the raw loop is kept
        EXPECT_FALSE(run.inTmp("a_cine_0.bmp"));
        run.expectEnded();
    }
    {
        CineRunOnCard run(cineCard(2, {0, 1}));
        std::filesystem::remove_all(run.program.path /
                                    (kNativeUploadStyle == UploadStyle::WindowsBatch ? "ffmpeg.exe" : "ffmpeg"));
        const CineRun result = run.go();
        EXPECT_EQ(result.videos, 0);
        EXPECT_THAT(result.failed, ElementsAre(0, 1));
        int messages = 0;
        for (const auto& s : run.host.seen)
            messages += s.starts_with("message:No video can be made: the encoder") ? 1 : 0;
        EXPECT_EQ(messages, 1);
        EXPECT_EQ(run.host.seen.size(), 5u); // select, two cines, one message, Finish!
        EXPECT_TRUE(run.runner.runs.empty());
    }
}

TEST(CineRun, ACancelledSelectionFetchesNothing) {
    CineRunOnCard run(cineCard(2, {0, 1}));
    run.host.ticks.reset();
    EXPECT_EQ(run.go().end, CineRun::End::Cancelled);
    EXPECT_THAT(run.host.seen, ElementsAre("select:2", "status:Finish!"));
    EXPECT_TRUE(run.cineCommands().empty());
    run.expectEnded();
}

TEST(CineRun, AnErrorStillRunsTheEndStepsThenReachesTheCaller) {
    CineRunOnCard run(cineCard(1, {0}));
    writeBytes(run.target.path / "tmp", {1}); // a file named "tmp": the raw file cannot be written
    EXPECT_THROW(run.go(), std::runtime_error);
    EXPECT_EQ(run.host.seen.back(), "status:Finish!");
    EXPECT_EQ(run.host.seen[run.host.seen.size() - 2], "status:Cine 1/1");
    run.expectEnded();
}

// The raw loop's temporary of a run killed while writing it (32 MiB) is removed by the next run,
// and so is the video its encoder was writing.
TEST(CineRun, SweepsTheTemporaryOfAKilledRunFromTmp) {
    CineRunOnCard run(cineCard(1, {0}));
    std::filesystem::create_directories(run.target.path / "tmp");
    const auto stale = run.target.path / "tmp" / ".cine_1.bin.2147483000-0-7.part";
    writeBytes(stale, {1, 2, 3});
    const auto staleVideo = run.target.path / ".1_cine.avi.2147483000-1-9.part.avi";
    writeBytes(staleVideo, {4, 5});
    EXPECT_EQ(run.go().end, CineRun::End::Finished);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(staleVideo));
    EXPECT_TRUE(run.inTmp("cine_1.bin"));
}

} // namespace
} // namespace kelvo::test
