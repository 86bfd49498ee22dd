// The image run: the transfer-size request first, the checks with their messages, the
// selection, the per-entry status texts, the break flag, and the end steps on every way out.
#include "RenderTestSupport.h"
#include "SimulatedLink.h"

#include "base/AtomicFile.h"
#include "imaging/BmpFile.h"
#include "workflow/ImageWorkflow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;

// Records what the user would see, in order: "status:...", "message:...", "select:N".
class RecordingHost final : public ImageWorkflowHost {
public:
    void status(const std::string& p_str) override {
        seen.push_back("status:" + p_str);
        if (onStatus) onStatus(p_str);
    }
    void message(const std::string& text) override { seen.push_back("message:" + text); }
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        seen.push_back("select:" + std::to_string(entries.size()));
        if (!ticks) return std::nullopt;
        return ticks->empty() ? std::vector<bool>(entries.size(), true) : *ticks;
    }
    void processMessages() override { ++pumps; }
    void imageDone(std::int32_t p_id, const TImageData&, const ImageDownload& result) override {
        done.push_back(p_id);
        if (onDone) onDone(p_id, result);
    }

    std::vector<std::string> seen;
    std::optional<std::vector<bool>> ticks = std::vector<bool>{}; // empty: every row, as the dialog starts
    std::vector<std::int32_t> done;
    int pumps = 0;
    std::function<void(std::int32_t, const ImageDownload&)> onDone;
    std::function<void(const std::string&)> onStatus;
};

struct ImageRunOnCard : SimulatedLink {
    explicit ImageRunOnCard(sim::Card card = smallCard()) : SimulatedLink(std::move(card)) {
        settings.programFolders = platform::AppFolders{program.path, program.path, program.path};
    }
    ImageRun go() { return GetImages(device, target.path, host, running, settings); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(target.path))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every command-13 block on the wire.
    std::vector<std::string> imageCommands() const {
        std::vector<std::string> found;
        for (const auto& line : wire())
            if (line.starts_with("write 02 512 FE013801390D")) found.push_back(line.substr(13));
        return found;
    }
    // The run ended with the end-of-transmission command, and nothing after it.
    void expectEnded() const {
        const auto lines = wire();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_THAT(std::vector<std::string>(lines.end() - 3, lines.end()),
                    ::testing::ElementsAreArray(commandLines("FE01380139")));
        EXPECT_EQ(scanner.endCommands(), 1u);
        EXPECT_FALSE(scanner.usbMode());
        EXPECT_FALSE(running.running());
        EXPECT_TRUE(scanner.protocolErrors().empty());
    }

    ScratchFolder target, program;
    RecordingHost host;
    RunningTransfer running;
    ImageDownloadSettings settings;
};

// Two runs into one folder in one process (two windows of the program): the second is refused
// before it touches its scanner, with a message that names the folder; the first goes on
// undisturbed, and once it is over the folder takes a run again.
TEST(ImageRun, ASecondRunIntoAFolderInUseIsRefusedAtOnce) {
    ImageRunOnCard first, second;
    std::optional<ImageRun> refused;
    first.host.onDone = [&](std::int32_t, const ImageDownload&) {
        if (!refused)
            refused = GetImages(second.device, first.target.path, second.host, second.running, second.settings);
    };
    const ImageRun run = first.go();
    EXPECT_EQ(run.end, ImageRun::End::Finished);
    EXPECT_EQ(run.saved, run.ticked);
    first.expectEnded();

    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->end, ImageRun::End::CheckFailed);
    ASSERT_EQ(second.host.seen.size(), 1u);
    EXPECT_EQ(second.host.seen[0], "message:" + refused->message);
    EXPECT_THAT(refused->message,
                ::testing::HasSubstr("is already writing into the folder \"" + pathToUtf8(first.target.path) + "\""));
    EXPECT_TRUE(second.wire().empty()) << "the second scanner was touched";

    second.host.seen.clear();
    EXPECT_EQ(GetImages(second.device, first.target.path, second.host, second.running, second.settings).end,
              ImageRun::End::Finished);
}

