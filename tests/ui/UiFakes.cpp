/*
 * Wraps the simulator backend with counters and switches, so a test can make initialisation fail,
 * hide the scanner, or make opening throw. The removal watch stores its callback under a mutex and
 * clears it when the watch is destroyed, so removed() does nothing once no watch is alive.
 * RecordingShell records error reports and folder requests and runs optional hooks inside them,
 * letting tests act while a report or dialog is up.
 */
#include "UiFakes.h"

namespace kelvo::test {

bool PluggableBackend::initLib() {
    ++initCalls;
    // When `initFails` is set, the inner backend is never called, because the && stops before
    // reaching it.
    return !initFails && inner_.initLib();
}

bool PluggableBackend::findDevice(std::string& p_path, int p_typ) {
    ++findCalls;
    return plugged && inner_.findDevice(p_path, p_typ);
}

std::unique_ptr<UsbPort> PluggableBackend::openDevice(const std::string& p_path) {
    ++opens;
    // The open is counted before the throw, so failed attempts also show up in `opens`.
    if (openFails) throw UsbOpenError("the scanner is in use by another program");
    return inner_.openDevice(p_path);
}

std::unique_ptr<DeviceWatch> PluggableBackend::watchRemovals(std::function<void()> removed) {
    class Watch final : public DeviceWatch {
    public:
        explicit Watch(PluggableBackend& backend) : backend_(backend) {}
        ~Watch() override {
            std::lock_guard lock(backend_.mutex_);
            // Takes the same mutex, so destroying the watch waits for any callback that removed()
            // is running.
            backend_.removed_ = nullptr;
        }

    private:
        PluggableBackend& backend_;
    };
    std::lock_guard lock(mutex_);
    removed_ = std::move(removed);
    return std::make_unique<Watch>(*this);
}

void PluggableBackend::removed() {
    std::lock_guard lock(mutex_);
    // The callback runs with the lock held; it must not create or destroy a watch on this backend,
    // or it would lock the mutex again.
    if (removed_) removed_();
}

void RecordingShell::errorReport(const std::string& text, const std::string& detail) {
    (void)detail;
    errors.push_back(text);
    // The hook runs before the call returns, as if the report's own loop were still running.
    if (duringErrorReport) duringErrorReport();
}

std::optional<std::filesystem::path> RecordingShell::chooseFolder() {
    ++folderDialogs;
    if (duringFolderDialog) duringFolderDialog();
    return folder;
}

} // namespace kelvo::test
