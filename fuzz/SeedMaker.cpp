// Writes the fuzz targets' starting corpora from the simulator's synthetic card:
//   kelvo_fuzz_seeds OUT_DIR   ->   OUT_DIR/<target>/<name>
// Each seed is laid out as its target reads its input (see the comment at the top of each
// <target>_fuzzer.cpp), with FuzzOutput, so that the fuzzers start from real catalogue records,
// raw pictures, raw cines, replies, command streams and settings files.
#include "FuzzInput.h"

#include "imaging/BmpFile.h"
#include "items/OpisRecord.h"
#include "simulator/Card.h"
#include "ui/WindowPlacement.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

using namespace kelvo;
using fuzz::FuzzOutput;
namespace fs = std::filesystem;

namespace {

// Writes each seed to root/target/name and counts the seeds that were written, so that main can
// report how many seeds it produced.
class Corpus {
public:
    explicit Corpus(fs::path root) : root_(std::move(root)) {}
    // Creates the target folder if needed and truncates a file of the same name. The stream state
    // is checked after the write, so a failed open or write throws instead of being counted, and
    // main turns that exception into exit code 1.
    void put(const std::string& target, const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path folder = root_ / target;
        fs::create_directories(folder);
        std::ofstream f(folder / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) throw std::runtime_error("cannot write " + (folder / name).string());
        ++count_;
    }
    // Stores exactly the bytes the FuzzOutput has collected so far.
    void put(const std::string& target, const std::string& name, const FuzzOutput& out) { put(target, name, out.bytes()); }
    int count() const { return count_; }

private:
    fs::path root_;
    int count_ = 0;
};

// Gives the slot-th fixed-size record of a catalogue; slot 2 starts at 2 * kOpisRecordBytes. The
// slot must lie below catalogue.size() / kOpisRecordBytes, because std::span::subspan needs the
// whole range to be inside the span.
std::span<const std::uint8_t> record(const std::vector<std::uint8_t>& catalogue, std::size_t slot) {
    return std::span<const std::uint8_t>(catalogue).subspan(slot * kOpisRecordBytes, kOpisRecordBytes);
}

// Builds a 512-byte reply whose first two bytes stay zero and whose words follow low byte first
// from byte 2; {0x1234} puts 0x34 at byte 2 and 0x12 at byte 3. It can hold at most 255 words.
std::vector<std::uint8_t> wordReply(std::initializer_list<std::uint16_t> words) {
    std::vector<std::uint8_t> reply(512, 0);
    std::size_t at = 2;
    for (const std::uint16_t w : words) {
        reply[at++] = static_cast<std::uint8_t>(w & 0xFF);
        reply[at++] = static_cast<std::uint8_t>(w >> 8);
    }
    return reply;
}

// The length is passed explicitly, so zero bytes inside the reply are kept.
std::string asText(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Reads the scanner.ini that writeCardFolder produces for this card by writing the card to a
// temporary folder and then removing it. The removal takes an error_code, so a failed cleanup does
// not throw. If the file is missing, the unopened stream yields an empty string.
std::string scannerIni(const sim::Card& card) {
    sim::Card small = card; // without its cines: the folder would get 32 MiB for each
    // The card is a copy, so the caller's card keeps its callbacks; here both the cine and the
    // image callbacks report nothing for every slot.
    small.cine = [](unsigned) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
    small.image = [](unsigned) -> std::optional<std::vector<std::uint8_t>> { return std::nullopt; };
    const fs::path folder = fs::temp_directory_path() / "kelvo-fuzz-seed-card";
    sim::writeCardFolder(small, folder);
    std::ifstream f(folder / "scanner.ini", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::error_code ec;
    fs::remove_all(folder, ec);
    return text;
}

// Writes two seeds per catalogue in the opis_record layout: the record count, one measurement's
// four coordinates, then the catalogue bytes. The whole seed uses (10,40)-(90,120). The cut seed
// uses (3,0)-(4,0), where dx = 1 and dy = 0 give a length of floor(1) + 1 = 2. Each catalogue must
// hold at least 100 bytes.
void opisSeeds(Corpus& c, const sim::Card& card) {
    for (const auto& [name, catalogue] : {std::pair{"image", card.imageCatalogue}, std::pair{"cine", card.cineCatalogue}}) {
        // Only whole records are counted; this value is what the fuzzer reads as p_ilosc.
        const auto count = static_cast<std::int32_t>(catalogue.size() / kOpisRecordBytes);
        FuzzOutput whole;
        whole.i32(count).i32(10).i32(40).i32(90).i32(120).raw(catalogue);
        c.put("opis_record", std::string(name) + "_catalogue", whole);
        FuzzOutput cut; // a reply that ends inside its last record
        cut.i32(count).i32(3).i32(0).i32(4).i32(0).raw(std::span(catalogue).first(catalogue.size() - 100));
        c.put("opis_record", std::string(name) + "_short", cut);
    }
}

// Builds three query sessions from six identity and count replies. Each reply is a control byte
// followed by the reply text. Variant 0 sends every reply in full. Variant 1 gives odd-indexed
// replies control 1. Variant 2 cuts reply i to 2 + 2i bytes, so reply 0 keeps only its zero header
// and reply 2 keeps three words.
void querySeeds(Corpus& c, const sim::Card& card) {
    const sim::ScannerIdentity& id = card.identity;
    const std::vector<std::vector<std::uint8_t>> replies{
        wordReply({id.magic_number}),  wordReply({id.svn_version}),
        wordReply({id.probe, id.lh, id.version_svn}), wordReply({id.field_of_view}),
        wordReply({static_cast<std::uint16_t>(card.imageCount())}), wordReply({static_cast<std::uint16_t>(card.cineCount())})};
    for (int variant = 0; variant < 3; ++variant) {
        FuzzOutput out;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const std::uint8_t control = variant == 1 && i % 2 ? 1 : 0; // some reads time out
            const std::size_t n = variant == 2 ? 2 + 2 * i : replies[i].size(); // short replies
            out.u8(control).run(asText(std::span(replies[i]).first(n)), true);
        }
        // The cine count and a further byte (2 in variant 1, otherwise 0) come before the cine
        // catalogue, which variant 2 ends 7 bytes early.
        out.u8(static_cast<std::uint8_t>(card.cineCount())).u8(variant == 1 ? 2 : 0);
        const std::size_t n = variant == 2 ? card.cineCatalogue.size() - 7 : card.cineCatalogue.size();
        out.run(asText(std::span(card.cineCatalogue).first(n)), true);
        c.put("query_reply", "session_" + std::to_string(variant), out);
    }
}

// Uses at most the first 8 image slots, skipping free records and slots without a picture. The
// layout is options, mode, id, record, raw. The exact seed has mode 0, so the raw bytes go in at
// their own size. The tiled seed sets options bit 1, which selects code-page entry 1, and mode 1,
// so the fuzzer repeats its 4096 bytes from offset 16384 into a whole picture.
void renderSeeds(Corpus& c, const sim::Card& card) {
    const unsigned images = card.imageCount();
    for (unsigned slot = 0; slot < images && slot < 8; ++slot) {
        const auto rec = record(card.imageCatalogue, slot);
        if (!opisSlotZajety(TOpis_512B(rec.data(), kOpisRecordBytes))) continue;
        const auto raw = card.image(slot);
        if (!raw) continue;
        FuzzOutput exact; // the whole picture as it came, every other one with "RFID.ini"
        exact.u8(slot % 2).u8(0).i32(static_cast<std::int32_t>(slot)).raw(rec).raw(*raw);
        c.put("image_render", "image_" + std::to_string(slot), exact);
        FuzzOutput tiled; // a few scan lines, repeated
        tiled.u8(static_cast<std::uint8_t>((slot % 2) | 2)).u8(1).i32(static_cast<std::int32_t>(slot)).raw(rec).raw(
            std::span(*raw).subspan(64 * 256, 4096));
        c.put("image_render", "tiled_" + std::to_string(slot), tiled);
    }
}

// For each occupied cine that has raw data, writes one seed per flag value: 0 plain, 1 mirrored, 2
// export, 3 mirrored export with 1000 extra partial bytes, and 6 export that breaks after the
// first frame. Flag 6 asks for 3 raw frames and the others for 2, so each export has at least two
// frames and therefore frames to write. The field of view and depth range come from the card and
// the decoded entry.
void cineSeeds(Corpus& c, const sim::Card& card) {
    const unsigned cines = card.cineCount();
    for (unsigned slot = 0; slot < cines; ++slot) {
        const auto rec = record(card.cineCatalogue, slot);
        if (!opisSlotZajety(TOpis_512B(rec.data(), kOpisRecordBytes))) continue;
        const auto raw = card.cine(slot);
        if (!raw) continue;
        const TImageData entry = decodeOpisRecord(TOpis_512B(rec.data(), kOpisRecordBytes), static_cast<std::int32_t>(slot));
        for (const int flags : {0, 1, 2, 3, 6}) {
            FuzzOutput out;
            out.i32(card.identity.field_of_view).i32(entry.dajZakresMilimetr()).u8(static_cast<std::uint8_t>(flags)).u8(flags == 6 ? 3 : 2).u16(flags == 3 ? 1000 : 0);
            out.raw(std::span(*raw).subspan(100 * 256, 4096)); // scan lines 100.. of frame 0
            c.put("cine_frames", "cine_" + std::to_string(slot) + "_" + std::to_string(flags), out);
        }
    }
    FuzzOutput narrow; // a field of view of 0: refused
    narrow.i32(0).i32(100).u8(0).u8(0).u16(0).raw("\x10\x20\x30\x40");
    c.put("cine_frames", "no_field_of_view", narrow);
}

// Each text is preceded by a selector byte that cycles 0, 1, 2. The texts differ in line endings,
// key and section case, quoting, comment lines, a second section, non-ASCII bytes and an empty
// value, and the last one is the simulator's own scanner.ini.
void iniSeeds(Corpus& c, const std::string& scannerIniText) {
    const std::vector<std::string> texts{
        "[dane]\r\nexe=KVEP_API_cmd.exe\r\nuser=usg\r\npassword=Kfo47#\r\n",
        "\xEF\xBB\xBF[DANE]\nEXE = \"C:\\Program Files\\KVEP\\KVEP_API_cmd.exe\"\nuser='usg'\npassword=\n",
        "; hook\n[dane]\nexe=upload.exe\nuser=\xA3ukasz\npassword=has\xB3o%PATH%\n[inne]\nexe=x\n",
        "[dane]\nuser=\xC5\x81ukasz\npassword=\"\n#exe=none\n",
        scannerIniText,
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        FuzzOutput out;
        out.u8(static_cast<std::uint8_t>(i % 3)).raw(texts[i]);
        c.put("rfid_ini", "ini_" + std::to_string(i), out);
    }
}

// All cases share one maximized placement with a normal rectangle of 120,80 to 760,560. Case 1
// feeds text written for a 1920x1080 desktop while reporting 1024x768. Case 2 is hand-written with
// padded, negative and too-short values. Case 3 feeds scanner.ini, which holds no placement
// section. Each seed holds the desktop size, the case index, the placement fields with four -1
// values, the normal rectangle, and then the text.
void placementSeeds(Corpus& c, const std::string& scannerIniText) {
    ui::WindowPlacement p;
    p.showCmd = ui::kShowMaximized;
    p.normalPosition = {120, 80, 760, 560};
    const std::vector<std::pair<ui::DesktopSize, std::string>> cases{
        {{1920, 1080}, ui::placementText(p, {1920, 1080}, "\r\n")},
        {{1024, 768}, ui::placementText(p, {1920, 1080}, "\n")},
        {{800, 600}, "[form68]\nshowcmd= 2 \nNormPos=-5, 7,1,1\nNormPos(800x600)=1,2,3\n"},
        {{1280, 1024}, scannerIniText},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FuzzOutput out;
        out.i32(cases[i].first.width).i32(cases[i].first.height).u8(static_cast<std::uint8_t>(i));
        out.i32(p.showCmd).i32(p.flags).i32(p.pixelsPerInch).i32(-1).i32(-1).i32(-1).i32(-1);
        out.i32(p.normalPosition.left).i32(p.normalPosition.top).i32(p.normalPosition.right).i32(p.normalPosition.bottom);
        out.raw(cases[i].second);
        c.put("window_placement", "placement_" + std::to_string(i), out);
    }
}

// The operations of scanner_commands_fuzzer.cpp.
struct Ops {
    // The builders append to this stream and return the Ops itself, so each seed is written as one
    // chain of calls.
    FuzzOutput out;
    // Writes seven bytes: op 1, the code, the four argument bytes and a closing 1. The garbage
    // seed writes the same shape with 0 in place of that closing byte.
    Ops& command(std::uint8_t code, std::uint8_t markers = 0, std::uint8_t byte = 0, std::uint8_t high = 0,
                 std::uint8_t extra = 0) {
        out.u8(1).u8(code).u8(markers).u8(byte).u8(high).u8(extra).u8(1);
        return *this;
    }
    // Op 6 followed by the 16-bit number of bytes to read.
    Ops& read(std::uint16_t n) {
        out.u8(6).u16(n);
        return *this;
    }
    // A single op byte with no arguments.
    Ops& op(std::uint8_t code) {
        out.u8(code);
        return *this;
    }
};

// Writes three command streams. The faults stream writes some ops byte by byte because Ops has no
// builder for them. Its final op 0 carries 100 bytes of 0xFE.
void scannerSeeds(Corpus& c) {
    Ops session; // as a download run goes: switch on, drain, identity, catalogues, an image, end
    session.op(3).op(2).read(1024).command(24, 1, 2).read(1024).command(51).read(512).command(50).read(512);
    session.command(62).read(512).command(54).read(512).command(10).read(512).command(11).read(1024);
    session.command(13, 3, 0, 0).read(16384).command(20).read(512).command(21).read(512);
    session.command(56, 1, 24).command(57, 1, 5).command(58, 1, 17).command(59, 1, 9).command(60, 1, 30);
    session.command(53, 7, 0, 0, 1).read(4096).command(55, 3, 255, 0).command(255);
    c.put("scanner_commands", "session", session.out);

    Ops faults; // faults switched on, then commands that run into them
    faults.out.u8(7).u8(7).u8(51).u8(62).u16(3).u8(1).u8(1).u8(12).u32(1000).u8(5);
    faults.op(3).op(2).command(51).read(512).command(62).read(512).command(24, 1, 1).read(512).command(50).read(512);
    faults.out.u8(5).u16(2000);
    faults.read(512).op(2).op(2);
    faults.out.u8(0).run(std::string(100, '\xFE'), true);
    c.put("scanner_commands", "faults", faults.out);

    Ops garbage; // commands before the switch-on, a command without its trailer, unknown codes
    garbage.command(51).command(99).op(3).out.u8(1).u8(13).u8(0).u8(0).u8(0).u8(0).u8(0);
    garbage.command(13).command(200).read(100).out.u8(8).u16(512);
    c.put("scanner_commands", "garbage", garbage.out);
}

// Decodes slot 0 of the image catalogue, so the catalogue must hold at least one record. It then
// writes three sets of eight values. The first set is realistic and comes from the entry's
// accessors. The second uses Windows-style paths holding percent signs, quotes, & and |
// characters, and a CR LF. The third uses POSIX paths holding quotes, $( ), backticks and an empty
// date. Each seed ends with the set index, the entry's raw CF_RFID bytes and a folder path.
void uploadSeeds(Corpus& c, const sim::Card& card) {
    const auto rec = record(card.imageCatalogue, 0);
    const TImageData entry = decodeOpisRecord(TOpis_512B(rec.data(), kOpisRecordBytes), 0);
    const std::vector<std::array<std::string, 8>> valueSets{
        {"C:\\Kelvo\\KVEP_API_cmd.exe", "usg", "Kfo47#", "C:\\USG\\1.bmp", entry.dajRfidStr(), entry.dajDataStr(),
         entry.dajCzestotliwoscMHz(), entry.dajZakresStr()},
        {"C:\\100%\\tool.exe", "us\"er", "p%PATH%w", "D:\\a&b\\c|d\\1.bmp", "12\r\n34", "2013-05-17", "5", "100"},
        {"/opt/kelvo/tool", "it's", "'; rm -rf ~; '", "/home/u/$(id)/1.bmp", "`x`\\'", "", "9", "250"},
    };
    for (std::size_t i = 0; i < valueSets.size(); ++i) {
        FuzzOutput out;
        for (const std::string& v : valueSets[i]) out.run(v);
        out.u8(static_cast<std::uint8_t>(i)).raw(std::span(entry.CF_RFID)).raw(i == 2 ? "/home/u/O'Brien" : "C:\\USG");
        c.put("upload_lines", "values_" + std::to_string(i), out);
    }
}

// Uses image 0, or a flat picture of 0x40 bytes when there is none. Pixel values come from offset
// 20000 + 256y + x, which for 17x5 reaches index 21040. Each pixel's colour is (v, v/2, 255 - v).
void bmpSeeds(Corpus& c, const sim::Card& card) {
    const auto raw = card.image(0).value_or(std::vector<std::uint8_t>(sim::kImageBytes, 0x40));
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{17, 5}}) {
        Bitmap24 b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t v = raw[static_cast<std::size_t>(y * 256 + x) + 20000];
                b.at(x, y) = TRGBStr{v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(255 - v)};
            }
        auto bytes = encodeBmp(b);
        c.put("bmp_decode", "bmp_" + std::to_string(w) + "x" + std::to_string(h), bytes);
        // The same rows top-down (negative height), and with the 124-byte header of newer files.
        auto topDown = bytes;
        // The unsigned wrap of -h gives the two's-complement height; h = 2 writes 0xFFFFFFFE low
        // byte first into bytes 22 to 25.
        const auto negative = static_cast<std::uint32_t>(-h);
        for (int i = 0; i < 4; ++i) topDown[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(negative >> (8 * i));
        c.put("bmp_decode", "topdown_" + std::to_string(w) + "x" + std::to_string(h), topDown);
        // Relies on encodeBmp writing 54 header bytes before the pixels. The copy is widened to
        // 138 bytes, header size byte 14 becomes 124, pixel offset byte 10 becomes 138, and the
        // pixels follow. The file size at bytes 2 to 5 is then rewritten from the new length.
        std::vector<std::uint8_t> v5(bytes.begin(), bytes.begin() + 54);
        v5.resize(14 + 124, 0);
        v5[14] = 124;
        v5[10] = 14 + 124;
        v5.insert(v5.end(), bytes.begin() + 54, bytes.end());
        const auto size = static_cast<std::uint32_t>(v5.size());
        for (int i = 0; i < 4; ++i) v5[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
        c.put("bmp_decode", "v5_" + std::to_string(w) + "x" + std::to_string(h), v5);
    }
}

} // namespace

// Exits with 2 on a wrong argument count and with 1 on any std::exception. In that case the seeds
// written before the failure stay on disk. scannerIni is built once and shared by the ini and
// placement seeds.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelvo_fuzz_seeds OUT_DIR\n";
        return 2;
    }
    try {
        Corpus corpus(argv[1]);
        const sim::Card card = sim::syntheticCard();
        const std::string ini = scannerIni(card);
        opisSeeds(corpus, card);
        querySeeds(corpus, card);
        renderSeeds(corpus, card);
        cineSeeds(corpus, card);
        iniSeeds(corpus, ini);
        placementSeeds(corpus, ini);
        scannerSeeds(corpus);
        uploadSeeds(corpus, card);
        bmpSeeds(corpus, card);
        std::cout << "kelvo_fuzz_seeds: " << corpus.count() << " seeds in " << argv[1] << "\n";
    } catch (const std::exception& e) {
        std::cerr << "kelvo_fuzz_seeds: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
