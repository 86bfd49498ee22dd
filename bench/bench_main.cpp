// kelvo_bench (`make bench`): the figures of the program's speed and memory, each beside the
// anchor it is judged by and their ratio, measured in one run of this program, as one table:
// - the image run of 12 images and the cine run of 3 cines, in real time against the simulated
//   scanner (link at 32 MB/s), each against its floor: the sum of the run's own protocol pauses
//   plus its reply bytes at the link rate, from the run's wire log;
// - the frame export and the encoding of each cine, against the time one cine takes on the wire;
// - the peak memory of each run (each in a process of its own);
// - BicubicResize against OpenCV's cv::resize INTER_CUBIC, one thread, on the three sizes.
// Runs repeat (the fastest repetition counts, the largest peak); the machine's load is shown.
//
//   kelvo_bench [--work DIR] [--repetitions N] [--resize-repetitions N] [--no-runs] [--no-resize]
#include "BenchCard.h"
#include "ResizeBench.h"
#include "RunBench.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kelvo::bench;

// The counts of the two card folders. The labels "12 images" and "3 cines" below are literal text
// and must match these counts.
constexpr unsigned kImages = 12;
constexpr unsigned kCines = 3;

// Fields that cannot be read stay 0. The core count comes from sysconf, counting online
// processors.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f (1, 5, 15 min) on %ld cores", one, five, fifteen,
                  ::sysconf(_SC_NPROCESSORS_ONLN));
    return text;
}

// A missing file gives an empty string, which fromText turns into default figures.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A run in a fresh process of this program (its memory its own), through `--child`.
std::optional<RunFigures> runChild(RunKind kind, const fs::path& card, const fs::path& target) {
    // Clearing target first keeps a figures.txt left from an earlier run from being read as this
    // run's figures.
    fs::remove_all(target);
    fs::create_directories(target);
    const fs::path result = target / "figures.txt";
    // The child execs this same executable, found through /proc/self/exe.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string kindText = kind == RunKind::Images ? "images" : "cines";
    const std::string cardText = card.string(), targetText = target.string(), resultText = result.string();
    std::cout.flush();
    const pid_t pid = ::fork();
    // A failed fork returns no figures, so the caller notes the run as failed.
    if (pid < 0) return std::nullopt;
    // In the child, argv carries the --child kind card target result layout that child() expects.
    // If execv returns, _exit(127) ends the child without running the parent's exit handlers.
    if (pid == 0) {
        const char* argv[] = {self.c_str(),       "--child",           kindText.c_str(), cardText.c_str(),
                              targetText.c_str(), resultText.c_str(), nullptr};
        ::execv(self.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    int status = 0;
    // waitpid is called again until it succeeds, so an interrupted wait still collects the child's
    // status.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    std::optional<RunFigures> figures;
    // Figures are read only after a normal exit with status 0. A crash, a signal or a nonzero exit
    // gives no figures.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) figures = fromText(readAll(result));
    fs::remove_all(target);
    return figures;
}

// An empty list gives 0 rather than dividing by zero.
double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

struct Row {
    std::string figure, measured, anchor;
    double ratio = 0;
    std::string goal;
    // When empty, the last column stays blank. Otherwise it reads "met" or "NOT MET".
    std::optional<bool> met; // none: no goal
};

// Formats a value with a set number of decimals and a unit, e.g. fixed(1.23456, 3, "s") gives
// "1.235 s".
std::string fixed(double v, int decimals, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, v, unit);
    return text;
}

// Prints the rows as a pipe table. Each column is as wide as its longest cell, the header
// included, and each cell is padded to that width.
void printTable(const std::vector<Row>& rows) {
    const char* header[] = {"figure", "measured", "anchor", "ratio", "goal", ""};
    std::vector<std::array<std::string, 6>> cells;
    cells.push_back({header[0], header[1], header[2], header[3], header[4], header[5]});
    for (const Row& r : rows) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.3f", r.ratio);
        cells.push_back({r.figure, r.measured, r.anchor, ratio, r.goal,
                         r.met ? (*r.met ? "met" : "NOT MET") : ""});
    }
    // Column widths come from a pass over every cell, the header row included.
    std::array<std::size_t, 6> width{};
    for (const auto& line : cells)
        for (std::size_t i = 0; i < 6; ++i) width[i] = std::max(width[i], line[i].size());
    auto print = [&](const std::array<std::string, 6>& line) {
        std::string out = "| ";
        for (std::size_t i = 0; i < 6; ++i) {
            std::string cell = line[i];
            cell.resize(width[i], ' ');
            out += cell + " | ";
        }
        // Drops the space left after the last bar.
        out.pop_back();
        std::cout << out << '\n';
    };
    print(cells[0]);
    std::string rule = "|";
    // Each dash run is the column width plus 2, covering the space on either side of a cell.
    for (std::size_t i = 0; i < 6; ++i) rule += std::string(width[i] + 2, '-') + "|";
    std::cout << rule << '\n';
    for (std::size_t i = 1; i < cells.size(); ++i) print(cells[i]);
}

