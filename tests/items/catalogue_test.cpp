// At wire level against the simulated scanner: the catalogue exchanges (command 11 or
// 21, N x 512 bytes armed first, 5000 ms wait, 200 / 500 ms pause on every outcome), the
// catalogue copies and where they go, and the entry list, including a reply that ends early.
#include "SimulatedLink.h"
#include "TestFolders.h"
#include "items/CatalogueCopy.h"
#include "platform/Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A simulated link already switched on and synchronised, so a test's wire log from mark() onwards
// holds only the exchange the test makes. tx is built on the base's device, which exists first
// because base classes are constructed before members.
struct SwitchedOn : SimulatedLink {
    explicit SwitchedOn(sim::Card card = smallCard()) : SimulatedLink(std::move(card)), tx(device) {
        tx.WlaczTransmisjeUSB();
        tx.synchronizuj();
    }
    TQX27R_Transmisja tx;
};

// The image catalogue copy next to this test executable, removed before and after each test.
struct ImageCopyNextToExecutable {
    // Cleaning at both ends keeps a copy from one test out of the next, because the successful
    // image reads in these tests all write to this one file.
    ImageCopyNextToExecutable() { clean(); }
    ~ImageCopyNextToExecutable() { clean(); }
    void clean() {
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
    std::filesystem::path file = platform::executableFolder() / kImageCatalogueFile;
};

// The IDs in list order, which the tests compare with slot numbers.
std::vector<std::int32_t> ids(const TQX27R_Transmisja& tx) {
    std::vector<std::int32_t> out;
    for (const auto& e : tx.a_image_list) out.push_back(e->ID);
    return out;
}

// Gives the time of the first event of that kind at or after index from, or -1 ms when none came,
// so a missing event makes a difference check fail instead of reading past the end.
Millis timeOf(const SimulatedLink& link, std::size_t from, const char* kind) {
    const auto events = link.scanner.log().events();
    const auto it = std::find_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                                 [&](const WireEvent& e) { return e.kind == kind; });
    return it == events.end() ? Millis{-1} : Millis{it->ms};
}

// Three records mean 3 × 512 = 1536 bytes armed before the command is written. A 10 ms pause and a
// second 512-byte write follow, then the read completes and the 200 ms pause comes after it.
TEST(ImageCatalogue, CommandElevenWithAllRecordsArmedFirstThenTwoHundredMilliseconds) {
    ImageCopyNextToExecutable copy;
    SwitchedOn link;
    const auto from = link.mark();
    EXPECT_TRUE(link.tx.Daj_images_opisy(3));
    EXPECT_THAT(link.wire(from), ElementsAre("arm 86 1536", "write 02 512 FE013801390B", "pause -- 10", "write 02 512",
                                             "complete 86 1536", "pause -- 200"));
    EXPECT_EQ(link.tx.deliveredBytes(), 1536u);
    EXPECT_TRUE(link.scanner.protocolErrors().empty());
}

// a_folder steers only the cine copy: the image copy goes next to the executable, the target stays
// empty and no warning is raised.
TEST(ImageCatalogue, CopyLandsNextToTheExecutableWhateverTheTargetFolder) {
    ImageCopyNextToExecutable copy;
    ScratchFolder target;
    SwitchedOn link;
    link.tx.a_folder = target.path;
    std::vector<std::string> warnings;
    link.tx.a_EventUpdateSTR = [&](TQX27R_Transmisja&, const std::string& s) { warnings.push_back(s); };
    ASSERT_TRUE(link.tx.Daj_images_opisy(3));
    EXPECT_EQ(readBytes(copy.file), smallCard().imageCatalogue);
    EXPECT_TRUE(std::filesystem::is_empty(target.path));
    EXPECT_TRUE(warnings.empty());
}

TEST(ImageCatalogue, SilenceFailsAfterFiveSecondsAndStillPauses) {
    ImageCopyNextToExecutable copy;
    SwitchedOn link;
    link.setFaults([](auto& f) { f.silentCommands.insert(11); });
    const auto from = link.mark();
    const Millis start = link.clock.now();
    EXPECT_FALSE(link.tx.Daj_images_opisy(3));
    const Millis armed = timeOf(link, from, "arm");
    EXPECT_EQ(timeOf(link, from, "timeout") - armed, Millis{5000 + 10}); // the wait starts after the trailer
    EXPECT_EQ(link.wire(from).back(), "pause -- 200");
    // The 10 ms to the trailer, 5000 ms of waiting and the 200 ms pause add up to at least 5210
    // ms.
    EXPECT_GE(link.clock.now() - start, Millis{5210});
    EXPECT_FALSE(std::filesystem::exists(copy.file)); // no file on failure
}

