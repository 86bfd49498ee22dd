// The main window's logic on the libusb route, the scanner emulated at the usbfs level: pulled
// off the bus while the window is idle (libusb's notice, handed to the window's thread), or in
// the middle of a run; plugged in again at a new address, it is opened anew on the next tick.
#include "UiFakes.h"
#include "device/libusb/LibusbBackend.h"
#include "libusb/PatternCard.h"
#include "libusb/UsbfsBed.h"
#include "session/Connection.h"
#include "ui/MainWindowLogic.h"
#include "workflow/ImageWorkflow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace kelvo {
namespace {

namespace fs = std::filesystem;
using ui::ButtonStates;
// The button states the window shows once connected and idle, as expectBackAndWorking checks;
// kNone, with every button off, is what it shows while looking for the scanner, as
// expectLookingAgain checks.
constexpr ButtonStates kIdle{true, true, false};
constexpr ButtonStates kNone{false, false, false};

// Ticks every entry it is offered, so each image on the card is downloaded; status lines and
// messages are dropped.
class AllTicked final : public ImageWorkflowHost {
public:
    void status(const std::string&) override {}
    void message(const std::string&) override {}
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        return std::vector<bool>(entries.size(), true);
    }
    void processMessages() override {}
};

class LibusbWindow : public ::testing::Test {
protected:
    // The bed must hold the root hub and the scanner at bus 1, address 2 before the window's first
    // tick, so that FormShow and one Timer1Timer leave each test starting connected, as the first
    // test asserts.
    void SetUp() override {
        target = fs::temp_directory_path() / ("kelvo-libusb-window-" +
                                              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(target);
        fs::create_directories(target);
        shell.folder = target;
        bed.addRootHub(1);
        device = bed.addDevice(1, 1, 2, test::DeviceDescription{}, &end);
        ui::MainWindowSetup s;
        s.backend = &backend;
        s.clock = &pacing;
        s.shell = &shell;
        s.runner = &runner;
        s.starter = &starter;
        s.executableFileName = "kelvo";
        window = std::make_unique<ui::MainWindowLogic>(s);
        window->FormShow();
        window->Timer1Timer();
    }
    // The window is torn down through its own FormDestroy before the object goes; the folder is
    // then removed with the error_code overload, so a failure there does not throw.
    void TearDown() override {
        window->FormDestroy();
        window.reset();
        std::error_code ec;
        fs::remove_all(target, ec);
    }

    // Plugged in again, at the next address as on a real bus.
    void plugBackIn() {
        // The scanner's state is reset before a fresh bus entry appears at address 3, not 2, so
        // the window cannot keep the handle it had and must open the device anew.
        scanner.replug();
        bed.addDevice(1, 1, 3, test::DeviceDescription{}, &end);
    }
    ImageRun imageRun() {
        ImageRun result;
        // The run happens inside the click: GetImages on the request's device and folder, then
        // runFinished as a normal return. The result is read right after the click, so it holds
        // the run only when the runner calls onStart during the click.
        runner.onStart = [&](const ui::RunRequest& r) {
            result = GetImages(*r.device, r.folder, host, *r.v_usb);
            window->runFinished(ui::RunEnd::Returned);
        };
        window->sButtonImagesClick(ui::kImagesTag);
        return result;
    }
    // After a loss the window drops its device, shows no buttons and turns its timer back on, so
    // later ticks search again.
    void expectLookingAgain() {
        EXPECT_EQ(window->statusText(), kDeviceNotFound);
        EXPECT_EQ(window->buttons(), kNone);
        EXPECT_EQ(window->usb_device(), nullptr);
        EXPECT_TRUE(window->timerEnabled());
    }
    // One tick must reopen the scanner, and a whole run must then save all three images of
    // fullCard(3, 0) and leave the buttons idle with no error shown.
    void expectBackAndWorking() {
        window->Timer1Timer();
        EXPECT_EQ(window->statusText(), "Connected !");
        EXPECT_EQ(window->buttons(), kIdle);
        const ImageRun run = imageRun();
        EXPECT_EQ(run.saved, 3);
        EXPECT_EQ(window->buttons(), kIdle);
        EXPECT_TRUE(shell.errors.empty());
    }

    RealClock clock;
    VirtualClock pacing;
    sim::Scanner scanner{test::fullCard(3, 0), clock};
    test::ScannerEnd end{scanner, clock};
    test::UsbfsBed bed;
    test::EmulatedDevice* device = nullptr;
    LibusbBackend backend{clock, UsbId{}};
    test::RecordingShell shell;
    test::RecordingRunner runner;
    test::RecordingStarter starter;
    AllTicked host;
    fs::path target;
    std::unique_ptr<ui::MainWindowLogic> window;
};

TEST_F(LibusbWindow, PulledOutWhileIdleTheNoticeLetsItGoAndTheNextTickAfterItIsBackOpensIt) {
    ASSERT_EQ(window->statusText(), "Connected !");
    ASSERT_FALSE(window->timerEnabled());
    // Atomic because the removal callback runs on libusb's event thread, not this one.
    std::atomic<int> notices{0};
    auto watch = backend.watchRemovals([&] { ++notices; }); // the window hands it to its thread
    ASSERT_NE(watch, nullptr);

    // Passing the device unplugs the emulated scanner first, failing its urbs, and only then sends
    // the kernel's remove event.
    bed.remove(1, 1, device);
    // Waits for the notice for at most 5 s, in 10 ms steps.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (notices.load() == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(notices.load(), 1);
    // The test hands the notice to the window itself, on this thread.
    window->deviceRemoved();
    expectLookingAgain();
    window->Timer1Timer();
    EXPECT_EQ(window->statusText(), kDeviceNotFound);

    plugBackIn();
    expectBackAndWorking();
}

TEST_F(LibusbWindow, ARunThatEndsWithTheScannerGoneLeavesTheWindowLookingForIt) {
    // The second IN urb of one image's length goes off the bus halfway, so only the first image is
    // saved.
    device->goneDuring({sim::kImageBytes, 2}, sim::kImageBytes / 2);
    const ImageRun broken = imageRun();
    EXPECT_EQ(broken.saved, 1);
    expectLookingAgain();
    EXPECT_EQ(starter.opened.size(), 1u);

    // The device already went off the bus during the run; only its sysfs entry is removed here.
    bed.remove(1, 1, nullptr); // the kernel takes its entry off the bus
    window->Timer1Timer();
    EXPECT_EQ(window->statusText(), kDeviceNotFound);
    plugBackIn();
    expectBackAndWorking();
}

} // namespace
} // namespace kelvo
