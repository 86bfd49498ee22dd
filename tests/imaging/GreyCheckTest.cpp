// isGrey: one channel of one pixel off is enough to make a picture colour, wherever it sits
// (inside the vector loop's blocks of 16 pixels or in the tail after them).
#include "imaging/GreyCheck.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelvo {
namespace {

Bitmap24 greyRamp(int w, int h) {
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(x * 7 + y * 13);
            b.at(x, y) = {v, v, v};
        }
    return b;
}

TEST(GreyCheck, EveryPixelAndChannelCounts) {
    for (const int w : {1, 2, 5, 15, 16, 17, 33, 37}) {
        const Bitmap24 grey = greyRamp(w, 3);
        EXPECT_TRUE(isGrey(grey)) << w;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
                for (int channel = 0; channel < 3; ++channel) {
                    Bitmap24 b = grey;
                    TRGBStr& p = b.at(x, y);
                    std::uint8_t& byte = channel == 0 ? p.B : (channel == 1 ? p.G : p.R);
                    byte = static_cast<std::uint8_t>(byte ^ 0x40);
                    EXPECT_FALSE(isGrey(b)) << "width " << w << ", pixel " << x << "," << y << ", channel " << channel;
                }
    }
}

TEST(GreyCheck, EmptyAndUniformBitmaps) {
    EXPECT_TRUE(isGrey(Bitmap24()));
    EXPECT_TRUE(isGrey(Bitmap24(20, 2, TRGBStr{9, 9, 9})));
    EXPECT_FALSE(isGrey(Bitmap24(20, 2, TRGBStr{9, 9, 10})));
}

} // namespace
} // namespace kelvo