TEST(ImageCatalogue, ReadThatCannotBeArmedOrCommandThatCannotBeSentStillPauses) {
    ImageCopyNextToExecutable copy;
    {
        SwitchedOn link;
        link.setFaults([](auto& f) { f.linkLostAfterBlocks = 0; });
        const Millis start = link.clock.now();
        EXPECT_FALSE(link.tx.Daj_images_opisy(3));
        // With the link gone before any block, the read fails at once and only the 200 ms pause
        // passes.
        EXPECT_EQ(link.clock.now() - start, Millis{200});
    }
    {
        SwitchedOn link;
        link.setFaults([](auto& f) { f.outEndpointStalled = true; });
        const auto from = link.mark();
        EXPECT_FALSE(link.tx.Daj_images_opisy(3));
        const auto wire = link.wire(from);
        // A stalled out endpoint still leaves the read armed first and the pause last.
        EXPECT_EQ(wire.front(), "arm 86 1536");
        EXPECT_EQ(wire.back(), "pause -- 200");
    }
    EXPECT_FALSE(std::filesystem::exists(copy.file));
}

// A count below one arms nothing and writes nothing, yet the pause is kept.
TEST(ImageCatalogue, CountBelowOneSendsNothingAndPauses) {
    SwitchedOn link;
    const auto from = link.mark();
    EXPECT_FALSE(link.tx.Daj_images_opisy(0));
    EXPECT_THAT(link.wire(from), ElementsAre("pause -- 200"));
}

// One cine record arms 512 bytes, and the pause after cine reads is 500 ms rather than 200.
TEST(CineCatalogue, CommandTwentyOneThenFiveHundredMillisecondsAndTheCopyInTmp) {
    ScratchFolder target;
    SwitchedOn link;
    link.tx.a_folder = target.path;
    const auto from = link.mark();
    EXPECT_TRUE(link.tx.Daj_cine_opisy(1));
    EXPECT_THAT(link.wire(from), ElementsAre("arm 86 512", "write 02 512 FE0138013915", "pause -- 10", "write 02 512",
                                             "complete 86 512", "pause -- 500"));
    EXPECT_TRUE(std::filesystem::is_directory(target.path / "tmp")); // made by utworzFolderTmp
    EXPECT_EQ(readBytes(target.path / "tmp" / "cine_opisy"), smallCard().cineCatalogue);
    // With only cine records received, the list holds the one occupied record, ID 0.
    link.tx.Create_image_list(1);
    EXPECT_THAT(ids(link.tx), ElementsAre(0));
}

TEST(CineCatalogue, SilenceFailsAfterFiveSecondsAndStillPauses) {
    ScratchFolder target;
    SwitchedOn link;
    link.tx.a_folder = target.path;
    link.setFaults([](auto& f) { f.silentCommands.insert(21); });
    const auto from = link.mark();
    EXPECT_FALSE(link.tx.Daj_cine_opisy(1));
    // Same timing as the image read: 10 ms to the trailer plus 5000 ms of waiting.
    EXPECT_EQ(timeOf(link, from, "timeout") - timeOf(link, from, "arm"), Millis{5010});
    EXPECT_EQ(link.wire(from).back(), "pause -- 500");
    EXPECT_FALSE(std::filesystem::exists(target.path / "tmp" / "cine_opisy"));

    SwitchedOn lost;
    lost.tx.a_folder = target.path;
    lost.setFaults([](auto& f) { f.linkLostAfterBlocks = 0; });
    const Millis start = lost.clock.now();
    EXPECT_FALSE(lost.tx.Daj_cine_opisy(1));
    // A lost link takes exactly the 500 ms pause and nothing more.
    EXPECT_EQ(lost.clock.now() - start, Millis{500});
}

