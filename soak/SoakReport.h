#pragma once
// The soak's figures: per fault kind and in all, as plain lines and as the Markdown table that
// docs/reliability.md embeds.
#include "FaultPlan.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo::soak {

struct KindTally {
    int runs = 0;
    int fired = 0;         // runs in which the fault took effect before the run ended
    int failedRuns = 0;
    int filesChecked = 0;
    int lost = 0;
    int corrupt = 0;
    int partialsLeftByKill = 0;   // the killed run's ".part" files, before the next run swept them
    int loopsReplacedInPart = 0;  // a whole raw cine replaced by one that arrived in part, told to the user
    Millis longestVirtual{0};     // from the fault to the run's end
    double longestRealMs = 0;
    std::map<std::string, int> seen; // what the user was shown -> runs
};

struct Tally {
    std::uint64_t seed = 0;
    std::string diskFullMethod;
    std::map<FaultKind, KindTally> kinds;
    std::vector<std::string> failures; // "run 17 (...): problem"
    double realSeconds = 0;

    int runs() const;
    int lost() const;
    int corrupt() const;
    int filesChecked() const;
};

void printFigures(const Tally& t, std::ostream& out);
void printMarkdown(const Tally& t, std::ostream& out);

} // namespace kelvo::soak
