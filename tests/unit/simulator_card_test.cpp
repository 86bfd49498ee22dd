// The simulated scanner's cards: the built-in synthetic card, and card folders (load and write).
// The records are read here with the test's own helpers, never with the code under test.
#include "base/Clock.h"
#include "simulator/Card.h"
#include "simulator/Scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>

namespace kelvo::sim {
namespace {

namespace fs = std::filesystem;

// ---- reading records ----

unsigned word(const std::vector<std::uint8_t>& catalogue, std::size_t record, unsigned n) {
    // Record r starts r * kSector bytes into the catalogue, and word n is the little-endian pair
    // at 2n and 2n + 1. Since 3 * kSector + 1 is 1537 (see the catalogue-size test), kSector is
    // 512, so record 1, word 17 is bytes 546 and 547. There is no bounds check, so the caller
    // keeps record and word inside the catalogue.
    const std::size_t at = record * kSector + 2 * n;
    return catalogue[at] | (catalogue[at + 1] << 8);
}

// Text is stored one character per word, in the word's low byte. The high byte is skipped here;
// the range test checks separately that it stays zero.
std::string chars(const std::vector<std::uint8_t>& catalogue, std::size_t record, unsigned first, unsigned count) {
    std::string s;
    for (unsigned j = 0; j < count; ++j) s += static_cast<char>(catalogue[record * kSector + 2 * (first + j)]);
    return s;
}

// Integer division, so a trailing part-record would not count. The loader refuses such catalogues
// anyway.
std::size_t records(const std::vector<std::uint8_t>& catalogue) { return catalogue.size() / kSector; }
// Only word 0 decides occupancy. A deleted record may keep all its other words, as slot 2 of the
// synthetic card does.
bool occupied(const std::vector<std::uint8_t>& catalogue, std::size_t record) {
    return word(catalogue, record, 0) == kSlotMarker;
}

// Both tables are indexed by the range code in word 1. For example, code 4 gives 100 mm and a
// vertical offset of 32, which matches the "range 100 mm" that catalogueWith writes.
constexpr std::array<unsigned, 10> kRangeMm{250, 200, 150, 120, 100, 80, 70, 60, 50, 40};
constexpr std::array<unsigned, 10> kOffset{15, 15, 19, 26, 32, 38, 48, 42, 44, 47};

// One measurement: the two endpoints (x1, y1) and (x2, y2) in scanner coordinates.
struct Measure {
    unsigned x1, y1, x2, y2;
};
// Measurement k takes the four words from 254 - 4k down to 251 - 4k, with x1 in the highest. So k
// = 0 uses words 254..251 and k = 3 uses words 242..239. A measurement with any zero coordinate
// counts as absent.
std::array<std::optional<Measure>, 4> measurements(const std::vector<std::uint8_t>& c, std::size_t r) {
    std::array<std::optional<Measure>, 4> m;
    for (unsigned k = 0; k < 4; ++k) {
        const Measure v{word(c, r, 254 - 4 * k), word(c, r, 253 - 4 * k), word(c, r, 252 - 4 * k), word(c, r, 251 - 4 * k)};
        if (v.x1 && v.y1 && v.x2 && v.y2) m[k] = v;
    }
    return m;
}

// The raw sample under scanner point (x, y) of an image: line 2x, sample 255 - (y - o).
std::uint8_t sampleAt(const std::vector<std::uint8_t>& raw, unsigned offset, double x, double y) {
    const auto line = static_cast<std::size_t>(2 * x);
    const auto sample = static_cast<std::size_t>(255 - (y - offset));
    return raw[line * 256 + sample];
}

// 64-bit FNV-1a: each byte is XORed in before the multiply. This is only a fingerprint, used to
// compare or pin whole buffers.
std::uint64_t fnv(std::span<const std::uint8_t> bytes, std::uint64_t h = 1469598103934665603ull) {
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Mean over the half-open range [from, to) of v. from must be below to, or the divisor is zero.
double mean(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t to) {
    return std::accumulate(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to), 0.0) /
           static_cast<double>(to - from);
}

// ---- folders ----

class TempFolder {
public:
    // The test name, a tick count from the steady clock and a process-wide counter together make
    // the folder unique. The counter keeps two folders apart within one test, as the
    // catalogue-size test makes one per loop turn.
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? info->name() : "x";
        std::replace(name.begin(), name.end(), '/', '_'); // parameterised tests: Case/param
        path_ = fs::temp_directory_path() /
                ("kelvo-card-" + name + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) + "-" +
                 std::to_string(counter++));
        // Clears anything left at the same path by an earlier run, so each test starts from an
        // empty folder.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Binary mode, so the bytes land as given with no newline translation. An existing file is
    // truncated.
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The text goes through the binary overload, so scanner.ini gets exactly these characters.
    void write(const std::string& name, const std::string& text) const {
        write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
    }

private:
    fs::path path_;
};

// A catalogue of `n` records in which the listed slots are occupied.
std::vector<std::uint8_t> catalogueWith(std::size_t n, std::initializer_list<std::size_t> slots) {
    // Zero-filled, so every unlisted slot is an empty record, since word 0 is not the marker. The
    // marker goes into word 0 low byte first, the range code into word 1 (byte 2), and zoom 100
    // into word 17 (byte 34). For n = 2 and slot 1, that is bytes 512 and 513, 514 = 4 and 546 =
    // 100.
    std::vector<std::uint8_t> c(n * kSector, 0);
    for (std::size_t s : slots) {
        c[s * kSector] = kSlotMarker & 0xFF;
        c[s * kSector + 1] = kSlotMarker >> 8;
        c[s * kSector + 2] = 4; // range 100 mm
        c[s * kSector + 34] = 100; // zoom
    }
    return c;
}

// Returns the message of a CardError thrown by f. Any other exception type passes through. When
// nothing is thrown, the returned text contains none of the words the callers search for, so their
// find checks fail.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CardError& e) {
        return e.what();
    }
    return "(no CardError)";
}

// ============================== the synthetic card ==============================

