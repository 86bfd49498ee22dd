#pragma once
// The fast pass of BicubicResize: separable in float, with an exact check of every rounding it
// decides, and the documented double chain for the pixels it cannot decide.
#include "imaging/BicubicKernels.h"
#include "imaging/BicubicTaps.h"
#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace kelvo::bicubic {

// BicubicResize with the inner loops of `isa` (which must be runnable here): the tests hold every
// variant to the same bits.
Bitmap24 resizeWith(const Bitmap24& source, int W, int H, Isa isa);

// Fills `destination` (the size of the taps) from `source`. With `grey` the source's three
// channels must be equal: one channel is resampled and written to all three. The rounding mode
// must be to nearest.
void resample(const Bitmap24& source, const AxisTaps& columns, const AxisTaps& rows, bool grey, Isa isa,
              Bitmap24& destination);

// Destination pixel (px, py) of byte `channel` (0 blue, 1 green, 2 red) by the documented chain
// of double operations: sum = sum + (sample * wx) * wy over tap rows (outer) and tap columns
// (inner), rounded half to even and clipped.
std::uint8_t exactSample(const Bitmap24& source, std::size_t channel, const AxisTaps& columns, const AxisTaps& rows,
                         int px, int py);

} // namespace kelvo::bicubic
