// Whole runs through the libusb route on the emulated device, with the faults a real bus shows
// in the middle of a transfer: the device pulled out, an endpoint halted, replies that end with
// a short packet. Each run ends within its bounds and loses nothing: the files of an earlier run
// stay as they were unless an item arrived whole, and no partial item counts as written.
// The protocol's pauses run on a virtual clock; the transfers on real time.
#include "device/libusb/LibusbBackend.h"
#include "libusb/PatternCard.h"
#include "libusb/UsbfsBed.h"
#include "imaging/BmpFile.h"
#include "session/Connection.h"
#include "workflow/CineWorkflow.h"
#include "workflow/ImageWorkflow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using test::EmulatedDevice;
using test::UrbMatch;
using Steady = std::chrono::steady_clock;

// Every run here ends well within this, on any machine that runs the tests; a read that hung
// would take a cine's whole wait (kCineWait, 60 s) or more.
constexpr std::chrono::seconds kRunBound{20};

// Three images and two cines. A field of view of 0 refuses the frames of a loop (with a
// message), so that a run's time is that of its transfers.
sim::Card runCard() {
    sim::Card card = test::fullCard(3, 2);
    card.identity.field_of_view = 0;
    return card;
}

std::vector<std::uint8_t> contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> earlier(const std::string& name) {
    const std::string text = "an earlier run's " + name;
    return {text.begin(), text.end()};
}

void write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The names of every file below `folder`, relative to it.
std::set<std::string> filesBelow(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).generic_string());
    return names;
}

class RunHost final : public CineWorkflowHost {
public:
    void status(const std::string&) override {}
    void message(const std::string& text) override { messages.push_back(text); }
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        return std::vector<bool>(entries.size(), true);
    }
    void processMessages() override {}
    void imageDone(std::int32_t p_id, const TImageData&, const ImageDownload& result) override {
        if (result.saved()) savedImages.insert(p_id);
    }
    void cineDone(std::int32_t p_id, const TImageData&, const CineItem& result) override {
        if (result.stored) storedCines.insert(p_id);
    }
    std::vector<std::string> messages;
    std::set<std::int32_t> savedImages, storedCines;
};

class LibusbRun : public ::testing::Test {
protected:
    void SetUp() override {
        target = fs::temp_directory_path() /
                 ("kelvo-libusb-run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(target);
        fs::create_directories(target);
        bed.addRootHub(1);
        device = bed.addDevice(1, 1, 2, test::DeviceDescription{}, &end);
        usb = connectScanner(backend, pacing);
    }
    void TearDown() override {
        usb.reset();
        std::error_code ec;
        fs::remove_all(target, ec);
        EXPECT_TRUE(scanner.protocolErrors().empty()) << scanner.protocolErrors().front();
    }

    // Files an earlier run left: every image's bitmap, every cine's raw loop and video.
    void earlierRun() {
        for (const char* name : {"1.bmp", "2.bmp", "3.bmp", "tmp/cine_1.bin", "tmp/cine_2.bin", "1_cine.avi",
                                 "2_cine.avi"})
            write(target / name, earlier(name));
    }

    ImageRun images() {
        const auto start = Steady::now();
        const ImageRun run = GetImages(*usb, target, host, running);
        took = Steady::now() - start;
        return run;
    }
    CineRun cines() {
        CineExportSettings settings; // no encoder
        settings.encoder.programFolders = platform::AppFolders{target / "prog", target / "prog", target / "prog"};
        settings.encoder.searchPath = false;
        const auto start = Steady::now();
        const CineRun run = GetCines(*usb, target, host, running, settings);
        took = Steady::now() - start;
        return run;
    }

    // The bitmaps: whole new pictures for `saved` (1-based names), the earlier run's elsewhere.
    void expectBitmaps(const std::set<int>& saved) {
        for (int n = 1; n <= 3; ++n) {
            const std::string name = std::to_string(n) + ".bmp";
            SCOPED_TRACE(name);
            if (saved.count(n)) {
                const Bitmap24 picture = loadBmp(target / name);
                EXPECT_EQ(picture.width(), 480);
                EXPECT_EQ(picture.height(), 640);
            } else {
                EXPECT_EQ(contentOf(target / name), earlier(name));
            }
        }
    }
    // The raw loops: `whole` arrived whole, `partly` (name -> bytes) in part and kept with zeros
    // after what came, the earlier run's elsewhere.
    void expectLoops(const std::set<int>& whole, const std::map<int, std::size_t>& partly = {}) {
        for (int n = 1; n <= 2; ++n) {
            const std::string name = "tmp/cine_" + std::to_string(n) + ".bin";
            SCOPED_TRACE(name);
            const std::vector<std::uint8_t> raw = contentOf(target / name);
            const unsigned slot = 100 + static_cast<unsigned>(n - 1);
            if (whole.count(n)) {
                ASSERT_EQ(raw.size(), sim::kCineBytes);
                EXPECT_EQ(test::firstMismatch(slot, raw), std::nullopt);
            } else if (const auto p = partly.find(n); p != partly.end()) {
                ASSERT_EQ(raw.size(), sim::kCineBytes);
                EXPECT_EQ(test::firstMismatch(slot, std::span<const std::uint8_t>(raw).first(p->second)), std::nullopt);
                EXPECT_TRUE(std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(p->second), raw.end(),
                                        [](std::uint8_t b) { return b == 0; }));
            } else {
                EXPECT_EQ(raw, earlier(name));
            }
        }
        // The videos are the earlier run's: no frames and no encoder here.
        for (const char* name : {"1_cine.avi", "2_cine.avi"}) EXPECT_EQ(contentOf(target / name), earlier(name));
    }
    // Nothing but the bitmaps, the loops, the videos and what the encoder leaves: no temporaries.
    void expectNoStrayFiles() {
        for (const std::string& name : filesBelow(target)) {
            const bool expected = name == "1.bmp" || name == "2.bmp" || name == "3.bmp" || name == "1_cine.avi" ||
                                  name == "2_cine.avi" || name == "tmp/cine_1.bin" || name == "tmp/cine_2.bin" ||
                                  name == "tmp/cine_opisy";
            EXPECT_TRUE(expected) << name;
        }
    }
    void report(const char* what) {
        std::cout << "[ measured ] " << what << ": the run took "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
        EXPECT_LT(took, kRunBound);
    }

