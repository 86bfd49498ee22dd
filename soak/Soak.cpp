/*
 * Runs the fault soak. Soaker::run calibrates one clean image run and one clean cine run, then,
 * for each run number, draws a FaultPlan from a generator seeded by seed and run. soakOne sends
 * the plan either to an in-process faulted run or to a forked child that is killed. Both paths
 * check the folder through checkFolder and checkLeftovers, tally what the user was shown, and then
 * call recovery: a clean run on a fault-free scanner that must leave the reference files byte for
 * byte. Problems become log lines and a Tally failure, and a failed run's folder is copied under
 * out/failed.
 */
#include "Soak.h"

#include "FolderCheck.h"
#include "SoakCard.h"
#include "Tmpfs.h"
#include "WireCheck.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <regex>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kelvo::soak {
namespace fs = std::filesystem;
namespace {

// A workflow's clean figures together with the files its clean run left; those files are the
// byte-for-byte reference for every later run of that workflow.
struct Calibrated {
    CleanRun clean;
    Reference reference;
};

double realMs(RealTime from, RealTime to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

// Counts the written blocks whose command has a positive wait bound, that is, the commands that
// bring a reply; blocks without a command code are skipped.
unsigned repliesOf(const WireRecord& wire) {
    unsigned n = 0;
    for (const BlockRecord& b : wire.blocks)
        if (const auto code = commandCode(b.bytes); code && b.written && waitBound(code) > Millis{0}) ++n;
    return n;
}

std::uint64_t bytesOf(const Reference& files) {
    std::uint64_t total = 0;
    for (const auto& [name, bytes] : files) total += bytes.size();
    return total;
}

// Files as a tmpfs counts them: whole pages.
std::uint64_t pagesOf(const Reference& files) {
    std::uint64_t total = 0;
    // Rounds each file up to whole 4096-byte pages, so a 5000-byte file counts 8192 and an empty
    // one 0; a tmpfs sized from this sum fits the prefilled files and still has the planned free
    // bytes.
    for (const auto& [name, bytes] : files) total += (bytes.size() + 4095) / 4096 * 4096;
    return total;
}

// Parent folders are created first so that nested names such as tmp/cine_1.bin can be written;
// write errors go unchecked.
void writeAll(const fs::path& folder, const Reference& files) {
    for (const auto& [name, bytes] : files) {
        const fs::path file = folder / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
}

// A text the user saw, without what differs from run to run (folders, temporary names).
std::string normalised(std::string text, const fs::path& dir) {
    const std::string prefix = dir.string();
    // The folder path is replaced everywhere first, so messages naming different run folders
    // collapse into one counted text.
    for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.replace(at, prefix.size(), "DIR");
    static const std::regex part(R"(\.[0-9]+-[0-9]+-[0-9]+\.part)");
    // For example, "/w/run-3/target/.3.bmp.412-7-99.part" with that target as dir becomes
    // "DIR/.3.bmp.PID-N-R.part" here, and "DIR/.N.bmp.PID-N-R.part" after the bitmap rule below.
    text = std::regex_replace(text, part, ".PID-N-R.part");
    static const std::regex cine(R"(Cine [0-9]+ arrived only in part: [0-9]+ of 33554432 bytes, [0-9]+ of 256 frames)");
    text = std::regex_replace(text, cine, "Cine N arrived only in part: B of 33554432 bytes, F of 256 frames");
    static const std::regex frame(R"(a_cine_[0-9]+\.bmp)"), bitmap(R"((/\.?)[0-9]+\.bmp)"), raw(R"(cine_[0-9]+\.bin)");
    text = std::regex_replace(text, frame, "a_cine_K.bmp");
    // The captured slash and optional dot are kept, so "/.3.bmp" and "/3.bmp" keep their form and
    // lose only the number.
    text = std::regex_replace(text, bitmap, "$1N.bmp");
    text = std::regex_replace(text, raw, "cine_N.bin");
    return text;
}

// Holds one soak's options, log and running tally. run() must come first, because it sets work_,
// canMount_ and both calibrations, which every other method reads.
class Soaker {
public:
    Soaker(const SoakOptions& options, std::ostream& log) : options_(options), log_(log) {}

    Tally run();

private:
    Calibrated calibrate(Workflow w);
    void soakOne(int run, const FaultPlan& plan);
    void faultedInProcess(const FaultPlan& plan, const fs::path& dir, std::vector<std::string>& problems,
                          KindTally& k);
    void killed(const FaultPlan& plan, const fs::path& dir, std::vector<std::string>& problems, KindTally& k);
    // The run after the fault, on the same scanner: every item downloaded whole, no temporary left.
    void recovery(sim::Scanner& scanner, Clock& clock, Workflow w, const fs::path& target, const fs::path& program,
                  std::vector<std::string>& problems);
    void checkLeftovers(const FolderReport& report, const Reference& prefilled,
                        const RunResult* result, std::vector<std::string>& problems, KindTally& k);
    // Images maps to images_; every other workflow maps to cines_.
    const Calibrated& of(Workflow w) const { return w == Workflow::Images ? images_ : cines_; }

    const SoakOptions& options_;
    std::ostream& log_;
    Tally tally_;
    fs::path work_;
    bool canMount_ = false;
    Calibrated images_, cines_;
};

Calibrated Soaker::calibrate(Workflow w) {
    const fs::path dir = work_ / (std::string("clean-") + workflowName(w));
    fs::remove_all(dir);
    fs::create_directories(dir / "target");
    VirtualClock clock;
    sim::Scanner scanner(soakCard(), clock);
    RunSetup setup{w, dir / "target", dir / "program", std::nullopt, {}};
    const RunResult r = runOnScanner(scanner, clock, setup);
    Calibrated c;
    // The snapshot is taken right after the first run, before the two timing runs below write into
    // the same target again.
    c.reference = snapshot(setup.target);
    c.clean.blocks = static_cast<unsigned>(r.wire.blocks.size());
    c.clean.replies = repliesOf(r.wire);
    c.clean.duration = r.virtualEnd - r.virtualStart;
    c.clean.realMs = realMs(r.realStart, r.realEnd);
    // The kills are drawn within a clean run's real time: the fastest of three, so that a first
    // run slowed by a cold cache or a busy machine does not put most kills after the run's end.
    for (int again = 0; again < 2; ++again) {
        VirtualClock otherClock;
        sim::Scanner other(soakCard(), otherClock);
        const RunResult o = runOnScanner(other, otherClock, setup);
        c.clean.realMs = std::min(c.clean.realMs, realMs(o.realStart, o.realEnd));
    }
    // The bound sum, like the duration and block counts, comes from the first run only.
    c.clean.boundSum = sumOfBounds(r.wire);
    c.clean.bytesWritten = bytesOf(c.reference);
    for (const auto& [name, bytes] : c.reference) c.clean.largestFile = std::max<std::uint64_t>(c.clean.largestFile, bytes.size());
    // soakCard holds five bitmaps and two cines. A clean run that writes another count, shows a
    // message, raises an error or ends badly on the wire throws here; calibrate runs outside
    // soakOne's try, so this ends the whole soak.
    const int expected = w == Workflow::Images ? 5 : 2;
    if (r.error || !r.messages.empty() || r.written != expected || !checkEnded(r.wire, true).empty())
        throw std::runtime_error(std::string("the clean ") + workflowName(w) + " run does not pass: " +
                                 (r.error ? *r.error : r.messages.empty() ? "items missing" : r.messages.front()));
    log_ << "clean " << workflowName(w) << " run: " << c.clean.blocks << " blocks, " << c.clean.replies
         << " replies, " << c.reference.size() << " files of " << c.clean.bytesWritten << " bytes, "
         << c.clean.duration.count() << " ms virtual, " << static_cast<long long>(c.clean.realMs) << " ms real\n";
    fs::remove_all(dir);
    return c;
}

// Counts as lost each prefilled file, and each file the run reported written, that is missing from
// report.whole, whether absent or damaged. result is null for a killed run, whose writes are
// unknown.
void Soaker::checkLeftovers(const FolderReport& report, const Reference& prefilled, const RunResult* result,
                            std::vector<std::string>& problems, KindTally& k) {
    k.filesChecked += report.filesChecked;
    k.corrupt += static_cast<int>(report.problems.size());
    for (const auto& p : report.problems) problems.push_back("damaged: " + p);
    for (const auto& [name, bytes] : prefilled) {
        (void)bytes;
        if (!report.whole.count(name)) {
            ++k.lost;
            problems.push_back("lost: " + name + " of the previous run is missing or damaged");
        }
    }
    if (result) {
        for (const auto& name : result->reportedWritten)
            if (!report.whole.count(name)) {
                ++k.lost;
                problems.push_back("lost: " + name + " was reported written but is not there whole");
            }
    }
}

void Soaker::recovery(sim::Scanner& scanner, Clock& clock, Workflow w, const fs::path& target, const fs::path& program,
                      std::vector<std::string>& problems) {
    // Faults are cleared before the replug, so the replug and the run after it happen on a
    // fault-free scanner.
    scanner.setFaults(sim::ScannerFaults{}); // first: the cable is plugged in for good
    if (!scanner.linkUp()) scanner.replug();
    // The same scanner and clock are reused, so this run starts from whatever state the faulted
    // run left in the simulator.
    const RunResult r = runOnScanner(scanner, clock, RunSetup{w, target, program, std::nullopt, {}});
    const std::string again = "the next run: ";
    if (r.error) problems.push_back(again + *r.error);
    for (const auto& m : r.messages) problems.push_back(again + "shows \"" + m + "\"");
    if (const auto e = checkEnded(r.wire, true); !e.empty()) problems.push_back(again + e);
    const FolderReport report = checkFolder(target, of(w).reference);
    for (const auto& p : report.problems) problems.push_back(again + "damaged: " + p);
    for (const auto& p : report.partials) problems.push_back(again + "left " + p.filename().string());
    if (report.runLock) problems.push_back(again + "left its lock file");
    // Every reference file must be present and identical; extra files show up only through
    // checkFolder's problems.
    for (const auto& [name, bytes] : of(w).reference) {
        const auto it = report.files.find(name);
        if (it == report.files.end()) problems.push_back(again + name + " missing");
        else if (it->second != bytes) problems.push_back(again + name + " differs from a clean run's");
    }
}

void Soaker::faultedInProcess(const FaultPlan& plan, const fs::path& dir, std::vector<std::string>& problems,
                              KindTally& k) {
    const Calibrated& cal = of(plan.workflow);
    const fs::path target = dir / "target", program = dir / "program";
    fs::create_directories(target);
    Reference prefilled;
    if (plan.prefilled) prefilled = cal.reference;

    std::optional<TmpfsMount> disk;
    std::optional<FileSizeLimit> limit;
    // The tmpfs holds the prefilled files' pages plus plan.diskBytes. It is mounted on target
    // before writeAll, so the prefilled files land on it and take their share of its room.
    if (plan.kind == FaultKind::DiskFull && canMount_) {
        disk.emplace(target, pagesOf(prefilled) + plan.diskBytes);
        if (!disk->mounted()) problems.push_back("cannot mount a tmpfs: " + disk->error());
    }
    writeAll(target, prefilled);

    VirtualClock clock;
    sim::Card card = soakCard();
    card.faults = plan.faults;
    sim::Scanner scanner(std::move(card), clock);
    RunResult r;
    {
        // Without a mount, a per-file size limit stands in. It is held only around the run itself,
        // so the checks and the recovery run below are not limited.
        if (plan.kind == FaultKind::DiskFull && !canMount_) limit.emplace(plan.diskBytes);
        r = runOnScanner(scanner, clock, RunSetup{plan.workflow, target, program, std::nullopt, {}});
        limit.reset();
    }

    // What the user was shown.
    for (const auto& m : r.messages) ++k.seen[normalised(m, target)];
    if (r.error) ++k.seen[normalised(*r.error, target)];
    // A run that shows nothing is still tallied by written and ticked counts: 3 written of 5
    // ticked gives "no message; 3 of 5 items written".
    if (r.messages.empty() && !r.error)
        ++k.seen[r.written == r.ticked ? "no message; every item written"
                                       : "no message; " + std::to_string(r.written) + " of " +
                                             std::to_string(r.ticked) + " items written"];
    // A full disk is expected to raise an error; for any other fault, a raised error is a problem.
    if (r.error && plan.kind != FaultKind::DiskFull) problems.push_back("the run raised " + *r.error);
    for (const auto& e : scanner.protocolErrors()) problems.push_back("the scanner could not read: " + e);

    const FolderReport report = checkFolder(target, cal.reference);
    checkLeftovers(report, prefilled, &r, problems, k);
    for (const auto& p : report.partials) problems.push_back("left the temporary " + p.filename().string());
    if (report.runLock) problems.push_back("left its lock file");
    // Each raw cine the run called complete must equal its reference loop exactly;
    // cal.reference.at throws for a name missing from the reference, and soakOne reports that as
    // the soak itself failing.
    for (const auto& name : r.completeLoops) {
        const auto found = report.files.find(name);
        if (found == report.files.end() || found->second != cal.reference.at(name)) {
            ++k.lost;
            problems.push_back("lost: " + name + " was reported complete but differs from its loop");
        }
    }
    // Counts prefilled raw cines that still pass the check but no longer equal the loop they held,
    // meaning a shorter arrival padded with zeros replaced them. This is a figure, not a problem.
    for (const auto& [name, bytes] : prefilled)
        if (name.starts_with("tmp/cine_") && name.ends_with(".bin") && report.whole.count(name) &&
            report.files.at(name) != bytes)
            ++k.loopsReplacedInPart;

    // Whether the wire ended properly is judged against the link state at the run's end.
    if (const auto e = checkEnded(r.wire, scanner.linkUp()); !e.empty()) problems.push_back(e);
    for (const auto& w : checkWaits(r.wire)) problems.push_back(w);

    // From the fault to the run's end.
    std::optional<Millis> faultAt;
    // The fault time is the first fault the scanner fired. A slow cine fires none, so its time
    // runs from the run's start.
    if (const auto fired = scanner.firedFaults(); !fired.empty()) faultAt = fired.front().at;
    else if (plan.kind == FaultKind::SlowCine) faultAt = r.virtualStart;
    if (faultAt) {
        ++k.fired;
        const Millis took = r.virtualEnd - *faultAt;
        // A clean run's pauses, and every read of this run waiting to its bound.
        const Millis budget = cal.clean.duration + std::max(cal.clean.boundSum, sumOfBounds(r.wire));
        if (took > budget)
            problems.push_back("ended " + std::to_string(took.count()) + " ms after the fault, more than the " +
                               std::to_string(budget.count()) + " ms of a clean run's pauses and every wait at its bound");
        // The real fault time is the earlier of two instants: the first block sent at or after the
        // fault, and the end of the first waited read ending at or after it. Neither is ever later
        // than the run's end.
        RealTime realFault = r.realEnd;
        for (const auto& b : r.wire.blocks)
            if (b.at >= *faultAt) {
                realFault = std::min(realFault, b.real);
                break;
            }
        for (const auto& rd : r.wire.reads)
            if (rd.waited && rd.waitTo >= *faultAt) {
                realFault = std::min(realFault, rd.realTo);
                break;
            }
        if (plan.kind == FaultKind::SlowCine) realFault = r.realStart;
        k.longestVirtual = std::max(k.longestVirtual, took);
        k.longestRealMs = std::max(k.longestRealMs, realMs(realFault, r.realEnd));
    } else if (plan.kind == FaultKind::DiskFull) {
        if (r.error || !r.messages.empty()) ++k.fired;
    }

    // The tmpfs is unmounted before recovery, and a full-disk run recovers into the fresh folder
    // "again" instead of target.
    disk.reset();
    const fs::path next = plan.kind == FaultKind::DiskFull ? dir / "again" : target;
    fs::create_directories(next);
    recovery(scanner, clock, plan.workflow, next, program, problems);
}

void Soaker::killed(const FaultPlan& plan, const fs::path& dir, std::vector<std::string>& problems, KindTally& k) {
    const Calibrated& cal = of(plan.workflow);
    const fs::path target = dir / "target", program = dir / "program";
    fs::create_directories(target);
    fs::create_directories(program);
    Reference prefilled;
    if (plan.prefilled) prefilled = cal.reference;
    writeAll(target, prefilled);

    // Text buffered in log_ is flushed before the fork so the child does not carry a copy of it.
    log_.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        problems.push_back("cannot fork");
        return;
    }
    // The child simulates on its own scanner and leaves through _exit, which skips destructors and
    // exit handlers for the copies of the parent's objects.
    if (child == 0) {
        VirtualClock clock;
        sim::Scanner scanner(soakCard(), clock);
        (void)runOnScanner(scanner, clock, RunSetup{plan.workflow, target, program, std::nullopt, {}});
        ::_exit(0);
    }
    // killAfterMs is in milliseconds, so 12.5 sleeps 12500 microseconds. If the child has already
    // finished, the kill reaches a zombie, and waitpid reaps it with a normal exit status.
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(plan.killAfterMs * 1000)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool wasKilled = WIFSIGNALED(status);
    if (wasKilled) ++k.fired;
    ++k.seen[wasKilled ? "the program is gone; the next run starts at once" : "the run ended before the kill"];

    const FolderReport report = checkFolder(target, cal.reference);
    checkLeftovers(report, prefilled, nullptr, problems, k);
    // Temporaries left by the kill are only counted here; recovery below flags any that its own
    // run leaves.
    k.partialsLeftByKill += static_cast<int>(report.partials.size());

    // The user starts again at once, into the same folder, with the scanner as the killed run
    // left it: fresh, since the killed process took its simulator with it.
    VirtualClock clock;
    sim::Scanner scanner(soakCard(), clock);
    recovery(scanner, clock, plan.workflow, target, program, problems);
}

void Soaker::soakOne(int run, const FaultPlan& plan) {
    KindTally& k = tally_.kinds[plan.kind];
    ++k.runs;
    const fs::path dir = work_ / ("run-" + std::to_string(run));
    fs::remove_all(dir);
    std::vector<std::string> problems;
    // An exception from either path becomes one more problem of this run instead of ending the
    // soak.
    try {
        if (plan.kind == FaultKind::Killed) killed(plan, dir, problems, k);
        else faultedInProcess(plan, dir, problems, k);
    } catch (const std::exception& e) {
        problems.push_back(std::string("the soak itself failed: ") + e.what());
    }
    if (options_.verbose || !problems.empty()) log_ << "run " << run << ": " << plan.describe() << '\n';
    for (std::size_t i = 0; i < problems.size(); ++i) {
        // At most eight problems are logged per run; the tally keeps only the first, with a count
        // of the rest.
        if (i == 8) {
            log_ << "  ... and " << problems.size() - 8 << " more\n";
            break;
        }
        log_ << "  " << problems[i] << '\n';
    }
    if (!problems.empty())
        tally_.failures.push_back("run " + std::to_string(run) + " (" + plan.describe() + "): " + problems.front() +
                                  (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""));
    if (!problems.empty()) {
        ++k.failedRuns;
        const fs::path keep = options_.out / "failed" / ("run-" + std::to_string(run));
        fs::remove_all(keep);
        fs::create_directories(keep.parent_path());
        std::error_code ec;
        // Copy errors go into ec and are ignored, so a failed copy does not stop the soak.
        fs::copy(dir, keep, fs::copy_options::recursive, ec);
    }
    if (!options_.keep) fs::remove_all(dir);
}

Tally Soaker::run() {
    const auto start = std::chrono::steady_clock::now();
    tally_.seed = options_.seed;
    fs::create_directories(options_.out);
    work_ = fs::absolute(options_.out / "work");
    // A soak that was killed leaves its scratch tmpfs mounted.
    while (::umount2(work_.c_str(), MNT_DETACH) == 0) {
    }
    fs::remove_all(work_);
    fs::create_directories(work_);
    // Every run's folders on a tmpfs of their own (the frames are flushed one by one: a real
    // disk would make the soak slow for everyone), and the full-disk runs on small ones.
    std::optional<TmpfsMount> scratch;
    // Only root mounts the 6 GiB scratch tmpfs (6 << 30 bytes); otherwise, or if the mount fails,
    // full-disk runs fall back to a per-file size limit.
    if (::geteuid() == 0) scratch.emplace(work_, std::uint64_t{6} << 30);
    canMount_ = scratch && scratch->mounted();
    tally_.diskFullMethod = canMount_ ? "a tmpfs sized to fill during the run"
                                      : "mounting refused (" + (scratch ? scratch->error() : std::string("not root")) +
                                            "): a per-file size limit (RLIMIT_FSIZE) instead";
    log_ << "seed " << options_.seed << "; full disk: " << tally_.diskFullMethod << '\n';
    images_ = calibrate(Workflow::Images);
    cines_ = calibrate(Workflow::Cines);
    for (int run = 0; run < options_.runs; ++run) {
        // --only skips the other runs without drawing for them. Each run's generator depends only
        // on seed and run number, so the chosen run draws the same plan it would draw in a full
        // soak.
        if (options_.only && *options_.only != run) continue;
        Generator g = runGenerator(options_.seed, run);
        const FaultPlan plan = planFault(g, images_.clean, cines_.clean);
        soakOne(run, plan);
        if (!options_.verbose && (run + 1) % 50 == 0) log_ << (run + 1) << " runs\n" << std::flush;
    }
    scratch.reset();
    tally_.realSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return tally_;
}

} // namespace

// The Soaker holds the options and the log by reference, so both must outlive this call.
Tally runSoak(const SoakOptions& options, std::ostream& log) { return Soaker(options, log).run(); }

} // namespace kelvo::soak
