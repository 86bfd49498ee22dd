#pragma once
// A straightforward transcription of the documented resampling, without any hoisting or
// vectorising: the yardstick for the optimised BicubicResize. Compiled with -ffp-contract=off, as
// the function itself is.
#include "imaging/Bitmap.h"

namespace kelvo::test {

Bitmap24 referenceResize(const Bitmap24& source, int W, int H);

} // namespace kelvo::test
