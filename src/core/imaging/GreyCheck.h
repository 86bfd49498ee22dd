#pragma once
// Whether a bitmap is grey: every pixel's three channels equal.
#include "imaging/Bitmap.h"

namespace kelvo {

bool isGrey(const Bitmap24& bitmap);

} // namespace kelvo
