// BicubicResize against the worked examples, bit for bit.
#include "imaging/Bicubic.h"

#include "BicubicReference.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

namespace kelvo {
namespace {

using test::referenceResize;

// The cast keeps v modulo 256, and all three channels take that value.
TRGBStr grey(int v) {
    const auto b = static_cast<std::uint8_t>(v);
    return {b, b, b};
}

// A one-row bitmap from grey values.
Bitmap24 rowOf(const std::vector<int>& values) {
    Bitmap24 b(static_cast<int>(values.size()), 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        b.at(static_cast<int>(i), 0) = grey(values[i]);
    return b;
}
Bitmap24 columnOf(const std::vector<int>& values) {
    Bitmap24 b(1, static_cast<int>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        b.at(0, static_cast<int>(i)) = grey(values[i]);
    return b;
}
// Only R is read, because the one-row and one-column tests feed grey pixels, whose channels are
// equal.
std::vector<int> redOfRow(const Bitmap24& b, int y = 0) {
    std::vector<int> out;
    for (int x = 0; x < b.width(); ++x)
        out.push_back(b.at(x, y).R);
    return out;
}
std::vector<int> redOfColumn(const Bitmap24& b, int x = 0) {
    std::vector<int> out;
    for (int y = 0; y < b.height(); ++y)
        out.push_back(b.at(x, y).R);
    return out;
}

// A braced list evaluates its elements left to right, so the three draws go to B, G and R in a
// fixed order, and one seed gives the same bitmap on a given standard library.
Bitmap24 randomBitmap(int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.at(x, y) = {static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                          static_cast<std::uint8_t>(byte(random))};
    return b;
}

TEST(BicubicKernel, KnownValues) {
    EXPECT_EQ(bicubicKernel(0.0), 1.0);
    EXPECT_EQ(bicubicKernel(1.0), 0.0);
    EXPECT_EQ(bicubicKernel(2.0), 0.0);
    EXPECT_EQ(bicubicKernel(0.5), 0.625);
    EXPECT_EQ(bicubicKernel(1.5), -0.125);
}

TEST(BicubicResize, SameSizeIsIdentity) {
    const Bitmap24 source = randomBitmap(37, 23, 1);
    EXPECT_EQ(BicubicResize(source, 37, 23), source);
}

// At scale 0.5, px 3 sits at 1.5: taps 0..3 weigh -0.125, 0.625, 0.625 and -0.125, giving 62.5 -
// 12.5 = 50. px 5 sits at 2.5 and gives 112.5.
TEST(BicubicResize, DoublingARow) {
    // 0, 0, 100, 100 to eight: half-way 112.5 rounds to 112 (even), the last two use the
    // centre sample for taps beyond the edge.
    const Bitmap24 result = BicubicResize(rowOf({0, 0, 100, 100}), 8, 1);
    EXPECT_EQ(redOfRow(result), (std::vector<int>{0, 0, 0, 50, 100, 112, 100, 100}));
}

TEST(BicubicResize, DoublingTheBlackTopOfAWhiteScan) {
    // The image picture with a white scan: two black rows, then 255.
    std::vector<int> column(256, 255);
    column[0] = 0;
    column[1] = 0;
    const Bitmap24 result = BicubicResize(columnOf(column), 1, 512);
    const std::vector<int> values = redOfColumn(result);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], 128); // exact 127.5, to even
    // From row 4 on, the taps reach only 255s, or at row 5 a single 0 weighted -0.125, which gives
    // 286.875 and clips to 255.
    for (int y = 4; y < 512; ++y)
        EXPECT_EQ(values[static_cast<std::size_t>(y)], 255) << "row " << y;
}

TEST(BicubicResize, DoublingAStep) {
    // A step from 0 to 100 between samples 3 and 4: around it 0 (clipped from -12.5), 0, 50, 100,
    // 112, 100.
    const Bitmap24 result = BicubicResize(rowOf({0, 0, 0, 0, 100, 100, 100, 100}), 16, 1);
    const std::vector<int> values = redOfRow(result);
    EXPECT_EQ(std::vector<int>(values.begin() + 5, values.begin() + 11), (std::vector<int>{0, 0, 50, 100, 112, 100}));
    // px 15 sits at 7.5, so taps 8 and 9 fall outside and read sample 7, keeping the tail at 100.
    EXPECT_EQ(values, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 50, 100, 112, 100, 100, 100, 100, 100, 100}));
}

