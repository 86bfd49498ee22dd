// The transfer program's Win32 main window and selection dialog, driven through their real
// windows under wine against the simulated scanner: connection on show, the window's height
// rule, Esc, the placement file, image runs through the selection dialog (Break, Esc and close
// in the middle of one), and a cine run.
#include "MainWindow.h"
#include "SelectionDialog.h"
#include "WorkflowRunner.h"

#include "HeadlessDesktop.h"
#include "base/Clock.h"
#include "platform/ProcessStarter.h"
#include "device/sim/SimulatorBackend.h"
#include "simulator/Card.h"
#include "simulator/Scanner.h"
#include "ui/SelectionLogic.h"
#include "ui/WindowPlacement.h"

#include "device/cyusb/CyUsbPort.h"

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;

class RecordingStarter final : public platform::ProcessStarter {
public:
    bool shellOpen(const fs::path& file) override {
        opened.push_back(file);
        return true;
    }
    bool startDetached(const fs::path&, const std::vector<std::string>&) override { return true; }
    std::vector<fs::path> opened;
};

std::wstring textOf(HWND hwnd) {
    wchar_t buffer[256] = {};
    GetWindowTextW(hwnd, buffer, 256);
    return buffer;
}

void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::size_t bitmapsIn(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".bmp") ++n;
    return n;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(useHeadlessDesktop()) << "no window can be created under this wine";
        folder_ = fs::temp_directory_path() / ("kelvo-main-window-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        card_ = sim::syntheticCard();
    }
    void TearDown() override {
        window_.reset();
        dialog_.reset();
        backend_.reset();
        scanner_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // The scanner is made from card_ at the first opening and stays for the fixture's life.
    win32::MainWindow& open(const std::string& fileName, const fs::path& placementFile = {}) {
        if (!scanner_) {
            scanner_ = std::make_unique<sim::Scanner>(std::move(card_), clock_);
            backend_ = std::make_unique<SimulatorBackend>(*scanner_, clock_);
        }
        win32::WorkflowWindows windows;
        windows.status = [this](const std::string& text) { window_->logic().UpdateSTR(text); };
        windows.message = [this](const std::string& text) { messages_.push_back(text); };
        windows.select = [this](std::span<const std::unique_ptr<TImageData>> entries) {
            return ui::selectThroughDialog(selection_, entries,
                                           [this](ui::SelectionLogic& logic) { return dialog_->showModal(logic); });
        };
        windows.preview = [this](const MSG& m) { return window_->preview(m); };
        runner_ = std::make_unique<win32::UiThreadRunner>(std::move(windows));

        win32::MainWindowSetup setup;
        setup.logic.backend = backend_.get();
        setup.logic.placementFile = placementFile;
        setup.logic.clock = &clock_;
        setup.logic.runner = runner_.get();
        setup.logic.starter = &starter_;
        setup.logic.executableFileName = fileName;
        setup.messageBox = [this](const std::wstring& text, const std::wstring&) { reports_.push_back(text); };
        if (!systemFolderDialog_) setup.folderDialog = [this]() -> std::optional<fs::path> { return folder_; };
        window_ = std::make_unique<win32::MainWindow>(std::move(setup));
        runner_->onFinished([this](ui::RunEnd end, const std::string& text) { window_->logic().runFinished(end, text); });
        dialog_ = std::make_unique<win32::SelectionDialog>(window_->handle());
        window_->show(SW_SHOWNOACTIVATE);
        pump(); // FormShow comes once the window is visible
        return *window_;
    }

    HWND item(int id) const { return GetDlgItem(window_->handle(), id); }
    std::wstring statusText() const {
        wchar_t buffer[128] = {};
        SendMessageW(item(win32::kStatusBarId), SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    // Queues clicks for the selection dialog's modal loop, which serves them once it runs.
    void answerDialogWith(std::initializer_list<int> buttonIds) {
        for (int id : buttonIds) PostMessageW(GetDlgItem(dialog_->handle(), id), BM_CLICK, 0, 0);
    }

    VirtualClock clock_;
    fs::path folder_;
    sim::Card card_;
    std::unique_ptr<sim::Scanner> scanner_;
    std::unique_ptr<SimulatorBackend> backend_;
    RecordingStarter starter_;
    ui::SelectionLogic selection_;
    std::unique_ptr<win32::UiThreadRunner> runner_;
    std::unique_ptr<win32::MainWindow> window_;
    std::unique_ptr<win32::SelectionDialog> dialog_;
    std::vector<std::string> messages_;
    std::vector<std::wstring> reports_;
    bool systemFolderDialog_ = false;
};

// The system's folder picker, found from a timer that fires inside its modal loop.
HWND gOwner = nullptr;
HWND gPicker = nullptr;
void CALLBACK cancelFolderPicker(HWND, UINT, UINT_PTR id, DWORD) {
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(hwnd, cls, 16);
            if (std::wstring(cls) != L"#32770" || GetWindow(hwnd, GW_OWNER) != gOwner || !IsWindowVisible(hwnd))
                return TRUE;
            gPicker = hwnd;
            PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
            return FALSE;
        },
        0);
    if (gPicker) KillTimer(nullptr, id);
}