// The synthetic card's pictures, made once for all the tests that only look at them.
struct Pictures {
    // Slots 0..9 and 0..3 go past the 8 image and 3 cine records on purpose. The entries beyond
    // the catalogues must hold nothing, which is checked for image slot 8 and cine slot 3.
    Card card = syntheticCard();
    std::vector<std::optional<std::vector<std::uint8_t>>> images, cines;
    Pictures() {
        for (unsigned slot = 0; slot < 10; ++slot) images.push_back(card.image(slot));
        for (unsigned slot = 0; slot < 4; ++slot) cines.push_back(card.cine(slot));
    }
};
// A function-local static is built on first use and then shared by every test that reads it. This
// saves generating the pictures again for each test.
const Pictures& pictures() {
    static const Pictures p;
    return p;
}

// Two separate builds of the synthetic card are compared, so any randomness in its generation must
// come from a fixed seed.
TEST(SyntheticCard, IsTheSameOnEveryBuild) {
    const Pictures& a = pictures();
    const Card b = syntheticCard();
    EXPECT_EQ(a.card.imageCatalogue, b.imageCatalogue);
    EXPECT_EQ(a.card.cineCatalogue, b.cineCatalogue);
    for (unsigned slot = 0; slot < a.images.size(); ++slot) EXPECT_EQ(a.images[slot], b.image(slot)) << slot;
    EXPECT_EQ(a.cines[0], b.cine(0));
}

// Pinned, so that the Linux and the Windows builds (whose tests run under wine) are held to the
// same bytes. When the synthetic card is changed on purpose, put the new values here.
TEST(SyntheticCard, GivesTheSameBytesOnEveryPlatform) {
    // Pinned fingerprints for both catalogues, two images and one cine. A change to any of these
    // bytes fails here, even when the other tests still pass.
    const Pictures& p = pictures();
    EXPECT_EQ(fnv(p.card.imageCatalogue), 0xcb454a7c11b08458ull);
    EXPECT_EQ(fnv(p.card.cineCatalogue), 0x459bbc6ddff1b0ffull);
    EXPECT_EQ(fnv(*p.images[0]), 0x02f70842576fa9d5ull);
    EXPECT_EQ(fnv(*p.images[3]), 0x52cebe9fa9aba014ull);
    EXPECT_EQ(fnv(*p.cines[2]), 0xdc6922738e90a60cull);
}

// The search looks for an interior record i (neither the first nor the last) that is empty, with
// an occupied record somewhere before it and another somewhere after it.
TEST(SyntheticCard, HasAnEmptySlotBetweenOccupiedOnes) {
    const Card card = syntheticCard();
    for (const auto* catalogue : {&card.imageCatalogue, &card.cineCatalogue}) {
        const std::size_t n = records(*catalogue);
        ASSERT_GE(n, 3u);
        bool gap = false;
        for (std::size_t i = 1; i + 1 < n; ++i)
            if (!occupied(*catalogue, i)) {
                bool before = false, after = false;
                for (std::size_t j = 0; j < i; ++j) before = before || occupied(*catalogue, j);
                for (std::size_t j = i + 1; j < n; ++j) after = after || occupied(*catalogue, j);
                gap = gap || (before && after);
            }
        EXPECT_TRUE(gap);
    }
    // The counts equal the record counts, empty slots included. So the 8 image records give a
    // count of 8 even though slot 2 is deleted.
    EXPECT_EQ(records(card.imageCatalogue), 8u);
    EXPECT_EQ(records(card.cineCatalogue), 3u);
    EXPECT_EQ(card.imageCount(), 8u);
    EXPECT_EQ(card.cineCount(), 3u);
}

// The loop covers every image record, so each empty slot must give no picture and each occupied
// one a full kImageBytes.
TEST(SyntheticCard, GivesPicturesForOccupiedSlotsOnly) {
    const Card& card = pictures().card;
    for (std::size_t slot = 0; slot < records(card.imageCatalogue); ++slot) {
        const auto& raw = pictures().images[slot];
        EXPECT_EQ(raw.has_value(), occupied(card.imageCatalogue, slot)) << slot;
        if (raw) {
            EXPECT_EQ(raw->size(), kImageBytes);
        }
    }
    // Slot 8 is just past the 8 image records and 65535 is far past them. Cine 1 is the deleted
    // cine record, and cine 3 is past the 3 cine records.
    EXPECT_FALSE(pictures().images[8]);
    EXPECT_FALSE(card.image(65535));
    EXPECT_FALSE(pictures().cines[1]);
    EXPECT_FALSE(pictures().cines[3]);
    const auto& cine = pictures().cines[0];
    ASSERT_TRUE(cine);
    EXPECT_EQ(cine->size(), kCineBytes);
}

