#pragma once
// The card every soak run downloads from: a few images and two cines, each slot's bytes known
// in advance, so that a file in the target folder can be told whole, partial or wrong.
#include "simulator/Card.h"

#include <cstdint>
#include <vector>

namespace kelvo::soak {

// Image catalogue: 6 records, slot 2 empty (5 bitmaps). Cine catalogue: 3 records, slot 1
// empty (2 cines). Field of view 40 mm: the frames are 116 x 288.
sim::Card soakCard();

inline constexpr int kFrameWidth = 116;
inline constexpr int kFrameHeight = 288;

// The bytes the scanner sends for cine slot s (whole loop).
std::vector<std::uint8_t> cineBytes(unsigned slot);

} // namespace kelvo::soak
