// The main window's connection loop, its errors, the height rule and the title.
#include "SimulatedLink.h"
#include "UiFakes.h"
#include "ui/AppIdentity.h"
#include "ui/MainWindowLogic.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

using ui::ButtonStates;

#ifdef _WIN32
// The name the program is shipped under differs by platform, and the shipped name is what selects
// the short window.
constexpr const char* kShippedFile = "Kelvo_transmision.exe";
#else
constexpr const char* kShippedFile = "Kelvo_transmision";
#endif

// setup() fills MainWindowSetup with pointers to the fixture's members, so those members must
// outlive every MainWindowLogic built from it.
struct MainWindowTest : ::testing::Test {
    ui::MainWindowSetup setup(std::string exe = kShippedFile) {
        ui::MainWindowSetup s;
        s.backend = &backend;
        s.clock = &link.clock;
        s.shell = &shell;
        s.runner = &runner;
        s.starter = &starter;
        s.executableFileName = std::move(exe);
        return s;
    }

    SimulatedLink link;
    // Declared after `link`, so the scanner and clock it wraps already exist.
    PluggableBackend backend{link.scanner, link.clock};
    RecordingShell shell;
    RecordingRunner runner;
    RecordingStarter starter;
};

TEST_F(MainWindowTest, LooksEverySecondUntilTheScannerIsPluggedInThenNeverAgain) {
    ui::MainWindowLogic window(setup());
    EXPECT_TRUE(window.timerEnabled()); // from creation
    EXPECT_EQ(window.buttons(), (ButtonStates{false, false, false}));

    window.FormShow();
    EXPECT_EQ(window.statusText(), "Device not found !");
    EXPECT_EQ(window.buttons(), (ButtonStates{false, false, false}));
    EXPECT_FALSE(window.a_connected());
    EXPECT_EQ(window.usb_device(), nullptr);

    for (int tick = 0; tick < 3; ++tick) {
        window.Timer1Timer();
        EXPECT_EQ(window.statusText(), "Device not found !");
        EXPECT_EQ(window.buttons(), (ButtonStates{false, false, false}));
    }
    // Worked count: FormShow plus three ticks makes four calls to initLib, with no connection yet.
    EXPECT_EQ(backend.initCalls, 4); // one attempt on show, one per tick
    EXPECT_TRUE(window.timerEnabled());

    backend.plugged = true;
    window.Timer1Timer();
    EXPECT_EQ(window.statusText(), "Connected !");
    EXPECT_EQ(window.buttons(), (ButtonStates{true, true, false}));
    EXPECT_TRUE(window.a_connected());
    ASSERT_NE(window.usb_device(), nullptr);
    EXPECT_NE(window.usb_device()->aHandle, nullptr);
    EXPECT_EQ(backend.opens, 1);
    EXPECT_TRUE(window.timerEnabled()); // it stops at its next tick

    // The tick after connecting stops the timer; from then on no tick calls initLib or opens the
    // device.
    window.Timer1Timer();
    EXPECT_FALSE(window.timerEnabled());
    const int attempts = backend.initCalls;
    for (int tick = 0; tick < 5; ++tick) window.Timer1Timer();
    // Clearing the flag only affects later findDevice calls; without removed(), the logic still
    // treats the scanner as connected.
    backend.plugged = false; // without a notice of its removal, nothing is looked for
    window.Timer1Timer();
    EXPECT_EQ(backend.initCalls, attempts);
    EXPECT_EQ(backend.opens, 1);
    EXPECT_EQ(window.statusText(), "Connected !");
    EXPECT_EQ(window.buttons(), (ButtonStates{true, true, false}));
}

TEST_F(MainWindowTest, ScannerPresentAtShowConnectsAtOnce) {
    backend.plugged = true;
    ui::MainWindowLogic window(setup());
    window.FormShow();
    EXPECT_EQ(window.statusText(), "Connected !");
    EXPECT_EQ(window.buttons(), (ButtonStates{true, true, false}));
    // 163 is the short height the logic gives for the shipped name.
    EXPECT_EQ(window.windowHeight(), 163); // the shipped name: the short window
    EXPECT_TRUE(shell.errors.empty());
}

// An init failure ends the attempt before findDevice, skips the height rule, and leaves the timer
// running, so every tick retries and reports again.
TEST_F(MainWindowTest, InitFailureIsReportedEveryTickAndSkipsTheHeightRule) {
    backend.initFails = true;
    backend.plugged = true;
    ui::MainWindowLogic window(setup());
    window.FormShow();
    ASSERT_EQ(shell.errors, std::vector<std::string>{"Function _USB_Init_Lib return FALSE!"});
    EXPECT_EQ(window.windowHeight(), std::nullopt);
    EXPECT_EQ(backend.findCalls, 0); // the rest of the attempt does not run
    EXPECT_EQ(window.buttons(), (ButtonStates{false, false, false}));
    EXPECT_TRUE(window.timerEnabled());

    window.Timer1Timer();
    // One more failing tick adds a second report.
    EXPECT_EQ(shell.errors.size(), 2u);

    backend.initFails = false;
    window.Timer1Timer();
    EXPECT_EQ(window.statusText(), "Connected !");
    // Once initialisation works, the tick connects and adds no report.
    EXPECT_EQ(shell.errors.size(), 2u);
}

TEST_F(MainWindowTest, TicksWhileAnErrorReportIsOnScreenMakeNoAttempt) {
    backend.initFails = true;
    ui::MainWindowLogic window(setup());
    int nestedTicks = 0;
    // The hook calls Timer1Timer again while the first report is still up; none of these nested
    // ticks may start an attempt of its own.
    shell.duringErrorReport = [&] {
        // The box's own message loop keeps the timer firing.
        for (int i = 0; i < 3; ++i, ++nestedTicks) window.Timer1Timer();
    };
    window.FormShow();
    EXPECT_EQ(nestedTicks, 3);
    // The three nested ticks leave the count at the single attempt made by FormShow.
    EXPECT_EQ(backend.initCalls, 1);
    EXPECT_EQ(shell.errors.size(), 1u);
}

