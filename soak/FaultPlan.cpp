#include "FaultPlan.h"

#include <sstream>

namespace kelvo::soak {
namespace {

template <typename T>
T uniform(Generator& g, T lo, T hi) {
    if constexpr (std::is_floating_point_v<T>) return std::uniform_real_distribution<T>(lo, hi)(g);
    else return std::uniform_int_distribution<T>(lo, hi)(g);
}

} // namespace

const char* faultName(FaultKind k) {
    switch (k) {
    case FaultKind::LinkLost: return "link lost";
    case FaultKind::SilentReply: return "reply never sent";
    case FaultKind::ShortReply: return "short reply";
    case FaultKind::SlowCine: return "slow cine";
    case FaultKind::DiskFull: return "disk full";
    case FaultKind::Killed: return "killed";
    }
    return "?";
}

Generator runGenerator(std::uint64_t seed, int run) {
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(run)};
    return Generator(seq);
}

FaultPlan planFault(Generator& g, const CleanRun& images, const CleanRun& cines) {
    FaultPlan p;
    p.kind = static_cast<FaultKind>(uniform(g, 0, kFaultKinds - 1));
    p.workflow = p.kind == FaultKind::SlowCine || uniform(g, 0, 1) == 1 ? Workflow::Cines : Workflow::Images;
    p.prefilled = uniform(g, 0, 1) == 1;
    const CleanRun& clean = p.workflow == Workflow::Images ? images : cines;
    switch (p.kind) {
    case FaultKind::LinkLost: p.faults.linkLostAfterBlocks = uniform(g, 0u, clean.blocks); break;
    case FaultKind::SilentReply: p.faults.silentReplies.insert(uniform(g, 1u, clean.replies)); break;
    case FaultKind::ShortReply: {
        // Lengths of every order: none at all, a few bytes, most of a cine.
        const std::size_t limit = std::size_t{1} << uniform(g, 0, 25);
        p.faults.cutReplies[uniform(g, 1u, clean.replies)] = uniform<std::size_t>(g, 0, limit);
        break;
    }
    case FaultKind::SlowCine:
        p.faults.bytesPerSecond = uniform(g, 150e3, 2e6);
        // Up to just below the drains' wait (100 ms): a reply later than its read's wait stays in
        // the stream (docs/reliability.md, what is not promised).
        p.faults.latency = Millis{uniform(g, 0, 1) == 1 ? uniform(g, 20, 90) : uniform(g, 1, 20)};
        break;
    case FaultKind::DiskFull:
        // Over a previous run's files every file replaces one of the same size, which needs room
        // for the new one only while both exist: the disk fills at the first file larger than
        // what is free. Into an empty folder it fills anywhere up to the run's whole output.
        p.diskBytes = p.prefilled && clean.largestFile > 0 ? uniform<std::uint64_t>(g, 0, clean.largestFile - 1)
                                                           : uniform<std::uint64_t>(g, 0, clean.bytesWritten);
        break;
    case FaultKind::Killed: p.killAfterMs = uniform(g, 0.0, clean.realMs * 1.1); break;
    }
    return p;
}

std::string FaultPlan::describe() const {
    std::ostringstream o;
    o << faultName(kind) << ", " << workflowName(workflow) << " run" << (prefilled ? " over a previous run's files" : "");
    if (faults.linkLostAfterBlocks) o << ", link lost after block " << *faults.linkLostAfterBlocks;
    for (unsigned n : faults.silentReplies) o << ", reply " << n << " never sent";
    for (auto [n, bytes] : faults.cutReplies) o << ", reply " << n << " cut to " << bytes << " bytes";
    if (kind == FaultKind::SlowCine)
        o << ", " << static_cast<long long>(faults.bytesPerSecond) << " bytes/s, latency " << faults.latency.count()
          << " ms";
    if (kind == FaultKind::DiskFull) o << ", " << diskBytes << " bytes free";
    if (kind == FaultKind::Killed) o << ", SIGKILL after " << static_cast<long long>(killAfterMs) << " ms";
    return o.str();
}

} // namespace kelvo::soak
