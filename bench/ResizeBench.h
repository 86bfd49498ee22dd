#pragma once
// BicubicResize against OpenCV's INTER_CUBIC on the three sizes the programs use, grey pictures
// (the scanner's), one thread: Google Benchmark's repetitions of a few calls each, randomly
// interleaved so that a burst of load on the machine hits both alike, and the fastest repetition
// of each kept.
#include <string>
#include <vector>

namespace kelvo::bench {

struct ResizeFigure {
    std::string size; // "480x256 -> 480x512"
    double kelvoMs = 0;
    double openCvMs = 0;
};

std::vector<ResizeFigure> measureResize(int repetitions);

} // namespace kelvo::bench
