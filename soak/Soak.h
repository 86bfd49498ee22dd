#pragma once
// The fault soak: calibrate a clean image run and a clean cine run, then run each faulted run,
// check what it left and what it sent, and run clean again on the same scanner.
#include "SoakReport.h"

#include <filesystem>
#include <optional>

namespace kelvo::soak {

struct SoakOptions {
    std::uint64_t seed = 0;
    int runs = 500;
    std::optional<int> only;
    std::filesystem::path out = "out/soak";
    bool keep = false; // keep the folders of runs that passed
    bool verbose = false;
};

Tally runSoak(const SoakOptions& options, std::ostream& log);

} // namespace kelvo::soak
