// The fast pass of BicubicResize, exact to the bit.
//
// The documented result of a pixel is D = round(S), S the sum of 16 terms (sample * wx) * wy
// taken in one fixed order of double operations, round half to even, then clipped. The same
// mathematical sum is computed here much faster, separably in float: every tap row first along
// the columns (h = sum of sample * wx), then down the tap rows (S' = sum of wy * h), four or
// sixteen columns at a time. S' differs from S, but by a bounded amount:
// - S' keeps each of the 16 terms with at most 10 float roundings (the two weights converted to
//   float, two products, at most three additions along each axis), so |S' - Sr| <= g10 * T,
//   where Sr is the exact real sum, g10 = 10u / (1 - 10u) with u = 2^-24, and
//   T = sum of |sample * wx * wy| <= 255 * (sum |wx|) * (sum |wy|) <= 255 * 1.5 * 1.5 (the
//   kernel's absolute weights add up to at most 1.5, at half-way positions): |S' - Sr| < 3.5e-4;
// - S deviates from Sr by less than 1e-12 in the same way (17 double roundings).
// So when S' lies farther than kMargin = 2^-8 from every half-integer k + 0.5, S lies on the same
// side of it and rounds to the same integer. The others, about 2 * kMargin of the pixels where
// the weights are general, are computed again by the documented chain (exactSample). When all
// weights of a pixel's column and row are multiples of 1/64, as in the scan picture's doubling,
// every product and sum of both chains is exact (samples have 8 bits, weights 7, sums stay below
// 2^10 in steps of 2^-12), so S' == S, and the float rounding (half to even, as std::nearbyint)
// gives D directly, exact halves included.
//
// Bit-for-bit agreement across builds rests on IEEE float and double operations in the default
// rounding mode, without extended precision (x87) or fast-math reordering; the checks below
// refuse builds that break this. The file is compiled with -ffp-contract=off (sources.cmake):
// the double chain must keep its two roundings per term.
#include "imaging/BicubicPass.h"

#include <cmath>
#include <memory>

#if defined(__FAST_MATH__)
#error "BicubicResize must not be built with -ffast-math: its results would change"
#endif
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "BicubicResize needs float and double arithmetic without extended precision (SSE, not x87)"
#endif

namespace kelvo::bicubic {
namespace {

constexpr float kMargin = 1.0f / 256.0f;

const std::uint8_t* bytesOf(const Bitmap24& b, int y) { return reinterpret_cast<const std::uint8_t*>(b.row(y).data()); }

std::uint8_t toByte(double sum) {
    const double r = std::nearbyint(sum); // halves to even under the default rounding mode
    if (r > 255.0) return 255;
    if (r < 0.0) return 0;
    return static_cast<std::uint8_t>(r);
}

// One channel's source rows, resampled along the columns, as the current destination row needs
// them. A row's taps are consecutive source rows (or the centre row again), so row r can live in
// slot r mod 4.
class RowRing {
public:
    RowRing(const Bitmap24& source, std::size_t channel, const AxisTaps& columns, Isa isa)
        : source_(source), channel_(channel), columns_(columns), isa_(isa),
          width_(padded(static_cast<std::size_t>(columns.size))),
          rows_(std::make_unique_for_overwrite<float[]>(4 * width_)),
          scratch_(std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(source.width()))) {}

    const float* row(int y) {
        const std::size_t slot = static_cast<std::size_t>(y) % 4;
        float* out = rows_.get() + slot * width_;
        if (tags_[slot] != y) {
            tags_[slot] = y;
            const std::size_t n = static_cast<std::size_t>(source_.width());
            if (columns_.identity) {
                channelRow(isa_, bytesOf(source_, y), n, channel_, out);
                for (std::size_t p = n; p < width_; ++p)
                    out[p] = 0.0f;
            } else {
                channelRow(isa_, bytesOf(source_, y), n, channel_, scratch_.get());
                alongColumns(isa_, scratch_.get(), columns_, out, width_);
            }
        }
        return out;
    }

private:
    const Bitmap24& source_;
    std::size_t channel_;
    const AxisTaps& columns_;
    Isa isa_;
    std::size_t width_;
    std::unique_ptr<float[]> rows_;
    std::unique_ptr<float[]> scratch_;
    int tags_[4] = {-1, -1, -1, -1};
};

} // namespace

