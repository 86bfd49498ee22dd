// The placement file: its text, what a restore takes from it, and where it lives.
#include "ui/MainWindowLogic.h"
#include "ui/WindowPlacement.h"
#include "SimulatedLink.h"
#include "UiFakes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

// Each instance makes its own folder under the system temp directory, named with a random suffix
// so that two folders in one test stay apart. The destructor removes it through an error_code
// overload, so a failed removal throws nothing.
struct TempFolder {
    TempFolder() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("kelvo-ui-" + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Reads the whole file in binary mode so that "\r\n" line ends are compared as bytes. A file that
// cannot be opened yields an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The normal position spans 267 by 163 pixels (679 - 412 and 463 - 300). The on-screen cases below
// use the same size.
ui::WindowPlacement sample() {
    ui::WindowPlacement p;
    p.showCmd = ui::kShowNormal;
    p.flags = 0;
    p.pixelsPerInch = 96;
    p.minPosition = {-1, -1};
    p.maxPosition = {-8, -31};
    p.normalPosition = {412, 300, 679, 463};
    return p;
}

// The third argument is the line ending. MinMaxPos carries the minimized position and then the
// maximized one, four numbers in all. Each position key is written twice: once plain and once with
// the desktop size in its name.
TEST(PlacementText, TheSectionAndKeysByteForByte) {
    EXPECT_EQ(ui::placementText(sample(), {1920, 1080}, "\r\n"),
              "[Form68]\r\n"
              "ShowCmd=1\r\n"
              "Flags=0\r\n"
              "PixelsPerInch=96\r\n"
              "MinMaxPos=-1,-1,-8,-31\r\n"
              "MinMaxPos(1920x1080)=-1,-1,-8,-31\r\n"
              "NormPos=412,300,679,463\r\n"
              "NormPos(1920x1080)=412,300,679,463\r\n");
    // With "\n" as the ending, no carriage return appears anywhere in the text.
    EXPECT_EQ(ui::placementText(sample(), {1920, 1080}, "\n").find('\r'), std::string::npos);
}

TEST(PlacementText, RoundTripRestoresShowStateAndPositionOnly) {
    ui::WindowPlacement p = sample();
    p.showCmd = ui::kShowMinimized;
    const auto restored = ui::readPlacement(ui::placementText(p, {1280, 1024}), {1280, 1024});
    EXPECT_EQ(restored, (ui::RestoredPlacement{ui::kShowMinimized, ui::Point{412, 300}}));
}

// The section name matches in any letter case. The sized key is used only when its size equals the
// desktop passed in: 800x600 gives 50,60, and 1920x1080 falls back to the plain key's 10,20.
TEST(PlacementText, TheDesktopSizedKeyWinsOverThePlainOne) {
    const std::string text = "[form68]\n"
                             "ShowCmd=3\n"
                             "NormPos=10,20,30,40\n"
                             "NormPos(800x600)=50,60,70,80\n";
    EXPECT_EQ(ui::readPlacement(text, {800, 600}).position, (ui::Point{50, 60}));
    EXPECT_EQ(ui::readPlacement(text, {1920, 1080}).position, (ui::Point{10, 20}));
    EXPECT_EQ(ui::readPlacement(text, {800, 600}).showCmd, 3);
}

// Empty text, another section, a non-numeric ShowCmd or a NormPos with three numbers each restore
// nothing. A NormPos with five numbers is rejected as well.
TEST(PlacementText, MissingOrBrokenValuesRestoreNothingOfThem) {
    EXPECT_EQ(ui::readPlacement("", {800, 600}), ui::RestoredPlacement{});
    EXPECT_EQ(ui::readPlacement("[Other]\nShowCmd=1\nNormPos=1,2,3,4\n", {800, 600}), ui::RestoredPlacement{});
    const auto broken = ui::readPlacement("[Form68]\nShowCmd=x\nNormPos=1,2,3\n", {800, 600});
    EXPECT_EQ(broken, ui::RestoredPlacement{});
    const auto extra = ui::readPlacement("[Form68]\nNormPos=1,2,3,4,5\n", {800, 600});
    EXPECT_EQ(extra.position, std::nullopt);
}

// The file sits in the executable's folder while that folder can be written to.
TEST(PlacementFile, NextToTheExecutableOrInTheConfigFolder) {
    TempFolder exe, config;
    platform::AppFolders folders{exe.path, exe.path / "state", config.path / "kelvo"};
    EXPECT_EQ(ui::placementFilePath(folders), exe.path / "Kelvo_transmision.ini");

    // A folder that cannot be written to (here one that does not exist, which holds for any
    // user, root included): the per-user config folder takes the file.
    folders.executable = exe.path / "read-only-install";
    const fs::path file = ui::placementFilePath(folders);
    EXPECT_EQ(file, config.path / "kelvo" / "Kelvo_transmision.ini");
    ui::savePlacement(file, sample(), {1024, 768}); // creates the config folder
    // The saved file holds exactly placementText with its default line ending.
    EXPECT_EQ(readFile(file), ui::placementText(sample(), {1024, 768}));
}

// Loading a file that does not exist yet gives an empty result rather than an exception. After a
// save, the show command 1 and the corner 412,300 come back.
TEST(PlacementFile, SavedThenLoaded) {
    TempFolder folder;
    const fs::path file = folder.path / ui::kPlacementFileName;
    EXPECT_EQ(ui::loadPlacement(file, {800, 600}), ui::RestoredPlacement{});
    ui::savePlacement(file, sample(), {800, 600});
    EXPECT_EQ(ui::loadPlacement(file, {800, 600}), (ui::RestoredPlacement{1, ui::Point{412, 300}}));
    // The placement file itself is used as a folder here, so the path cannot be created and
    // savePlacement throws std::runtime_error.
    EXPECT_THROW(ui::savePlacement(folder.path / ui::kPlacementFileName / "x.ini", sample(), {800, 600}),
                 std::runtime_error);
}

// FormShow reads placementFile and hands the result to the shell exactly once. A close granted
// with Now saves the shell's current placement. FormDestroy after that does not write again.
TEST(PlacementFile, TheWindowRestoresOnShowAndSavesOnceOnClose) {
    TempFolder folder;
    const fs::path file = folder.path / ui::kPlacementFileName;
    ui::WindowPlacement before = sample();
    // Same 267 by 163 size as sample(), moved to 100,200.
    before.normalPosition = {100, 200, 367, 363};
    ui::savePlacement(file, before, {1920, 1080});

    SimulatedLink link;
    PluggableBackend backend(link.scanner, link.clock);
    RecordingShell shell;
    RecordingRunner runner;
    RecordingStarter starter;
    ui::MainWindowSetup s;
    s.backend = &backend;
    s.clock = &link.clock;
    s.shell = &shell;
    s.runner = &runner;
    s.starter = &starter;
    s.executableFileName = "kelvo";
    s.placementFile = file;
    ui::MainWindowLogic window(s);
    window.FormShow();
    ASSERT_EQ(shell.applied.size(), 1u);
    EXPECT_EQ(shell.applied[0], (ui::RestoredPlacement{1, ui::Point{100, 200}}));

    shell.current = sample(); // the user moved the window
    EXPECT_EQ(window.FormCloseQuery(), ui::CloseAnswer::Now);
    // The text is compared for a 1920x1080 desktop, the size the window writes with in this setup.
    EXPECT_EQ(readFile(file), ui::placementText(sample(), {1920, 1080}));
    // Changed only after the close was granted, so any second save would show up in the file.
    shell.current.normalPosition = {1, 1, 2, 2};
    window.FormDestroy(); // already saved by the granted close
    EXPECT_EQ(readFile(file), ui::placementText(sample(), {1920, 1080}));
}

// A stored position is kept while the window's caption can be taken hold of on some screen;
// otherwise the window moves onto the primary screen, as near to where it was as fits.
TEST(PlacementOnScreens, OffEveryScreenMovesOntoThePrimaryOne) {
    // Rects are left, top, right, bottom. The primary screen's bottom of 1040 is its work area.
    const ui::Rect primary{0, 0, 1920, 1040};      // a task bar below
    const ui::Rect right{1920, -200, 3200, 824};    // a second screen, higher up
    const ui::Rect left{-1280, 0, 0, 1024};
    const std::vector<ui::Rect> screens{primary, right, left};
    // Builds a window of sample()'s 267 by 163 size with its top-left corner at x,y.
    auto at = [](int x, int y) { return ui::Rect{x, y, x + 267, y + 163}; };
    // The first screen in each list is the primary one. A window with only 39 pixels showing at x
    // = 1881 is pulled in until its right edge meets 1920, giving x = 1653. A top at 1021 leaves
    // less than 20 caption pixels in the work area, so the window moves up to y = 1040 - 163 =
    // 877. A window larger than the screen keeps its 2000 by 1500 size at the primary's top-left.
    // An offset primary screen clamps to its own left of 100 and bottom of 1010.
    struct Case {
        const char* what;
        ui::Rect stored;
        std::vector<ui::Rect> screens;
        ui::Rect placed;
    } cases[] = {
        {"on the primary screen", at(412, 300), screens, at(412, 300)},
        {"on the second screen", at(2500, -150), screens, at(2500, -150)},
        {"on the screen at the left", at(-900, 500), screens, at(-900, 500)},
        {"across two screens", at(1800, 100), screens, at(1800, 100)},
        {"its caption's 40 pixels on a screen", at(1920 - 40, 100), {primary}, at(1920 - 40, 100)},
        {"39 pixels of it: moved in", at(1920 - 39, 100), {primary}, at(1920 - 267, 100)},
        {"the second screen gone", at(2500, 300), {primary}, at(1920 - 267, 300)},
        {"far off at the bottom right", at(30000, 30000), screens, at(1920 - 267, 1040 - 163)},
        {"far off at the top left", at(-30000, -30000), screens, at(0, 0)},
        {"the caption above the screen", at(300, -10), {primary}, at(300, 0)},
        {"the caption below the work area", at(300, 1040 - 19), {primary}, at(300, 1040 - 163)},
        {"the caption just on the work area", at(300, 1040 - 20), {primary}, at(300, 1040 - 20)},
        {"a window larger than the screen", ui::Rect{5000, 10, 7000, 1510}, {primary}, ui::Rect{0, 0, 2000, 1500}},
        {"a primary screen that does not start at 0,0", at(-5000, 9000), {ui::Rect{100, 50, 1380, 1010}},
         at(100, 1010 - 163)},
        {"no screens known: kept", at(30000, 30000), {}, at(30000, 30000)},
    };
    // Each failure is labelled with its case's text.
    for (const Case& c : cases) EXPECT_EQ(ui::placeOnScreens(c.stored, c.screens), c.placed) << c.what;
}

// The saved window starts at 2500,300. With a screen spanning 1920 to 3840 it stays there; without
// that screen it lands at 1920 - 267 = 1653, keeping y = 300.
TEST(PlacementOnScreens, TheWindowOpensOnThePrimaryScreenWhenItsOwnIsGone) {
    TempFolder folder;
    const fs::path file = folder.path / ui::kPlacementFileName;
    ui::WindowPlacement saved = sample();
    saved.normalPosition = {2500, 300, 2767, 463}; // on a second screen to the right
    ui::savePlacement(file, saved, {1920, 1080});

    // Each pass builds a fresh link, shell and window, so nothing carries over from the two-screen
    // pass.
    for (const bool secondScreen : {true, false}) {
        SimulatedLink link;
        PluggableBackend backend(link.scanner, link.clock);
        RecordingShell shell;
        shell.current.normalPosition = {0, 0, 267, 163}; // the window's size now
        shell.screens = {{0, 0, 1920, 1040}};
        if (secondScreen) shell.screens.push_back({1920, 0, 3840, 1040});
        RecordingRunner runner;
        RecordingStarter starter;
        ui::MainWindowSetup s;
        s.backend = &backend;
        s.clock = &link.clock;
        s.shell = &shell;
        s.runner = &runner;
        s.starter = &starter;
        s.executableFileName = "kelvo";
        s.placementFile = file;
        ui::MainWindowLogic window(s);
        window.FormShow();
        ASSERT_EQ(shell.applied.size(), 1u);
        const ui::Point expected = secondScreen ? ui::Point{2500, 300} : ui::Point{1920 - 267, 300};
        EXPECT_EQ(shell.applied[0].position, expected);
        EXPECT_EQ(shell.applied[0].showCmd, 1);
    }
}

} // namespace
} // namespace kelvo::test
