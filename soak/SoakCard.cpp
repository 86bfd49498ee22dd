/*
 * Builds the soak's card from the simulator's large cards, blanking one image record and one cine
 * record so that each catalogue has one empty slot.
 */
#include "SoakCard.h"

namespace kelvo::soak {
namespace {

// Zeroes the first two bytes of the slot's sector-sized record, which here marks the slot empty.
void emptySlot(std::vector<std::uint8_t>& catalogue, std::size_t slot) {
    catalogue[slot * sim::kSector] = 0;
    catalogue[slot * sim::kSector + 1] = 0;
}

} // namespace

sim::Card soakCard() {
    sim::Card images = sim::largeCard(6);
    sim::Card card = images;
    emptySlot(card.imageCatalogue, 2);
    const sim::Card cines = sim::largeCard(3);
    card.cineCatalogue = cines.cineCatalogue;
    emptySlot(card.cineCatalogue, 1);
    card.identity.field_of_view = 40;
    return card;
}

std::vector<std::uint8_t> cineBytes(unsigned slot) { return sim::largeCardCine(slot); }

} // namespace kelvo::soak
