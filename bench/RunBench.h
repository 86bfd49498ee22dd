#pragma once
// One image run or cine run of the program in real time (the RealClock: every protocol pause
// is really waited for) against the simulated scanner on a card folder, the link at the card's
// rate, driven through the workflows' public API as the tools drive them; with the real video
// encoder. Each run goes in a process of its own, so that its peak memory is its own.
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::bench {

enum class RunKind { Images, Cines };

struct RunFigures {
    double seconds = 0;          // the whole run, GetImages or GetCines, in real time
    double pauseSeconds = 0;     // the protocol pauses of its wire log
    double replyBytes = 0;       // the bytes its replies delivered
    double linkBytesPerSecond = 0;
    int ticked = 0;
    int written = 0;                  // bitmaps or videos
    double peakMiB = 0;               // VmHWM at the end of the run
    double firstItemMiB = 0;          // VmHWM after the first item
    std::vector<double> wireSeconds;  // per cine: its reply's bytes at the link rate
    std::vector<double> exportSeconds; // per cine: first frame status to the encoder's start
    std::vector<double> encodeSeconds; // per cine: the encoder's run
    std::vector<std::string> messages; // message boxes and errors: a clean run has none

    // The floor: the run's pauses plus its reply bytes at the link rate.
    double floorSeconds() const { return pauseSeconds + replyBytes / linkBytesPerSecond; }
};

// Runs in this process and returns the figures.
RunFigures runOnCard(RunKind kind, const std::filesystem::path& cardFolder, const std::filesystem::path& target);

// The figures as lines of text, and back (the child process writes them for its parent).
std::string toText(const RunFigures& f);
RunFigures fromText(const std::string& text);

} // namespace kelvo::bench