TEST_F(MainWindowTest, OpenFailureShowsBladAndLeavesTheWindowUnconnected) {
    backend.plugged = true;
    backend.openFails = true;
    ui::MainWindowLogic window(setup());
    window.FormShow();
    // A failed open is reported with the fixed text shown here, not with the exception's own
    // message.
    ASSERT_EQ(shell.errors, std::vector<std::string>{"BLAD !!!!!!!!!"});
    EXPECT_FALSE(window.a_connected());
    EXPECT_EQ(window.buttons(), (ButtonStates{false, false, false}));
    EXPECT_NE(window.statusText(), "Connected !");
    EXPECT_EQ(window.windowHeight(), std::nullopt);

    backend.openFails = false;
    // The timer keeps running after the failure, so this tick opens the device again and connects.
    window.Timer1Timer();
    EXPECT_TRUE(window.a_connected());
    EXPECT_EQ(window.buttons(), (ButtonStates{true, true, false}));
}

// Called directly, ConnectUSB throws instead of reporting: an init failure carries the fixed text,
// and an open failure passes UsbOpenError on unchanged.
TEST_F(MainWindowTest, ConnectUsbItselfRaisesTheFixedTexts) {
    ui::MainWindowLogic window(setup());
    backend.initFails = true;
    try {
        window.ConnectUSB();
        ADD_FAILURE() << "no error raised";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Function _USB_Init_Lib return FALSE!");
    }
    backend.initFails = false;
    backend.plugged = true;
    backend.openFails = true;
    EXPECT_THROW(window.ConnectUSB(), UsbOpenError);
}

TEST_F(MainWindowTest, EscWhileIdleClosesTheWindowAndOtherKeysAreNotHandled) {
    backend.plugged = true;
    ui::MainWindowLogic window(setup());
    window.FormShow();
    // FormKeyDown returns whether it handled the key; 13 (Enter) is not handled and closes
    // nothing.
    EXPECT_FALSE(window.FormKeyDown(13));
    EXPECT_EQ(shell.closeRequests, 0);
    // 27 (Esc) asks the shell to close, and with no run in progress the close query answers Now.
    EXPECT_TRUE(window.FormKeyDown(27));
    EXPECT_EQ(shell.closeRequests, 1);
    EXPECT_EQ(window.FormCloseQuery(), ui::CloseAnswer::Now);
}

TEST(WindowHeight, ShippedNameInAnyCaseGivesTheShortWindow) {
    struct Case {
        const char* name;
        const char* suffix;
        bool projectFile;
        std::optional<int> height;
    };
    // `suffix` stands for the platform's executable suffix. With ".EXE", the shipped name plus
    // that suffix gives 163 in any case, while a renamed copy, a missing suffix or another name
    // gives 273. A project file in the working folder gives no height at all. With an empty
    // suffix, only the bare name gives 163, and ".exe" makes it a different name.
    const Case cases[] = {
        {"Kelvo_transmision.exe", ".EXE", false, 163},
        {"KELVO_TRANSMISION.EXE", ".EXE", false, 163},
        {"kelvo_Transmision.Exe", ".EXE", false, 163},
        {"Kelvo_transmision.exe", ".EXE", true, std::nullopt}, // run from its source folder
        {"Kelvo_transmision (2).exe", ".EXE", false, 273},
        {"Kelvo_transmision", ".EXE", false, 273},
        {"kelvo.exe", ".EXE", false, 273},
        {"Kelvo_transmision", "", false, 163},
        {"kelvo_transmision", "", false, 163},
        {"Kelvo_transmision.exe", "", false, 273},
        {"kelvo-transmision", "", false, 273},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::windowHeight(c.name, c.projectFile, c.suffix), c.height) << c.name << " / " << c.suffix;
}

TEST_F(MainWindowTest, AnotherFileNameShowsTheFullWindowAndTheSourceFolderKeepsTheDesign) {
    backend.plugged = true;
    // Any name other than the shipped one gives the full 273.
    ui::MainWindowLogic other(setup("kelvo-dev"));
    other.FormShow();
    EXPECT_EQ(other.windowHeight(), 273);

    auto s = setup(std::string(ui::kShippedNameUpper) + std::string(ui::kExecutableSuffixUpper));
    // Even the shipped name, in upper case, gives no height when the project's source file is in
    // the working folder.
    s.projectSourceFileInWorkingFolder = true;
    ui::MainWindowLogic fromSources(s);
    fromSources.FormShow();
    EXPECT_EQ(fromSources.windowHeight(), std::nullopt);
}

// The name is cut at its first full stop; the first character keeps its case and the rest is
// lowered, so "KELVO_TRANSMISION.EXE" becomes "Kelvo_transmision", and an empty name stays empty.
TEST(ApplicationTitle, CutAtTheFirstFullStopWithTheRestLowerCase) {
    EXPECT_EQ(ui::applicationTitle("Kelvo_transmision.exe"), "Kelvo_transmision");
    EXPECT_EQ(ui::applicationTitle("KELVO_TRANSMISION.EXE"), "Kelvo_transmision");
    EXPECT_EQ(ui::applicationTitle("kelvo.v2.exe"), "kelvo");
    EXPECT_EQ(ui::applicationTitle("Kelvo_transmision"), "Kelvo_transmision");
    EXPECT_EQ(ui::applicationTitle(""), "");
}

} // namespace
} // namespace kelvo::test
