#include "BenchCard.h"

#include "simulator/Card.h"

#include <vector>

namespace kelvo::bench {
namespace {

// The slots of a catalogue that hold an item.
std::vector<unsigned> occupied(const std::vector<std::uint8_t>& catalogue) {
    std::vector<unsigned> slots;
    for (std::size_t r = 0; r * sim::kSector < catalogue.size(); ++r) {
        const std::size_t at = r * sim::kSector;
        if ((catalogue[at] | (catalogue[at + 1] << 8)) == sim::kSlotMarker) slots.push_back(static_cast<unsigned>(r));
    }
    return slots;
}

// The large card's catalogues (every record in use) cut to `images` and `cines` records, the
// built-in card's items behind them in turn.
sim::Card benchCard(unsigned images, unsigned cines) {
    const sim::Card builtIn = sim::syntheticCard();
    sim::Card card = sim::largeCard(std::max(images, cines));
    card.identity = builtIn.identity;
    card.imageCatalogue.resize(std::size_t{images} * sim::kSector);
    card.cineCatalogue.resize(std::size_t{cines} * sim::kSector);
    const std::vector<unsigned> imageSlots = occupied(builtIn.imageCatalogue);
    const std::vector<unsigned> cineSlots = occupied(builtIn.cineCatalogue);
    card.image = [builtIn, imageSlots](unsigned slot) { return builtIn.image(imageSlots[slot % imageSlots.size()]); };
    card.cine = [builtIn, cineSlots](unsigned slot) { return builtIn.cine(cineSlots[slot % cineSlots.size()]); };
    return card;
}

} // namespace

void writeImageCard(const std::filesystem::path& folder, unsigned images) {
    sim::writeCardFolder(benchCard(images, 0), folder);
}

void writeCineCard(const std::filesystem::path& folder, unsigned cines) {
    sim::writeCardFolder(benchCard(0, cines), folder);
}

} // namespace kelvo::bench
