#pragma once
// One download run of the program against a simulated scanner, in process and in virtual time:
// the image run or the cine run exactly as the tools start it, with a host that records what
// the user would see and which items the run reported as written.
#include "WatchedPort.h"
#include "simulator/Scanner.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvo::soak {

enum class Workflow { Images, Cines };
const char* workflowName(Workflow w);

struct RunSetup {
    Workflow workflow = Workflow::Images;
    std::filesystem::path target;  // the folder the user chose
    std::filesystem::path program; // the program's folder: catalogue copy, encoder, its script
    // The ticks of the selection dialog; unset: every row, as the dialog starts.
    std::optional<std::vector<bool>> ticks;
    // Told after each ticked item (the load runs measure with it).
    std::function<void()> itemDone;
};

struct RunResult {
    WireRecord wire;
    std::vector<std::string> messages;     // the message boxes, in order
    std::optional<std::string> error;      // the error that ended the run, as the tools report it
    std::set<std::string> reportedWritten; // relative paths: bitmaps, raw cines, videos
    std::set<std::string> completeLoops;   // raw cines the run reported as arrived whole
    int ticked = 0;
    int written = 0; // bitmaps, or videos
    Millis virtualStart{0}, virtualEnd{0};
    RealTime realStart, realEnd;
};

// Prepares `setup.program` (a stand-in encoder there) and runs.
RunResult runOnScanner(sim::Scanner& scanner, Clock& clock, const RunSetup& setup);

} // namespace kelvo::soak
