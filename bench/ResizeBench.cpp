#include "ResizeBench.h"

#include "OpenCvCubic.h"
#include "imaging/Bicubic.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>

namespace kelvo::bench {
namespace {

struct Size {
    int ws, hs, w, h;
    std::string name() const {
        return std::to_string(ws) + "x" + std::to_string(hs) + " -> " + std::to_string(w) + "x" + std::to_string(h);
    }
};

// The image picture's doubling, and a cine frame at the width of its own aspect (436) and at
// that of a field of view of 45 at a depth range of 100 mm (132).
const Size kSizes[] = {{480, 256, 480, 512}, {384, 255, 436, 288}, {384, 255, 132, 288}};

Bitmap24 greyNoise(int w, int h) {
    std::mt19937 random(42);
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(random() >> 24);
            b.at(x, y) = {v, v, v};
        }
    return b;
}

// A repetition is a few calls (a few milliseconds), so that many of them fit between the bursts
// of other work on a busy machine.
constexpr int kCallsPerRepetition = 10;

// Keeps the fastest repetition of each benchmark (its "min" statistic), in ms.
class Collector final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred)
                fastest[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> fastest;
};

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

} // namespace

std::vector<ResizeFigure> measureResize(int repetitions) {
    for (const Size& s : kSizes) {
        const Bitmap24 source = greyNoise(s.ws, s.hs);
        auto setUp = [&](benchmark::internal::Benchmark* b) {
            b->Unit(benchmark::kMillisecond)
                ->Repetitions(repetitions)
                ->Iterations(kCallsPerRepetition)
                ->ComputeStatistics("min", minimum)
                ->ReportAggregatesOnly(true);
        };
        setUp(benchmark::RegisterBenchmark(("kelvo " + s.name()).c_str(), [source, s](benchmark::State& state) {
            for (auto _ : state) {
                Bitmap24 result = BicubicResize(source, s.w, s.h);
                benchmark::DoNotOptimize(result);
            }
        }));
        setUp(benchmark::RegisterBenchmark(("opencv " + s.name()).c_str(), [source, s](benchmark::State& state) {
            OpenCvCubic cubic(source);
            for (auto _ : state)
                benchmark::DoNotOptimize(cubic.resize(s.w, s.h));
        }));
    }
    int argc = 2;
    char name[] = "kelvo_bench";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char* argv[] = {name, interleave, nullptr};
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::vector<ResizeFigure> figures;
    for (const Size& s : kSizes)
        figures.push_back({s.name(), collector.fastest["kelvo " + s.name()], collector.fastest["opencv " + s.name()]});
    return figures;
}

} // namespace kelvo::bench
