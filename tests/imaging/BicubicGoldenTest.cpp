// BicubicResize bit for bit as first shipped: a table of sizes (ones, odd sizes, up and down,
// either axis alone) and sources (colour and grey noise, hard edges that round exactly at
// halves and clip, an almost-grey picture) checked two ways: against the plain reference
// transcription, and against hashes of the results that the first, unvectorised implementation
// gave. The hashes also hold the Windows build to the same bits as the Linux one, and every
// variant of the inner loops (plain C++, SSE2, SSSE3) that this processor runs to the same bits
// as the others.
#include "imaging/Bicubic.h"
#include "imaging/BicubicPass.h"

#include "BicubicReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

enum class Content { ColourNoise, GreyNoise, GreyEdges, AlmostGrey };

const char* nameOf(Content c) {
    switch (c) {
    case Content::ColourNoise: return "colour noise";
    case Content::GreyNoise: return "grey noise";
    case Content::GreyEdges: return "grey edges";
    case Content::AlmostGrey: return "almost grey";
    }
    return "?";
}

// Raw mt19937 output (defined to the bit by the standard), not a distribution (whose results the
// standard leaves to each library).
Bitmap24 sourceOf(Content content, int w, int h, unsigned seed) {
    std::mt19937 random(seed);
    auto byte = [&random] { return static_cast<std::uint8_t>(random() >> 24); };
    Bitmap24 b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            TRGBStr& p = b.at(x, y);
            switch (content) {
            case Content::ColourNoise:
                p = {byte(), byte(), byte()};
                break;
            case Content::GreyNoise:
            case Content::AlmostGrey: {
                const std::uint8_t v = byte();
                p = {v, v, v};
                break;
            }
            case Content::GreyEdges: {
                // Blocks of 0 and 255 (full undershoot and overshoot, clipped) beside steps of 100
                // and odd values, whose half-way samples land exactly on .5.
                const int cell = ((x / 3) + (y / 2) + static_cast<int>(random() % 2)) % 4;
                static constexpr std::uint8_t kLevels[] = {0, 255, 100, 37};
                const std::uint8_t v = kLevels[cell];
                p = {v, v, v};
                break;
            }
            }
        }
    // One channel of the last pixel off by one: the picture is not grey after all.
    if (content == Content::AlmostGrey && w > 0 && h > 0) {
        TRGBStr& last = b.at(w - 1, h - 1);
        last.G = static_cast<std::uint8_t>(last.G ^ 1);
    }
    return b;
}

std::uint64_t fnv1a(const Bitmap24& b) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&hash](std::uint8_t v) {
        hash ^= v;
        hash *= 0x100000001b3ULL;
    };
    for (int y = 0; y < b.height(); ++y)
        for (const TRGBStr& p : b.row(y)) {
            mix(p.B);
            mix(p.G);
            mix(p.R);
        }
    return hash;
}

struct Case {
    int ws, hs, w, h;
    Content content;
    std::uint64_t hash;
};