// Each field check runs only on occupied records. The counters at the end require that at least
// one record shows each variation.
TEST(SyntheticCard, RecordsCarryTheMarkerAndFieldsInRange) {
    const Card card = syntheticCard();
    unsigned withNone = 0, withFour = 0, swapped = 0, blank = 0, zoomed = 0, rfids = 0, occupiedCount = 0;
    for (const auto* catalogue : {&card.imageCatalogue, &card.cineCatalogue}) {
        const auto& c = *catalogue;
        for (std::size_t r = 0; r < records(c); ++r) {
            if (!occupied(c, r)) continue;
            ++occupiedCount;
            SCOPED_TRACE("record " + std::to_string(r));
            // Word 0 of every occupied record holds 31415.
            EXPECT_EQ(word(c, r, 0), 31415u);
            // The range code indexes both kRangeMm and kOffset, so anything above 9 would read
            // past those tables. That is why this check is an ASSERT.
            const unsigned range = word(c, r, 1);
            ASSERT_LE(range, 9u);
            EXPECT_GT(word(c, r, 4), 0u);
            EXPECT_LE(word(c, r, 4), kRangeMm[range]);        // focus within the range
            EXPECT_LE(word(c, r, 9), 7u);                     // frequency code
            EXPECT_TRUE(word(c, r, 11) == 25 || word(c, r, 11) == 26);
            EXPECT_GE(word(c, r, 12), 1u);
            EXPECT_LE(word(c, r, 12), 12u);
            EXPECT_GE(word(c, r, 13), 1u);
            EXPECT_LE(word(c, r, 13), 31u);
            EXPECT_LE(word(c, r, 14), 23u);
            EXPECT_LE(word(c, r, 15), 59u);
            EXPECT_LE(word(c, r, 16), 59u);
            const unsigned zoom = word(c, r, 17);
            EXPECT_GE(zoom, 100u);
            EXPECT_LE(zoom, 300u);
            zoomed += zoom != 100;
            swapped += word(c, r, 18) != 0;
            // Words 24..53 are a 30-character text field: printable ASCII in the low byte and zero
            // in the high byte.
            for (unsigned j = 0; j < 30; ++j) {
                EXPECT_EQ(c[r * kSector + 2 * (24 + j) + 1], 0u); // high bytes stay 0
                const unsigned ch = c[r * kSector + 2 * (24 + j)];
                EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << ch;
            }
            blank += chars(c, r, 24, 30) == std::string(30, ' ');
            // Words 64..75 hold a 12-character tag. All twelve zero means no tag, and any other
            // value must be alphanumeric throughout.
            const std::string rfid = chars(c, r, 64, 12);
            if (rfid != std::string(12, '\0')) {
                ++rfids;
                EXPECT_EQ(rfid.size(), 12u);
                EXPECT_TRUE(std::all_of(rfid.begin(), rfid.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)); })) << rfid;
            }
            // A measurement has all four coordinates or none, and lies on the shown picture.
            unsigned present = 0;
            // With range code 4 the offset is 32, so each y coordinate must lie in 34..287 and
            // each x in 0..239. That keeps every endpoint on the 480 lines of the shown picture.
            for (unsigned k = 0; k < 4; ++k) {
                const unsigned v[4] = {word(c, r, 254 - 4 * k), word(c, r, 253 - 4 * k), word(c, r, 252 - 4 * k),
                                       word(c, r, 251 - 4 * k)};
                const bool all = v[0] && v[1] && v[2] && v[3], none = !v[0] && !v[1] && !v[2] && !v[3];
                EXPECT_TRUE(all || none) << "measurement " << k;
                if (!all) continue;
                ++present;
                // p = 0 checks (x1, y1) and p = 2 checks (x2, y2), with v holding x1, y1, x2, y2
                // in that order.
                for (unsigned p = 0; p < 4; p += 2) {
                    EXPECT_LE(v[p], 239u);
                    EXPECT_GE(v[p + 1], kOffset[range] + 2);
                    EXPECT_LE(v[p + 1], kOffset[range] + 255);
                }
            }
            // Only image records count toward withNone and withFour, so these two requirements
            // concern pictures and not cines.
            if (catalogue == &card.imageCatalogue) {
                withNone += present == 0;
                withFour += present == 4;
            }
        }
    }
    // 7 occupied image records (8 minus deleted slot 2) plus 2 cine records (3 minus deleted slot
    // 1) make 9.
    EXPECT_EQ(occupiedCount, 9u);
    EXPECT_GE(withNone, 1u);
    EXPECT_GE(withFour, 1u);
    EXPECT_GE(swapped, 1u);
    EXPECT_GE(blank, 1u);
    EXPECT_GE(zoomed, 1u);
    EXPECT_GE(rfids, 1u);
}

TEST(SyntheticCard, EmptyImageSlotIsADeletedRecord) {
    // Slot 2 lost its marker but kept the rest of its words: only the marker tells.
    const Card card = syntheticCard();
    // The record is empty by its marker alone, yet its text field still holds the organ name.
    EXPECT_NE(word(card.imageCatalogue, 2, 0), kSlotMarker);
    EXPECT_EQ(chars(card.imageCatalogue, 2, 24, 6), "Spleen");
}

// Only the first 480 of the 512 lines (kImageBytes = 131072 = 512 * 256) are measured. Distinct
// fingerprints are collected to show that no two images are copies.
TEST(SyntheticCard, ImagesLookLikeScansTheRightWayUp) {
    const Card& card = pictures().card;
    std::set<std::uint64_t> different;
    for (std::size_t slot = 0; slot < records(card.imageCatalogue); ++slot) {
        if (!occupied(card.imageCatalogue, slot)) continue;
        SCOPED_TRACE("slot " + std::to_string(slot));
        const auto& raw = *pictures().images[slot];
        different.insert(fnv(raw));
        const double m = mean(raw, 0, 480 * 256);
        EXPECT_GT(m, 40);
        EXPECT_LT(m, 150);
        double var = 0;
        for (std::size_t i = 0; i < 480 * 256; ++i) var += (raw[i] - m) * (raw[i] - m);
        // A variance above 225 means a standard deviation above 15 grey levels.
        EXPECT_GT(var / (480 * 256), 15 * 15); // speckle and structure, not a flat field
        // Sample 255 is the top. The skin (depth 0) is at y = 48, sample 255 - (48 - o); above it
        // (higher samples) the gel is dark, at it the skin line is bright.
        const unsigned o = kOffset[word(card.imageCatalogue, slot, 1)];
        // With o = 32, the gel is read at sample 255 - 14 = 241 and the skin at 255 - 16 - 1 =
        // 238. The test runs only for o below 44, since for o = 47 or 48 the gel sample 255 - (46
        // - o) would fall past sample 255 of the line. That excludes range codes 6, 8 and 9.
        if (o < 44) {
            double gel = 0, skin = 0;
            for (std::size_t l = 0; l < 480; ++l) {
                gel += raw[l * 256 + 255 - (46 - o)];
                skin += raw[l * 256 + 255 - (48 - o) - 1];
            }
            EXPECT_LT(gel / 480, 30);
            EXPECT_GT(skin / 480, 110);
        }
    }
    // One distinct fingerprint for each of the 7 occupied image slots.
    EXPECT_EQ(different.size(), 7u);
}

