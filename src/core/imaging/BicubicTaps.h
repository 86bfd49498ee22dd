#pragma once
// The taps of BicubicResize along one axis: for every destination column (or row), the four
// source samples it draws on and their weights, worked out once per call.
#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::bicubic {

// Weights that are multiples of 1/64 make every float and double operation of a pixel exact
// (see BicubicChannel.cpp); the scan picture's doubling has only such weights.
inline constexpr double kDyadicScale = 64.0;

struct AxisTaps {
    int size = 0;       // destination samples along the axis
    int sourceSize = 0; // source samples along the axis
    // Tap k = 0..3 of destination coordinate p samples index[p][k] (n = i - 1 + k, or the centre
    // i when n falls outside the source) with weight[p][k] = K(|s - n|), s = p * f, as doubles
    // exactly as the documented chain computes them; weightF holds the same weights as floats.
    std::vector<std::array<int, 4>> index;
    std::vector<std::array<double, 4>> weight;
    std::vector<std::array<float, 4>> weightF;
    std::vector<std::uint8_t> dyadic; // all four weights of p are multiples of 1 / kDyadicScale
    // Coordinates in [interiorBegin, interiorEnd) have all four taps inside the source, at
    // consecutive samples index[p][0] .. index[p][0] + 3; the others sit at an edge.
    int interiorBegin = 0;
    int interiorEnd = 0;
    // Every destination coordinate p is source sample p with weight 1 alone (same size).
    bool identity = false;
};

// The taps of an axis resized from `sourceSize` to `size` samples (both positive).
AxisTaps axisTaps(int size, int sourceSize);

} // namespace kelvo::bicubic