TEST(CineCatalogue, CopyThatCannotBeWrittenIsAWarningAndTheEntriesStay) {
    ScratchFolder scratch;
    const auto notAFolder = scratch.path / "plain-file";
    writeText(notAFolder, "x"); // its "tmp" can never be made
    SwitchedOn link;
    link.tx.a_folder = notAFolder;
    std::vector<std::string> warnings;
    link.tx.a_EventUpdateSTR = [&](TQX27R_Transmisja&, const std::string& s) { warnings.push_back(s); };
    const auto from = link.mark();
    // The read itself succeeded, so Daj_cine_opisy returns true. Only the copy fails, and that is
    // reported once through a_EventUpdateSTR.
    EXPECT_TRUE(link.tx.Daj_cine_opisy(1));
    EXPECT_EQ(link.wire(from).back(), "pause -- 500");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("cine_opisy"));
    // The received records are still used for the list.
    link.tx.Create_image_list(1);
    EXPECT_THAT(ids(link.tx), ElementsAre(0));
}

TEST(EntryList, SlotsZeroAndTwoOccupiedAndOneEmpty) {
    ImageCopyNextToExecutable copy;
    SwitchedOn link; // the small card: slots 0 and 2 carry the marker
    ASSERT_TRUE(link.tx.Daj_images_opisy(3));
    link.tx.Create_image_list(3);
    // Slot 1 lacks the marker, so there are two entries, and their IDs are slot numbers, not list
    // positions.
    ASSERT_EQ(link.tx.a_image_list.size(), 2u);
    EXPECT_EQ(link.tx.a_image_list[0]->ID, 0); // position 0
    EXPECT_EQ(link.tx.a_image_list[1]->ID, 2); // position 1
}

TEST(EntryList, FieldsComeFromTheRecordsAsReceived) {
    ImageCopyNextToExecutable copy;
    sim::Card card = smallCard();
    Record r;
    r.occupied().word(1, 3).word(9, 6).word(11, 12).word(12, 2).word(13, 12).word(14, 12).word(15, 57).word(16, 33);
    r.lowBytes(64, "RFID-0001");
    // Slot 0 is an empty Record, so the one entry comes from slot 1 and carries ID 1.
    card.imageCatalogue = catalogueOf({Record{}, r});
    SwitchedOn link(std::move(card));
    ASSERT_TRUE(link.tx.Daj_images_opisy(2));
    link.tx.Create_image_list(2);
    ASSERT_EQ(link.tx.a_image_list.size(), 1u);
    const TImageData& e = *link.tx.a_image_list[0];
    EXPECT_EQ(e.ID, 1);
    EXPECT_EQ(e.dajZakresStr(), "120");
    EXPECT_EQ(e.dajCzestotliwoscStr(), "12.0");
    EXPECT_EQ(dajCzasStr(e), "12.02.2012 12:57:33");
    EXPECT_EQ(e.dajRfidStr(), "RFID-0001");
}

TEST(EntryList, NoMarkerAtAllGivesAnEmptyList) {
    ImageCopyNextToExecutable copy;
    sim::Card card = smallCard();
    // Every byte holds the same filler, so no record carries the marker and nothing is listed.
    card.imageCatalogue.assign(4 * sim::kSector, 0x11);
    SwitchedOn link(std::move(card));
    ASSERT_TRUE(link.tx.Daj_images_opisy(4));
    link.tx.Create_image_list(4);
    EXPECT_TRUE(link.tx.a_image_list.empty());
}

// A reply that ends before its count x 512 bytes is a failed read: no copy is written (the one
// before stays as it was), for images as for cines, also when nothing at all came.
TEST(Catalogue, AReplyThatEndsEarlyIsAFailedReadAndWritesNoCopy) {
    // 612 stops inside the second record, 1024 stops after exactly two of three, and 0 delivers
    // nothing. The cine cut, taken modulo 512, is 100, 0 and 0.
    for (std::size_t cut : {std::size_t{512 + 100}, std::size_t{1024}, std::size_t{0}}) {
        SCOPED_TRACE(cut);
        ImageCopyNextToExecutable copy;
        ScratchFolder target;
        SwitchedOn link;
        link.tx.a_folder = target.path;
        // A good read comes first, so there is an earlier copy whose bytes must survive the failed
        // read.
        ASSERT_TRUE(link.tx.Daj_images_opisy(3));
        const auto before = readBytes(copy.file);
        link.setFaults([&](auto& f) {
            f.shortReplies[11] = cut;
            f.shortReplies[21] = cut % 512; // the cine catalogue holds one record
        });
        EXPECT_FALSE(link.tx.Daj_images_opisy(3));
        // deliveredBytes counts what actually arrived, which equals the cut.
        EXPECT_EQ(link.tx.deliveredBytes(), cut);
        EXPECT_EQ(readBytes(copy.file), before);
        EXPECT_FALSE(link.tx.Daj_cine_opisy(1));
        EXPECT_FALSE(std::filesystem::exists(target.path / "tmp" / "cine_opisy"));
    }
}