TEST(SyntheticCard, CystMeasurementsLieAcrossTheCysts) {
    const Card& card = pictures().card;
    for (unsigned slot : {0u, 7u}) { // the liver cyst, the bladder
        SCOPED_TRACE("slot " + std::to_string(slot));
        const auto& raw = *pictures().images[slot];
        const unsigned o = kOffset[word(card.imageCatalogue, slot, 1)];
        const auto m = measurements(card.imageCatalogue, slot)[0];
        ASSERT_TRUE(m);
        const double cx = (m->x1 + m->x2) / 2.0, cy = (m->y1 + m->y2) / 2.0;
        EXPECT_LT(sampleAt(raw, o, cx, cy), 40);                            // inside: anechoic
        const double half = (m->x2 - m->x1) / 2.0;
        double outside = 0;
        for (int d = -2; d <= 2; ++d) outside += sampleAt(raw, o, cx + 1.3 * half, cy + d);
        EXPECT_GT(outside / 5, 60); // beside it: tissue
    }
}

// Each cine frame is 512 lines of 256 samples, 131072 bytes. Frames 0, 3 and 255 are compared, so
// the cine holds at least 256 frames.
TEST(SyntheticCard, CineFramesMoveAndKeepTheirLayout) {
    for (unsigned slot : {0u, 2u}) {
        SCOPED_TRACE("cine " + std::to_string(slot));
        const auto& raw = *pictures().cines[slot];
        const auto frame = [&](unsigned f) {
            return std::vector<std::uint8_t>(raw.begin() + f * 131072, raw.begin() + (f + 1) * 131072);
        };
        const auto f0 = frame(0), f3 = frame(3), f255 = frame(255);
        EXPECT_NE(f0, f3);
        EXPECT_NE(f0, f255);
        // Depth index 0 is the top: the skin line is bright; lines 384 on are not shown and black.
        double top = 0;
        // Depth index 1 rather than 0 is sampled in each of the 384 shown lines of frame 0.
        for (std::size_t l = 0; l < 384; ++l) top += f0[l * 256 + 1];
        EXPECT_GT(top / 384, 110);
        EXPECT_TRUE(std::all_of(f0.begin() + 384 * 256, f0.end(), [](std::uint8_t b) { return b == 0; }));
        const double m = mean(f0, 0, 384 * 256);
        EXPECT_GT(m, 40);
        EXPECT_LT(m, 150);
    }
}

// The read starts 100 bytes before block 3 and runs 70000 bytes, so it spans blocks 2, 3 and 4.
// The synthetic card serves exactly the pattern storage.
TEST(SyntheticCard, ServesTheDefaultIdentityAndThePatternCf) {
    const Card card = syntheticCard();
    EXPECT_EQ(card.identity.magic_number, 7181);
    EXPECT_EQ(card.identity.svn_version, 2013);
    EXPECT_EQ(card.identity.field_of_view, 40);
    std::vector<std::uint8_t> a(70000), b(70000);
    card.cf(3 * 65536 - 100, a);
    patternCf(3 * 65536 - 100, b);
    EXPECT_EQ(a, b);
}

// Each 64 KiB block begins with its own block number as 4 bytes. Reading from offset 5 * 65536
// therefore starts at block 5, and block b of the buffer must hold 5 + b.
TEST(PatternCf, EveryBlockBeginsWithItsNumber) {
    std::vector<std::uint8_t> cf(8 * 65536);
    patternCf(5 * 65536, cf);
    for (std::uint32_t b = 0; b < 8; ++b) {
        std::uint32_t n = 0;
        std::memcpy(&n, &cf[b * 65536], 4); // little-endian, as the test machines are
        EXPECT_EQ(n, 5 + b);
    }
    // The bytes after the number differ between blocks, so a block cannot be recognised by its
    // number alone.
    EXPECT_NE(std::vector<std::uint8_t>(cf.begin() + 4, cf.begin() + 65536),
              std::vector<std::uint8_t>(cf.begin() + 65536 + 4, cf.begin() + 2 * 65536));
    // Any offset reads the same bytes as the whole.
    std::vector<std::uint8_t> part(1000);
    // A read starting 65000 bytes into block 5 must give the same bytes as the whole-block read
    // from block 5. The pattern therefore depends only on the absolute offset.
    patternCf(5 * 65536 + 65000, part);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), cf.begin() + 65000));
    // Past the 64 MiB of the storage: erased.
    std::vector<std::uint8_t> end(16);
    // The first 8 bytes are the end of the storage and the last 8 lie past it, where every byte
    // must be 0xFF.
    patternCf(kCfBytes - 8, end);
    EXPECT_TRUE(std::all_of(end.begin() + 8, end.end(), [](std::uint8_t v) { return v == 0xFF; }));
    std::uint32_t last = 0;
    std::vector<std::uint8_t> lastBlock(4);
    // The last block starts at kCfBytes - 65536, and its number 1023 means 1024 blocks of 64 KiB.
    patternCf(kCfBytes - 65536, lastBlock);
    std::memcpy(&last, lastBlock.data(), 4);
    EXPECT_EQ(last, 1023u);
}

// ============================== card folders ==============================

TEST(CardFolder, RoundTripsTheSyntheticCard) {
    const TempFolder dir;
    const Card& card = pictures().card;
    writeCardFolder(card, dir.path());
    for (const char* name : {"scanner.ini", "image_opisy.bin", "cine_opisy.bin", "image_0.raw", "image_7.raw",
                             "cine_0.raw", "cine_2.raw"})
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    for (const char* name : {"image_2.raw", "cine_1.raw", "cf.bin"}) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;

    const Card back = loadCardFolder(dir.path());
    EXPECT_EQ(back.imageCatalogue, card.imageCatalogue);
    EXPECT_EQ(back.cineCatalogue, card.cineCatalogue);
    EXPECT_EQ(back.identity.magic_number, card.identity.magic_number);
    EXPECT_EQ(back.identity.svn_version, card.identity.svn_version);
    EXPECT_EQ(back.identity.probe, card.identity.probe);
    EXPECT_EQ(back.identity.lh, card.identity.lh);
    EXPECT_EQ(back.identity.version_svn, card.identity.version_svn);
    EXPECT_EQ(back.identity.field_of_view, card.identity.field_of_view);
    // The synthetic card sets no image or cine maximum, and writing and loading keep them unset.
    EXPECT_FALSE(back.imageMax);
    EXPECT_FALSE(back.cineMax);
    // Slot 8 lies past the catalogue, so both sides must give nothing there as well.
    for (unsigned slot = 0; slot < 9; ++slot) EXPECT_EQ(back.image(slot), pictures().images[slot]) << slot;
    EXPECT_EQ(back.cine(0), pictures().cines[0]);
    EXPECT_EQ(back.cine(2), pictures().cines[2]);
    EXPECT_FALSE(back.cine(1));
    std::vector<std::uint8_t> a(4096), b(4096);
    back.cf(7 * 65536, a);
    patternCf(7 * 65536, b);
    EXPECT_EQ(a, b);
    // The loaded faults must equal a default ScannerFaults, even though the synthetic card's own
    // faults are not compared here.
    const ScannerFaults d;
    EXPECT_EQ(back.faults.staleSectors, d.staleSectors);
    EXPECT_EQ(back.faults.bytesPerSecond, d.bytesPerSecond);
    EXPECT_TRUE(back.faults.silentCommands.empty());
}