std::uint8_t exactSample(const Bitmap24& source, std::size_t channel, const AxisTaps& columns, const AxisTaps& rows,
                         int px, int py) {
    const auto& columnIndex = columns.index[static_cast<std::size_t>(px)];
    const auto& wx = columns.weight[static_cast<std::size_t>(px)];
    const auto& rowIndex = rows.index[static_cast<std::size_t>(py)];
    const auto& wy = rows.weight[static_cast<std::size_t>(py)];
    double sum = 0.0;
    for (std::size_t m = 0; m < 4; ++m) {
        const std::uint8_t* row = bytesOf(source, rowIndex[m]) + channel;
        for (std::size_t n = 0; n < 4; ++n) {
            const double sample = row[3 * static_cast<std::size_t>(columnIndex[n])];
            sum = sum + (sample * wx[n]) * wy[m];
        }
    }
    return toByte(sum);
}

void resample(const Bitmap24& source, const AxisTaps& columns, const AxisTaps& rows, bool grey, Isa isa,
              Bitmap24& destination) {
    const std::size_t w = static_cast<std::size_t>(columns.size);
    const std::size_t width = padded(w);
    // Channel bytes: red alone for a grey source, else blue, green, red.
    const std::size_t channels = grey ? 1 : 3;
    const std::size_t channelOf[3] = {grey ? std::size_t{2} : std::size_t{0}, 1, 2};
    std::unique_ptr<RowRing> rings[3];
    for (std::size_t c = 0; c < channels; ++c)
        rings[c] = std::make_unique<RowRing>(source, channelOf[c], columns, isa);
    auto sum = std::make_unique_for_overwrite<float[]>(width);
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(channels * width);
    auto unsure = std::make_unique_for_overwrite<std::uint32_t[]>(width);
    // Per column: all ones where the pixel's float sum may differ from the double chain's; the
    // padding is left 0.
    auto columnInexact = std::make_unique<std::int32_t[]>(width);
    auto allInexact = std::make_unique<std::int32_t[]>(width);
    for (std::size_t p = 0; p < w; ++p) {
        columnInexact[p] = columns.dyadic[p] ? 0 : -1;
        allInexact[p] = -1;
    }

    for (int py = 0; py < rows.size; ++py) {
        const std::size_t y = static_cast<std::size_t>(py);
        const std::int32_t* inexact = rows.dyadic[y] ? columnInexact.get() : allInexact.get();
        for (std::size_t c = 0; c < channels; ++c) {
            const float* tapRows[4];
            float tapWeights[4];
            int taps = 0;
            for (std::size_t m = 0; m < 4; ++m) {
                if (rows.weight[y][m] == 0.0) continue; // adds nothing to the float sum
                tapRows[taps] = rings[c]->row(rows.index[y][m]);
                tapWeights[taps] = rows.weightF[y][m];
                ++taps;
            }
            // taps >= 1: the centre row's weight K(t), t < 1, is never 0.
            downRows(isa, tapRows, tapWeights, taps, sum.get(), width);
            std::uint8_t* out = bytes.get() + c * width;
            const std::size_t count = roundRow(isa, sum.get(), inexact, kMargin, out, unsure.get(), width);
            for (std::size_t i = 0; i < count; ++i)
                out[unsure[i]] = exactSample(source, channelOf[c], columns, rows, static_cast<int>(unsure[i]), py);
        }
        std::uint8_t* row = reinterpret_cast<std::uint8_t*>(destination.row(py).data());
        if (grey) expandGrey(isa, bytes.get(), w, row);
        else interleave(isa, bytes.get(), bytes.get() + width, bytes.get() + 2 * width, w, row);
    }
}

} // namespace kelvo::bicubic