TEST(ImageRun, EachFailedCheckShowsItsMessageThenFinishes) {
    struct Case {
        const char* name;
        std::function<void(sim::Card&)> change;
        std::string message;
    } cases[] = {
        {"wrong magic", [](sim::Card& c) { c.identity.magic_number = 7180; }, "Try again !"},
        {"magic silent", [](sim::Card& c) { c.faults.silentCommands.insert(51); }, "Try again !"},
        {"revision 1811", [](sim::Card& c) { c.identity.svn_version = 1811; },
         "To old hardware !\r\nYour version: 1811, request version 1812"},
        {"revision 1750", [](sim::Card& c) { c.identity.svn_version = 1750; },
         "To old hardware !\r\nYour version: 1750, request version 1812"},
        {"revision silent", [](sim::Card& c) { c.faults.silentCommands.insert(50); }, "Transmision problem !"},
        {"count silent", [](sim::Card& c) { c.faults.silentCommands.insert(10); }, "Transmision problem !"},
        {"no images", [](sim::Card& c) { c.imageMax = 0; }, "No images !"},
        {"catalogue silent", [](sim::Card& c) { c.faults.silentCommands.insert(11); },
         "Transmision problem !\r\nWith images descriptions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Card card = smallCard();
        c.change(card);
        ImageRunOnCard run(std::move(card));
        const ImageRun result = run.go();
        EXPECT_EQ(result.end, ImageRun::End::CheckFailed);
        EXPECT_EQ(result.message, c.message);
        // No status text before the box; "Finish!" once it is closed.
        EXPECT_THAT(run.host.seen, ElementsAre("message:" + c.message, "status:Finish!"));
        EXPECT_EQ(run.wire().front(), "transfer-size 86 131072");
        run.expectEnded();
        EXPECT_TRUE(run.imageCommands().empty());
    }
}

TEST(ImageRun, Revision1812Passes) {
    sim::Card card = smallCard();
    card.identity.svn_version = 1812;
    ImageRunOnCard run(std::move(card));
    EXPECT_EQ(run.go().end, ImageRun::End::Finished);
    EXPECT_THAT(run.files(), ElementsAre("1.bmp", "3.bmp"));
}

TEST(ImageRun, EveryEntryGetsItsStatusAndOnlyTheTickedOneIsDownloaded) {
    ImageRunOnCard run(cardWithSlots(6, {0, 2, 3, 4, 5})); // five entries; slot 1 empty
    run.host.ticks = std::vector<bool>{false, false, true}; // the 3rd; positions beyond count as not ticked
    const ImageRun result = run.go();
    EXPECT_EQ(result.end, ImageRun::End::Finished);
    EXPECT_THAT(run.host.seen, ElementsAre("select:5", "status:Image 1/5", "status:Image 2/5", "status:Image 3/5",
                                           "status:Image 4/5", "status:Image 5/5", "status:Finish!"));
    EXPECT_THAT(run.imageCommands(), ElementsAre("FE013801390D3A033B00")); // position 2 is slot 3
    EXPECT_THAT(run.files(), ElementsAre("4.bmp"));
    EXPECT_EQ(run.host.pumps, 5 * 3); // twice before and once after each entry
    EXPECT_EQ(result.ticked, 1);
    EXPECT_EQ(result.saved, 1);
    run.expectEnded();
}

TEST(ImageRun, CancelledSelectionDownloadsNothing) {
    ImageRunOnCard run;
    run.host.ticks.reset();
    EXPECT_EQ(run.go().end, ImageRun::End::Cancelled);
    EXPECT_THAT(run.host.seen, ElementsAre("select:2", "status:Finish!"));
    EXPECT_TRUE(run.imageCommands().empty());
    EXPECT_TRUE(run.files().empty());
    run.expectEnded();
}

TEST(ImageRun, CatalogueWithoutEntriesInUseRunsNoLoop) {
    ImageRunOnCard run(cardWithSlots(3, {}));
    EXPECT_EQ(run.go().end, ImageRun::End::Finished);
    EXPECT_THAT(run.host.seen, ElementsAre("select:0", "status:Finish!"));
    run.expectEnded();
}

TEST(ImageRun, BreakTakesEffectAfterTheCurrentImage) {
    for (std::int32_t k : {0, 2, 4}) {
        SCOPED_TRACE(k);
        ImageRunOnCard run(cardWithSlots(6, {0, 2, 3, 4, 5}));
        run.host.onDone = [&](std::int32_t p_id, const ImageDownload& result) {
            EXPECT_TRUE(result.saved()); // the image being downloaded is finished first
            if (p_id == k) {
                EXPECT_TRUE(run.running.requestBreak());
            }
        };
        const ImageRun result = run.go();
        std::vector<std::int32_t> expected;
        for (std::int32_t p = 0; p <= k; ++p) expected.push_back(p);
        EXPECT_EQ(run.host.done, expected);
        EXPECT_EQ(run.host.seen.back(), "status:Finish!");
        EXPECT_EQ(run.host.seen[run.host.seen.size() - 2], "status:Image " + std::to_string(k + 1) + "/5");
        EXPECT_EQ(run.files().size(), static_cast<std::size_t>(k + 1));
        // A break at the last entry leaves nothing undone.
        EXPECT_EQ(result.end, k == 4 ? ImageRun::End::Finished : ImageRun::End::Broken);
        run.expectEnded();
        EXPECT_FALSE(run.running.requestBreak()); // the freed object is out of reach
    }
}

// Slot s of this card holds a flat grey picture of level 30 (s + 1): a bitmap shows at a glance
// whose scan it holds.
sim::Card greyCard(unsigned slots) {
    std::vector<unsigned> occupied;
    for (unsigned s = 0; s < slots; ++s) occupied.push_back(s);
    sim::Card card = cardWithSlots(slots, occupied);
    card.image = [slots](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot >= slots) return std::nullopt;
        return uniformRaw(static_cast<std::uint8_t>(30 * (slot + 1)));
    };
    return card;
}