TEST_F(MainWindowTest, ShowConnectsToTheScannerAndEnablesTheDownloadButtons) {
    auto& window = open("Kelvo_transmision.exe");
    EXPECT_EQ(textOf(window.handle()), L"Kelvo");
    EXPECT_EQ(statusText(), L"Connected !");
    EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));
    EXPECT_TRUE(IsWindowEnabled(item(win32::kCinesButtonId)));
    EXPECT_FALSE(IsWindowEnabled(item(win32::kBreakButtonId)));
    EXPECT_EQ(textOf(item(win32::kImagesButtonId)), L"Get Kelvo images");
    EXPECT_EQ(textOf(item(win32::kCinesButtonId)), L"Get Kelvo\r\ncines");
    EXPECT_TRUE(reports_.empty());
    // The timer's next tick after the connection stops it for good.
    SendMessageW(window.handle(), WM_TIMER, win32::kTimer1Id, 0);
    EXPECT_FALSE(window.logic().timerEnabled());
}

TEST_F(MainWindowTest, HeightFollowsTheExecutableName) {
    for (const auto& [name, height] : {std::pair{"KELVO_transmision.EXE", 163}, std::pair{"kelvo-copy.exe", 273}}) {
        auto& window = open(name);
        RECT r{};
        GetWindowRect(window.handle(), &r);
        EXPECT_EQ(r.bottom - r.top, height) << name;
        RECT client{};
        GetClientRect(window.handle(), &client);
        EXPECT_EQ(client.right - client.left, win32::kMainClientWidth) << name;
        // "Break" keeps its distance from the bottom edge; the status bar stays docked there.
        RECT b{};
        GetWindowRect(item(win32::kBreakButtonId), &b);
        MapWindowPoints(HWND_DESKTOP, window.handle(), reinterpret_cast<POINT*>(&b), 2);
        EXPECT_EQ(client.bottom - b.bottom, 32) << name;
        window_.reset();
        dialog_.reset();
    }
}

TEST_F(MainWindowTest, EscWhileIdleClosesTheWindow) {
    auto& window = open("Kelvo_transmision.exe");
    MSG esc{};
    esc.hwnd = item(win32::kImagesButtonId);
    esc.message = WM_KEYDOWN;
    esc.wParam = VK_ESCAPE;
    EXPECT_TRUE(window.preview(esc));
    pump();
    EXPECT_EQ(window.handle(), nullptr);
}

TEST_F(MainWindowTest, ImageRunDownloadsWhatIsTickedInTheSelectionDialog) {
    open("Kelvo_transmision.exe");
    answerDialogWith({win32::kSelectUncheckAllId, win32::kSelectOkId});
    SendMessageW(item(win32::kImagesButtonId), BM_CLICK, 0, 0);
    ASSERT_FALSE(selection_.rows().empty()) << "the built-in card has stored images";
    EXPECT_EQ(bitmapsIn(folder_), 0u);
    EXPECT_EQ(statusText(), L"Finish!");
    ASSERT_EQ(starter_.opened.size(), 1u);
    EXPECT_EQ(starter_.opened[0], folder_);
    EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));
    EXPECT_FALSE(IsWindowEnabled(item(win32::kBreakButtonId)));

    answerDialogWith({win32::kSelectOkId}); // every row ticked at first
    SendMessageW(item(win32::kImagesButtonId), BM_CLICK, 0, 0);
    EXPECT_EQ(bitmapsIn(folder_), selection_.rows().size());
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(reports_.empty());
}

