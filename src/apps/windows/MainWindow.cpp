/*
 * Builds the Win32 main window: it registers the window class, creates the window at a fixed
 * client size with three buttons and a status bar that it paints itself through a subclass, and
 * keeps the device notices registered. windowProc finds the object through GWLP_USERDATA, which is
 * set at WM_NCCREATE, and calls handle; handle passes shows, timer ticks, clicks, closes,
 * destruction and scanner removals to MainWindowLogic through guarded, which turns an error into a
 * message box. A removal arrives either as WM_DEVICECHANGE or as kRemovalNoticeMessage posted by
 * the backend's watch thread. stateChanged draws what the logic holds.
 */
#include "MainWindow.h"

#include "device/UsbLibrary.h"
#include "device/cyusb/CyUsbPort.h"
#include "platform/SystemText.h"
#include "ui/MainWindowLayout.h"

#include <commctrl.h>
#include <dbt.h>
#include <shlobj.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace kelvo::win32 {
namespace {

// Also the name by which registerClassOnce checks whether the class is already registered.
constexpr const wchar_t* kClassName = L"TForm68";
// A fixed dialog border: no resizing, no minimise or maximise buttons.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
constexpr int kStatusPanelWidth = 256;
// "Break" is anchored to the bottom: it ends this far above the client area's bottom edge.
constexpr int kBreakBottomGap = kMainClientHeight - (24 + 185);

std::wstring wide(const std::string& utf8) { return platform::utf8ToWide(utf8); }

void registerClassOnce(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXW wc{};
    // When a window of this class has already been made, the class is registered already and
    // registering again would fail.
    if (GetClassInfoExW(instance, kClassName, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    // Win32 takes a system colour as a brush when the colour index is given plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) throw std::runtime_error("Cannot register the main window's class");
}

// Splits 0xRRGGBB into its parts: 0x26282b gives RGB(0x26, 0x28, 0x2b).
COLORREF colour(unsigned rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The status bar draws itself as the skin has it: its panel's text in the bar's font (see
// WM_GETFONT), white on the dark bar. The text stays the control's own (SB_GETTEXTW reads it).
void paintStatusBar(HWND bar, HDC dc) {
    RECT client{};
    GetClientRect(bar, &client);
    // Brushes are made and deleted on each paint, so no GDI object outlives the call.
    HBRUSH background = CreateSolidBrush(colour(ui::layout::kStatusBarColour));
    FillRect(dc, &client, background);
    DeleteObject(background);
    HBRUSH edgeBrush = CreateSolidBrush(colour(ui::layout::kStatusBarEdgeColour));
    // A one-pixel line along the top edge of the bar.
    RECT edge{client.left, client.top, client.right, client.top + 1};
    FillRect(dc, &edge, edgeBrush);
    DeleteObject(edgeBrush);

    const auto length = LOWORD(SendMessageW(bar, SB_GETTEXTLENGTHW, 0, 0));
    // One more character for the terminator that SB_GETTEXTW writes; the resize below drops it
    // again.
    std::wstring text(length + 1u, L'\0');
    SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    RECT part{};
    SendMessageW(bar, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    // Three pixels, as the Qt skin's padding-left on its status panel.
    part.left += 3; // the panel's padding
    // The bar's own font is selected for drawing, and the old object is put back afterwards, as
    // GDI requires.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)));
    SetTextColor(dc, colour(ui::layout::kStatusTextColour));
    SetBkMode(dc, TRANSPARENT);
    // DT_NOPREFIX shows an '&' as itself, and a text too long for the panel ends in an ellipsis.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &part,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
}

LRESULT CALLBACK statusBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    // Returning 1 skips the erase; WM_PAINT fills the whole client area anyway, so the bar does
    // not flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(bar, &ps);
        paintStatusBar(bar, dc);
        EndPaint(bar, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        // wParam is the device context to draw into.
        paintStatusBar(bar, reinterpret_cast<HDC>(wParam));
        return 0;
    // The subclass is removed as the bar goes away; the message still passes on to
    // DefSubclassProc.
    case WM_NCDESTROY: RemoveWindowSubclass(bar, statusBarProc, 0); break;
    default: break;
    }
    return DefSubclassProc(bar, message, wParam, lParam);
}

BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // A monitor whose info cannot be read is skipped, and TRUE keeps the enumeration going.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    auto& areas = *reinterpret_cast<std::vector<ui::Rect>*>(data);
    const ui::Rect area{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    // The primary work area goes in front, so it comes first whatever order the monitors are
    // listed in.
    if (info.dwFlags & MONITORINFOF_PRIMARY) areas.insert(areas.begin(), area);
    else areas.push_back(area);
    return TRUE;
}

int CALLBACK browseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
    // data is the wide string of the last folder; TRUE tells the dialog that it is a path and not
    // an item list.
    if (message == BFFM_INITIALIZED && data)
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data); // opens at the folder chosen last
    if (message == BFFM_SELCHANGED) {
        // The dialog shows the path of the current selection.
        wchar_t path[MAX_PATH] = {};
        // A selection that is not a file-system folder shows an empty status line.
        if (!SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path)) path[0] = L'\0';
        SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

} // namespace

MainWindow::MainWindow(MainWindowSetup setup) : setup_(std::move(setup)) {
    // The shell must be set before the logic is created from this setup.
    setup_.logic.shell = this;
    logic_ = std::make_unique<ui::MainWindowLogic>(setup_.logic);

    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    // The status bar's window class belongs to the common controls, which must be set up first.
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    registerClassOnce(instance, &MainWindow::windowProc);
    RECT outer{0, 0, kMainClientWidth, kMainClientHeight};
    // Turns the wanted client size into the outer size for this style.
    AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);
    // `this` goes in as the creation parameter. windowProc sets hwnd_ at WM_NCCREATE, so the
    // returned handle is not needed.
    CreateWindowExW(kExStyle, kClassName, L"Kelvo", kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                    outer.bottom - outer.top, nullptr, nullptr, instance, this);
    if (!hwnd_) throw std::runtime_error("Cannot create the main window");
    createControls();
    registerDeviceNotices();
    if (setup_.logic.backend) {
        HWND window = hwnd_;
        // The handle is captured by value because the watch calls from its own thread; the posted
        // message is then handled on the window's thread.
        removalWatch_ = setup_.logic.backend->watchRemovals([window] { PostMessageW(window, kRemovalNoticeMessage, 0, 0); });
    }
    stateChanged(); // starts Timer1: enabled from the moment the window exists
}

MainWindow::~MainWindow() {
    // The watch goes before the window, so nothing is posted to a destroyed window.
    removalWatch_.reset();
    if (hwnd_) DestroyWindow(hwnd_);
    // The fonts are deleted only after DestroyWindow, once the controls that use them are gone.
    if (font_) DeleteObject(font_);
    if (statusFont_) DeleteObject(statusFont_);
}

void MainWindow::createControls() {
    // Tahoma, 11 pixels high.
    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto button = [&](const wchar_t* caption, int id, int left, int top, int width, int height, DWORD extra) {
        HWND b = CreateWindowExW(0, L"BUTTON", caption,
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON | extra, left, top,
                                 width, height, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                                 nullptr);
        if (!b) throw std::runtime_error("Cannot create the main window's buttons");
        SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        return b;
    };
    // Created in tab order: images, Break, cines.
    images_ = button(L"Get Kelvo images", kImagesButtonId, 24, 24, 75, 73, BS_MULTILINE);
    break_ = button(L"Break", kBreakButtonId, 136, 24, 75, 185, 0);
    cines_ = button(L"Get Kelvo\r\ncines", kCinesButtonId, 24, 136, 75, 73, BS_MULTILINE);

    // Created with size zero; the status bar sizes and places itself at the bottom when it gets
    // WM_SIZE in layout.
    status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance, nullptr);
    if (!status_) throw std::runtime_error("Cannot create the main window's status bar");
    int parts[] = {kStatusPanelWidth};
    // One panel, 256 pixels wide.
    SendMessageW(status_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    statusFont_ = CreateFontW(-ui::layout::kStatusFontPixels, 0, 0, 0, ui::layout::kStatusFontBold ? FW_BOLD : FW_NORMAL,
                              FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                              wide(ui::layout::kStatusFontFamily).c_str());
    SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(statusFont_), FALSE);
    // From here on the bar is drawn by statusBarProc.
    SetWindowSubclass(status_, statusBarProc, 0, 0);
}

bool isScannerRemoval(WPARAM wParam, LPARAM lParam) {
    // Only a completed removal, and only one that carries a broadcast header.
    if (wParam != DBT_DEVICEREMOVECOMPLETE || lParam == 0) return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    // The header's type is checked before lParam is read as a device-interface record.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;
    const auto* deviceInterface = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
    return IsEqualGUID(deviceInterface->dbcc_classguid, *cyUsbInterfaceClass(kScannerInterfaceClass)) != FALSE;
}

void MainWindow::registerDeviceNotices() {
    // Arrivals and removals of the class the scanner is found by; a refusal leaves the run's
    // own end and the timer to notice a scanner that went.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = *cyUsbInterfaceClass(kScannerInterfaceClass);
    // On failure the handle stays null and unregisterDeviceNotices does nothing.
    deviceNotices_ = RegisterDeviceNotificationW(hwnd_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void MainWindow::unregisterDeviceNotices() {
    if (deviceNotices_) UnregisterDeviceNotification(deviceNotices_);
    deviceNotices_ = nullptr;
}

void MainWindow::show(int showCommand) {
    ShowWindow(hwnd_, showCommand);
    UpdateWindow(hwnd_);
}

void MainWindow::layout() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Only the height changes, held at zero or above when the client area is very short.
    SetWindowPos(break_, nullptr, 0, 0, 75, std::max(0L, client.bottom - 24 - kBreakBottomGap),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The status bar takes its own place and width from its parent on WM_SIZE.
    SendMessageW(status_, WM_SIZE, 0, 0);
}

void MainWindow::stateChanged() {
    // No window, before creation or after WM_NCDESTROY: nothing is drawn.
    if (!hwnd_) return;
    const std::wstring text = wide(logic_->statusText());
    SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const ui::ButtonStates b = logic_->buttons();
    EnableWindow(images_, b.images);
    EnableWindow(cines_, b.cines);
    EnableWindow(break_, b.breakButton);
    // A SetTimer that fails leaves timerRunning_ false, so the next stateChanged tries again.
    if (logic_->timerEnabled() && !timerRunning_) timerRunning_ = SetTimer(hwnd_, kTimer1Id, kTimer1Interval, nullptr) != 0;
    if (!logic_->timerEnabled() && timerRunning_) {
        KillTimer(hwnd_, kTimer1Id);
        timerRunning_ = false;
    }
    if (const auto height = logic_->windowHeight()) {
        RECT r{};
        GetWindowRect(hwnd_, &r);
        // The logic's height is compared with the outer window rectangle. A change of size sends
        // WM_SIZE, which lays out Break again.
        if (r.bottom - r.top != *height)
            SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, *height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void MainWindow::errorReport(const std::string& text, const std::string& detail) {
    std::wstring body = wide(text);
    // The detail follows after a blank line.
    if (!detail.empty()) body += L"\r\n\r\n" + wide(detail);
    const std::wstring caption = wide(logic_->title());
    // A message box given in the setup replaces MessageBoxW.
    if (setup_.messageBox) setup_.messageBox(body, caption);
    else MessageBoxW(hwnd_, body.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
}

std::optional<std::filesystem::path> MainWindow::chooseFolder() {
    // A folder dialog given in the setup replaces this one, and lastFolder_ is then not updated.
    if (setup_.folderDialog) return setup_.folderDialog();
    const std::wstring start = lastFolder_ ? lastFolder_->wstring() : std::wstring();
    BROWSEINFOW info{};
    info.hwndOwner = hwnd_;
    info.pidlRoot = nullptr; // the desktop
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT; // the status line needs the classic dialog
    info.lpfn = browseCallback;
    // A zero lParam means no last folder, so browseCallback selects nothing. `start` lives until
    // the dialog returns.
    info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return std::nullopt;
    std::wstring path(MAX_PATH, L'\0');
    // The item list is freed whether or not a path could be read from it.
    const bool ok = SHGetPathFromIDListW(chosen, path.data());
    CoTaskMemFree(chosen);
    if (!ok) return std::nullopt;
    // Cuts the MAX_PATH buffer back at its terminator.
    path.resize(wcslen(path.c_str()));
    lastFolder_ = std::filesystem::path(path);
    return lastFolder_;
}

// Posted, so it runs later as WM_CLOSE and goes through FormCloseQuery like any other close.
void MainWindow::closeWindow() { PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

// The primary display's size in pixels.
ui::DesktopSize MainWindow::desktopSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

void MainWindow::applyPlacement(const ui::RestoredPlacement& placement) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // When the current placement cannot be read, nothing is applied.
    if (!GetWindowPlacement(hwnd_, &wp)) return;
    if (placement.position) {
        // Only left and top: the size never comes from the file.
        const LONG width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
        const LONG height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
        wp.rcNormalPosition = {placement.position->x, placement.position->y, placement.position->x + width,
                               placement.position->y + height};
    }
    if (placement.showCmd) wp.showCmd = static_cast<UINT>(*placement.showCmd);
    else wp.showCmd = IsWindowVisible(hwnd_) ? SW_SHOWNORMAL : SW_HIDE;
    SetWindowPlacement(hwnd_, &wp);
}

std::vector<ui::Rect> MainWindow::screenWorkAreas() {
    // Workspace coordinates, which the placement uses, count from the work area; they differ from
    // screen coordinates only by a task bar at the left or the top, which leaves a window that
    // is off every screen off them.
    std::vector<ui::Rect> areas;
    // With no device context and no clip rectangle, every monitor is listed.
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

ui::WindowPlacement MainWindow::currentPlacement() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(hwnd_, &wp);
    ui::WindowPlacement p;
    p.showCmd = static_cast<int>(wp.showCmd);
    p.flags = static_cast<int>(wp.flags);
    HDC dc = GetDC(hwnd_);
    // The vertical pixels per inch of the window's device context.
    p.pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(hwnd_, dc);
    p.minPosition = {wp.ptMinPosition.x, wp.ptMinPosition.y};
    p.maxPosition = {wp.ptMaxPosition.x, wp.ptMaxPosition.y};
    p.normalPosition = {wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                        wp.rcNormalPosition.bottom};
    return p;
}

bool MainWindow::preview(const MSG& message) {
    if (message.message != WM_KEYDOWN || !hwnd_) return false;
    // Only key downs aimed at this window or one of its children; any other message returns false
    // and is left to the caller.
    if (message.hwnd != hwnd_ && !IsChild(hwnd_, message.hwnd)) return false;
    bool handled = false;
    // wParam is the virtual-key code; true means the logic took the key.
    guarded([&] { handled = logic_->FormKeyDown(static_cast<int>(message.wParam)); });
    return handled;
}

void MainWindow::guarded(const std::function<void()>& event) {
    // The application's default error report for anything an event lets through.
    try {
        event();
    } catch (const std::exception& e) {
        // The error is shown and the message counts as handled; the window carries on.
        errorReport(e.what(), {});
    }
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // WM_NCCREATE comes from inside CreateWindowExW, so hwnd_ is set before creation returns.
        // Messages that come before it find no object and go to DefWindowProcW.
        auto* created = static_cast<MainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        created->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SHOWWINDOW:
        // WM_SHOWWINDOW comes before the window is visible, so FormShow is posted to run once it
        // is, and shown_ makes it happen only the first time.
        if (wParam && !shown_) {
            shown_ = true;
            // After this message the window becomes visible; FormShow comes once it is.
            PostMessageW(hwnd_, WM_APP, 0, 0);
        }
        break;
    case WM_APP:
        guarded([&] { logic_->FormShow(); });
        return 0;
    case WM_SIZE:
        // WM_SIZE also comes during creation, before the controls exist.
        if (status_) layout();
        break;
    case WM_TIMER:
        if (wParam == kTimer1Id) {
            guarded([&] { logic_->Timer1Timer(); });
            return 0;
        }
        break;
    case WM_DEVICECHANGE:
        if (isScannerRemoval(wParam, lParam)) guarded([&] { logic_->deviceRemoved(); });
        // Every device change is answered with TRUE, whether or not it was a scanner removal.
        return TRUE;
    case kRemovalNoticeMessage:
        guarded([&] { logic_->deviceRemoved(); });
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case kImagesButtonId: guarded([&] { logic_->sButtonImagesClick(ui::kImagesTag); }); return 0;
            case kCinesButtonId: guarded([&] { logic_->sButtonImagesClick(ui::kCinesTag); }); return 0;
            case kBreakButtonId: guarded([&] { logic_->sButtonBreakClick(); }); return 0;
            default: break;
            }
        }
        break;
    case WM_CLOSE: {
        // If FormCloseQuery throws, the answer stays AfterRun and the window stays open.
        ui::CloseAnswer answer = ui::CloseAnswer::AfterRun;
        guarded([&] { answer = logic_->FormCloseQuery(); });
        if (answer == ui::CloseAnswer::Now) DestroyWindow(hwnd_);
        return 0;
    }
    case WM_DESTROY:
        // The notices and the timer end before the window goes. Quitting the message loop is left
        // to the setup.
        unregisterDeviceNotices();
        guarded([&] { logic_->FormDestroy(); });
        if (timerRunning_) KillTimer(hwnd_, kTimer1Id);
        timerRunning_ = false;
        if (setup_.quitOnDestroy) PostQuitMessage(0);
        break;
    case WM_NCDESTROY: {
        HWND gone = hwnd_;
        // Once the pointer is cleared, later messages go to DefWindowProcW and stateChanged does
        // nothing.
        hwnd_ = nullptr;
        SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
        return DefWindowProcW(gone, message, wParam, lParam);
    }
    default:
        break;
    }
    // hwnd_ is the handle set at WM_NCCREATE, the same one that windowProc was called for.
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

} // namespace kelvo::win32
