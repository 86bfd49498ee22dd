/*
 * Copies a Bitmap24 into an OpenCV 8-bit, 3-channel matrix once at construction. Each resize call
 * then runs cubic resizing on one thread into a result matrix that is reused between calls.
 */
#include "OpenCvCubic.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace kelvo::bench {

struct OpenCvCubic::Pictures {
    cv::Mat source;
    cv::Mat result;
};

OpenCvCubic::OpenCvCubic(const Bitmap24& source) : pictures_(std::make_unique<Pictures>()) {
    cv::setNumThreads(1); // one core, as BicubicResize uses
    pictures_->source.create(source.height(), source.width(), CV_8UC3);
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(pictures_->source.ptr(y), source.row(y).data(), static_cast<std::size_t>(source.width()) * 3);
}

OpenCvCubic::~OpenCvCubic() = default;

unsigned char OpenCvCubic::resize(int W, int H) {
    cv::resize(pictures_->source, pictures_->result, cv::Size(W, H), 0, 0, cv::INTER_CUBIC);
    // The first result byte gives the caller a value to pass to benchmark::DoNotOptimize, so the
    // resize work cannot be dropped.
    return pictures_->result.data[0];
}

} // namespace kelvo::bench
