// Bicubic resampling.
//
// Bit-exactness: every destination channel is, to the bit, what the documented chain of IEEE
// double operations gives: sx = px * fx, t = |sx - n|, wx = K(t), and likewise for y, then
// sum = sum + (sample * wx) * wy over tap rows m (outer) and tap columns n (inner), then
// std::nearbyint (round half to even) and clipping. The work itself is done faster, separably in
// float, with every rounding checked against a proven error bound and the undecided pixels done
// by the chain itself: BicubicPass.cpp says how. A grey source (all channels equal, the
// pictures of the scanner) is resampled once for all three channels.
#include "imaging/Bicubic.h"

#include "imaging/BicubicKernels.h"
#include "imaging/BicubicPass.h"
#include "imaging/BicubicTaps.h"
#include "imaging/GreyCheck.h"

#include <cfenv>
#include <stdexcept>
#include <string>

namespace kelvo {

double bicubicKernel(double t) {
    if (t < 1.0) return (t * t - t - 1.0) * (t - 1.0);
    return -(t - 1.0) * ((t - 2.0) * (t - 2.0));
}

Bitmap24 BicubicResize(const Bitmap24& source, int W, int H) { return bicubic::resizeWith(source, W, H, bicubic::bestIsa()); }

Bitmap24 bicubic::resizeWith(const Bitmap24& source, int W, int H, Isa isa) {
    if (W <= 0 || H <= 0)
        throw std::invalid_argument("BicubicResize: the new size must be positive, not " + std::to_string(W) + " x " +
                                    std::to_string(H));
    if (source.width() <= 0 || source.height() <= 0)
        throw std::invalid_argument("BicubicResize: the source bitmap is empty");

    // Round half to even needs the default rounding mode; restore the caller's afterwards.
    struct RoundingGuard {
        int saved = std::fegetround();
        RoundingGuard() {
            if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
        }
        ~RoundingGuard() {
            if (saved != FE_TONEAREST) std::fesetround(saved);
        }
    } roundingGuard;

    const bicubic::AxisTaps columns = bicubic::axisTaps(W, source.width());
    const bicubic::AxisTaps rows = bicubic::axisTaps(H, source.height());
    Bitmap24 destination(W, H);
    bicubic::resample(source, columns, rows, isGrey(source), isa, destination);
    return destination;
}

} // namespace kelvo
