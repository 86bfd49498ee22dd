#pragma once
// What a run left in its target folder, file by file: every bitmap a whole 24-bit BMP of its
// size, every raw cine 33,554,432 bytes of its own slot's loop (what arrived, then zeros), and
// nothing else but the atomic writer's hidden temporaries.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvo::soak {

// Relative path ("3.bmp", "tmp/cine_1.bin") -> the bytes a clean run leaves there.
using Reference = std::map<std::string, std::vector<std::uint8_t>>;

struct FolderReport {
    int filesChecked = 0;
    std::set<std::string> whole;                // files that passed, relative paths
    std::vector<std::string> problems;          // "tmp/cine_1.bin: 1000 bytes", ...
    std::vector<std::filesystem::path> partials; // the writer's ".<name>.<pid>-...part" files
    bool runLock = false;                        // ".kelvo-run.lock": only a killed run leaves it
    Reference files;                             // every other file as it was read, whole or not
};

// The BMP's header and size agree with a 24-bit picture of width x height; empty, or what is
// wrong.
std::string checkBmp(const std::vector<std::uint8_t>& bytes, int width, int height);

// The atomic writer's temporary name: "." + name + "." + digits "-" digits "-" digits ".part",
// and the encoder's: the same followed by ".avi".
bool isWriterTemporary(const std::string& fileName);

FolderReport checkFolder(const std::filesystem::path& folder, const Reference& reference);

std::vector<std::uint8_t> readFile(const std::filesystem::path& file);

// Every regular file under `folder`, relative path -> bytes.
Reference snapshot(const std::filesystem::path& folder);

} // namespace kelvo::soak
