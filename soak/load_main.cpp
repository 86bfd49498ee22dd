// kelvo_load: the largest card the protocol can address (65,535 records, a 16-bit count), an
// image run of 500 images and a cine run of 20 cines spread over it, in virtual time, with the
// resident memory and the real time of every item. The stand-in encoder replaces ffmpeg.
//
//   kelvo_load [--images N] [--cines N] [--records N] [--out DIR]
#include "SoakRun.h"
#include "Tmpfs.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kelvo;
using namespace kelvo::soak;

// The second field of /proc/self/statm is resident pages; multiplied by the page size and given in
// MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Sample {
    double ms;  // real time of the item
    double rss; // MiB after it
};

// Least-squares slope of the item times over the item number, in ms per item.
double slope(const std::vector<Sample>& s) {
    // Uses the item index as x. With fewer than two samples d is 0 and the slope is 0. For ms 10,
    // 12, 14: d = 3·5 − 9 = 6, numerator 3·40 − 3·36 = 12, slope 2.
    const double n = static_cast<double>(s.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x, sy += s[i].ms, sxx += x * x, sxy += x * s[i].ms;
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// Averages the half-open range [from, to); an empty range gives 0.
double mean(const std::vector<Sample>& s, std::size_t from, std::size_t to) {
    double total = 0;
    for (std::size_t i = from; i < to; ++i) total += s[i].ms;
    return to > from ? total / static_cast<double>(to - from) : 0;
}

bool loadRun(Workflow w, unsigned records, int items, const fs::path& dir) {
    fs::remove_all(dir);
    fs::create_directories(dir / "target");
    VirtualClock clock;
    const double before = residentMiB();
    sim::Scanner scanner(sim::largeCard(records), clock);
    const double withCard = residentMiB();

    // Ticks spread over the whole catalogue, the last slot included.
    std::vector<bool> ticks(records, false);
    // Index i·(records−1)/(items−1): with 65535 records and 500 items, i=0 gives 0 and i=499 gives
    // 65534, the last slot. A single item divides by 1 and ticks slot 0.
    for (int i = 0; i < items; ++i)
        ticks[static_cast<std::size_t>((static_cast<unsigned long long>(i) * (records - 1)) / std::max(items - 1, 1))] = true;

    std::vector<Sample> samples;
    auto last = std::chrono::steady_clock::now();
    // Each sample is the time since the previous item ended. The first runs from before
    // runOnScanner, so it includes the catalogue, which is why it is reported separately.
    RunSetup setup{w, dir / "target", dir / "program", ticks, [&] {
                       const auto now = std::chrono::steady_clock::now();
                       samples.push_back({std::chrono::duration<double, std::milli>(now - last).count(), residentMiB()});
                       last = now;
                   }};
    const RunResult r = runOnScanner(scanner, clock, setup);
    const double after = residentMiB();
    const double totalMs = std::chrono::duration<double, std::milli>(r.realEnd - r.realStart).count();

    std::cout << "== " << workflowName(w) << ": " << records << " records, " << items << " ticked ==\n";
    std::cout << std::fixed << std::setprecision(1);
    if (r.error) std::cout << "error: " << *r.error << '\n';
    for (const auto& m : r.messages) std::cout << "message: " << m << '\n';
    std::cout << "written " << r.written << " of " << r.ticked << ", " << (r.virtualEnd - r.virtualStart).count() / 1000
              << " s virtual, " << totalMs / 1000 << " s real\n";
    std::cout << "RSS before " << before << " MiB, with the card " << withCard << " MiB, after the run " << after
              << " MiB\n";
    // Fails on an error, on fewer bitmaps or videos written than ticked, or on a callback count
    // that differs from the items.
    const bool ok = !r.error && r.written == items && static_cast<int>(samples.size()) == items;
    if (samples.size() >= 10) {
        // With 500 samples tenth is 50. Growth is the RSS rise from item 50 to item 500 over 450
        // items, shown ×1024 as KiB per item.
        const std::size_t n = samples.size(), tenth = std::max<std::size_t>(n / 10, 1);
        const double growth = (samples.back().rss - samples[tenth - 1].rss) / static_cast<double>(n - tenth);
        std::cout << "catalogue and first item " << samples.front().ms << " ms; RSS after item 1 " << samples.front().rss
                  << " MiB, after item " << tenth << " " << samples[tenth - 1].rss << " MiB, after item " << n << " "
                  << samples.back().rss << " MiB: " << std::setprecision(3) << growth * 1024 << " KiB per item\n"
                  << std::setprecision(1);
        // The first-tenth mean starts at sample 1, leaving out the first sample, which includes
        // the catalogue.
        std::cout << "time per item: first tenth " << mean(samples, 1, tenth + 1) << " ms, last tenth "
                  << mean(samples, n - tenth, n) << " ms, slope " << std::setprecision(4) << slope(samples)
                  << " ms per item\n"
                  << std::setprecision(1);
    }
    fs::remove_all(dir);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int images = 500, cines = 20;
    unsigned records = 65535;
    fs::path out = "out/load";
    // Options come in pairs, so a single trailing argument is ignored; an unknown option ends with
    // status 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--images") images = std::stoi(v);
        else if (a == "--cines") cines = std::stoi(v);
        else if (a == "--records") records = static_cast<unsigned>(std::stoul(v));
        else if (a == "--out") out = v;
        else {
            std::cerr << "usage: kelvo_load [--images N] [--cines N] [--records N] [--out DIR]\n";
            return 2;
        }
    }
    const fs::path work = fs::absolute(out / "work");
    fs::create_directories(work);
    // The target folder on a tmpfs: what is measured is the program, not the shared disk.
    std::optional<TmpfsMount> scratch;
    // Mounts only when running as root. A refused mount or a non-root user leaves the target on
    // the disk, and the line below says which.
    if (::geteuid() == 0) scratch.emplace(work, std::uint64_t{4} << 30);
    std::cout << "target folder on " << (scratch && scratch->mounted() ? "a tmpfs" : "the disk")
              << "; the video encoder is a stand-in that writes a small file (ffmpeg is not run)\n";
    bool ok = true;
    // loadRun is called before the &&, so the cine run still happens after a failed image run.
    if (images > 0) ok = loadRun(Workflow::Images, records, images, work / "images") && ok;
    if (cines > 0) ok = loadRun(Workflow::Cines, records, cines, work / "cines") && ok;
    return ok ? 0 : 1;
}
