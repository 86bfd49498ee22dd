// The scanner comes and goes: a removal notice, or a run that ended with the link gone, makes
// the window let the device go, show "Device not found !", disable the download buttons and
// look for the scanner once a second again; plugged back, it is opened anew on the next tick.
#include "SimulatedLink.h"
#include "UiFakes.h"
#include "session/Connection.h"
#include "ui/MainWindowLogic.h"
#include "workflow/ImageWorkflow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelvo::test {
namespace {

using ui::ButtonStates;
constexpr ButtonStates kIdle{true, true, false};
constexpr ButtonStates kNone{false, false, false};
constexpr ButtonStates kRunning{false, false, true};

class AllTickedHost final : public ImageWorkflowHost {
public:
    void status(const std::string&) override {}
    void message(const std::string& text) override { shown.push_back(text); }
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        return std::vector<bool>(entries.size(), true);
    }
    void processMessages() override {}
    std::vector<std::string> shown;
};

struct ScannerGoneTest : ::testing::Test {
    explicit ScannerGoneTest(sim::Card card = smallCard()) : link(std::move(card)) {
        target = std::filesystem::temp_directory_path() /
                 ("kelvo-scanner-gone-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        shell.folder = target;
        backend.plugged = true;
        ui::MainWindowSetup s;
        s.backend = &backend;
        s.clock = &link.clock;
        s.shell = &shell;
        s.runner = &runner;
        s.starter = &starter;
        s.executableFileName = "kelvo";
        window = std::make_unique<ui::MainWindowLogic>(s);
        window->FormShow();
        window->Timer1Timer(); // connected: the timer stops
    }
    ~ScannerGoneTest() override {
        window.reset();
        std::error_code ec;
        std::filesystem::remove_all(target, ec);
    }

    // The window's state once it has let the scanner go.
    void expectLookingAgain() {
        EXPECT_EQ(window->statusText(), kDeviceNotFound);
        EXPECT_EQ(window->buttons(), kNone);
        EXPECT_FALSE(window->a_connected());
        EXPECT_EQ(window->usb_device(), nullptr);
        EXPECT_TRUE(window->timerEnabled());
    }
    // Ticks a second apart until connected; how many it took.
    int ticksUntilConnected(int most) {
        for (int tick = 1; tick <= most; ++tick) {
            link.clock.advance(Millis{1000});
            window->Timer1Timer();
            if (window->a_connected()) return tick;
            EXPECT_EQ(window->statusText(), kDeviceNotFound);
            EXPECT_EQ(window->buttons(), kNone);
        }
        return -1;
    }
    // Runs GetImages on the run's device, on this thread, and hands its end to the window.
    ImageRun imageRun() {
        ImageRun result;
        runner.onStart = [&](const ui::RunRequest& r) {
            result = GetImages(*r.device, r.folder, host, *r.v_usb);
            window->runFinished(ui::RunEnd::Returned);
        };
        window->sButtonImagesClick(ui::kImagesTag);
        runner.onStart = nullptr;
        return result;
    }

    SimulatedLink link;
    PluggableBackend backend{link.scanner, link.clock};
    RecordingShell shell;
    RecordingRunner runner;
    RecordingStarter starter;
    AllTickedHost host;
    std::filesystem::path target;
    std::unique_ptr<ui::MainWindowLogic> window;
};

TEST_F(ScannerGoneTest, ARemovalNoticeLetsTheScannerGoUntilItIsPluggedBack) {
    ASSERT_FALSE(window->timerEnabled());
    link.scanner.unplug();
    window->deviceRemoved();
    expectLookingAgain();
    const int opens = backend.opens;

    link.clock.advance(Millis{1000});
    window->Timer1Timer();
    window->Timer1Timer();
    EXPECT_EQ(backend.opens, opens); // nothing to open while it is out

    link.scanner.replug();
    window->Timer1Timer(); // the first tick after it is back
    EXPECT_EQ(window->statusText(), "Connected !");
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_EQ(backend.opens, opens + 1);
    ASSERT_NE(window->usb_device(), nullptr);
    EXPECT_FALSE(window->usb_device()->aHandle->deviceGone());
    window->Timer1Timer();
    EXPECT_FALSE(window->timerEnabled()); // and stops looking again

    // The device opened anew works: a whole run.
    const ImageRun run = imageRun();
    EXPECT_EQ(run.saved, 2);
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(ScannerGoneTest, ANoticeOfAnotherDeviceChangesNothing) {
    TUSB_Device* device = window->usb_device();
    const int opens = backend.opens;
    window->deviceRemoved(); // another device of the class went; the scanner is still there
    EXPECT_EQ(window->usb_device(), device);
    EXPECT_EQ(window->statusText(), "Connected !");
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_FALSE(window->timerEnabled());
    EXPECT_EQ(backend.opens, opens);
}

TEST_F(ScannerGoneTest, ANoticeBeforeAnyConnectionChangesNothing) {
    link.scanner.unplug();
    window->deviceRemoved();
    ASSERT_FALSE(window->a_connected());
    const int attempts = backend.initCalls;
    window->deviceRemoved();
    EXPECT_EQ(backend.initCalls, attempts);
    EXPECT_EQ(window->statusText(), kDeviceNotFound);
    EXPECT_TRUE(window->timerEnabled());
}

// The cable goes in the middle of a run (with the first image's command, so that its reply
// never comes) and is plugged back two seconds later: the run ends with the link gone, the window lets
// the device go, and the first tick after the scanner is back opens it again.
struct CableGoesDuringARunTest : ScannerGoneTest {
    static sim::Card card() {
        sim::Card c = smallCard();
        c.faults.pluggedBackAfter = Millis{2000};
        return c;
    }
    CableGoesDuringARunTest() : ScannerGoneTest(card()) {}
};

// The blocks a clean run sends up to and with the first image command's trailer.
unsigned blocksToTheFirstImage() {
    SimulatedLink clean;
    AllTickedHost host;
    RunningTransfer running;
    const auto folder = std::filesystem::temp_directory_path() / "kelvo-scanner-gone-count";
    std::filesystem::create_directories(folder);
    (void)GetImages(clean.device, folder, host, running);
    std::filesystem::remove_all(folder);
    unsigned blocks = 0;
    for (const auto& line : clean.wire()) {
        if (!line.starts_with("write 02 512")) continue;
        ++blocks;
        if (line.starts_with("write 02 512 FE013801390D")) return blocks + 1;
    }
    return 0;
}

TEST_F(CableGoesDuringARunTest, TheWindowLooksAgainAndTheNextRunWorks) {
    const unsigned blocks = blocksToTheFirstImage();
    ASSERT_GT(blocks, 0u);
    link.setFaults([&](sim::ScannerFaults& f) { f.linkLostAfterBlocks = blocks; });
    std::ofstream(target / "3.bmp") << "an earlier run's image"; // must not be touched
    ImageRun broken;
    runner.onStart = [&](const ui::RunRequest& r) {
        window->deviceRemoved(); // the notice comes while the run still has the device: nothing yet
        EXPECT_EQ(window->buttons(), kRunning);
        EXPECT_NE(window->usb_device(), nullptr);
        broken = GetImages(*r.device, r.folder, host, *r.v_usb);
        window->runFinished(ui::RunEnd::Returned);
    };
    window->sButtonImagesClick(ui::kImagesTag);
    ASSERT_FALSE(link.scanner.firedFaults().empty());
    EXPECT_EQ(broken.saved, 0);
    EXPECT_EQ(starter.opened.size(), 1u); // the run's folder is opened all the same
    expectLookingAgain();
    {
        std::ifstream earlier(target / "3.bmp"); // closed before the next run replaces the file
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier run's image");
    }

    // Back two seconds after it went: connected on the first tick after that, not before.
    const Millis back = link.scanner.firedFaults().at(0).at + Millis{2000};
    ASSERT_GT(ticksUntilConnected(5), 0);
    EXPECT_GE(link.clock.now(), back);
    EXPECT_LT(link.clock.now(), back + Millis{1000});
    EXPECT_EQ(window->statusText(), "Connected !");
    EXPECT_EQ(window->buttons(), kIdle);
    const ImageRun again = imageRun();
    EXPECT_EQ(again.end, ImageRun::End::Finished);
    EXPECT_EQ(again.saved, 2);
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_TRUE(window->a_connected());
}

TEST_F(ScannerGoneTest, GoneWhileTheFolderDialogIsUpStartsNoRun) {
    shell.duringFolderDialog = [&] {
        link.scanner.unplug();
        window->deviceRemoved();
        EXPECT_EQ(window->buttons(), kRunning); // decided once the dialog is closed
    };
    window->sButtonImagesClick(ui::kImagesTag);
    EXPECT_TRUE(runner.requests.empty());
    EXPECT_FALSE(window->runInProgress());
    expectLookingAgain();
}

TEST_F(ScannerGoneTest, ARunThatEndsWithTheScannerThereKeepsIt) {
    const ImageRun run = imageRun();
    EXPECT_EQ(run.saved, 2);
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_TRUE(window->a_connected());
    EXPECT_FALSE(window->timerEnabled());
}

} // namespace
} // namespace kelvo::test