// The grey level in the middle of the scan area of a written bitmap.
int scanLevel(const std::filesystem::path& bmp) { return loadBmp(bmp).at(240, 300).G; }

TEST(ImageRun, AnImageLaterThanItsWaitFailsAndEveryLaterBitmapHoldsItsOwnScan) {
    // Image 2's reply comes at 25,500 bytes a second: 5.14 s, a little later than its 5 s wait.
    // Its last 3,600 bytes or so are still on their way when the read gives up.
    ImageRunOnCard run(greyCard(5));
    run.host.onStatus = [&](const std::string& text) {
        if (text == "Image 2/5") run.setFaults([](sim::ScannerFaults& f) { f.bytesPerSecond = 25500; });
        if (text == "Image 3/5") run.setFaults([](sim::ScannerFaults& f) { f.bytesPerSecond = 32e6; });
    };
    const ImageRun result = run.go();
    EXPECT_EQ(result.end, ImageRun::End::Finished);
    EXPECT_THAT(result.failed, ElementsAre(1));
    EXPECT_EQ(result.saved, 4);
    EXPECT_THAT(run.files(), ElementsAre("1.bmp", "3.bmp", "4.bmp", "5.bmp"));
    for (int number : {1, 3, 4, 5}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(scanLevel(run.target.path / (std::to_string(number) + ".bmp")), 30 * number);
    }
    // Before image 3 is asked for, the rest of image 2 is read and thrown away.
    const auto lines = run.wire();
    const auto third = std::find(lines.begin(), lines.end(), "write 02 512 FE013801390D3A023B00");
    ASSERT_NE(third, lines.end());
    const auto drain =
        std::find_if(lines.begin(), third, [](const std::string& l) { return l.starts_with("tail-drain 86 "); });
    ASSERT_NE(drain, third);
    const std::string owed = drain->substr(std::string("tail-drain 86 ").size());
    EXPECT_GT(std::stoul(owed), 3000u); // about 140 ms of the reply
    EXPECT_LT(std::stoul(owed), 4000u);
    EXPECT_NE(std::find(drain, third, "tail-drained 86 " + owed), third);
    run.expectEnded();
    EXPECT_EQ(run.scanner.pendingBytes(), 0u);
}

// The moment `offset` after the first event of a clean run on `card` that `which` picks.
Millis momentOf(const sim::Card& card, const std::function<bool(const std::string&)>& which, Millis offset) {
    ImageRunOnCard clean(card);
    (void)clean.go();
    for (const auto& e : clean.scanner.log().events()) {
        const std::string line = e.line();
        if (which(line.substr(line.find(' ') + 1))) return Millis{e.ms} + offset;
    }
    ADD_FAILURE() << "no such event";
    return Millis{0};
}