TEST(EntryList, TheCountIsTheUpperBound) {
    ImageCopyNextToExecutable copy;
    SwitchedOn link;
    ASSERT_TRUE(link.tx.Daj_images_opisy(3));
    link.tx.Create_image_list(2); // slot 2 lies beyond the count
    EXPECT_THAT(ids(link.tx), ElementsAre(0));
    link.tx.Create_image_list(3); // and the list is rebuilt, not appended to
    EXPECT_THAT(ids(link.tx), ElementsAre(0, 2));
}

// Where the image catalogue copy goes, with folders of the test's own.
TEST(ImageCatalogueCopy, NextToTheExecutableWhenThatFolderIsWritable) {
    ScratchFolder exe, state;
    const std::vector<std::uint8_t> bytes(1024, 0x5A);
    // With a writable executable folder, the copy goes there and the state folder is not even
    // created.
    const CatalogueCopy c = saveImageCatalogueCopy(bytes, {exe.path, state.path / "kelvo", {}});
    ASSERT_TRUE(c.written.has_value());
    EXPECT_EQ(*c.written, exe.path / "image_opisy.bin");
    EXPECT_TRUE(c.warning.empty());
    EXPECT_EQ(readBytes(exe.path / "image_opisy.bin"), bytes);
    EXPECT_FALSE(std::filesystem::exists(state.path / "kelvo"));

    const std::vector<std::uint8_t> newer(512, 0x33); // an older copy is replaced
    // A shorter copy replaces the longer one wholly, leaving none of the old bytes at the end.
    ASSERT_TRUE(saveImageCatalogueCopy(newer, {exe.path, state.path / "kelvo", {}}).written);
    EXPECT_EQ(readBytes(exe.path / "image_opisy.bin"), newer);
}

TEST(ImageCatalogueCopy, InTheStateFolderWhenTheExecutablesFolderIsNotWritable) {
    ScratchFolder scratch;
    const std::vector<std::uint8_t> bytes(512, 0x42);
    const auto plainFile = scratch.path / "plain-file";
    writeText(plainFile, "x");
    // A missing folder and a plain file in its place both count as not writable.
    for (const auto& exeFolder : {scratch.path / "missing", plainFile}) {
        const auto state = scratch.path / "state" / "kelvo"; // created when missing
        const CatalogueCopy c = saveImageCatalogueCopy(bytes, {exeFolder, state, {}});
        ASSERT_TRUE(c.written.has_value()) << exeFolder;
        EXPECT_EQ(*c.written, state / "image_opisy.bin");
        EXPECT_TRUE(c.warning.empty());
        EXPECT_EQ(readBytes(state / "image_opisy.bin"), bytes);
        // Removed each round so that the next round has to create the state folder again.
        std::filesystem::remove_all(scratch.path / "state");
    }
}

TEST(ImageCatalogueCopy, NowhereToWriteIsAWarningNotAnError) {
    ScratchFolder scratch;
    const auto plainFile = scratch.path / "plain-file";
    writeText(plainFile, "x");
    const std::vector<std::uint8_t> bytes(512, 0x42);
    CatalogueCopy c;
    // Neither folder is usable: there is no throw and no file, and the warning names the file and
    // says it is not writable.
    EXPECT_NO_THROW(c = saveImageCatalogueCopy(bytes, {scratch.path / "missing", plainFile / "kelvo", {}}));
    EXPECT_FALSE(c.written.has_value());
    EXPECT_THAT(c.warning, HasSubstr("image_opisy.bin"));
    EXPECT_THAT(c.warning, HasSubstr("not writable"));
    // Even with no folders given at all, the result is a warning rather than an exception.
    EXPECT_NO_THROW(c = saveImageCatalogueCopy(bytes, {{}, {}, {}}));
    EXPECT_FALSE(c.written.has_value());
    EXPECT_FALSE(c.warning.empty());
}

} // namespace
} // namespace kelvo::test