TEST_F(MainWindowTest, CancelledSelectionDownloadsNothing) {
    open("Kelvo_transmision.exe");
    answerDialogWith({win32::kSelectCancelId});
    SendMessageW(item(win32::kImagesButtonId), BM_CLICK, 0, 0);
    EXPECT_EQ(bitmapsIn(folder_), 0u);
    EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));
}

// The user stops a run while image "1" is on its way: with "Break", with Esc, or by closing the
// window. That image is finished and saved, no other is fetched, the end steps run; a close
// takes effect once the run is over.
TEST_F(MainWindowTest, BreakEscOrCloseDuringADownloadStopsAfterTheImageInHand) {
    enum class How { BreakButton, Esc, Close };
    for (const How how : {How::BreakButton, How::Esc, How::Close}) {
        SCOPED_TRACE(static_cast<int>(how));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        card_ = sim::syntheticCard();
        std::vector<unsigned> fetched;
        const auto image = card_.image;
        card_.image = [&, image](unsigned slot) {
            fetched.push_back(slot);
            // Queued now, served between items by the run's own message pump.
            switch (how) {
            case How::BreakButton: PostMessageW(item(win32::kBreakButtonId), BM_CLICK, 0, 0); break;
            case How::Esc: PostMessageW(item(win32::kBreakButtonId), WM_KEYDOWN, VK_ESCAPE, 0); break;
            case How::Close: PostMessageW(window_->handle(), WM_CLOSE, 0, 0); break;
            }
            return image(slot);
        };
        backend_.reset();
        scanner_.reset();
        open("Kelvo_transmision.exe");
        answerDialogWith({win32::kSelectOkId});
        SendMessageW(item(win32::kImagesButtonId), BM_CLICK, 0, 0);

        ASSERT_GE(selection_.rows().size(), 2u);
        EXPECT_EQ(fetched, (std::vector<unsigned>{0}));
        EXPECT_EQ(bitmapsIn(folder_), 1u);
        EXPECT_TRUE(fs::exists(folder_ / "1.bmp"));
        EXPECT_TRUE(reports_.empty());
        if (how == How::Close) {
            pump(); // the close asked for during the run
            EXPECT_EQ(window_->handle(), nullptr);
        } else {
            EXPECT_EQ(statusText(), L"Finish!");
            EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));
            EXPECT_FALSE(IsWindowEnabled(item(win32::kBreakButtonId)));
        }
        window_.reset();
        dialog_.reset();
        backend_.reset();
        scanner_.reset(); // its card refers to this pass's locals
    }
}

// "Get Kelvo images" asks for the folder with the system's picker, owned by the main window;
// cancelling it starts nothing.
TEST_F(MainWindowTest, CancelledFolderPickerStartsNoRun) {
    systemFolderDialog_ = true;
    auto& window = open("Kelvo_transmision.exe");
    gOwner = window.handle();
    gPicker = nullptr;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &cancelFolderPicker);
    SendMessageW(item(win32::kImagesButtonId), BM_CLICK, 0, 0);
    KillTimer(nullptr, timer);
    EXPECT_NE(gPicker, nullptr) << "no folder picker owned by the main window came up";
    EXPECT_TRUE(selection_.rows().empty()); // no catalogue was read
    EXPECT_TRUE(starter_.opened.empty());
    EXPECT_EQ(statusText(), L"Connected !");
    EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));
    EXPECT_FALSE(IsWindowEnabled(item(win32::kBreakButtonId)));
    EXPECT_TRUE(reports_.empty());
}