// Every fault field gets a non-default value, so a field dropped on write or on read shows up as a
// mismatch.
TEST(CardFolder, RoundTripsCountsAndFaults) {
    const TempFolder dir;
    Card card;
    card.identity.magic_number = 7180;
    card.identity.field_of_view = 45;
    card.imageMax = 3;
    card.cineMax = 0;
    card.imageCatalogue = catalogueWith(2, {1});
    // The lambda answers for any slot, yet only record 1 is occupied, so image_1.raw is the only
    // raw file written.
    card.image = [](unsigned slot) { return std::optional(std::vector<std::uint8_t>(kImageBytes, static_cast<std::uint8_t>(slot + 1))); };
    card.faults.silentCommands = {51, 10};
    card.faults.shortReplies = {{51, 0}, {13, 65536}};
    card.faults.staleSectors = 5;
    card.faults.drainsIgnored = 3;
    card.faults.linkLostAfterBlocks = 100;
    card.faults.unpluggedAt = Millis{1500};
    card.faults.pluggedBackAfter = Millis{2500};
    card.faults.bytesPerSecond = 1e6;
    card.faults.latency = Millis{7};
    card.faults.silentReplies = {3};
    card.faults.cutReplies = {{4, 100}};
    writeCardFolder(card, dir.path());
    EXPECT_FALSE(fs::exists(dir.path() / "image_0.raw")); // slot 0 is empty
    EXPECT_TRUE(fs::exists(dir.path() / "image_1.raw"));
    // cineMax is set while the cine catalogue is empty, and cine_opisy.bin is then written with
    // zero bytes.
    EXPECT_EQ(fs::file_size(dir.path() / "cine_opisy.bin"), 0u);

    const Card back = loadCardFolder(dir.path());
    EXPECT_EQ(back.identity.magic_number, 7180);
    EXPECT_EQ(back.identity.field_of_view, 45);
    EXPECT_EQ(back.imageMax, std::optional<unsigned>(3));
    EXPECT_EQ(back.cineMax, std::optional<unsigned>(0));
    // The count follows imageMax (3) rather than the 2 catalogue records.
    EXPECT_EQ(back.imageCount(), 3u);
    EXPECT_EQ(back.faults.silentCommands, card.faults.silentCommands);
    EXPECT_EQ(back.faults.shortReplies, card.faults.shortReplies);
    EXPECT_EQ(back.faults.staleSectors, 5u);
    EXPECT_EQ(back.faults.drainsIgnored, 3u);
    EXPECT_EQ(back.faults.linkLostAfterBlocks, std::optional<unsigned>(100));
    EXPECT_EQ(back.faults.unpluggedAt, Millis{1500});
    EXPECT_EQ(back.faults.pluggedBackAfter, Millis{2500});
    EXPECT_EQ(back.faults.bytesPerSecond, 1e6);
    EXPECT_EQ(back.faults.latency, Millis{7});
    EXPECT_EQ(back.faults.silentReplies, card.faults.silentReplies);
    EXPECT_EQ(back.faults.cutReplies, card.faults.cutReplies);
    EXPECT_EQ(back.image(1), card.image(1));
    EXPECT_FALSE(back.image(0));
}