// Equal channels get the same weights and the same sums, so any difference would mean the channels
// were treated unequally.
TEST(BicubicResize, GreyStaysGrey) {
    Bitmap24 source(48, 25);
    std::mt19937 random(7);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.at(x, y) = grey(static_cast<int>(random() % 256));
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{48, 50}, {96, 29}, {31, 17}, {130, 77}}) {
        const Bitmap24 result = BicubicResize(source, w, h);
        ASSERT_EQ(result.width(), w);
        ASSERT_EQ(result.height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TRGBStr p = result.at(x, y);
                ASSERT_TRUE(p.R == p.G && p.G == p.B) << x << "," << y;
            }
    }
}

// A uniform source comes back unchanged in each channel, so a B/R swap in the store would show as
// 30, 20, 10.
TEST(BicubicResize, ChannelsKeepTheirPlaces) {
    Bitmap24 source(4, 4, TRGBStr{10, 20, 30}); // B, G, R
    const Bitmap24 result = BicubicResize(source, 9, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(result.at(x, y), (TRGBStr{10, 20, 30}));
}

// Bit-for-bit equality needs the same taps, weights and summation order as referenceResize. The
// width 480 stays 480 while 256 doubles, and the cine sizes give general scales.
TEST(BicubicResize, MatchesTheReferenceOnTheImageAndCineSizes) {
    const Bitmap24 image = randomBitmap(480, 256, 11);
    EXPECT_EQ(BicubicResize(image, 480, 512), referenceResize(image, 480, 512));
    const Bitmap24 cine = randomBitmap(384, 255, 12);
    EXPECT_EQ(BicubicResize(cine, 432, 288), referenceResize(cine, 432, 288));
    EXPECT_EQ(BicubicResize(cine, 132, 288), referenceResize(cine, 132, 288));
    EXPECT_EQ(BicubicResize(cine, 7, 5), referenceResize(cine, 7, 5)); // shrinking: no prefilter
}

// The caller's mode is restored before the checks, so a failed expectation leaves no upward
// rounding behind for later tests. during, read after the call, shows the call left the mode as
// set, and 112 rather than 113 shows it still rounded to even.
TEST(BicubicResize, IgnoresTheCallersRoundingMode) {
    const Bitmap24 source = rowOf({0, 0, 100, 100});
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    const Bitmap24 result = BicubicResize(source, 8, 1);
    const int during = std::fegetround();
    std::fesetround(saved);
    EXPECT_EQ(during, FE_UPWARD);
    EXPECT_EQ(redOfRow(result), (std::vector<int>{0, 0, 0, 50, 100, 112, 100, 100}));
}

TEST(BicubicResize, SourceIsUntouched) {
    const Bitmap24 source = randomBitmap(10, 10, 3);
    const Bitmap24 copy = source;
    (void)BicubicResize(source, 20, 5);
    EXPECT_EQ(source, copy);
}

TEST(BicubicResize, RejectsSizesThatAreNotPositive) {
    const Bitmap24 source(4, 4);
    EXPECT_THROW(BicubicResize(source, 0, 4), std::invalid_argument);
    EXPECT_THROW(BicubicResize(source, 4, 0), std::invalid_argument);
    EXPECT_THROW(BicubicResize(source, -1, 4), std::invalid_argument);
    EXPECT_THROW(BicubicResize(Bitmap24(), 4, 4), std::invalid_argument);
}

// Every tap of a one-pixel source lands on that pixel, since outside taps read the centre, so each
// output pixel is 77.
TEST(BicubicResize, OnePixelSources) {
    const Bitmap24 source(1, 1, grey(77));
    const Bitmap24 result = BicubicResize(source, 5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(result.at(x, y), grey(77));
}

} // namespace
} // namespace kelvo