// Where the window was when it closed is where it opens next time.
TEST_F(MainWindowTest, ClosedWindowReopensWhereItWas) {
    const fs::path placement = folder_ / "Kelvo_transmision.ini";
    auto& first = open("Kelvo_transmision.exe", placement);
    SetWindowPos(first.handle(), nullptr, 123, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(first.handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(first.handle(), nullptr);
    ASSERT_TRUE(fs::exists(placement));
    window_.reset();
    dialog_.reset();

    auto& again = open("Kelvo_transmision.exe", placement);
    RECT r{};
    GetWindowRect(again.handle(), &r);
    EXPECT_EQ(r.left, 123);
    EXPECT_EQ(r.top, 77);
    EXPECT_EQ(r.bottom - r.top, 163); // the size never comes from the file
    EXPECT_TRUE(reports_.empty());
}

// WM_DEVICECHANGE as the system sends it when an interface of a class goes away.
struct RemovalNotice {
    explicit RemovalNotice(const GUID& interfaceClass) {
        notice.dbcc_size = sizeof notice;
        notice.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        notice.dbcc_classguid = interfaceClass;
    }
    LRESULT sendTo(HWND window, WPARAM event = DBT_DEVICEREMOVECOMPLETE) {
        return SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&notice));
    }
    DEV_BROADCAST_DEVICEINTERFACE_W notice{};
};

TEST_F(MainWindowTest, ARemovalOfTheScannersClassMakesTheWindowLookAgainUntilItIsBack) {
    auto& window = open("Kelvo_transmision.exe");
    EXPECT_TRUE(window.deviceNoticesRegistered());
    SendMessageW(window.handle(), WM_TIMER, win32::kTimer1Id, 0);
    ASSERT_FALSE(window.logic().timerEnabled());
    scanner_->unplug();

    // Other classes, other events, and a removal without its record change nothing.
    const GUID otherClass{0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
    RemovalNotice(otherClass).sendTo(window.handle());
    RemovalNotice(*cyUsbInterfaceClass(0)).sendTo(window.handle(), DBT_DEVICEARRIVAL);
    SendMessageW(window.handle(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    EXPECT_EQ(statusText(), L"Connected !");
    EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));

    EXPECT_EQ(RemovalNotice(*cyUsbInterfaceClass(0)).sendTo(window.handle()), TRUE);
    EXPECT_EQ(statusText(), L"Device not found !");
    EXPECT_FALSE(IsWindowEnabled(item(win32::kImagesButtonId)));
    EXPECT_FALSE(IsWindowEnabled(item(win32::kCinesButtonId)));
    EXPECT_FALSE(IsWindowEnabled(item(win32::kBreakButtonId)));
    EXPECT_TRUE(window.logic().timerEnabled());
    EXPECT_EQ(window.logic().usb_device(), nullptr);

    SendMessageW(window.handle(), WM_TIMER, win32::kTimer1Id, 0);
    EXPECT_EQ(statusText(), L"Device not found !");
    scanner_->replug();
    SendMessageW(window.handle(), WM_TIMER, win32::kTimer1Id, 0);
    EXPECT_EQ(statusText(), L"Connected !");
    EXPECT_TRUE(IsWindowEnabled(item(win32::kImagesButtonId)));
    EXPECT_TRUE(IsWindowEnabled(item(win32::kCinesButtonId)));
    EXPECT_TRUE(reports_.empty());
}

// A route with notices of its own (the simulated scanner's cable) reaches the logic through a
// message the watch posts from its thread.
TEST_F(MainWindowTest, TheRoutesOwnRemovalNoticeReachesTheWindow) {
    open("Kelvo_transmision.exe");
    ASSERT_EQ(statusText(), L"Connected !");
    scanner_->unplug();
    const DWORD giveUp = GetTickCount() + 5000;
    while (statusText() != L"Device not found !" && GetTickCount() < giveUp) {
        pump();
        Sleep(10);
    }
    EXPECT_EQ(statusText(), L"Device not found !");
    EXPECT_FALSE(IsWindowEnabled(item(win32::kImagesButtonId)));
}

// A stored position that leaves the window's caption on no screen: the window opens on the
// primary one. (A window wholly off the screens the system brings back by itself; one whose
// caption lies above the screen it does not.)
TEST_F(MainWindowTest, StoredPositionWithTheCaptionOffEveryScreenOpensOnThePrimaryScreen) {
    const fs::path placement = folder_ / "Kelvo_transmision.ini";
    for (const RECT stored : {RECT{100, -150, 367, 13}, RECT{30000, 30000, 30267, 30163}}) {
        window_.reset(); // a window before saves its own placement as it goes
        dialog_.reset();
        ui::WindowPlacement saved;
        saved.normalPosition = {stored.left, stored.top, stored.right, stored.bottom};
        ui::savePlacement(placement, saved, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
        auto& window = open("Kelvo_transmision.exe", placement);
        RECT r{};
        GetWindowRect(window.handle(), &r);
        MONITORINFO primary{};
        primary.cbSize = sizeof primary;
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
        const RECT& area = primary.rcWork;
        EXPECT_GE(r.left, area.left) << stored.left << "," << stored.top;
        EXPECT_GE(r.top, area.top) << stored.left << "," << stored.top;
        EXPECT_LE(r.right, area.right) << stored.left << "," << stored.top;
        EXPECT_LE(r.bottom, area.bottom) << stored.left << "," << stored.top;
    }
    EXPECT_TRUE(reports_.empty());
}

// The status bar's panel as the skin has it: Segoe UI, 13 pixels, bold, white on the dark bar.
TEST_F(MainWindowTest, StatusBarTextIsSegoeUi13PixelsBoldWhiteOnTheDarkBar) {
    open("Kelvo_transmision.exe");
    ASSERT_EQ(statusText(), L"Connected !");
    HWND bar = item(win32::kStatusBarId);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -13); // 13 pixels of character height
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"Segoe UI");

    // What the bar draws: white text, the rest the bar's dark grey.
    RECT client{};
    GetClientRect(bar, &client);
    const int width = client.right, height = client.bottom;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(picture, nullptr);
    HGDIOBJ old = SelectObject(dc, picture);
    SendMessageW(bar, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    GdiFlush();
    int white = 0, dark = 0;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        const std::uint32_t rgb = pixels[i] & 0xFFFFFF;
        if (rgb == 0xFFFFFF) ++white;
        else if (rgb == 0x26282B) ++dark;
    }
    SelectObject(dc, old);
    DeleteObject(picture);
    DeleteDC(dc);
    EXPECT_GT(white, 20);                   // the text
    EXPECT_GT(dark, width * height * 3 / 4); // the bar around it
}

