/*
 * Builds the fixtures the cine tests share: per-test scratch folders under a fast temporary root,
 * raw cines whose frames show their own index and a moving white band, simulated cards whose cine
 * slots answer with predictable bytes, and the bytes of a tiny AVI built from RIFF chunks.
 * RecordingRunner stands in for the program runner. It records each program or shell-opened file,
 * can write minimalAvi(2) where the encoder's output would go, and returns the configured answer
 * without running anything. ScratchFolder deletes its folder when it is destroyed and ignores any
 * failure to do so.
 */
#include "CineTestSupport.h"

#include "cine/CineFrames.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelvo::test {

namespace {

// Every frame bitmap is flushed to the disk on its way (an atomic replace): on a memory file
// system that costs nothing, so the tests' scratch folders go there where there is one.
std::filesystem::path scratchRoot() {
    // With the error_code overload, a failing check of /dev/shm counts as "not a directory"
    // instead of throwing.
    std::error_code ec;
    // A non-empty KELVO_TEST_TMP wins over every other root; an empty value falls through to the
    // next choice.
    if (const char* chosen = std::getenv("KELVO_TEST_TMP"); chosen && *chosen) return chosen;
#ifndef _WIN32
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
#endif
    return std::filesystem::temp_directory_path();
}

} // namespace

ScratchFolder::ScratchFolder() {
    // The counter is shared by the whole test process, so two folders made in one test differ by
    // suffix, e.g. "kelvo-cine-T-0" and "kelvo-cine-T-1"; "x" stands in for the name when no test
    // is running.
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path = scratchRoot() /
           ("kelvo-cine-" + std::string(info ? info->name() : "x") + "-" + std::to_string(counter++));
    // Removing first clears a folder of the same name left by an earlier process. Unlike the
    // destructor, these calls throw on failure, which fails the test at once.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    std::filesystem::remove_all(path, ec);
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator stop the line from parsing as a function
    // declaration.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::uint8_t> movingCine(int frames, std::uint8_t base, int step) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(frames) * kCineFrameBytes);
    for (int k = 0; k < frames; ++k) {
        const auto frame = raw.begin() + static_cast<std::ptrdiff_t>(k) * static_cast<std::ptrdiff_t>(kCineFrameBytes);
        // The uint8 cast wraps the fill value, e.g. base 250 at frame 10 gives 4.
        std::fill(frame, frame + static_cast<std::ptrdiff_t>(kCineFrameBytes), static_cast<std::uint8_t>(base + k));
        const int band = (k * step) % (kCineShownLines - 32);
        for (int line = band; line < band + 32; ++line)
            std::fill(frame + line * kCineDepthSamples, frame + (line + 1) * kCineDepthSamples, std::uint8_t{250});
    }
    return raw;
}

std::vector<std::uint8_t> cardCine(unsigned slot) {
    std::vector<std::uint8_t> raw(sim::kCineBytes);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<std::uint8_t>((i + slot) % 251);
    return raw;
}

sim::Card cineCard(unsigned records, const std::vector<unsigned>& occupied, std::uint16_t fov,
                   const std::vector<unsigned>& silent) {
    sim::Card card;
    card.identity.field_of_view = fov;
    // Every slot not listed in `occupied` stays an all-zero record.
    card.cineCatalogue.assign(records * sim::kSector, 0);
    for (unsigned slot : occupied) {
        std::uint8_t* record = card.cineCatalogue.data() + slot * sim::kSector;
        // The slot marker goes in little-endian order into bytes 0 and 1, and the low byte of word
        // 1 into byte 2.
        record[0] = sim::kSlotMarker & 0xFF;
        record[1] = sim::kSlotMarker >> 8;
        record[2] = 4; // word 1: depth-range code 4, 100 mm
    }
    // `silent` is captured by copy, so the card keeps working after the caller's vector is gone;
    // nullopt means the slot is never answered.
    card.cine = [silent](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
        if (std::find(silent.begin(), silent.end(), slot) != silent.end()) return std::nullopt;
        return cardCine(slot);
    };
    card.image = [](unsigned) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
    card.cf = sim::patternCf;
    return card;
}

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // The value is written little-endian, low byte first.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putId(std::vector<std::uint8_t>& out, const char* id) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(id[i]));
}

// A chunk: its id, its size, its body and a pad byte to an even length.
std::vector<std::uint8_t> chunk(const char* id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> out;
    putId(out, id);
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The size field keeps the unpadded length; e.g. a 13-byte frame body becomes 4 + 4 + 13 + 1 =
    // 22 bytes.
    if (body.size() % 2) out.push_back(0);
    return out;
}

std::vector<std::uint8_t> list(const char* type, const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> body;
    putId(body, type);
    body.insert(body.end(), content.begin(), content.end());
    return chunk("LIST", body);
}

} // namespace

std::vector<std::uint8_t> minimalAvi(int frames) {
    std::vector<std::uint8_t> avih(56, 0);
    // Only the low byte of `frames` is stored, at offset 16 of the header body, which is enough
    // for the small counts used here.
    avih[16] = static_cast<std::uint8_t>(frames); // dwTotalFrames
    std::vector<std::uint8_t> hdrl = chunk("avih", avih);
    std::vector<std::uint8_t> movi, index;
    for (int k = 0; k < frames; ++k) {
        const std::vector<std::uint8_t> frame =
            chunk("00dc", std::vector<std::uint8_t>(13, static_cast<std::uint8_t>(k)));
        putId(index, "00dc");
        // 0x10 is the AVI index key-frame flag, so every frame is marked as a key frame.
        put32(index, 0x10);
        // Index offsets count from the "movi" type id, hence the 4: frame 0 is at 4, frame 1 at 4
        // + 22 = 26.
        put32(index, static_cast<std::uint32_t>(4 + movi.size()));
        put32(index, 13);
        movi.insert(movi.end(), frame.begin(), frame.end());
    }
    std::vector<std::uint8_t> form;
    putId(form, "AVI ");
    // The form's parts come in the order header list, movi list, index.
    for (const auto& part : {list("hdrl", hdrl), list("movi", movi), chunk("idx1", index)})
        form.insert(form.end(), part.begin(), part.end());
    return chunk("RIFF", form);
}

platform::ProgramExit RecordingRunner::shellOpenAndWait(const std::filesystem::path& file,
                                                        const std::function<void()>&) {
    runs.push_back({pathToUtf8(file), {}});
    if (makeVideo) {
        std::string line = readText(file);
        // Takes the text between the last two quotes of the file; with no quote, a final quote at
        // position 0, or no quote before it, open stays npos and no video is written. E.g. `x -i
        // "a.bin" "out.avi"` yields out.avi.
        const auto close = line.rfind('"');
        const auto open = close == std::string::npos || close == 0 ? std::string::npos : line.rfind('"', close - 1);
        if (open != std::string::npos)
            writeBytes(platform::pathFromUtf8(line.substr(open + 1, close - open - 1)), minimalAvi(2));
    }
    return answer;
}

platform::ProgramExit RecordingRunner::runAndWait(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  const std::optional<std::filesystem::path>&,
                                                  const std::function<void()>&) {
    runs.push_back({pathToUtf8(program), arguments});
    // The last argument is taken as the output path; a run with no arguments is recorded but
    // writes nothing.
    if (makeVideo && !arguments.empty()) writeBytes(platform::pathFromUtf8(arguments.back()), minimalAvi(2));
    return answer;
}

bool haveFfmpeg() {
    // Both tools must be found; either one missing gives false.
    return platform::findOnPath("ffmpeg") && platform::findOnPath("ffprobe");
}

} // namespace kelvo::test
