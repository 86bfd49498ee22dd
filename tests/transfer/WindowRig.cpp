/*
 * Builds the harness the transfer-window tests share: a fresh temporary folder for each rig, a
 * wait loop that serves Qt events, and an autopilot whose 2 ms timer runs queued steps from inside
 * whatever event loop is running, including a modal dialog's own. The WindowRig constructor points
 * the window setup at the rig's clock, backend and starter, and answers every folder request with
 * the rig's folder while counting the requests. The destructor drops the window before it deletes
 * that folder.
 */
#include "WindowRig.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace kelvo::test {
namespace {

// The process id together with a process-wide atomic counter gives each rig its own folder, even
// when several rigs run in one process or test processes run side by side.
std::filesystem::path freshFolder() {
    static std::atomic<int> counter{0};
    auto folder = std::filesystem::temp_directory_path() /
                  ("kelvo-transfer-test-" + std::to_string(QCoreApplication::applicationPid()) + "-" +
                   std::to_string(counter++));
    // Clears anything left from an earlier process that had the same id and counter, so each rig
    // starts with an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

bool waitUntil(const std::function<bool()>& done, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        // Once past the deadline, `done` is checked one last time, so a condition that became true
        // during the final round of events still counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Autopilot::Autopilot() {
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Only one step is looked at per tick, and it runs only when its `when` holds; later steps
        // wait their turn even if their own conditions already hold.
        if (finished() || !steps_[next_].when()) return;
        // Advancing `next_` before the call means a nested loop's tick moves on to the following
        // step instead of running this one again; the copy keeps the callable alive even if `act`
        // calls `then()` and `steps_` reallocates.
        auto act = steps_[next_++].act; // the step may open a loop of its own
        act();
    });
    timer_.start();
}

void Autopilot::then(std::function<bool()> when, std::function<void()> act) {
    steps_.push_back({std::move(when), std::move(act)});
}

WindowRig::WindowRig(sim::Card card, std::string executableFileName, std::filesystem::path placementFile)
    : folder(freshFolder()), scanner(std::move(card), clock), backend(scanner, clock) {
    transfer::TransferWindowSetup setup;
    setup.placementFile = std::move(placementFile);
    setup.backend = &backend;
    setup.clock = &clock;
    setup.starter = &starter;
    setup.executableFileName = std::move(executableFileName);
    // The parent widget and the suggested starting folder are ignored; every request returns the
    // same folder.
    setup.chooseFolder = [this](QWidget*, const std::optional<std::filesystem::path>&) {
        ++folderDialogs;
        return std::optional(folder);
    };
    window = std::make_unique<transfer::TForm68>(setup);
}

WindowRig::~WindowRig() {
    // The window goes first so it stops using the backend and clock and lets go of its files
    // before the folder is removed; the error_code overload keeps a failed removal from throwing
    // out of the destructor.
    window.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// directory_iterator throws if `folder` does not exist; subfolders such as "tmp" are left out.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kelvo::test