// Writing removes image_*.raw, cine_*.raw and cf.bin left from before, but leaves other files in
// the folder.
TEST(CardFolder, WritingReplacesTheCardThatWasThere) {
    const TempFolder dir;
    dir.write("image_5.raw", std::vector<std::uint8_t>(10, 1));
    dir.write("cine_9.raw", std::vector<std::uint8_t>(10, 1));
    dir.write("cf.bin", std::vector<std::uint8_t>(10, 1));
    dir.write("notes.txt", std::string("the customer's complaint"));
    Card card;
    card.imageCatalogue = catalogueWith(1, {0});
    card.image = [](unsigned) { return std::optional(std::vector<std::uint8_t>(kImageBytes, 9)); };
    writeCardFolder(card, dir.path());
    EXPECT_FALSE(fs::exists(dir.path() / "image_5.raw"));
    EXPECT_FALSE(fs::exists(dir.path() / "cine_9.raw"));
    EXPECT_FALSE(fs::exists(dir.path() / "cf.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "image_0.raw"));
}

// A folder holding nothing loads as the defaults: no records, identity 7181, no pictures and the
// pattern storage.
TEST(CardFolder, AnEmptyFolderIsAScannerWithNothingStored) {
    const TempFolder dir;
    const Card card = loadCardFolder(dir.path());
    EXPECT_TRUE(card.imageCatalogue.empty());
    EXPECT_TRUE(card.cineCatalogue.empty());
    EXPECT_EQ(card.imageCount(), 0u);
    EXPECT_EQ(card.identity.magic_number, 7181);
    EXPECT_FALSE(card.image(0));
    EXPECT_FALSE(card.cine(0));
    std::vector<std::uint8_t> a(100), b(100);
    card.cf(0, a);
    patternCf(0, b);
    EXPECT_EQ(a, b);
}

// A case with an empty error list must load and pass check. A case with a non-empty list must be
// refused, and check is then null.
struct IniCase {
    const char* name;
    std::string ini;
    std::function<void(const Card&)> check; // for a good file
    std::vector<std::string> error;         // words the error names, for a bad one
};

class ScannerIni : public ::testing::TestWithParam<IniCase> {};

// A refused file's message must name scanner.ini and contain each listed word.
TEST_P(ScannerIni, IsReadOrRefused) {
    const IniCase& c = GetParam();
    const TempFolder dir;
    dir.write("scanner.ini", c.ini);
    if (c.error.empty()) {
        const Card card = loadCardFolder(dir.path());
        c.check(card);
    } else {
        const std::string e = errorOf([&] { loadCardFolder(dir.path()); });
        EXPECT_NE(e.find("scanner.ini"), std::string::npos) << e;
        for (const std::string& w : c.error) EXPECT_NE(e.find(w), std::string::npos) << "\"" << w << "\" in: " << e;
    }
}

// Default fault values, used by the case that gives keys empty values.
const ScannerFaults kDefaults;

// The cases below cover defaults, each accepted key form, and the refusals: unknown key, unknown
// section, key before any section, bad, negative or out-of-range number, and malformed list or
// pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerIni,
    ::testing::Values(
        IniCase{"empty", "", [](const Card& c) {
                    // An empty scanner.ini gives these defaults: stale_sectors 2, 32e6 bytes per
                    // second, latency 1 ms, and no cable faults.
                    EXPECT_EQ(c.identity.magic_number, 7181);
                    EXPECT_EQ(c.identity.svn_version, 2013);
                    EXPECT_EQ(c.identity.probe, 3);
                    EXPECT_EQ(c.identity.lh, 1);
                    EXPECT_EQ(c.identity.version_svn, 2013);
                    EXPECT_EQ(c.identity.field_of_view, 40);
                    EXPECT_FALSE(c.imageMax);
                    EXPECT_FALSE(c.cineMax);
                    EXPECT_TRUE(c.faults.silentCommands.empty());
                    EXPECT_TRUE(c.faults.shortReplies.empty());
                    EXPECT_EQ(c.faults.staleSectors, 2u);
                    EXPECT_EQ(c.faults.drainsIgnored, 0u);
                    EXPECT_FALSE(c.faults.linkLostAfterBlocks);
                    EXPECT_FALSE(c.faults.unpluggedAt);
                    EXPECT_FALSE(c.faults.pluggedBackAfter);
                    EXPECT_EQ(c.faults.bytesPerSecond, 32e6);
                    EXPECT_EQ(c.faults.latency, Millis{1});
                }, {}},
        IniCase{"identity",
                "; a customer's scanner\n[scanner]\nmagic_number = 7180\nsvn_version=1811\nprobe = 4\nlh = 2\n"
                "version_svn = 1900\nfield_of_view = 45\nimage_max = 3\ncine_max = 0\n",
                [](const Card& c) {
                    EXPECT_EQ(c.identity.magic_number, 7180);
                    EXPECT_EQ(c.identity.svn_version, 1811);
                    EXPECT_EQ(c.identity.probe, 4);
                    EXPECT_EQ(c.identity.lh, 2);
                    EXPECT_EQ(c.identity.version_svn, 1900);
                    EXPECT_EQ(c.identity.field_of_view, 45);
                    EXPECT_EQ(c.imageMax, std::optional<unsigned>(3));
                    EXPECT_EQ(c.cineMax, std::optional<unsigned>(0));
                }, {}},
        IniCase{"hex and case", "[SCANNER]\nMagic_Number = 0x1C0D\n", [](const Card& c) {
                    EXPECT_EQ(c.identity.magic_number, 7181);
                }, {}},
        IniCase{"silent", "[faults]\nsilent = 51, 10\n", [](const Card& c) {
                    EXPECT_EQ(c.faults.silentCommands, (std::set<std::uint8_t>{10, 51}));
                }, {}},
        IniCase{"short replies", "[faults]\nshort_reply = 51:0, 13:65536\n", [](const Card& c) {
                    EXPECT_EQ(c.faults.shortReplies, (std::map<std::uint8_t, std::size_t>{{51, 0}, {13, 65536}}));
                }, {}},
        IniCase{"numbers",
                "[faults]\nstale_sectors = 0\ndrains_ignored = 4\nlink_lost_after_blocks = 12\n"
                "bytes_per_second = 0\nlatency_ms = 20\n",
                [](const Card& c) {
                    EXPECT_EQ(c.faults.staleSectors, 0u);
                    EXPECT_EQ(c.faults.drainsIgnored, 4u);
                    EXPECT_EQ(c.faults.linkLostAfterBlocks, std::optional<unsigned>(12));
                    EXPECT_EQ(c.faults.bytesPerSecond, 0);
                    EXPECT_EQ(c.faults.latency, Millis{20});
                }, {}},
        IniCase{"cable", "[faults]\nunplugged_at_ms = 0\nplugged_back_after_ms = 2500\n", [](const Card& c) {
                    EXPECT_EQ(c.faults.unpluggedAt, Millis{0});
                    EXPECT_EQ(c.faults.pluggedBackAfter, Millis{2500});
                }, {}},
        IniCase{"cable pause not a number", "[faults]\nplugged_back_after_ms = soon\n", nullptr,
                {"plugged_back_after_ms", "soon"}},
        IniCase{"empty values keep defaults", "[faults]\nsilent =\nlink_lost_after_blocks =\nstale_sectors =\n",
                [](const Card& c) {
                    EXPECT_TRUE(c.faults.silentCommands.empty());
                    EXPECT_FALSE(c.faults.linkLostAfterBlocks);
                    EXPECT_EQ(c.faults.staleSectors, kDefaults.staleSectors);
                }, {}},
        IniCase{"misspelt fault", "[faults]\nsilence = 51\n", nullptr, {"silence", "[faults]"}},
        IniCase{"misspelt identity", "[scanner]\nmagic = 7181\n", nullptr, {"magic", "[scanner]"}},
        IniCase{"misspelt section", "[fault]\nsilent = 51\n", nullptr, {"[fault]"}},
        IniCase{"key outside a section", "silent = 51\n[faults]\n", nullptr, {"silent", "outside"}},
        IniCase{"bad number", "[faults]\nstale_sectors = two\n", nullptr, {"stale_sectors", "two"}},
        IniCase{"negative number", "[faults]\nlatency_ms = -5\n", nullptr, {"latency_ms"}},
        IniCase{"identity out of range", "[scanner]\nmagic_number = 70000\n", nullptr, {"magic_number", "70000"}},
        IniCase{"bad command", "[faults]\nsilent = 51, x\n", nullptr, {"silent", "\"x\""}},
        IniCase{"command out of range", "[faults]\nsilent = 300\n", nullptr, {"silent", "300"}},
        IniCase{"pair without bytes", "[faults]\nshort_reply = 51\n", nullptr, {"short_reply", "51"}},
        IniCase{"pair with bad bytes", "[faults]\nshort_reply = 51:lots\n", nullptr, {"short_reply", "lots"}},
        IniCase{"faults at one reply", "[faults]\nsilent_replies = 3, 9\ncut_replies = 4:100\n", [](const Card& c) {
                    EXPECT_EQ(c.faults.silentReplies, (std::set<unsigned>{3, 9}));
                    EXPECT_EQ(c.faults.cutReplies, (std::map<unsigned, std::size_t>{{4, 100}}));
                }, {}},
        IniCase{"reply numbers count from 1", "[faults]\nsilent_replies = 0\n", nullptr, {"silent_replies", "0"}},
        IniCase{"reply pair without bytes", "[faults]\ncut_replies = 4\n", nullptr, {"cut_replies", "4"}}),
    [](const ::testing::TestParamInfo<IniCase>& p) {
        std::string n = p.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

// Both records are occupied but only image_0.raw exists, so slot 1 gives nothing. With no cine
// catalogue or file, cine 0 gives nothing either.
TEST(CardFolder, MissingRawFileMeansNoReply) {
    const TempFolder dir;
    dir.write("image_opisy.bin", catalogueWith(2, {0, 1}));
    dir.write("image_0.raw", std::vector<std::uint8_t>(kImageBytes, 77));
    const Card card = loadCardFolder(dir.path());
    EXPECT_TRUE(card.image(0));
    EXPECT_FALSE(card.image(1));
    EXPECT_FALSE(card.cine(0));
}

// The raw file is looked up when the picture is asked for, not at load, so a file written after
// loading is still served.
TEST(CardFolder, RawFilesAreReadWhenAsked) {
    const TempFolder dir;
    const Card card = loadCardFolder(dir.path());
    EXPECT_FALSE(card.image(3));
    dir.write("image_3.raw", std::vector<std::uint8_t>(kImageBytes, 5));
    const auto raw = card.image(3);
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[1000], 5);
}

// Neither folder has a catalogue, so the raw files alone decide which slots give pictures. Short
// files are padded to full size with zeros.
TEST(CardFolder, ShortRawFilesArePaddedWithZeros) {
    const TempFolder dir;
    dir.write("image_0.raw", std::vector<std::uint8_t>(1000, 0xAB));
    dir.write("cine_4.raw", std::vector<std::uint8_t>(300000, 0xCD));
    const Card card = loadCardFolder(dir.path());
    const auto image = card.image(0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), kImageBytes);
    EXPECT_EQ((*image)[999], 0xAB);
    EXPECT_TRUE(std::all_of(image->begin() + 1000, image->end(), [](std::uint8_t b) { return b == 0; }));
    const auto cine = card.cine(4);
    ASSERT_TRUE(cine);
    ASSERT_EQ(cine->size(), kCineBytes);
    EXPECT_EQ((*cine)[299999], 0xCD);
    EXPECT_EQ((*cine)[300000], 0);
    EXPECT_EQ(cine->back(), 0);
}

// stale_sectors = 0 and bytes_per_second = 0 are set to match the synthetic settings the cable
// tests use.
TEST(CardFolder, OnTheWireAMissingFileIsSilenceAndAShortOneAFullReply) {
    const TempFolder dir;
    dir.write("scanner.ini", std::string("[faults]\nstale_sectors = 0\nbytes_per_second = 0\n"));
    dir.write("image_opisy.bin", catalogueWith(2, {0, 1}));
    dir.write("image_0.raw", std::vector<std::uint8_t>(1000, 0xAB));
    VirtualClock clock;
    Scanner scanner(loadCardFolder(dir.path()), clock);
    const std::vector<std::uint8_t> trailer(kSector, 0xFF);
    auto send = [&](std::initializer_list<std::uint8_t> head) {
        std::vector<std::uint8_t> block(kSector, 0xFF);
        std::copy(head.begin(), head.end(), block.begin());
        scanner.receiveBlock(block);
        scanner.receiveBlock(trailer);
    };
    send({0xFE, 0x01, 0x38, 0x01});                               // switch on
    // Command 13 with 0x3A giving the slot asks for an image, following the existing comment. The
    // 100 ms advance gives the scanner time to reply before anything is checked.
    send({0xFE, 0x01, 0x38, 0x01, 0x39, 13, 0x3A, 1, 0x3B, 0});   // image of slot 1: no file
    clock.advance(Millis{100});
    EXPECT_EQ(scanner.pendingBytes(), 0u);
    send({0xFE, 0x01, 0x38, 0x01, 0x39, 13, 0x3A, 0, 0x3B, 0});   // image of slot 0: 1000 bytes
    clock.advance(Millis{100});
    ASSERT_EQ(scanner.pendingBytes(), kImageBytes);
    // The buffer is pre-filled with 0x11, so the zero at byte 1000 must have come from deliver as
    // padding.
    std::vector<std::uint8_t> got(kImageBytes, 0x11);
    const auto d = scanner.deliver(got);
    EXPECT_EQ(d.bytes, kImageBytes);
    EXPECT_EQ(got[999], 0xAB);
    EXPECT_EQ(got[1000], 0);
    EXPECT_TRUE(scanner.protocolErrors().empty());
}

// Replies are counted from the switch-on; a withheld reply never comes, a cut one ends early,
// and a cut at or beyond the reply's own length changes nothing and is not listed as fired.
TEST(CardFolder, OnTheWireRepliesAreWithheldOrCutByTheirNumber) {
    const TempFolder dir;
    dir.write("scanner.ini", std::string("[faults]\nstale_sectors = 0\nbytes_per_second = 0\n"
                                         "silent_replies = 2\ncut_replies = 3:100, 4:1000000\n"));
    VirtualClock clock;
    Scanner scanner(loadCardFolder(dir.path()), clock);
    const std::vector<std::uint8_t> trailer(kSector, 0xFF);
    auto query = [&](std::uint8_t code) {
        std::vector<std::uint8_t> block(kSector, 0xFF);
        const std::array<std::uint8_t, 6> head{0xFE, 0x01, 0x38, 0x01, 0x39, code};
        std::copy(head.begin(), head.end(), block.begin());
        scanner.receiveBlock(block);
        scanner.receiveBlock(trailer);
        // Each query is followed by 100 ms on the virtual clock before at most one sector is read
        // back.
        clock.advance(Millis{100});
        std::vector<std::uint8_t> got(kSector);
        return scanner.deliver(got).bytes;
    };
    std::vector<std::uint8_t> on(kSector, 0xFF);
    const std::array<std::uint8_t, 4> switchOn{0xFE, 0x01, 0x38, 0x01};
    std::copy(switchOn.begin(), switchOn.end(), on.begin());
    scanner.receiveBlock(on);
    scanner.receiveBlock(trailer);

    EXPECT_EQ(query(51), kSector); // reply 1
    EXPECT_EQ(query(50), 0u);      // reply 2: withheld
    EXPECT_EQ(query(54), 100u);    // reply 3: cut
    // The 1000000-byte cut is larger than this reply, so the reply arrives whole and the cut is
    // not listed as fired.
    EXPECT_EQ(query(10), kSector); // reply 4: the cut is longer than the reply
    EXPECT_EQ(query(62), kSector); // reply 5
    const auto fired = scanner.firedFaults();
    // Only the withheld reply 2 and the cut reply 3 are listed as fired.
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].what.find("reply 2"), 0u);
    EXPECT_EQ(fired[1].what, "reply 3 cut to 100 bytes");
    EXPECT_TRUE(scanner.protocolErrors().empty());
}

