#pragma once
// A small card for the libusb route's tests whose pictures and loops carry a pattern of their
// slot, so that every byte can be checked to be where it belongs.
#include "simulator/Card.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::test {

// `bytes` of the pattern of `slot`.
std::vector<std::uint8_t> patterned(unsigned slot, std::size_t bytes);
// The first index at which `data` departs from the pattern of `slot`, or nothing.
std::optional<std::size_t> firstMismatch(unsigned slot, std::span<const std::uint8_t> data);
// A catalogue of `records` records, the first `occupied` of them in use.
std::vector<std::uint8_t> catalogue(unsigned records, unsigned occupied);

// Image slots 0 and 1 of 3 records answer pattern 0 and 1; cine slot 0 of 2 records answers
// pattern 100. The other slots are never answered.
sim::Card smallCard();
// Every one of `images` image slots and `cines` cine slots is in use: image slot s answers
// pattern s, cine slot s pattern 100 + s.
sim::Card fullCard(unsigned images, unsigned cines);

} // namespace kelvo::test
