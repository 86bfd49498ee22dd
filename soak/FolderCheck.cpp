/*
 * Reads every file a run left under a target folder and sorts it by relative path into top-level
 * bitmaps, cine frames, raw cines, the cine catalogue and videos, checking each against what a
 * clean run produces. Bitmaps and frames are checked by header and size, raw cines against their
 * slot's known loop, and the catalogue and videos byte for byte. Files that pass go into
 * FolderReport::whole and failures become "path: reason" lines. The run lock and writer
 * temporaries are set aside unread. checkFolder takes a Reference, usually built by snapshot from
 * a clean run's folder, to tell a whole bitmap holding the wrong picture.
 */
#include "FolderCheck.h"

#include "FakeEncoder.h"
#include "SoakCard.h"
#include "platform/RunFolderLock.h"
#include "simulator/Card.h"

#include <algorithm>
#include <fstream>
#include <regex>

namespace kelvo::soak {
namespace fs = std::filesystem;
namespace {

// Reads four bytes at `at` as a little-endian value, lowest byte first; the top byte is cast
// before its shift so it reaches bits 24 to 31 without passing through a signed int.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Loop bytes of slot s as far as they arrived, then zeros.
std::string checkRawCine(const std::vector<std::uint8_t>& bytes, unsigned slot) {
    // The length must equal kCineBytes exactly, so a short or overlong file fails before any byte
    // is compared.
    if (bytes.size() != sim::kCineBytes) return std::to_string(bytes.size()) + " bytes, not 33554432";
    const std::vector<std::uint8_t> loop = cineBytes(slot);
    // Finds the first byte that differs from the slot's loop. From there on only zeros may follow,
    // so the loop's first N bytes followed by padding pass, while any nonzero stray byte fails
    // with its offset. A file equal to the whole loop leaves differ at end and passes.
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), loop.begin()).first;
    if (std::any_of(differ, bytes.end(), [](std::uint8_t x) { return x != 0; }))
        return "holds bytes of another transfer from byte " + std::to_string(differ - bytes.begin());
    return {};
}

} // namespace

// A file that cannot be opened yields an empty vector rather than an error; the callers' size
// checks then reject it.
std::vector<std::uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string checkBmp(const std::vector<std::uint8_t>& b, int width, int height) {
    // 54 is the 14-byte file header plus the 40-byte BITMAPINFOHEADER; anything shorter cannot
    // hold the fields read below.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return "not a BMP file";
    const auto w = static_cast<std::int32_t>(u32(b, 18));
    const auto h = static_cast<std::int32_t>(u32(b, 22));
    if (u32(b, 10) != 54 || u32(b, 14) != 40) return "not a plain BITMAPINFOHEADER file";
    if (u16(b, 26) != 1 || u16(b, 28) != 24 || u32(b, 30) != 0) return "not an uncompressed 24-bit picture";
    if (w != width || h != height)
        return std::to_string(w) + " x " + std::to_string(h) + ", not " + std::to_string(width) + " x " +
               std::to_string(height);
    // Rows are padded to a multiple of four bytes. A 480-pixel row is 1440 bytes, so 480 x 640
    // gives 54 + 1440 * 640 = 921654; a 116-pixel frame row is 348 bytes, so 288 rows give 100278.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t size = 54 + stride * static_cast<std::size_t>(height);
    // Both the actual length and the size field at offset 2 must match, so a truncated or extended
    // file fails even when its header is right.
    if (b.size() != size || u32(b, 2) != size)
        return std::to_string(b.size()) + " bytes (header says " + std::to_string(u32(b, 2)) + "), not " +
               std::to_string(size);
    return {};
}

bool isWriterTemporary(const std::string& name) {
    // Matches the whole name, for example ".3.bmp.412-7-99.part", or the same with ".avi"
    // appended.
    static const std::regex pattern(R"(\..+\.[0-9]+-[0-9]+-[0-9]+\.part(\.avi)?)");
    return std::regex_match(name, pattern);
}

FolderReport checkFolder(const fs::path& folder, const Reference& reference) {
    static const std::regex bitmap(R"([0-9]+\.bmp)"), frame(R"(tmp/a_cine_[0-9]+\.bmp)"),
        rawCine(R"(tmp/cine_([0-9]+)\.bin)"), video(R"([0-9]+_cine\.avi)");
    FolderReport report;
    std::error_code ec;
    // A listing error stops the walk and is reported once after the loop, so the files read before
    // it still appear in the report.
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        const std::string rel = fs::relative(it->path(), folder).generic_string();
        // The lock is matched on the relative path, so only one at the folder's top is set aside;
        // it is neither checked nor counted.
        if (rel == platform::kRunLockName) {
            report.runLock = true;
            continue;
        }
        if (isWriterTemporary(name)) {
            report.partials.push_back(it->path());
            continue;
        }
        ++report.filesChecked;
        std::vector<std::uint8_t> bytes = readFile(it->path());
        std::string problem;
        std::smatch m;
        if (std::regex_match(rel, bitmap)) {
            // A valid BMP whose bytes differ from the reference for the same path has the right
            // shape but the wrong picture; a path missing from the reference is judged on shape
            // alone.
            problem = checkBmp(bytes, 480, 640);
            const auto ref = reference.find(rel);
            if (problem.empty() && ref != reference.end() && ref->second != bytes)
                problem = "a whole bitmap, but not the picture of its slot";
        } else if (std::regex_match(rel, frame)) {
            problem = checkBmp(bytes, kFrameWidth, kFrameHeight);
        } else if (std::regex_match(rel, m, rawCine)) {
            const unsigned number = static_cast<unsigned>(std::stoul(m[1].str()));
            // File numbers start at 1 and slots at 0: tmp/cine_1.bin is checked against slot 0's
            // loop and tmp/cine_0.bin is rejected.
            problem = number == 0 ? "no such slot" : checkRawCine(bytes, number - 1);
        } else if (rel == "tmp/cine_opisy") {
            const auto& catalogue = soakCard().cineCatalogue;
            // The saved catalogue may be a prefix of the one the scanner sent, but never longer
            // and never different.
            if (bytes.size() > catalogue.size() || !std::equal(bytes.begin(), bytes.end(), catalogue.begin()))
                problem = "not the catalogue the scanner sent";
        } else if (std::regex_match(rel, video)) {
            if (bytes != fakeVideoBytes()) problem = "not the encoder's video";
        } else {
            problem = "a file no run makes";
        }
        if (problem.empty()) report.whole.insert(rel);
        else report.problems.push_back(rel + ": " + problem);
        // The bytes of every checked file are kept, whole or not, for callers that compare them
        // with a reference or a prefilled copy.
        report.files.emplace(rel, std::move(bytes));
    }
    if (ec) report.problems.push_back(folder.string() + ": cannot be listed: " + ec.message());
    return report;
}

Reference snapshot(const fs::path& folder) {
    Reference files;
    // Unlike checkFolder, this throws on a listing error and records every regular file, including
    // the lock and temporaries.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).generic_string()] = readFile(e.path());
    return files;
}

} // namespace kelvo::soak
