/*
 * Builds the tap table for one axis. Each destination coordinate p sits at source position s = p *
 * sourceSize / size, and draws on the four source samples i - 1 .. i + 2 around i = trunc(s),
 * weighted by bicubicKernel in double and in float. Alongside the taps it marks the coordinates
 * whose weights are all multiples of 1/64, the run of coordinates whose taps all lie inside the
 * source, and whether the axis only copies its source.
 */
#include "imaging/BicubicTaps.h"

#include "imaging/Bicubic.h"

#include <cmath>
#include <cstddef>

namespace kelvo::bicubic {

AxisTaps axisTaps(int size, int sourceSize) {
    AxisTaps taps;
    taps.size = size;
    taps.sourceSize = sourceSize;
    const std::size_t count = static_cast<std::size_t>(size);
    taps.index.resize(count);
    taps.weight.resize(count);
    taps.weightF.resize(count);
    taps.dyadic.resize(count);
    const double f = static_cast<double>(sourceSize) / static_cast<double>(size);
    taps.identity = true;
    // Both ends start at size, meaning "none seen yet". With no interior coordinate the range
    // stays empty as [size, size), and a run that reaches the last coordinate keeps interiorEnd at
    // size. Example, 8 samples to 4: i is 0, 2, 4, 6 and interior needs 1 <= i <= 5, so the range
    // is [1, 3).
    taps.interiorBegin = size;
    taps.interiorEnd = size;
    for (int p = 0; p < size; ++p) {
        const std::size_t at = static_cast<std::size_t>(p);
        const double s = static_cast<double>(p) * f;
        const int i = static_cast<int>(s); // s >= 0: truncation
        bool dyadic = true;
        for (std::size_t k = 0; k < 4; ++k) {
            const int n = i - 1 + static_cast<int>(k);
            const double w = bicubicKernel(std::fabs(s - static_cast<double>(n)));
            taps.weight[at][k] = w;
            taps.weightF[at][k] = static_cast<float>(w);
            taps.index[at][k] = (n >= 0 && n <= sourceSize - 1) ? n : i;
            // A multiple of 1/64 becomes a whole number here, so the comparison with trunc decides
            // it exactly.
            const double scaled = w * kDyadicScale; // exact: a power of two
            if (scaled != std::trunc(scaled)) dyadic = false;
        }
        taps.dyadic[at] = dyadic ? 1 : 0;
        const auto& w = taps.weight[at];
        // A single coordinate that is not weight 1 alone at its own index clears identity for the
        // whole axis.
        if (!(w[0] == 0.0 && w[1] == 1.0 && w[2] == 0.0 && w[3] == 0.0 && taps.index[at][1] == p)) taps.identity = false;
        // i never decreases with p, so the interior is one run of coordinates.
        const bool interior = i >= 1 && i + 2 <= sourceSize - 1;
        if (interior && taps.interiorBegin == size) taps.interiorBegin = p;
        if (!interior && taps.interiorBegin != size && taps.interiorEnd == size) taps.interiorEnd = p;
    }
    return taps;
}

} // namespace kelvo::bicubic