// Results of the first implementation (one chain of double operations per pixel and channel).
const std::vector<Case> kCases = {
    // The three sizes the programs use.
    {480, 256, 480, 512, Content::GreyNoise, 0xc8eee9afb3714ff4},
    {480, 256, 480, 512, Content::GreyEdges, 0x42338f8908009a6d},
    {480, 256, 480, 512, Content::ColourNoise, 0x6ec9deeb815eae17},
    {384, 255, 436, 288, Content::GreyNoise, 0xefcc7c1f4a2ce990},
    {384, 255, 436, 288, Content::GreyEdges, 0xc78379d6986fd8a4},
    {384, 255, 436, 288, Content::AlmostGrey, 0xe4e6d59b45d7be2a},
    {384, 255, 132, 288, Content::GreyNoise, 0x4323f3a8caa1edc5},
    {384, 255, 132, 288, Content::GreyEdges, 0x7d81a10f865dda10},
    {384, 255, 132, 288, Content::ColourNoise, 0x99505b774933cca0},
    // Ones.
    {1, 1, 1, 1, Content::ColourNoise, 0xdd616d1b43f71d52},
    {1, 1, 5, 3, Content::GreyNoise, 0xf3eaf3d1ce525b9c},
    {1, 7, 3, 1, Content::ColourNoise, 0x08d03705cb3f81e6},
    {5, 1, 1, 9, Content::GreyEdges, 0x74ea84a8806d5a57},
    {9, 4, 1, 1, Content::ColourNoise, 0x39b0bc1c99ac5e8c},
    // Small and odd, up and down, each axis alone.
    {2, 2, 3, 3, Content::ColourNoise, 0x8d2c2786e8d479f5},
    {3, 3, 2, 2, Content::GreyNoise, 0xc5136d5d0d76d51b},
    {7, 5, 13, 11, Content::GreyEdges, 0x2bc571261c701f5e},
    {13, 11, 7, 5, Content::ColourNoise, 0xf74b7a58cb9dc0da},
    {31, 17, 64, 34, Content::GreyNoise, 0xc3c137c0d851053a},
    {64, 33, 31, 77, Content::AlmostGrey, 0xc8bab68e1308e5e0},
    {17, 3, 17, 8, Content::GreyEdges, 0x13594c1439c9c80e},
    {17, 9, 40, 9, Content::ColourNoise, 0xe779ed8e71af158b},
    {9, 9, 9, 9, Content::GreyNoise, 0xdab2d8b98e67e402},
    {4, 4, 403, 5, Content::GreyEdges, 0x6572520061513f3f},
    {401, 3, 3, 401, Content::GreyNoise, 0xae868423b130f223},
    {100, 101, 33, 203, Content::ColourNoise, 0xeb9dbfd26c7cae4d},
    {255, 2, 256, 3, Content::GreyEdges, 0x3e4da65666eb31a7},
    {37, 23, 38, 22, Content::AlmostGrey, 0x026ad96d26f56167},
    {384, 255, 7, 5, Content::GreyNoise, 0xed8c91e2da883d4e},
    {6, 250, 11, 255, Content::GreyNoise, 0x33cdd9daf99482a9},
    // Weights in steps of 1/8 and 1/16 (upscaling by 8 and 16) and 1/4 (by 4).
    {2, 3, 16, 24, Content::GreyEdges, 0xe7da1d6e19cfaea5},
    {3, 3, 48, 48, Content::ColourNoise, 0x11260830d0a899a4},
    {5, 4, 20, 16, Content::GreyEdges, 0x2acf225bf8ae44a0},
    // Larger colour pictures with general weights: many roundings close to a half.
    {384, 255, 436, 288, Content::ColourNoise, 0x1e89e24d4be04323},
    {480, 256, 437, 301, Content::ColourNoise, 0xd55d3b181ba16971},
    {300, 200, 123, 451, Content::ColourNoise, 0xa418a70f49acb436},
};

TEST(BicubicResizeGolden, EveryTableCaseKeepsItsBits) {
    bool printed = false;
    for (std::size_t i = 0; i < kCases.size(); ++i) {
        const Case& c = kCases[i];
        const std::string what = std::to_string(c.ws) + "x" + std::to_string(c.hs) + " -> " + std::to_string(c.w) +
                                 "x" + std::to_string(c.h) + ", " + nameOf(c.content);
        const Bitmap24 source = sourceOf(c.content, c.ws, c.hs, static_cast<unsigned>(100 + i));
        const Bitmap24 result = BicubicResize(source, c.w, c.h);
        ASSERT_EQ(result.width(), c.w) << what;
        ASSERT_EQ(result.height(), c.h) << what;
        EXPECT_TRUE(result == test::referenceResize(source, c.w, c.h)) << what << ": differs from the reference";
        const std::uint64_t hash = fnv1a(result);
        EXPECT_EQ(hash, c.hash) << what;
        for (const bicubic::Isa isa : bicubic::runnableIsas())
            EXPECT_EQ(fnv1a(bicubic::resizeWith(source, c.w, c.h, isa)), c.hash) << what << ", " << bicubic::nameOf(isa);
        if (hash != c.hash && !printed) {
            printed = true;
            std::printf("Hashes of this build, in table order:\n");
            for (std::size_t j = 0; j < kCases.size(); ++j) {
                const Case& d = kCases[j];
                std::printf("0x%016llx\n", static_cast<unsigned long long>(fnv1a(BicubicResize(
                                               sourceOf(d.content, d.ws, d.hs, static_cast<unsigned>(100 + j)), d.w, d.h))));
            }
        }
    }
}

} // namespace
} // namespace kelvo
