#pragma once
// OpenCV's cv::resize with INTER_CUBIC on one thread: the yardstick of BicubicResize's speed.
// OpenCV is a dependency of the benchmark alone; its headers stay in OpenCvCubic.cpp.
#include "imaging/Bitmap.h"

#include <memory>

namespace kelvo::bench {

class OpenCvCubic {
public:
    // The source as OpenCV's 8-bit, 3-channel picture (B, G, R, as Bitmap24 holds it).
    explicit OpenCvCubic(const Bitmap24& source);
    ~OpenCvCubic();
    OpenCvCubic(const OpenCvCubic&) = delete;
    OpenCvCubic& operator=(const OpenCvCubic&) = delete;

    // Resizes the source to W x H into a buffer kept between calls; returns its first byte.
    unsigned char resize(int W, int H);

private:
    struct Pictures;
    std::unique_ptr<Pictures> pictures_;
};

} // namespace kelvo::bench