// The message names the file and its size, 131073, one byte over kImageBytes.
TEST(CardFolder, RawFileLargerThanItsSlotIsAnError) {
    const TempFolder dir;
    dir.write("image_2.raw", std::vector<std::uint8_t>(kImageBytes + 1, 0));
    const std::string e = errorOf([&] { loadCardFolder(dir.path()); });
    EXPECT_NE(e.find("image_2.raw"), std::string::npos) << e;
    EXPECT_NE(e.find("131073"), std::string::npos) << e;
}

// A raw file name with a zero-padded slot number is refused and named, rather than skipped.
TEST(CardFolder, RawFileWithAPaddedNumberIsAnError) {
    const TempFolder dir;
    dir.write("cine_01.raw", std::vector<std::uint8_t>(10, 0));
    const std::string e = errorOf([&] { loadCardFolder(dir.path()); });
    EXPECT_NE(e.find("cine_01.raw"), std::string::npos) << e;
}

// 3 * 512 + 1 = 1537 bytes is not a whole number of records. Each catalogue file is tried in a
// fresh folder of its own.
TEST(CardFolder, CatalogueOfABadSizeIsAnErrorNamingTheFile) {
    for (const char* name : {"image_opisy.bin", "cine_opisy.bin"}) {
        const TempFolder dir;
        dir.write(name, std::vector<std::uint8_t>(3 * kSector + 1, 0));
        const std::string e = errorOf([&] { loadCardFolder(dir.path()); });
        EXPECT_NE(e.find(name), std::string::npos) << e;
        EXPECT_NE(e.find("1537"), std::string::npos) << e;
    }
}

