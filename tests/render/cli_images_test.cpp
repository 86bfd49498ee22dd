// The image commands of kelvo through their run functions, on the simulated scanner in
// virtual time.
#include "RenderTestSupport.h"

#include "CommandLine.h"
#include "Commands.h"
#include "InterruptBreak.h"
#include "SimulatedLink.h"
#include "imaging/BmpFile.h"
#include "render/ImageRenderer.h"
#include "simulator/Card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

namespace kelvo::cli {
namespace {

using test::ScratchFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Status stays at -1 when the parsed command is none of the three that run() dispatches, so such a
// run can never pass for a success.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

struct Tool {
    ScratchFolder program; // no "RFID.ini" unless a test puts one there

    // Options forced after parsing, so no argument list can turn virtual time off or point the run
    // at another program folder. Exceptions from parsing or from the run functions are not caught
    // here, so a UsageError reaches the test itself.
    ToolRun run(const std::vector<std::string>& args) {
        Options options = parseCommandLine(args);
        options.virtualTime = true;
        options.programFolder = program.path;
        // Both streams are string buffers, not a terminal, so the run functions write plain
        // progress lines that the tests can compare byte for byte.
        std::ostringstream out, err;
        ToolRun r;
        if (options.command == "images") r.status = runImages(options, out, err);
        else if (options.command == "list") r.status = runListImages(options, out, err);
        else if (options.command == "render") r.status = runRender(options, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
};

// Names are sorted so that ElementsAre checks do not depend on the order the directory iterator
// yields. A folder that does not exist makes the iterator throw.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(folder)) names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A text file as lines end in it on this system (the trace is written in text mode).
std::string readAll(const std::filesystem::path& file) {
    // Opened in text mode to match how the trace is written. A file that does not exist yet
    // inserts nothing and yields an empty string, which the upload-tool polling below relies on.
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// getline drops each line feed, so a trailing newline gives no empty last line and empty text
// gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Counts every occurrence of the pattern in the trace text; each search restarts one character
// past the last hit, so overlapping occurrences are counted too. The tests below expect one
// occurrence per image actually downloaded, e.g. 4 for the selection 1,4-5,8 and 0 for a listing.
std::size_t imageCommandsIn(const std::string& trace) {
    std::size_t n = 0;
    for (std::size_t at = trace.find("FE013801390D"); at != std::string::npos; at = trace.find("FE013801390D", at + 1))
        ++n;
    return n;
}

// A card folder holding the built-in card, with a change.
std::filesystem::path cardFolder(const ScratchFolder& folder, const std::function<void(sim::Card&)>& change) {
    // The built-in card is changed in memory and then written out, so the folder can be passed to
    // --simulate in place of the default card.
    sim::Card card = sim::syntheticCard();
    change(card);
    sim::writeCardFolder(card, folder.path);
    return folder.path;
}

TEST(KelvoImages, WritesEveryStoredImageNamedAfterItsNumber) {
    Tool tool;
    ScratchFolder out;
    // Neither "new" nor "images" exists beforehand, so the run has to create both levels.
    const auto dir = out.path / "new" / "images"; // made when missing
    const ToolRun r = tool.run({"images", "--simulate", "-o", dir.string()});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    // Slot 2 of the built-in card is empty.
    EXPECT_THAT(filesIn(dir), ElementsAre("1.bmp", "2.bmp", "4.bmp", "5.bmp", "6.bmp", "7.bmp", "8.bmp"));
    // Seven, not eight, because one slot of the built-in card is empty.
    EXPECT_EQ(r.out, "Wrote 7 images to \"" + dir.string() + "\"\n");
    // Not a terminal: one plain line per image.
    EXPECT_THAT(r.err, HasSubstr("Image 3/7: " + (dir / "4.bmp").string() + "\n"));
    // No carriage return means no progress line is redrawn in place when the output is not a
    // terminal.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    const Bitmap24 picture = loadBmp(dir / "4.bmp");
    EXPECT_EQ(picture.width(), 480);
    EXPECT_EQ(picture.height(), 640);
}

TEST(KelvoImages, SelectNamesTheNumbersShown) {
    Tool tool;
    ScratchFolder out;
    const auto trace = out.path / "t.log";
    // The list "1,4-5,8" expands to the image numbers 1, 4, 5 and 8.
    const ToolRun r = tool.run(
        {"images", "--select", "1,4-5,8", "-o", (out.path / "x").string(), "--simulate", "--trace", trace.string()});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    EXPECT_THAT(filesIn(out.path / "x"), ElementsAre("1.bmp", "4.bmp", "5.bmp", "8.bmp"));
    // Only the selected images are requested from the scanner; the other three are never asked
    // for.
    EXPECT_EQ(imageCommandsIn(readAll(trace)), 4u);
    EXPECT_EQ(r.out, "Wrote 4 images to \"" + (out.path / "x").string() + "\"\n");
}

TEST(KelvoImages, NumberNotInTheCatalogueFailsBeforeAnyDownload) {
    Tool tool;
    ScratchFolder out;
    const auto trace = out.path / "t.log";
    try {
        // Number 3 is the empty slot and 40 lies past the catalogue, so both are named, and the
        // message lists the numbers that do exist as the ranges "1, 2, 4-8".
        tool.run({"images", "--select", "2-3,40", "-o", (out.path / "x").string(), "--simulate", "--trace",
                  trace.string()});
        // Reached only when run() returns without throwing.
        ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
        EXPECT_THAT(e.what(), HasSubstr("no image 3, 40"));
        EXPECT_THAT(e.what(), HasSubstr("1, 2, 4-8"));
    }
    // The trace exists even though the run failed: the catalogue was read over the wire before the
    // selection was checked against it.
    const std::string wire = readAll(trace);
    EXPECT_EQ(imageCommandsIn(wire), 0u);
    const auto lines = linesOf(wire);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[lines.size() - 3].ends_with(" write 02 512 FE01380139")) << "the transmission is ended";
    EXPECT_TRUE(filesIn(out.path / "x").empty());
}

TEST(KelvoImages, BadSelectListsAreRejectedBeforeTheScannerIsTouched) {
    // Each of these lists is refused while parsing; the loop makes a fresh tool and folder for
    // every list so one case cannot affect the next.
    for (const char* list : {"", "1,,2", "5-3", "0", "x", "1-", "-2", "65537", "2,"}) {
        Tool tool;
        ScratchFolder out;
        const auto trace = out.path / "t.log";
        EXPECT_THROW(tool.run({"images", "--select", list, "-o", out.path.string(), "--simulate", "--trace",
                               trace.string()}),
                     UsageError)
            << list;
        // No trace file at all proves the scanner link was never opened for a rejected list.
        EXPECT_FALSE(std::filesystem::exists(trace)) << list;
    }
    Tool tool;
    EXPECT_THROW(tool.run({"images", "--simulate"}), UsageError);                      // no -o
    EXPECT_THROW(tool.run({"images", "-o"}), UsageError);                              // no value
    EXPECT_THROW(tool.run({"images", "-o", "/tmp", "--frobnicate"}), UsageError);      // unknown option
    EXPECT_THROW(tool.run({"images", "-o", "/tmp", "stray"}), UsageError);             // stray word
    // Called on the parser directly: the rejection for the info command happens in parsing alone.
    EXPECT_THROW(parseCommandLine({"info", "-o", "/tmp"}), UsageError);                // not an info option
}

TEST(KelvoImages, FailedImagesAreNamedAndTheRunGoesOn) {
    Tool tool;
    ScratchFolder card, out;
    // The short-reply fault makes the replies for numbers 4 and 6 stop after 65536 of their 131072
    // bytes, as the expected message below spells out.
    const auto folder = cardFolder(card, [](sim::Card& c) { c.faults.shortReplies[13] = 65536; });
    std::filesystem::remove(folder / "image_4.raw"); // slot 4 (number 5) never answers
    const ToolRun r = tool.run({"images", "--simulate", folder.string(), "-o", out.path.string(), "--select", "4-6"});
    // No bitmap is written, so the run as a whole reports failure while still trying each of the
    // three images.
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_TRUE(filesIn(out.path).empty());
    EXPECT_THAT(r.err, HasSubstr("Not written: 4.bmp (the reply ended after 65536 of 131072 bytes), 5.bmp (no answer "
                                 "from the scanner), 6.bmp (the reply ended after 65536 of 131072 bytes)\n"));
    // The summary gives written out of attempted: 0 of 3.
    EXPECT_EQ(r.out, "Wrote 0 of 3 images to \"" + out.path.string() + "\"\n");
}

TEST(KelvoImages, ImagesSlowerThanTheirWaitAreNamedAsFailedAndNoBitmapHoldsAnotherSlotsScan) {
    // A card of flat grey pictures, one level per slot, whose replies come at 25,500 bytes a
    // second: 5.14 s for an image, a little more than its 5 s wait.
    Tool tool;
    ScratchFolder card, out;
    const auto folder = cardFolder(card, [](sim::Card& c) {
        // Each slot is one flat grey level, 20 + 25 × slot: slot 0 is 20, slot 7 is 195, all
        // within a byte.
        c.image = [](unsigned slot) -> std::optional<std::vector<std::uint8_t>> {
            return std::vector<std::uint8_t>(sim::kImageBytes, static_cast<std::uint8_t>(20 + 25 * slot));
        };
        // 131072 bytes at 25500 bytes a second is about 5.14 s per image.
        c.faults.bytesPerSecond = 25500;
    });
    const ToolRun r = tool.run({"images", "--simulate", folder.string(), "-o", out.path.string()});
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    // Every bitmap that is written shows its own slot's scan.
    for (const std::string& name : filesIn(out.path)) {
        SCOPED_TRACE(name);
        const int slot = std::stoi(name) - 1;
        EXPECT_EQ(loadBmp(out.path / name).at(240, 300).G, 20 + 25 * slot);
    }
    // Every image that is not written is named as failed (slot 2 of the card is empty).
    for (const char* number : {"1", "2", "4", "5", "6", "7", "8"}) {
        const std::string name = std::string(number) + ".bmp";
        const auto files = filesIn(out.path);
        if (std::find(files.begin(), files.end(), name) == files.end()) {
            EXPECT_THAT(r.err, HasSubstr(name + " (the reply was still arriving when its wait ran out")) << name;
        }
    }
    // How many images beat their wait is not fixed by the test, so only the written count is
    // checked against the summary.
    EXPECT_THAT(r.out, HasSubstr("Wrote " + std::to_string(filesIn(out.path).size()) + " of 7 images"));
}

// An image catalogue that ends before its count x 512 bytes is a failed catalogue read: the run
// says so and exits non-zero, instead of listing (and downloading) fewer images.
TEST(KelvoImages, ACatalogueThatEndsEarlyIsAFailedRead) {
    Tool tool;
    ScratchFolder card, out;
    // The catalogue reply is cut after three 512-byte records.
    const auto folder = cardFolder(card, [](sim::Card& c) { c.faults.shortReplies[11] = 3 * 512; }); // of 8 records
    // The same short catalogue is given to the listing and to the download, and both must fail the
    // same way.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--simulate", folder.string(), "list", "images"},
                                                 std::vector<std::string>{"images", "--simulate", folder.string(), "-o",
                                                                          out.path.string()}}) {
        // args[0] is "--simulate" for the listing and "images" for the download, enough to tell
        // the two traces apart.
        SCOPED_TRACE(args[0]);
        const ToolRun r = tool.run(args);
        EXPECT_EQ(r.status, kExitFailed);
        EXPECT_EQ(r.err, "Transmision problem !\nWith images descriptions\n");
        EXPECT_EQ(r.out, "");
    }
    // The download run stopped at the catalogue, so no bitmap reaches the output folder.
    EXPECT_TRUE(filesIn(out.path).empty());
}

#ifndef _WIN32
// `-o` relative to the current folder: the upload tool, which does not run there, is given each
// bitmap's absolute name.
TEST(KelvoImages, UploadToolGetsTheBitmapsAbsoluteNameAfterARelativeFolder) {
    Tool tool;
    ScratchFolder work;
    const auto record = tool.program.path / "uploads.txt";
    {
        // RFID.ini in the program folder names upload-tool as the program to start for each
        // written bitmap.
        std::ofstream ini(tool.program.path / "RFID.ini");
        ini << "[dane]\nexe=upload-tool\n";
        std::ofstream script(tool.program.path / "upload-tool");
        // The script appends its third argument to the record file, one line per call.
        script << "#!/bin/sh\nprintf '%s\\n' \"$3\" >> '" << record.string() << "'\n";
    }
    // The script must be executable for the tool to start it.
    std::filesystem::permissions(tool.program.path / "upload-tool", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    const auto before = std::filesystem::current_path();
    // The current folder is changed so that "-o scans" is relative to the work folder.
    std::filesystem::current_path(work.path);
    const ToolRun r = tool.run({"images", "--simulate", "-o", "scans", "--select", "1,4"});
    // Restored before any assertion, so a failed ASSERT_EQ cannot leave the process in the work
    // folder.
    std::filesystem::current_path(before);
    ASSERT_EQ(r.status, kExitOk) << r.err;
    // canonical resolves links in the scratch path, so the expected names are fully resolved
    // absolute paths.
    const auto folder = std::filesystem::canonical(work.path / "scans");
    std::vector<std::string> lines;
    // Polls up to 200 × 25 ms, about 5 s, for the two lines the started tools append.
    for (int i = 0; i < 200 && lines.size() < 2; ++i) { // the tool is not waited for
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        lines = linesOf(readAll(record));
    }
    // Sorted because the two tool processes may finish in either order.
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines, ElementsAre((folder / "1.bmp").string(), (folder / "4.bmp").string()));
}
#endif

TEST(KelvoImages, FailedCheckShowsItsMessage) {
    Tool tool;
    ScratchFolder card, out;
    // Version 1790 is below the 1812 the message asks for, so the check fails before any image is
    // read.
    const auto folder = cardFolder(card, [](sim::Card& c) { c.identity.svn_version = 1790; });
    const ToolRun r = tool.run({"images", "--simulate", folder.string(), "-o", out.path.string()});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(r.err, "To old hardware !\nYour version: 1790, request version 1812\n");
    EXPECT_EQ(r.out, "");
}

TEST(KelvoListImages, ShowsTheCatalogueAndDownloadsNothing) {
    Tool tool;
    ScratchFolder out;
    const auto trace = out.path / "t.log";
    const ToolRun r = tool.run({"list", "images", "--simulate", "--trace", trace.string()});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    const auto lines = linesOf(r.out);
    // One header line plus the seven stored images.
    ASSERT_EQ(lines.size(), 8u) << r.out;
    EXPECT_TRUE(lines[0].starts_with("No.   Time ")) << lines[0];
    EXPECT_EQ(lines[1], "1     03.11.2025 09:14:27  Liver left lobe                 E20000171987  120 mm  "
                        "4.0 MHz   0, 1");
    EXPECT_TRUE(lines[3].starts_with("4     14.12.2025 11:05:52  ")) << lines[3]; // slot 2 is empty
    EXPECT_TRUE(lines[3].ends_with("150 mm  5.0 MHz   0, 1, 2")) << lines[3];
    EXPECT_TRUE(lines[4].ends_with("9.0 MHz   -")) << lines[4];
    EXPECT_TRUE(lines[7].ends_with("6.0 MHz   0, 2")) << lines[7];
    // Listing reads only the catalogue; no image is requested.
    EXPECT_EQ(imageCommandsIn(readAll(trace)), 0u);
    // The listing needs a kind, and "videos" is not one.
    EXPECT_THROW(tool.run({"list", "--simulate"}), UsageError);
    EXPECT_THROW(tool.run({"list", "videos", "--simulate"}), UsageError);
}

TEST(KelvoListImages, FailedCheckShowsItsMessage) {
    Tool tool;
    ScratchFolder card;
    // With imageMax at 0 the card reports no images, and the listing stops with that message.
    const auto folder = cardFolder(card, [](sim::Card& c) { c.imageMax = 0; });
    const ToolRun r = tool.run({"list", "images", "--simulate", folder.string()});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(r.err, "No images !\n");
}

// Whether `text` holds a C0 control other than the line feed, DEL, or a C1 control (U+0080 to
// U+009F, two bytes in UTF-8): anything a terminal could take for the start of an escape sequence.
bool holdsControlCharacters(const std::string& text) {
    // Examples: "\x1b" and "\t" are caught by the first test, "\xC2\x85" by the second, while
    // "\xC2\xA0" and plain text pass.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

// A description and an RFID number that try to colour the terminal red, ring its bell, move the
// cursor and (in Latin-1, where 0x9B is the one-byte CSI) start an escape sequence in one byte.
TEST(KelvoListImages, ScannerTextNeverCarriesControlCharactersToTheTerminal) {
    ScratchFolder card;
    const auto folder = cardFolder(card, [](sim::Card& c) {
        // The literal is split so that the hex escape \x9b stops there; written as one piece, the
        // following "2" would be read as part of the escape.
        const std::string desc = "Liv\x1b[31mer\x07\x9b"
                                 "2J\r\x08\x7f\x85x\t";
        const std::string rfid = "E2\x1b]0;pwn\x07";
        // Both catalogues get the same text, so listings of images and of cines are both checked.
        for (auto* catalogue : {&c.imageCatalogue, &c.cineCatalogue}) {
            // Each character goes into the first byte of one 16-bit word at offset 2 × word; spare
            // words are filled with spaces.
            for (std::size_t i = 0; i < 30; ++i) // words 24..53, one character each
                (*catalogue)[2 * (24 + i)] = static_cast<std::uint8_t>(i < desc.size() ? desc[i] : ' ');
            // Spare RFID words are filled with zero bytes instead of spaces.
            for (std::size_t i = 0; i < 12; ++i) // words 64..75
                (*catalogue)[2 * (64 + i)] = static_cast<std::uint8_t>(i < rfid.size() ? rfid[i] : 0);
        }
    });
    for (const char* what : {"images", "cines"})
        for (const char* page : {"windows-1250", "iso-8859-1"}) {
            Tool tool;
            const ToolRun r = tool.run({"list", what, "--simulate", folder.string(), "--code-page", page});
            EXPECT_EQ(r.status, kExitOk) << r.err;
            EXPECT_FALSE(holdsControlCharacters(r.out)) << what << ", " << page << "\n" << r.out;
            EXPECT_FALSE(holdsControlCharacters(r.err)) << what << ", " << page << "\n" << r.err;
            const auto lines = linesOf(r.out);
            ASSERT_GE(lines.size(), 2u) << r.out;
            // Each control byte is shown as '?': ESC before "[31mer" and BEL after it.
            EXPECT_THAT(lines[1], HasSubstr("  Liv?[31mer?")) << lines[1];
            // The RFID is checked only in the image listing.
            if (std::string(what) == "images") {
                EXPECT_THAT(lines[1], HasSubstr("E2?]0;pwn?")) << lines[1];
            }
        }
}

TEST(KelvoRender, RendersTheRawFileWithTheHeaderFromItsOptions) {
    Tool tool;
    ScratchFolder dir;
    std::vector<std::uint8_t> raw(kRawImageBytes);
    // A slowly rising ramp; the cast wraps i × 31 / 256 modulo 256 so every byte is valid.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 31 / 256);
    const auto rawFile = dir.path / "scan.raw";
    std::ofstream(rawFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));

    const auto bmp = dir.path / "out.bmp";
    // Three --measure options are given: the all-zero one fills the second entry, so the third
    // lands in entry 2.
    const ToolRun r = tool.run({"render", rawFile.string(), "-o", bmp.string(), "--zakres", "3", "--focus", "55",
                                "--freq", "2", "--zoom", "150", "--time", "2014-03-07 09:08:07", "--id", "12",
                                "--rfid", "E200", "--desc", "K\xC5\x82oda", "--swap", "--measure", "60,100,70,130",
                                "--measure", "0,0,0,0", "--measure=80,90,100,140", "--rfid-ini"});
    ASSERT_EQ(r.status, kExitOk) << r.err;
    EXPECT_EQ(r.out, "Wrote \"" + bmp.string() + "\"\n");

    TImageData h;
    // --id 12 is stored as 11: the header keeps one less than the number given.
    h.ID = 11;
    h.CF_config_zakres = 3;
    h.CF_config_focus = 55;
    h.CF_config_CZESTOTLIWOSC = 2;
    h.CF_CONFIG_ZOOM = 150;
    // The year 2014 is stored as 14.
    h.CF_config_YY = 14;
    h.CF_config_MM = 3;
    h.CF_config_DD = 7;
    h.CF_config_HH = 9;
    h.CF_config_MIN = 8;
    h.CF_config_SEC = 7;
    h.CF_RFID = {'E', '2', '0', '0'};
    h.CF_OPIS.fill(' ');
    // The two UTF-8 bytes of "ł" in the --desc argument become the single byte 0xB3.
    const std::uint8_t desc[] = {'K', 0xB3, 'o', 'd', 'a'}; // Windows-1250
    std::copy(std::begin(desc), std::end(desc), h.CF_OPIS.begin());
    h.CF_OPIS_jest = true;
    h.CF_ZAMIEN_LEWA_PRAWA = true;
    // "60,100,70,130" is stored as {100, 60, 130, 70}: the two numbers of each pair trade places.
    h.g_Dane_wymiarowania[0] = {100, 60, 130, 70};
    h.g_Dane_wymiarowania[2] = {90, 80, 140, 100};
    RenderOptions options;
    // --rfid-ini turns on the RFID hook in the render options.
    options.rfidHook = true;
    // The written bitmap must equal the renderer's output for the hand-built header exactly.
    EXPECT_EQ(loadBmp(bmp), renderImage(raw, h, options));

    // Without --desc the description is thirty spaces: no description line.
    const ToolRun plain = tool.run({"render", rawFile.string(), "-o", bmp.string()});
    ASSERT_EQ(plain.status, kExitOk) << plain.err;
    // Defaults when no option is given: zoom 100, month 1, day 1, everything else zero.
    TImageData none;
    none.CF_CONFIG_ZOOM = 100;
    none.CF_config_MM = 1;
    none.CF_config_DD = 1;
    none.CF_OPIS.fill(' ');
    EXPECT_EQ(loadBmp(bmp), renderImage(raw, none, {}));
}

TEST(KelvoRender, RejectsWhatItCannotRender) {
    Tool tool;
    ScratchFolder dir;
    const auto shortRaw = dir.path / "short.raw";
    // 1000 bytes, against the 131072 a raw image holds.
    std::ofstream(shortRaw, std::ios::binary) << std::string(1000, 'x');
    const auto bmp = (dir.path / "o.bmp").string();
    const ToolRun r = tool.run({"render", shortRaw.string(), "-o", bmp});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_THAT(r.err, HasSubstr("holds 1000 bytes; a raw image holds 131072"));
    // A missing input file is a failed run, not a usage error.
    EXPECT_EQ(tool.run({"render", (dir.path / "none.raw").string(), "-o", bmp}).status, kExitFailed);
    const std::string raw = shortRaw.string();
    // Each is a usage error: no input, no -o, a time without seconds, the year 1999, a
    // 13-character RFID, a 31-character description, three or five measure numbers, five measures,
    // id 0, a non-number, an unknown code page.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"render", "-o", bmp},
             {"render", raw},
             {"render", raw, "-o", bmp, "--time", "2014-03-07 09:08"},
             {"render", raw, "-o", bmp, "--time", "1999-03-07 09:08:07"},
             {"render", raw, "-o", bmp, "--rfid", "1234567890123"},
             {"render", raw, "-o", bmp, "--desc", std::string(31, 'a')},
             {"render", raw, "-o", bmp, "--measure", "1,2,3"},
             {"render", raw, "-o", bmp, "--measure", "1,2,3,4,5"},
             {"render", raw, "-o", bmp, "--measure", "1,2,3,4", "--measure", "1,2,3,4", "--measure", "1,2,3,4",
              "--measure", "1,2,3,4", "--measure", "1,2,3,4"},
             {"render", raw, "-o", bmp, "--id", "0"},
             {"render", raw, "-o", bmp, "--zakres", "four"},
             {"render", raw, "-o", bmp, "--code-page", "ebcdic"},
         })
        EXPECT_THROW(tool.run(args), UsageError) << args.back();
}

