// The taps of one axis: the weights the documented chain uses, which coordinates may take the
// exact float shortcut (weights in steps of 1/64), where all four taps lie inside the source,
// and when an axis keeps its size.
#include "imaging/BicubicTaps.h"

#include <gtest/gtest.h>

#include <array>

namespace kelvo::bicubic {
namespace {

TEST(BicubicTaps, DoublingHasHalfwayWeightsInSteps) {
    const AxisTaps t = axisTaps(512, 256);
    EXPECT_FALSE(t.identity);
    EXPECT_EQ(t.weight[7], (std::array<double, 4>{-0.125, 0.625, 0.625, -0.125}));
    EXPECT_EQ(t.index[7], (std::array<int, 4>{2, 3, 4, 5}));
    EXPECT_EQ(t.weight[8][1], 1.0);
    // The last coordinates take the centre sample for taps beyond the edge.
    EXPECT_EQ(t.index[511], (std::array<int, 4>{254, 255, 255, 255}));
    EXPECT_EQ(t.index[0], (std::array<int, 4>{0, 0, 1, 2}));
    for (int p = 0; p < 512; ++p)
        EXPECT_TRUE(t.dyadic[static_cast<std::size_t>(p)]) << p;
}

TEST(BicubicTaps, StepsFinerThanASixtyFourthAreNotExact) {
    // Upscaling by 4 moves in quarters: weights such as K(1.25) = -9/64.
    const AxisTaps quarters = axisTaps(8, 2);
    EXPECT_EQ(quarters.weight[1][0], -9.0 / 64.0);
    for (int p = 0; p < 8; ++p)
        EXPECT_TRUE(quarters.dyadic[static_cast<std::size_t>(p)]) << p;
    // By 8: K(1.125) = -49/512 needs 2^-9.
    const AxisTaps eighths = axisTaps(16, 2);
    EXPECT_TRUE(eighths.dyadic[0]);
    EXPECT_FALSE(eighths.dyadic[1]);
    EXPECT_TRUE(eighths.dyadic[8]);
    // A general scale: only whole positions (s = 0, 96, 192, 288 for 436 from 384).
    const AxisTaps general = axisTaps(436, 384);
    for (int p = 0; p < 436; ++p)
        EXPECT_EQ(general.dyadic[static_cast<std::size_t>(p)] != 0, p % 109 == 0) << p;
}

TEST(BicubicTaps, InteriorIsWhereAllFourTapsAreConsecutiveInside) {
    for (const auto& [size, sourceSize] : std::array<std::array<int, 2>, 7>{
             {{436, 384}, {132, 384}, {512, 256}, {5, 1}, {3, 4}, {9, 4}, {1, 7}}}) {
        const AxisTaps t = axisTaps(size, sourceSize);
        ASSERT_LE(t.interiorBegin, t.interiorEnd);
        ASSERT_LE(t.interiorEnd, size);
        for (int p = 0; p < size; ++p) {
            const auto& i = t.index[static_cast<std::size_t>(p)];
            const int centre = static_cast<int>(p * (static_cast<double>(sourceSize) / size));
            const bool inside = centre >= 1 && centre + 2 <= sourceSize - 1;
            const bool interior = p >= t.interiorBegin && p < t.interiorEnd;
            EXPECT_EQ(interior, inside) << size << " from " << sourceSize << ", p " << p;
            if (interior) {
                EXPECT_EQ(i, (std::array<int, 4>{centre - 1, centre, centre + 1, centre + 2})) << p;
            }
        }
    }
}

TEST(BicubicTaps, SameSizeIsTheIdentity) {
    EXPECT_TRUE(axisTaps(480, 480).identity);
    EXPECT_TRUE(axisTaps(1, 1).identity);
    EXPECT_FALSE(axisTaps(481, 480).identity);
    EXPECT_FALSE(axisTaps(479, 480).identity);
}

} // namespace
} // namespace kelvo::bicubic