// Byte 700 sits in empty record 1 (word 94) and must survive loading. cineCount counts all 3
// records, including the empty one.
TEST(CardFolder, CatalogueIsKeptAsItIs) {
    const TempFolder dir;
    auto catalogue = catalogueWith(3, {0, 2});
    catalogue[700] = 0x5A;
    dir.write("cine_opisy.bin", catalogue);
    const Card card = loadCardFolder(dir.path());
    EXPECT_EQ(card.cineCatalogue, catalogue);
    EXPECT_EQ(card.cineCount(), 3u);
    EXPECT_TRUE(card.imageCatalogue.empty());
}

TEST(CardFolder, CfFileIsReadAndTheRestIsErased) {
    const TempFolder dir;
    std::vector<std::uint8_t> cf(70000);
    for (std::size_t i = 0; i < cf.size(); ++i) cf[i] = static_cast<std::uint8_t>(i * 7);
    dir.write("cf.bin", cf);
    const Card card = loadCardFolder(dir.path());
    std::vector<std::uint8_t> out(10000);
    card.cf(65536, out);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + (70000 - 65536), cf.begin() + 65536));
    EXPECT_TRUE(std::all_of(out.begin() + (70000 - 65536), out.end(), [](std::uint8_t b) { return b == 0xFF; }));
    card.cf(8 * 1024 * 1024, out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

// resize_file makes a file one byte larger than kCfBytes without writing its contents.
TEST(CardFolder, CfFileLargerThanTheStorageIsAnError) {
    const TempFolder dir;
    dir.write("cf.bin", std::vector<std::uint8_t>{});
    fs::resize_file(dir.path() / "cf.bin", kCfBytes + 1);
    const std::string e = errorOf([&] { loadCardFolder(dir.path()); });
    EXPECT_NE(e.find("cf.bin"), std::string::npos) << e;
}

// A missing path and a path to a regular file are both refused. For the regular file the message
// says "not a folder".
TEST(CardFolder, NotAFolderIsAnError) {
    const TempFolder dir;
    const std::string e = errorOf([&] { loadCardFolder(dir.path() / "nowhere"); });
    EXPECT_NE(e.find("nowhere"), std::string::npos) << e;
    dir.write("file", std::string("x"));
    EXPECT_NE(errorOf([&] { loadCardFolder(dir.path() / "file"); }).find("not a folder"), std::string::npos);
}

} // namespace
} // namespace kelvo::sim