#ifndef _WIN32
TEST(KelvoInterrupt, CtrlCSetsTheBreakFlagOfTheRunningTransfer) {
    test::SimulatedLink link;
    // Given static storage, so the transfer registry lasts for the whole process.
    static RunningTransfer running;
    struct sigaction before {};
    // The handler in place before the test, to check it is put back at the end.
    sigaction(SIGINT, nullptr, &before);
    {
        // While this object lives, SIGINT goes to the handler that marks the transfer attached to
        // `running`.
        const InterruptBreak interrupt(running);
        TQX27R_Transmisja tx(link.device);
        {
            const RunningTransfer::Scope attached(running, tx);
            // std::raise runs the handler before it returns, so its effects can be checked on the
            // next line.
            std::raise(SIGINT);
            EXPECT_TRUE(tx.a_break);
            EXPECT_EQ(InterruptBreak::interrupts(), 1);
        }
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler); // the previous handler is back
}

// A second Ctrl-C, and SIGTERM, end the run at once (its end steps still send the end of the
// transmission); the bound of one second is called off once the run has returned.
TEST(KelvoInterrupt, ASecondCtrlCOrSigtermEndsTheRunAtOnce) {
    static RunningTransfer running;
    struct Case {
        std::vector<int> signals;
        int status;
    } cases[] = {{{SIGINT, SIGINT}, kExitInterrupted}, {{SIGTERM}, kExitTerminated}};
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    for (const auto& c : cases) {
        test::SimulatedLink link;
        {
            const InterruptBreak interrupt(running);
            TQX27R_Transmisja tx(link.device);
            const RunningTransfer::Scope attached(running, tx);
            // A first SIGINT only asks for a break; the second, or a SIGTERM, also sets
            // a_stop_now.
            for (int signal : c.signals) std::raise(signal);
            EXPECT_TRUE(tx.a_break);
            EXPECT_TRUE(tx.a_stop_now);
            EXPECT_EQ(InterruptBreak::exitStatus(), c.status);
        }
        // alarm(0) cancels any pending alarm and returns the seconds it had left, so 0 proves the
        // one-second bound was already called off when the scope ended.
        EXPECT_EQ(alarm(0), 0u); // no bound left running
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
#endif

} // namespace
} // namespace kelvo::cli
