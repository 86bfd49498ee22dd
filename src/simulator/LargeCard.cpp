// The largest card the protocol can address, made lazily: two catalogues in memory, every
// picture and loop computed from its slot number when the scanner is asked for it.
#include "simulator/Card.h"

#include <string>

namespace kelvo::sim {
namespace {

// Stores a 16-bit value, low byte first, at word `word` of record `record`: word 1 of record 2 is
// bytes 1026 and 1027.
void putWord(std::vector<std::uint8_t>& catalogue, std::size_t record, std::size_t word, std::uint16_t value) {
    const std::size_t at = record * kSector + 2 * word;
    catalogue[at] = static_cast<std::uint8_t>(value & 0xFF);
    catalogue[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Every record is marked in use and filled from its index alone. Image record 13 gets depth code
// 3, frequency code 5, month 2, day 14, and the text "Slot 13" padded with spaces to 30 words, one
// character per word.
std::vector<std::uint8_t> catalogueOf(unsigned records, bool cines) {
    std::vector<std::uint8_t> catalogue(static_cast<std::size_t>(records) * kSector, 0);
    for (unsigned r = 0; r < records; ++r) {
        putWord(catalogue, r, 0, kSlotMarker);
        putWord(catalogue, r, 1, static_cast<std::uint16_t>(cines ? 4 : r % 10)); // depth-range code
        putWord(catalogue, r, 4, 40);                                           // focus, mm
        putWord(catalogue, r, 9, static_cast<std::uint16_t>(r % 8));            // frequency code
        const std::uint16_t date[] = {26, static_cast<std::uint16_t>(1 + r % 12), static_cast<std::uint16_t>(1 + r % 28),
                                      static_cast<std::uint16_t>(r % 24), static_cast<std::uint16_t>(r % 60),
                                      static_cast<std::uint16_t>((r / 60) % 60)};
        for (std::size_t i = 0; i < 6; ++i) putWord(catalogue, r, 11 + i, date[i]);
        putWord(catalogue, r, 17, 100); // zoom, percent
        const std::string text = (cines ? "Loop " : "Slot ") + std::to_string(r);
        for (std::size_t i = 0; i < 30; ++i)
            putWord(catalogue, r, 24 + i, static_cast<std::uint8_t>(i < text.size() ? text[i] : ' '));
    }
    return catalogue;
}

} // namespace

std::vector<std::uint8_t> largeCardImage(unsigned slot) {
    std::vector<std::uint8_t> raw(kImageBytes);
    for (std::size_t line = 0; line < 512; ++line)
        for (std::size_t sample = 0; sample < 256; ++sample)
            raw[line * 256 + sample] = static_cast<std::uint8_t>((line * 3 + sample + slot) & 0xFF);
    return raw;
}

std::vector<std::uint8_t> largeCardCine(unsigned slot) {
    std::vector<std::uint8_t> raw(kCineBytes);
    // The slot only shifts the sequence. Slot 40 starts at 280 mod 251 = 29, so its bytes run 29,
    // 30, …, 250, 0, 1, …
    const std::size_t offset = (std::size_t{slot} * 7) % 251;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>((i + offset) % 251);
    return raw;
}

Card largeCard(unsigned records) {
    if (records > 65535) throw CardError("a card holds at most 65535 records (a 16-bit count)");
    Card card;
    card.imageCatalogue = catalogueOf(records, false);
    card.cineCatalogue = catalogueOf(records, true);
    // Slots at or past `records` give nothing, so the scanner queues no reply for them.
    card.image = [records](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot >= records) return std::nullopt;
        return largeCardImage(slot);
    };
    card.cine = [records](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (slot >= records) return std::nullopt;
        return largeCardCine(slot);
    };
    // There is no file behind this card; the pattern serves the CF storage directly.
    card.cf = patternCf;
    return card;
}

} // namespace kelvo::sim