// A cine run from the window: the raw loop and its frames are written; with no encoder next to
// the program the user is told once that no video can be made.
TEST_F(MainWindowTest, CineRunWritesTheLoopAndItsFramesAndSaysWhyThereIsNoVideo) {
    open("Kelvo_transmision.exe");
    // Only the first stored cine: untick all, tick row 0 (queued for the dialog's modal loop).
    static LVITEMW tick{};
    tick.stateMask = LVIS_STATEIMAGEMASK;
    tick.state = INDEXTOSTATEIMAGEMASK(2);
    answerDialogWith({win32::kSelectUncheckAllId});
    PostMessageW(GetDlgItem(dialog_->handle(), win32::kSelectListId), LVM_SETITEMSTATE, 0,
                 reinterpret_cast<LPARAM>(&tick));
    answerDialogWith({win32::kSelectOkId});
    SendMessageW(item(win32::kCinesButtonId), BM_CLICK, 0, 0);

    ASSERT_GE(selection_.rows().size(), 1u);
    const fs::path raw = folder_ / "tmp" / "cine_1.bin";
    ASSERT_TRUE(fs::exists(raw));
    EXPECT_EQ(fs::file_size(raw), 33'554'432u);
    std::size_t frames = 0;
    for (const auto& entry : fs::directory_iterator(folder_ / "tmp"))
        if (entry.path().extension() == ".bmp") ++frames;
    EXPECT_GT(frames, 0u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("No video can be made"), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("ffmpeg.exe"), std::string::npos) << messages_[0];
    EXPECT_EQ(statusText(), L"Finish!");
    EXPECT_TRUE(reports_.empty());
}

} // namespace
} // namespace kelvo::test
