// The main window before any run: the connection loop, the height rule and Esc while idle,
// through the real widgets.
#include "WindowRig.h"
#include "session/Connection.h"
#include "ui/MainWindowLayout.h"
#include "ui/WindowPlacement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QPushButton>
#ifdef KELVO_HAVE_QTEST
#include <QTest>
#endif

#include <gtest/gtest.h>

#include <thread>

namespace kelvo::test {
namespace {

// Calls Timer1Timer by hand instead of waiting on the real 1000 ms timer, so each tick happens
// exactly where the test puts it.
TEST(TransferWindow, LooksEverySecondUntilTheScannerComesThenStopsLooking) {
    WindowRig rig;
    transfer::TForm68& w = *rig.window;
    EXPECT_EQ(w.windowTitle(), "Kelvo");
    EXPECT_EQ(w.imagesButton()->text(), "Get Kelvo images");
    EXPECT_EQ(w.cinesButton()->text(), "Get Kelvo\r\ncines");
    EXPECT_EQ(w.breakButton()->text(), "Break");
    EXPECT_TRUE(w.timer().isActive()); // from creation on
    EXPECT_EQ(w.timer().interval(), 1000);

    w.show();
    EXPECT_EQ(w.statusText(), kDeviceNotFound);
    for (QPushButton* b : {w.imagesButton(), w.cinesButton(), w.breakButton()}) EXPECT_FALSE(b->isEnabled());

    w.Timer1Timer(); // still nothing plugged in
    EXPECT_EQ(w.statusText(), kDeviceNotFound);
    EXPECT_FALSE(w.imagesButton()->isEnabled());
    const int findsBefore = rig.backend.findCalls;

    // Only the backend's flag changes; the next tick's findDevice then succeeds and the window
    // connects on that same tick.
    rig.backend.plugged = true;
    w.Timer1Timer();
    EXPECT_GT(rig.backend.findCalls, findsBefore);
    EXPECT_EQ(w.statusText(), "Connected !");
    EXPECT_TRUE(w.imagesButton()->isEnabled());
    EXPECT_TRUE(w.cinesButton()->isEnabled());
    EXPECT_FALSE(w.breakButton()->isEnabled());
    EXPECT_TRUE(w.timer().isActive());

    // One more tick stops the timer for good; nothing is looked for again.
    const int finds = rig.backend.findCalls;
    // Tick sequence: the connecting tick leaves the timer running, and this following tick stops
    // it without searching; `opens` stays at 1.
    w.Timer1Timer();
    EXPECT_FALSE(w.timer().isActive());
    EXPECT_EQ(rig.backend.findCalls, finds);
    EXPECT_EQ(rig.backend.opens, 1);
}

// The system's notice comes on a thread of the watch's own; the window hands it to its logic.
TEST(TransferWindow, AScannerThatGoesIsLookedForAgainUntilItComesBack) {
    WindowRig rig;
    rig.backend.plugged = true;
    transfer::TForm68& w = *rig.window;
    w.show();
    w.Timer1Timer();
    ASSERT_EQ(w.statusText(), "Connected !");
    ASSERT_FALSE(w.timer().isActive());

    rig.scanner.unplug();
    // The notice comes from a short-lived thread that is joined at once, so the window must pass
    // it to the UI thread; waitUntil serves events until that hand-off has changed the status.
    std::thread([&] { rig.backend.removed(); }).join();
    ASSERT_TRUE(waitUntil([&] { return w.statusText() == kDeviceNotFound; }));
    for (QPushButton* b : {w.imagesButton(), w.cinesButton(), w.breakButton()}) EXPECT_FALSE(b->isEnabled());
    EXPECT_TRUE(w.timer().isActive());
    // After removal the logic holds no device, which is why the timer runs again.
    EXPECT_EQ(w.logic().usb_device(), nullptr);

    w.Timer1Timer(); // still out
    EXPECT_EQ(w.statusText(), kDeviceNotFound);
    rig.scanner.replug();
    w.Timer1Timer();
    EXPECT_EQ(w.statusText(), "Connected !");
    EXPECT_TRUE(w.imagesButton()->isEnabled());
    EXPECT_TRUE(w.cinesButton()->isEnabled());
    // Two opens: one for each time the scanner was connected.
    EXPECT_EQ(rig.backend.opens, 2);
    w.Timer1Timer();
    EXPECT_FALSE(w.timer().isActive());
}

TEST(TransferWindow, ShippedNameShortensTheWindowBelowTheCinesButton) {
    struct Case {
        const char* name;
        int clientHeight;
    };
    // Only the shipped name without a suffix, in either case, gives the short 131-pixel window;
    // "kelvo-test" and the name with ".exe" give the full height, which the check below ties to
    // kClientHeight.
    for (const Case c : {Case{"Kelvo_transmision", 131}, Case{"KELVO_transmision", 131}, Case{"kelvo-test", 241},
                         Case{"Kelvo_transmision.exe", 241}}) {
        WindowRig rig(smallCard(), c.name);
        rig.backend.plugged = true;
        transfer::TForm68& w = *rig.window;
        w.show();
        EXPECT_EQ(w.height(), c.clientHeight) << c.name;
        EXPECT_EQ(w.width(), ui::layout::kClientWidth) << c.name;
        // The cines button counts as visible when its top edge lies above the top of the status
        // bar.
        const bool cinesSeen = w.cinesButton()->geometry().top() < w.height() - ui::layout::kStatusBarHeight;
        EXPECT_EQ(cinesSeen, c.clientHeight == ui::layout::kClientHeight) << c.name;
        // Break keeps its distance from the status bar; the cines button stays enabled.
        EXPECT_EQ(w.breakButton()->geometry().bottom() + 1, w.height() - 32) << c.name;
        EXPECT_TRUE(w.cinesButton()->isEnabled()) << c.name;
    }
}

// A position stored on a screen that is no longer there: the window opens on the primary one.
TEST(TransferWindow, StoredPositionOffEveryScreenOpensOnThePrimaryScreen) {
    // The file name holds the process id so parallel test processes do not share a placement file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("kelvo-transfer-placement-" + std::to_string(QCoreApplication::applicationPid()) + ".ini");
    ui::WindowPlacement offScreen;
    // A 251 by 273 rectangle placed far beyond a 1920x1080 desktop, so it lies on no screen.
    offScreen.normalPosition = {30000, 30000, 30251, 30273};
    ui::savePlacement(file, offScreen, {1920, 1080});
    {
        WindowRig rig(smallCard(), "kelvo-test", file);
        transfer::TForm68& w = *rig.window;
        w.show();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.contains(w.frameGeometry().topLeft())) << w.frameGeometry().x() << "," << w.frameGeometry().y();
        // The bottom-right check is dropped when the window is taller than the screen's available
        // area and cannot fit.
        EXPECT_TRUE(screen.contains(w.frameGeometry().bottomRight()) || w.height() > screen.height());
    }
    // The file is removed only after the rig's scope ends and the window has been destroyed.
    std::filesystem::remove(file);
}

TEST(TransferWindow, EscWhileIdleClosesTheWindow) {
    // Esc must close the idle window whether or not a scanner is connected.
    for (const bool connected : {false, true}) {
        WindowRig rig;
        rig.backend.plugged = connected;
        transfer::TForm68& w = *rig.window;
        w.show();
        ASSERT_TRUE(w.isVisible());
#ifdef KELVO_HAVE_QTEST
        QTest::keyClick(w.imagesButton(), Qt::Key_Escape); // seen by the window before the button
#else
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Without QTest the key press is sent directly to the button, which still has to reach the
        // window's handling.
        QCoreApplication::sendEvent(w.imagesButton(), &esc);
#endif
        // The window may close later, through the event loop, so its visibility is polled.
        EXPECT_TRUE(waitUntil([&] { return !w.isVisible(); })) << "connected " << connected;
        // Esc while idle must not start a run, which would ask for a folder first.
        EXPECT_EQ(rig.folderDialogs, 0);
    }
}

} // namespace
} // namespace kelvo::test
