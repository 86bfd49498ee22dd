/*
 * Builds test cards whose pictures and loops are a per-slot word pattern, so a check can name the
 * first byte out of place. patterned and firstMismatch share patternWord, so a buffer made by one
 * passes the other only for the same slot. catalogue marks the leading records in use, and
 * smallCard and fullCard pair such catalogues with slot callbacks that answer only the slots
 * holding data.
 */
#include "libusb/PatternCard.h"

#include <cstring>

namespace kelvo::test {
namespace {

// Word `index` of slot `slot`: the index times a fixed odd constant, wrapping in 32 bits, xor'd
// with a constant that grows with the slot. Within one slot no two of the first 2^32 words match,
// and two slots never share a word at the same index.
std::uint32_t patternWord(unsigned slot, std::size_t index) {
    return static_cast<std::uint32_t>(index) * 2654435761u ^ (0x5A000000u + slot);
}

} // namespace

std::vector<std::uint8_t> patterned(unsigned slot, std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    // Only whole 4-byte words are written, in native byte order; the last 1 to 3 bytes of a length
    // that is not a multiple of 4 stay zero.
    for (std::size_t i = 0; i < bytes / 4; ++i) {
        const std::uint32_t w = patternWord(slot, i);
        std::memcpy(data.data() + 4 * i, &w, 4);
    }
    return data;
}

std::optional<std::size_t> firstMismatch(unsigned slot, std::span<const std::uint8_t> data) {
    // The last 1 to 3 bytes of an odd length go unchecked; the answer is a byte offset, so a
    // mismatch in word 3 returns 12.
    for (std::size_t i = 0; i < data.size() / 4; ++i) {
        std::uint32_t w;
        std::memcpy(&w, data.data() + 4 * i, 4);
        if (w != patternWord(slot, i)) return 4 * i;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> catalogue(unsigned records, unsigned occupied) {
    std::vector<std::uint8_t> bytes(records * sim::kSector, 0);
    for (unsigned i = 0; i < occupied; ++i) {
        // The marker goes little-endian into the first two bytes of each occupied record's sector;
        // every other byte stays zero.
        bytes[i * sim::kSector] = sim::kSlotMarker & 0xFF;
        bytes[i * sim::kSector + 1] = sim::kSlotMarker >> 8;
    }
    return bytes;
}

sim::Card smallCard() {
    sim::Card card;
    card.identity.magic_number = 7181;
    card.identity.svn_version = 2013;
    card.imageCatalogue = catalogue(3, 2);
    card.cineCatalogue = catalogue(2, 1);
    card.image = [](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        // Only two of the three catalogued image slots answer.
        if (slot >= 2) return std::nullopt;
        return patterned(slot, sim::kImageBytes);
    };
    card.cine = [](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot >= 1) return std::nullopt;
        return patterned(100 + slot, sim::kCineBytes);
    };
    return card;
}

sim::Card fullCard(unsigned images, unsigned cines) {
    sim::Card card;
    card.imageCatalogue = catalogue(images, images);
    card.cineCatalogue = catalogue(cines, cines);
    // Depth-range code 4 (100 mm) for the cines, so that their frames have a width.
    for (unsigned c = 0; c < cines; ++c) card.cineCatalogue[c * sim::kSector + 2] = 4;
    card.image = [images](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot >= images) return std::nullopt;
        return patterned(slot, sim::kImageBytes);
    };
    // Cine slot s answers pattern 100 + s, so a loop can never match an image's pattern.
    card.cine = [cines](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot >= cines) return std::nullopt;
        return patterned(100 + slot, sim::kCineBytes);
    };
    return card;
}

} // namespace kelvo::test
