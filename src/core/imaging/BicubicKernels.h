#pragma once
// The inner loops of BicubicResize's fast pass, each in plain C++ and with the vector
// instructions of x86-64: SSE2 (every x86-64 processor) and SSSE3 (byte shuffles, chosen at run
// time when the processor has them). Every variant gives the same bits: the float arithmetic is
// the same operations in the same order per lane, and the byte moves are only moves.
#include "imaging/BicubicTaps.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvo::bicubic {

enum class Isa { Plain, Sse2, Ssse3 };

// The best variant this build and this processor run.
Isa bestIsa();
// Every variant this build and this processor run, Plain first (for the tests).
std::vector<Isa> runnableIsas();
const char* nameOf(Isa isa);

// Rows are padded to whole groups of kGroup floats or bytes, so that the vector loops need no
// tails; the padding is zero.
inline constexpr std::size_t kGroup = 16;
inline std::size_t padded(std::size_t n) { return (n + kGroup - 1) / kGroup * kGroup; }

// Byte `channel` (0 blue, 1 green, 2 red) of each of `n` pixels of a B, G, R row, as floats.
void channelRow(Isa isa, const std::uint8_t* bgr, std::size_t n, std::size_t channel, float* out);

// h = sum over the four tap columns of sample * wx, for every destination column of `c`, from
// one source row `src`; out has `width` (padded) floats, the padding set to 0.
void alongColumns(Isa isa, const float* src, const AxisTaps& c, float* out, std::size_t width);

// sum = w[0] * rows[0] + ... + w[taps - 1] * rows[taps - 1], added in that order, over `width`
// (padded) floats.
void downRows(Isa isa, const float* const* rows, const float* weights, int taps, float* sum, std::size_t width);

// Each sum rounded to nearest (halves to even) and clipped to a byte. The columns p whose
// rounding the sum cannot decide (|sum - round(sum)| > 0.5 - margin) where inexact[p] is not 0
// are listed in `unsure` (room for `width` entries); returns how many.
std::size_t roundRow(Isa isa, const float* sum, const std::int32_t* inexact, float margin, std::uint8_t* bytes,
                     std::uint32_t* unsure, std::size_t width);

// n grey bytes to n B, G, R pixels.
void expandGrey(Isa isa, const std::uint8_t* grey, std::size_t n, std::uint8_t* bgr);
// Three channel rows of n bytes to n B, G, R pixels.
void interleave(Isa isa, const std::uint8_t* b, const std::uint8_t* g, const std::uint8_t* r, std::size_t n,
                std::uint8_t* bgr);

} // namespace kelvo::bicubic
