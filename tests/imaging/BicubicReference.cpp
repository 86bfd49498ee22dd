/*
 * Resizes a 24-bit bitmap by plain bicubic resampling, the bit-for-bit yardstick for
 * BicubicResize: each destination pixel maps to source coordinate p × source/destination size, and
 * the 4x4 source pixels around it are weighted by bicubicKernel, summed per channel in a fixed
 * order, rounded and clipped to 0..255.
 */
#include "BicubicReference.h"

#include "imaging/Bicubic.h"

#include <cmath>
#include <cstdint>

namespace kelvo::test {

Bitmap24 referenceResize(const Bitmap24& s, int W, int H) {
    const int Ws = s.width();
    const int Hs = s.height();
    const double fx = static_cast<double>(Ws) / W;
    const double fy = static_cast<double>(Hs) / H;
    Bitmap24 d(W, H);
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            const double sx = px * fx;
            const int ix = static_cast<int>(sx);
            const double sy = py * fy;
            const int iy = static_cast<int>(sy);
            double r = 0, g = 0, b = 0;
            for (int m = iy - 1; m <= iy + 2; ++m)
                for (int n = ix - 1; n <= ix + 2; ++n) {
                    const double wx = bicubicKernel(std::fabs(sx - n));
                    const double wy = bicubicKernel(std::fabs(sy - m));
                    // Taps outside the source read the centre sample ix, not the nearest edge; at
                    // px 5 of 0, 0, 100, 100 doubled, tap 4 reads index 2 and the sum comes to
                    // 112.5.
                    const int col = (n >= 0 && n <= Ws - 1) ? n : ix;
                    const int row = (m >= 0 && m <= Hs - 1) ? m : iy;
                    const TRGBStr p = s.at(col, row);
                    r = r + (p.R * wx) * wy;
                    g = g + (p.G * wx) * wy;
                    b = b + (p.B * wx) * wy;
                }
            auto clip = [](double v) {
                // nearbyint rounds in the current mode, to even by default, so 112.5 becomes 112.
                const double q = std::nearbyint(v);
                return static_cast<std::uint8_t>(q > 255 ? 255 : (q < 0 ? 0 : q));
            };
            d.at(px, py) = {clip(b), clip(g), clip(r)};
        }
    return d;
}

} // namespace kelvo::test