    RealClock clock;
    VirtualClock pacing;
    sim::Scanner scanner{runCard(), clock};
    test::ScannerEnd end{scanner, clock};
    test::UsbfsBed bed;
    EmulatedDevice* device = nullptr;
    LibusbBackend backend{clock, UsbId{}};
    std::unique_ptr<TUSB_Device> usb;
    fs::path target;
    RunHost host;
    RunningTransfer running;
    Steady::duration took{};
};

TEST_F(LibusbRun, ImagesWithTheScannerPulledOutHalfwayThroughTheSecond) {
    earlierRun();
    device->goneDuring({sim::kImageBytes, 2}, sim::kImageBytes / 2);
    const ImageRun run = images();
    report("images, the scanner pulled out in the second");
    EXPECT_EQ(run.saved, 1);
    EXPECT_EQ(host.savedImages, (std::set<std::int32_t>{0}));
    EXPECT_EQ(run.failed, (std::vector<std::int32_t>{1, 2}));
    expectBitmaps({1});
    expectNoStrayFiles();
    EXPECT_TRUE(usb->aHandle->deviceGone());
}

TEST_F(LibusbRun, ImagesWithTheReplyEndpointHaltedHalfwayThroughTheSecond) {
    earlierRun();
    device->haltInDuring({sim::kImageBytes, 2}, sim::kImageBytes / 2);
    const ImageRun run = images();
    report("images, endpoint 0x86 halted in the second");
    EXPECT_EQ(run.saved, 1);
    EXPECT_EQ(run.failed, (std::vector<std::int32_t>{1, 2}));
    expectBitmaps({1});
    expectNoStrayFiles();
    EXPECT_FALSE(usb->aHandle->deviceGone());
    EXPECT_EQ(scanner.endCommands(), 1u); // the end command still went out
}

TEST_F(LibusbRun, ImagesWithTheCommandEndpointHaltedAtTheSecond) {
    earlierRun();
    device->haltOutAt(13, 2);
    const ImageRun run = images();
    report("images, endpoint 0x02 halted at the second");
    EXPECT_EQ(run.saved, 1);
    EXPECT_EQ(run.failed, (std::vector<std::int32_t>{1, 2}));
    expectBitmaps({1});
    expectNoStrayFiles();
    EXPECT_FALSE(usb->aHandle->deviceGone());
}

TEST_F(LibusbRun, ImagesWhoseRepliesEndWithAShortPacket) {
    earlierRun();
    sim::ScannerFaults faults = scanner.faults();
    faults.shortReplies[13] = sim::kImageBytes / 2 + 100; // not a whole number of packets
    scanner.setFaults(faults);
    const ImageRun run = images();
    report("images, every reply short");
    EXPECT_EQ(run.saved, 0);
    EXPECT_EQ(run.failed, (std::vector<std::int32_t>{0, 1, 2}));
    expectBitmaps({});
    expectNoStrayFiles();
}

TEST_F(LibusbRun, CinesWithTheScannerPulledOutInTheMiddleOfTheSecondLoop) {
    earlierRun();
    // The first loop takes 32 reads of a chunk each: the sixth of the second loop.
    device->goneDuring({kLibusbChunkBytes, sim::kCineBytes / kLibusbChunkBytes + 6}, 1000);
    const CineRun run = cines();
    report("cines, the scanner pulled out in the second loop");
    EXPECT_EQ(host.storedCines, (std::set<std::int32_t>{0}));
    expectLoops({1});
    expectNoStrayFiles();
    EXPECT_TRUE(usb->aHandle->deviceGone());
    EXPECT_EQ(run.videos, 0);
}

TEST_F(LibusbRun, CinesWithTheReplyEndpointHaltedInTheMiddleOfTheFirstLoop) {
    earlierRun();
    device->haltInDuring({kLibusbChunkBytes, 6}, 1000);
    cines();
    report("cines, endpoint 0x86 halted in the first loop");
    EXPECT_TRUE(host.storedCines.empty());
    expectLoops({});
    expectNoStrayFiles();
    EXPECT_EQ(scanner.endCommands(), 1u);
}

TEST_F(LibusbRun, CinesWhoseRepliesEndWithAShortPacketAreKeptWithWhatCameAndSaidSo) {
    earlierRun();
    const std::size_t cut = 5 * kLibusbChunkBytes + 700;
    sim::ScannerFaults faults = scanner.faults();
    faults.shortReplies[23] = cut;
    scanner.setFaults(faults);
    cines();
    report("cines, every loop short");
    EXPECT_EQ(host.storedCines, (std::set<std::int32_t>{0, 1}));
    expectLoops({}, {{1, cut}, {2, cut}});
    expectNoStrayFiles();
    const auto said = std::count_if(host.messages.begin(), host.messages.end(), [](const std::string& m) {
        return m.find("arrived only in part") != std::string::npos;
    });
    EXPECT_GE(said, 1);
}

} // namespace
} // namespace kelvo
