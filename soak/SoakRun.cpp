/*
 * Runs one image or cine download against a simulated scanner and gathers what it leaves behind.
 * runOnScanner gives the device a WatchedPort wrapped round a SimulatorPort, so every block and
 * read lands in result.wire. SoakHost takes the workflow's callbacks and fills the same RunResult
 * with message boxes, item counts and the paths reported written. Before the run, standInEncoder
 * puts a file named ffmpeg in the program folder, and for cines settings.encoder.runner is pointed
 * at a FakeEncoder. Virtual and real times are taken around the workflow call, and an exception
 * becomes result.error instead of ending the soak.
 */
#include "SoakRun.h"

#include "FakeEncoder.h"
#include "device/UsbLibrary.h"
#include "device/sim/SimulatorBackend.h"
#include "workflow/CineWorkflow.h"
#include "workflow/ImageWorkflow.h"

#include <fstream>

namespace kelvo::soak {
namespace fs = std::filesystem;
namespace {

// Holds references to the caller's RunResult and RunSetup, so both must outlive the host; status
// and processMessages do nothing.
class SoakHost final : public CineWorkflowHost {
public:
    SoakHost(RunResult& result, const RunSetup& setup) : result_(result), setup_(setup) {}

    void status(const std::string&) override {}
    void message(const std::string& text) override { result_.messages.push_back(text); }
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        return setup_.ticks ? *setup_.ticks : std::vector<bool>(entries.size(), true);
    }
    void processMessages() override {}
    // ticked counts every item the workflow reports, saved or not; written and reportedWritten
    // grow only for a saved bitmap.
    void imageDone(std::int32_t, const TImageData&, const ImageDownload& r) override {
        ++result_.ticked;
        if (r.saved()) {
            ++result_.written;
            result_.reportedWritten.insert(relative(r.file));
        }
        if (setup_.itemDone) setup_.itemDone();
    }
    // A cine can add two paths, its raw file and its video, but adds at most one to written, and
    // only for a made video; a stored raw cine goes in completeLoops only when its download
    // outcome was Complete.
    void cineDone(std::int32_t, const TImageData&, const CineItem& item) override {
        ++result_.ticked;
        if (item.stored) {
            result_.reportedWritten.insert(relative(item.rawFile));
            if (item.download.outcome == CineDownload::Outcome::Complete) result_.completeLoops.insert(relative(item.rawFile));
        }
        if (item.made()) {
            ++result_.written;
            result_.reportedWritten.insert(relative(item.video->video));
        }
        if (setup_.itemDone) setup_.itemDone();
    }

private:
    // Paths are kept relative to the target with forward slashes, so the sets compare the same way
    // on any platform.
    std::string relative(const fs::path& p) const { return fs::relative(p, setup_.target).generic_string(); }

    RunResult& result_;
    const RunSetup& setup_;
};

// Makes a one-byte owner-executable file only when none exists, so later runs in the same program
// folder reuse it.
void standInEncoder(const fs::path& program) {
    fs::create_directories(program);
    const fs::path encoder = program / "ffmpeg";
    if (!fs::exists(encoder)) {
        std::ofstream(encoder).put('\n');
        fs::permissions(encoder, fs::perms::owner_all);
    }
}

} // namespace

const char* workflowName(Workflow w) { return w == Workflow::Images ? "images" : "cines"; }

RunResult runOnScanner(sim::Scanner& scanner, Clock& clock, const RunSetup& setup) {
    standInEncoder(setup.program);
    RunResult result;
    TUSB_Device device(clock);
    device.aHandle = std::make_unique<WatchedPort>(std::make_unique<SimulatorPort>(scanner, clock), clock, result.wire);
    SoakHost host(result, setup);
    RunningTransfer running;
    // All three app folders are the program folder, where standInEncoder put its file.
    const platform::AppFolders folders{setup.program, setup.program, setup.program};
    FakeEncoder encoder;

    result.virtualStart = clock.now();
    result.realStart = std::chrono::steady_clock::now();
    try {
        if (setup.workflow == Workflow::Images) {
            ImageDownloadSettings settings;
            settings.programFolders = folders;
            (void)GetImages(device, setup.target, host, running, settings);
        } else {
            CineExportSettings settings;
            settings.encoder.programFolders = folders;
            settings.encoder.searchPath = false;
            settings.encoder.runner = &encoder;
            (void)GetCines(device, setup.target, host, running, settings);
        }
    } catch (const std::exception& e) {
        // The prefix matches what the command-line tool prints, so soak failures read like
        // user-visible errors.
        result.error = std::string("kelvo: ") + e.what(); // as the command-line tool shows it
    }
    result.virtualEnd = clock.now();
    result.realEnd = std::chrono::steady_clock::now();
    return result;
}

} // namespace kelvo::soak