// Expects exactly six arguments (self, --child, kind, card, target, result) and returns 2
// otherwise. Any kind other than "images" runs cines.
int child(int argc, char** argv) {
    if (argc != 6) return 2;
    const std::string kind = argv[2];
    const RunFigures f = runOnCard(kind == "images" ? RunKind::Images : RunKind::Cines, argv[3], argv[4]);
    std::ofstream(argv[5], std::ios::binary) << toText(f);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The child mode is recognised only as the first argument.
    if (argc > 1 && std::string(argv[1]) == "--child") return child(argc, argv);

    fs::path work = fs::temp_directory_path() / "kelvo-bench";
    int repetitions = 3, resizeRepetitions = 60;
    bool runs = true, resize = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value is accepted only when a value follows; otherwise it falls
        // to the usage message. Counts below 1 are raised to 1.
        if (a == "--work" && i + 1 < argc) work = argv[++i];
        else if (a == "--repetitions" && i + 1 < argc) repetitions = std::max(1, std::stoi(argv[++i]));
        else if (a == "--resize-repetitions" && i + 1 < argc) resizeRepetitions = std::max(1, std::stoi(argv[++i]));
        else if (a == "--no-runs") runs = false;
        else if (a == "--no-resize") resize = false;
        else {
            std::cerr << "usage: kelvo_bench [--work DIR] [--repetitions N] [--resize-repetitions N] [--no-runs] "
                         "[--no-resize]\n";
            return 2;
        }
    }
    // Made absolute so the paths handed to the child and printed in messages are full paths.
    work = fs::absolute(work);
    const std::string loadBefore = loadAverage();
    std::vector<Row> rows;
    std::vector<std::string> notes;

    if (runs) {
        const fs::path imageCard = work / "card-12-images", cineCard = work / "card-3-cines";
        std::cerr << "kelvo_bench: writing the card folders in " << work.string() << '\n';
        // The work folder is emptied before the card folders are written fresh.
        fs::remove_all(work);
        writeImageCard(imageCard, kImages);
        writeCineCard(cineCard, kCines);
        std::optional<RunFigures> bestImages, bestCines;
        double imagePeak = 0, imageFirst = 0, cinePeak = 0;
        std::vector<double> exportMeans, encodeMeans, wireMeans;
        // Run time over floor. The best run is the one with the lowest ratio, not the shortest
        // time.
        auto ratio = [](const RunFigures& f) { return f.seconds / f.floorSeconds(); };
        // Each repetition runs one image run and then one cine run, each in its own process.
        for (int r = 0; r < repetitions; ++r) {
            std::cerr << "kelvo_bench: image run " << r + 1 << " of " << repetitions << '\n';
            if (auto f = runChild(RunKind::Images, imageCard, work / "run")) {
                if (!bestImages || ratio(*f) < ratio(*bestImages)) bestImages = f;
                // Peak memory takes the largest value over the repetitions, unlike run time, which
                // keeps the best run.
                imagePeak = std::max(imagePeak, f->peakMiB);
                imageFirst = std::max(imageFirst, f->firstItemMiB);
            }
            std::cerr << "kelvo_bench: cine run " << r + 1 << " of " << repetitions << '\n';
            if (auto f = runChild(RunKind::Cines, cineCard, work / "run")) {
                if (!bestCines || ratio(*f) < ratio(*bestCines)) bestCines = f;
                cinePeak = std::max(cinePeak, f->peakMiB);
                // Each run adds one mean per list, and only when that list is non-empty.
                if (!f->exportSeconds.empty()) exportMeans.push_back(mean(f->exportSeconds));
                if (!f->encodeSeconds.empty()) encodeMeans.push_back(mean(f->encodeSeconds));
                if (!f->wireSeconds.empty()) wireMeans.push_back(mean(f->wireSeconds));
            }
        }
        fs::remove_all(work);
        // A run with no figures gives a note instead of a row. Otherwise it adds a row against its
        // goal ratio, a note breaking down the floor, and one note per message.
        auto runRows = [&](const std::optional<RunFigures>& f, const char* what, double goal) {
            if (!f) {
                notes.push_back(std::string(what) + ": the run failed to start or report");
                return;
            }
            rows.push_back({std::string(what) + " (" + std::to_string(f->written) + " of " + std::to_string(f->ticked) +
                                " written)",
                            fixed(f->seconds, 3, "s"), "floor " + fixed(f->floorSeconds(), 3, "s"), ratio(*f),
                            "<= " + fixed(goal, 2, "x floor"), ratio(*f) <= goal});
            char floor[160];
            std::snprintf(floor, sizeof floor, "%s: floor = %.3f s of pauses + %.0f reply bytes at %.0f MB/s", what,
                          f->pauseSeconds, f->replyBytes, f->linkBytesPerSecond / 1e6);
            notes.push_back(floor);
            for (const auto& m : f->messages) notes.push_back(std::string(what) + " said: " + m);
        };
        runRows(bestImages, "image run, 12 images", 1.02);
        runRows(bestCines, "cine run, 3 cines", 1.10);
        // Both rows compare against the smallest per-run mean wire time, and each uses its own
        // smallest per-run mean.
        if (!exportMeans.empty() && !wireMeans.empty()) {
            const double wire = *std::min_element(wireMeans.begin(), wireMeans.end());
            const double exportSeconds = *std::min_element(exportMeans.begin(), exportMeans.end());
            rows.push_back({"frame export per cine (255 frames)", fixed(exportSeconds, 3, "s"),
                            "one cine on the wire " + fixed(wire, 3, "s"), exportSeconds / wire, "", std::nullopt});
            if (!encodeMeans.empty()) {
                const double encode = *std::min_element(encodeMeans.begin(), encodeMeans.end());
                rows.push_back({"encoding per cine (ffmpeg)", fixed(encode, 3, "s"),
                                "one cine on the wire " + fixed(wire, 3, "s"), encode / wire, "", std::nullopt});
            }
        }
        // The ratio of final peak to the peak after the first image. A value near 1 means memory
        // did not grow per item.
        if (bestImages)
            rows.push_back({"peak memory, image run", fixed(imagePeak, 1, "MiB"),
                            "after the first image " + fixed(imageFirst, 1, "MiB"), imagePeak / imageFirst,
                            "flat per item", std::nullopt});
        // Judged against a fixed 200 MiB. The goal is met only when the peak is strictly below it.
        if (bestCines)
            rows.push_back({"peak memory, cine run", fixed(cinePeak, 1, "MiB"), "goal 200.0 MiB", cinePeak / 200.0,
                            "< 200 MiB", cinePeak < 200.0});
        notes.push_back("peak memory: VmHWM of the run's own process, the in-process simulated scanner included "
                        "(it holds each reply it is sending); the encoder is a process of its own");
    }

    if (resize) {
        std::cerr << "kelvo_bench: BicubicResize against OpenCV, " << resizeRepetitions << " repetitions each\n";
        // The ratio is BicubicResize's time over OpenCV's. The goal is met when it is not slower.
        for (const ResizeFigure& r : measureResize(resizeRepetitions))
            rows.push_back({"BicubicResize " + r.size, fixed(r.kelvoMs, 3, "ms"), "OpenCV " + fixed(r.openCvMs, 3, "ms"),
                            r.kelvoMs / r.openCvMs, "<= 1.00x OpenCV", r.kelvoMs <= r.openCvMs});
        notes.push_back("resizing: grey 24-bit pictures, one thread, the fastest of the repetitions; OpenCV "
                        "(cv::resize, INTER_CUBIC) on the same bytes as 8-bit, 3 channels");
    }

    // Load averages from before and after the measurements are printed together for comparison.
    std::cout << "\nkelvo_bench: load average before " << loadBefore << "; after " << loadAverage() << "\n\n";
    printTable(rows);
    std::cout << '\n';
    // The notes are printed after the table, in the order they were added.
    for (const auto& n : notes) std::cout << "- " << n << '\n';
    return 0;
}
