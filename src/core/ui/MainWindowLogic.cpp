#include "ui/MainWindowLogic.h"

#include "session/Connection.h"
#include "ui/AppIdentity.h"
#include "workflow/Messages.h"

#include <exception>
#include <stdexcept>

namespace kelvo::ui {

RunKind runKindForTag(int tag) { return tag == kCinesTag ? RunKind::Cines : RunKind::Images; }

MainWindowLogic::MainWindowLogic(const MainWindowSetup& setup)
    : setup_(setup), title_(applicationTitle(setup.executableFileName)) {
    if (!setup_.backend || !setup_.clock || !setup_.shell || !setup_.runner || !setup_.starter)
        throw std::invalid_argument("the main window needs a backend, a clock, a shell, a runner and a starter");
}

void MainWindowLogic::changed() { setup_.shell->stateChanged(); }

void MainWindowLogic::setButtons(ButtonStates states) {
    buttons_ = states;
    changed();
}

void MainWindowLogic::UpdateSTR(const std::string& p_str) {
    status_ = p_str;
    changed();
}

void MainWindowLogic::ConnectUSB() {
    a_connected_ = false;
    if (!USB_Init_Lib(*setup_.backend))
        throw ConnectError(kInitLibFailed, "the USB library of this system could not be loaded");
    std::string path;
    if (!USB_Find_Device(*setup_.backend, path, kScannerInterfaceClass)) UpdateSTR(kDeviceNotFound);
    // Asked a second time, as the scanner may have come up in between.
    if (USB_Find_Device(*setup_.backend, path, kScannerInterfaceClass)) {
        auto device = std::make_unique<TUSB_Device>(*setup_.clock);
        USB_Open_Device(*setup_.backend, *device, path); // throws "BLAD !!!!!!!!!"
        usb_device_ = std::move(device);
        devicePath_ = path;
        a_connected_ = true;
        UpdateSTR(kConnected);
    }
    setButtons({a_connected_, a_connected_, buttons_.breakButton});
}

bool MainWindowLogic::attemptReported() {
    std::string text, detail;
    try {
        ConnectUSB();
        return true;
    } catch (const ConnectError& e) {
        text = e.what(), detail = e.hint();
    } catch (const UsbOpenError& e) {
        text = e.what(), detail = e.hint();
    } catch (const std::exception& e) {
        text = e.what();
    }
    // Ticks that come while the box is up (a nested message loop) make no attempt of their own.
    reportOnScreen_ = true;
    try {
        setup_.shell->errorReport(text, detail);
    } catch (...) {
        reportOnScreen_ = false;
        throw;
    }
    reportOnScreen_ = false;
    return false;
}

void MainWindowLogic::FormShow() {
    if (!setup_.placementFile.empty()) {
        RestoredPlacement restored = loadPlacement(setup_.placementFile, setup_.shell->desktopSize());
        if (restored.position) {
            // Onto a screen that is there: the one it was saved on may be gone.
            const Rect now = setup_.shell->currentPlacement().normalPosition;
            const Rect stored{restored.position->x, restored.position->y,
                              restored.position->x + (now.right - now.left), restored.position->y + (now.bottom - now.top)};
            const Rect placed = placeOnScreens(stored, setup_.shell->screenWorkAreas());
            restored.position = Point{placed.left, placed.top};
        }
        setup_.shell->applyPlacement(restored);
    }
    if (!attemptReported()) return; // the height rule is skipped after a raised error
    height_ = ui::windowHeight(setup_.executableFileName, setup_.projectSourceFileInWorkingFolder);
    changed();
}

void MainWindowLogic::Timer1Timer() {
    if (!timerEnabled_ || reportOnScreen_) return;
    if (a_connected_) {
        timerEnabled_ = false; // never enabled again
        changed();
        return;
    }
    (void)attemptReported();
}

void MainWindowLogic::sButtonImagesClick(int tag) {
    // The buttons are disabled before the connection and for the whole run.
    if (running_ || !usb_device_) return;
    const RunKind kind = runKindForTag(tag);
    running_ = true;
    setButtons({false, false, true});

    std::optional<std::filesystem::path> folder;
    try {
        folder = setup_.shell->chooseFolder();
    } catch (...) {
        running_ = false;
        setButtons({true, true, false});
        throw;
    }
    // The scanner may have gone while the dialog was up: then no run starts on it.
    const bool gone = folder && removalDuringRun_ && scannerGone();
    removalDuringRun_ = false;
    if (!folder || gone) {
        running_ = false;
        if (gone) letScannerGo();
        else setButtons({true, true, false});
        if (closeAfterRun_) {
            closeAfterRun_ = false;
            setup_.shell->closeWindow();
        }
        return;
    }
    runFolder_ = *folder;
    RunRequest request;
    request.kind = kind;
    request.folder = *folder;
    request.device = usb_device_.get();
    request.v_usb = &v_usb_;
    setup_.runner->start(request); // may call runFinished() before it returns
}

void MainWindowLogic::runFinished(RunEnd end, const std::string& errorText) {
    if (!running_) return;
    running_ = false;
    removalDuringRun_ = false;
    if (end == RunEnd::Returned) {
        (void)setup_.starter->shellOpen(runFolder_); // the shell's answer is not looked at
    }
    // A run that ended with the link gone: the device is closed and looked for again.
    if (scannerGone()) letScannerGo();
    // Restored after an uncaught error too, so that the user can try again.
    else setButtons({true, true, false});
    if (end == RunEnd::Raised) setup_.shell->errorReport(errorText, {});
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        setup_.shell->closeWindow();
    }
}

