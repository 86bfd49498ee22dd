#pragma once
// The card folders of the benchmark runs, written at bench time: the built-in card's pictures and
// loops (which look like ultrasound) under catalogues of the wanted length.
#include <filesystem>

namespace kelvo::bench {

// A card folder of `images` stored images and no cines, or of `cines` cines and no images.
void writeImageCard(const std::filesystem::path& folder, unsigned images);
void writeCineCard(const std::filesystem::path& folder, unsigned cines);

} // namespace kelvo::bench
