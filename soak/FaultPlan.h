#pragma once
// The one fault of a soak run, drawn from the run's own generator, so that `--seed S --only N`
// draws the same fault again.
#include "SoakRun.h"
#include "simulator/Card.h"

#include <cstdint>
#include <random>
#include <string>

namespace kelvo::soak {

enum class FaultKind { LinkLost, SilentReply, ShortReply, SlowCine, DiskFull, Killed };
inline constexpr int kFaultKinds = 6;
const char* faultName(FaultKind k);

// What a clean run of a workflow looks like, measured once before the faulted runs.
struct CleanRun {
    unsigned blocks = 0;  // blocks on endpoint 0x02
    unsigned replies = 0; // commands that bring a reply
    Millis duration{0};   // virtual
    double realMs = 0;    // real
    Millis boundSum{0};   // the bounds of all its reads
    std::uint64_t bytesWritten = 0;
    std::uint64_t largestFile = 0;
};

struct FaultPlan {
    FaultKind kind = FaultKind::LinkLost;
    Workflow workflow = Workflow::Images;
    bool prefilled = false; // the folder holds a clean run's files before the run
    sim::ScannerFaults faults;
    std::uint64_t diskBytes = 0; // DiskFull: free bytes on the target's file system
    double killAfterMs = 0;      // Killed: real time from the start
    std::string describe() const;
};

using Generator = std::mt19937_64;
Generator runGenerator(std::uint64_t seed, int run);

FaultPlan planFault(Generator& g, const CleanRun& images, const CleanRun& cines);

} // namespace kelvo::soak