void MainWindowLogic::deviceRemoved() {
    if (!usb_device_) return; // nothing opened: the attempts go on anyway
    // A run uses the device on its own thread: it ends on its own when the link is gone.
    if (running_) {
        removalDuringRun_ = true;
        return;
    }
    if (scannerGone()) letScannerGo();
}

bool MainWindowLogic::scannerGone() {
    if (!usb_device_ || !usb_device_->aHandle || usb_device_->aHandle->deviceGone()) return true;
    std::string path;
    return !USB_Find_Device(*setup_.backend, path, kScannerInterfaceClass) || path != devicePath_;
}

void MainWindowLogic::letScannerGo() {
    usb_device_.reset();
    devicePath_.clear();
    a_connected_ = false;
    timerEnabled_ = true; // one attempt a second again, until the scanner is back
    status_ = kDeviceNotFound;
    setButtons({false, false, false});
}

void MainWindowLogic::sButtonBreakClick() {
    // Nothing is remembered when no transfer object exists (yet, or any more). The status says
    // at once that the run is stopping: the reply in hand may still take a moment.
    if (v_usb_.requestBreak()) UpdateSTR(messages::kStopping);
}

CloseAnswer MainWindowLogic::FormCloseQuery() {
    if (running_) {
        if (v_usb_.requestBreak()) UpdateSTR(messages::kStopping);
        closeAfterRun_ = true;
        return CloseAnswer::AfterRun;
    }
    savePlacementOnce();
    return CloseAnswer::Now;
}

bool MainWindowLogic::FormKeyDown(int key) {
    if (key != kEscKey) return false;
    if (buttons_.breakButton) sButtonBreakClick();
    else setup_.shell->closeWindow();
    return true;
}

void MainWindowLogic::savePlacementOnce() {
    if (placementSaved_ || setup_.placementFile.empty()) return;
    placementSaved_ = true;
    try {
        savePlacement(setup_.placementFile, setup_.shell->currentPlacement(), setup_.shell->desktopSize());
    } catch (const std::exception& e) {
        setup_.shell->errorReport(e.what(), "the window's position could not be saved");
    }
}

void MainWindowLogic::FormDestroy() {
    savePlacementOnce();
    usb_device_.reset();
}

} // namespace kelvo::ui