// "Break" in each wait before the downloads, and in a wait on which nothing arrives, ends the
// run within 200 ms: no message of a check it cut short, "Finish!", and the end of the
// transmission on the wire.
TEST(ImageRun, BreakInAnyWaitBeforeTheDownloadsEndsTheRunWithin200Milliseconds) {
    auto starts = [](const std::string& prefix) {
        return [prefix](const std::string& line) { return line.starts_with(prefix); };
    };
    auto silent = [](std::uint8_t code) { return [code](sim::Card& c) { c.faults.silentCommands.insert(code); }; };
    struct Case {
        const char* name;
        std::function<void(sim::Card&)> change;
        std::function<bool(const std::string&)> which;
        Millis offset;
        ImageRun::End end;
    } cases[] = {
        {"switch-on pause", [](sim::Card&) {}, starts("pause -- 500"), Millis{130}, ImageRun::End::Stopped},
        {"switch-on read, nothing there", [](sim::Card& c) { c.faults.staleSectors = 0; }, starts("arm 86 1024"),
         Millis{420}, ImageRun::End::Stopped},
        {"synchronisation never answered", [](sim::Card& c) { c.faults.drainsIgnored = 1000; },
         starts("write 02 512 FE01380139183A02"), Millis{250}, ImageRun::End::Stopped},
        {"closing pause of the synchronisation", [](sim::Card&) {}, starts("complete 86 512"), Millis{330},
         ImageRun::End::Stopped},
        {"pause after a query", [](sim::Card&) {}, starts("write 02 512 FE0138013933"), Millis{200},
         ImageRun::End::Stopped},
        {"unanswered query", silent(50), starts("write 02 512 FE0138013932"), Millis{170}, ImageRun::End::Stopped},
        {"unanswered catalogue", silent(11), starts("write 02 512 FE013801390B"), Millis{2345},
         ImageRun::End::Stopped},
        {"unanswered image", silent(13), starts("write 02 512 FE013801390D"), Millis{1234}, ImageRun::End::Broken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Card card = smallCard();
        c.change(card);
        const Millis moment = momentOf(card, c.which, c.offset);
        ImageRunOnCard run(card);
        run.clock.at(moment, [&] { EXPECT_TRUE(run.running.requestBreak()); });
        const ImageRun result = run.go();
        EXPECT_EQ(result.end, c.end);
        run.expectEnded();
        const auto events = run.scanner.log().events();
        EXPECT_LE(events.back().ms - moment.count(), 200);
        std::cout << "[ measured ] Break in the " << c.name << ": the end of the transmission after "
                  << events.back().ms - moment.count() << " ms (virtual)\n";
        EXPECT_EQ(run.host.seen.back(), "status:Finish!");
        for (const auto& seen : run.host.seen) EXPECT_FALSE(seen.starts_with("message:")) << seen;
        EXPECT_TRUE(run.files().empty());
    }
}

// The image whose reply is arriving when "Break" comes is still finished and written; a second
// Ctrl-C (an end at once) lets it go, and the end of the transmission follows within 200 ms. The
// rest of that reply is then read away by the next run, before its first command.
TEST(ImageRun, BreakFinishesTheImageThatIsArrivingAnEndAtOnceDoesNot) {
    sim::Card card = greyCard(2);
    card.faults.bytesPerSecond = 45000; // an image takes 2.9 s
    const Millis moment = momentOf(card, [](const std::string& l) { return l.starts_with("write 02 512 FE013801390D"); },
                                   Millis{1000});
    {
        ImageRunOnCard run(card);
        run.clock.at(moment, [&] { EXPECT_TRUE(run.running.requestBreak()); });
        const ImageRun result = run.go();
        EXPECT_EQ(result.end, ImageRun::End::Broken);
        EXPECT_THAT(run.files(), ElementsAre("1.bmp"));
        EXPECT_EQ(scanLevel(run.target.path / "1.bmp"), 30);
        run.expectEnded();
    }
    ImageRunOnCard run(card);
    run.clock.at(moment, [&] { EXPECT_TRUE(run.running.requestEnd()); });
    const ImageRun result = run.go();
    EXPECT_EQ(result.end, ImageRun::End::Broken);
    EXPECT_TRUE(run.files().empty());
    run.expectEnded();
    EXPECT_LE(run.scanner.log().events().back().ms - moment.count(), 200);
    ASSERT_TRUE(run.device.tail.has_value()); // not read away: the end went out at once
    EXPECT_GT(run.device.tail->bytes, 0u);

    run.host = RecordingHost{};
    run.host.ticks = std::vector<bool>{false, true};
    const std::size_t from = run.mark();
    EXPECT_EQ(run.go().end, ImageRun::End::Finished);
    EXPECT_TRUE(run.wire(from)[1].starts_with("tail-drain 86 "));
    EXPECT_EQ(scanLevel(run.target.path / "2.bmp"), 60);
}

TEST(ImageRun, FailedImagesDoNotStopTheRun) {
    sim::Card card = cardWithSlots(4, {0, 1, 2, 3});
    card.image = [](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot == 1) return std::nullopt; // never answered
        return uniformRaw(static_cast<std::uint8_t>(slot + 1));
    };
    ImageRunOnCard run(std::move(card));
    const ImageRun result = run.go();
    EXPECT_EQ(result.end, ImageRun::End::Finished);
    EXPECT_THAT(run.files(), ElementsAre("1.bmp", "3.bmp", "4.bmp"));
    EXPECT_THAT(result.failed, ElementsAre(1));
    EXPECT_EQ(result.saved, 3);
    EXPECT_TRUE(run.host.seen.size() == 6 && run.host.seen[1] == "status:Image 1/4");
    run.expectEnded();
}

TEST(ImageRun, AnErrorStillRunsTheEndStepsThenReachesTheCaller) {
    ImageRunOnCard run;
    // A folder in the way of the first bitmap: it cannot be replaced by a file.
    std::filesystem::create_directories(run.target.path / "1.bmp" / "inside");
    run.host.onDone = [](std::int32_t, const ImageDownload&) { ADD_FAILURE() << "no image can be saved"; };
    EXPECT_THROW(run.go(), std::runtime_error);
    EXPECT_THAT(run.host.seen, ElementsAre("select:2", "status:Image 1/2", "status:Finish!"));
    run.expectEnded();
}

TEST(ImageRun, UploadMessagesReachTheHost) {
    ImageRunOnCard run;
    writeText(run.program.path / "RFID.ini", "[dane]\nexe=missing-tool.exe\n");
    RecordingStarter starter;
    run.settings.starter = &starter;
    run.host.ticks = std::vector<bool>{true};
    EXPECT_EQ(run.go().end, ImageRun::End::Finished);
    EXPECT_THAT(run.host.seen, ElementsAre("select:2", "status:Image 1/2", "message:Brak pliku:missing-tool.exe",
                                           "status:Image 2/2", "status:Finish!"));
    EXPECT_EQ(starter.started.size(), 1u);
}

// A run killed while writing leaves its hidden temporary; the next run in that folder removes
// it, but not one of a writer that still runs, nor a file of another naming.
TEST(ImageRun, SweepsTheTemporariesThatAKilledRunLeft) {
    ImageRunOnCard run;
    const auto dead = run.target.path / ".1.bmp.2147483000-3-12345.part";
    const auto live = run.target.path / (".3.bmp." + std::to_string(currentProcessId()) + "-0-1.part");
    const auto other = run.target.path / ".notes.1-2.part";
    for (const auto& f : {dead, live, other}) writeText(f, "x");
    EXPECT_EQ(run.go().end, ImageRun::End::Finished);
    EXPECT_FALSE(std::filesystem::exists(dead));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(run.target.path / "1.bmp"));
}

TEST(RunningTransfer, BreakReachesTheAttachedObjectFromAnotherThread) {
    SimulatedLink link;
    RunningTransfer running;
    EXPECT_FALSE(running.requestBreak());
    {
        TQX27R_Transmisja tx(link.device);
        const RunningTransfer::Scope attached(running, tx);
        EXPECT_TRUE(running.running());
        EXPECT_THROW(RunningTransfer::Scope(running, tx), std::logic_error); // one run at a time
        bool reached = false;
        std::thread other([&] { reached = running.requestBreak(); });
        other.join();
        EXPECT_TRUE(reached);
        EXPECT_TRUE(tx.a_break);
    }
    EXPECT_FALSE(running.running());
    EXPECT_FALSE(running.requestBreak());
}

} // namespace
} // namespace kelvo::test
