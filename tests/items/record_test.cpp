// one description record decoded into a header, and the entries of a catalogue.
#include "TestFolders.h"

#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

// Every word n holds 1000 + n (word 0 the marker): each field shows which word it came from.
Record numberedRecord() {
    // occupied() is applied last, so word 0 ends up holding the marker instead of 1000.
    Record r;
    for (std::size_t n = 0; n < 256; ++n) r.word(n, static_cast<std::uint16_t>(1000 + n));
    return r.occupied();
}

// Each expected value minus 1000 is the word the field is read from. The ID comes from the second
// argument, not from the record.
TEST(Record, EveryFieldFromItsWord) {
    const TImageData d = decodeOpisRecord(numberedRecord().view(), 7);
    EXPECT_EQ(d.ID, 7);
    EXPECT_EQ(d.CF_config_zakres, 1001);
    EXPECT_EQ(d.CF_config_gain1, 1002);
    EXPECT_EQ(d.CF_config_gain2, 1003);
    EXPECT_EQ(d.CF_config_focus, 1004);
    EXPECT_EQ(d.CF_config_CZESTOTLIWOSC, 1009);
    EXPECT_EQ(d.CF_config_YY, 1011);
    EXPECT_EQ(d.CF_config_MM, 1012);
    EXPECT_EQ(d.CF_config_DD, 1013);
    EXPECT_EQ(d.CF_config_HH, 1014);
    EXPECT_EQ(d.CF_config_MIN, 1015);
    EXPECT_EQ(d.CF_config_SEC, 1016);
    EXPECT_EQ(d.CF_CONFIG_ZOOM, 1017);
    EXPECT_TRUE(d.CF_ZAMIEN_LEWA_PRAWA); // word 18 = 1018, non-zero
    EXPECT_EQ(d.MEASURE_TRYB, 1055);
    // Description and RFID keep only each word's low byte. Word 24 holds 1024, whose low byte is
    // 0x00.
    for (std::size_t j = 0; j < 30; ++j) EXPECT_EQ(d.CF_OPIS[j], (1000 + 24 + j) & 0xFF) << "description " << j;
    for (std::size_t j = 0; j < 12; ++j) EXPECT_EQ(d.CF_RFID[j], (1000 + 64 + j) & 0xFF) << "RFID " << j;
    EXPECT_TRUE(d.CF_OPIS_jest);
}

// Measurement k takes x1, y1, x2 and y2 from words 254 − 4k down to 251 − 4k. Measurement 3
// therefore ends at word 239, which is byte 478.
TEST(Record, MeasurementsAreStoredBackwardsFromTheEnd) {
    const TImageData d = decodeOpisRecord(numberedRecord().view(), 0);
    for (int k = 0; k < 4; ++k) {
        const Tpomiar& p = d.g_Dane_wymiarowania[static_cast<std::size_t>(k)];
        EXPECT_EQ(p.x1, 1000 + 254 - 4 * k) << k;
        EXPECT_EQ(p.y1, 1000 + 253 - 4 * k) << k;
        EXPECT_EQ(p.x2, 1000 + 252 - 4 * k) << k;
        EXPECT_EQ(p.y2, 1000 + 251 - 4 * k) << k;
    }
    // By byte offset: measurement 0 is y2 at 502, x2 at 504, y1 at 506, x1 at 508;
    // measurement 3 begins the block at byte 478.
    Record r;
    r.occupied();
    r.word(502 / 2, 11).word(504 / 2, 12).word(506 / 2, 13).word(508 / 2, 14);
    r.word(478 / 2, 31).word(480 / 2, 32).word(482 / 2, 33).word(484 / 2, 34);
    const TImageData e = decodeOpisRecord(r.view(), 0);
    EXPECT_EQ(e.g_Dane_wymiarowania[0].y2, 11);
    EXPECT_EQ(e.g_Dane_wymiarowania[0].x2, 12);
    EXPECT_EQ(e.g_Dane_wymiarowania[0].y1, 13);
    EXPECT_EQ(e.g_Dane_wymiarowania[0].x1, 14);
    EXPECT_EQ(e.g_Dane_wymiarowania[3].y2, 31);
    EXPECT_EQ(e.g_Dane_wymiarowania[3].x2, 32);
    EXPECT_EQ(e.g_Dane_wymiarowania[3].y1, 33);
    EXPECT_EQ(e.g_Dane_wymiarowania[3].x1, 34);
    // Measurement 1 is left at zero, so it is absent.
    EXPECT_FALSE(e.g_Dane_wymiarowania[1].jest());
}

// Every word holding 0xFFFF decodes as 65535, not −1, in each 32-bit field and each measurement
// coordinate.
TEST(Record, WordsAreZeroExtended) {
    Record r;
    for (std::size_t n = 0; n < 256; ++n) r.word(n, 0xFFFF);
    r.occupied();
    const TImageData d = decodeOpisRecord(r.view(), 0);
    for (std::int32_t v : {d.CF_config_zakres, d.CF_config_gain1, d.CF_config_gain2, d.CF_config_focus,
                           d.CF_config_CZESTOTLIWOSC, d.CF_config_YY, d.CF_config_MM, d.CF_config_DD, d.CF_config_HH,
                           d.CF_config_MIN, d.CF_config_SEC, d.CF_CONFIG_ZOOM, d.MEASURE_TRYB})
        EXPECT_EQ(v, 65535);
    for (const Tpomiar& p : d.g_Dane_wymiarowania) {
        EXPECT_EQ(p.x1, 65535);
        EXPECT_EQ(p.y2, 65535);
    }
    EXPECT_EQ(d.CF_RFID[0], 0xFF);
    // And the fall-backs take such codes: 65535 is no range, no frequency.
    EXPECT_EQ(d.dajZakresMilimetr(), 100);
    EXPECT_EQ(d.dajCzestotliwoscMHz(), "5");
}

// The whole word is tested, so a value whose low byte is zero still sets the swap flag.
TEST(Record, SwapFlagIsAnyNonZeroWord) {
    Record r;
    r.occupied();
    EXPECT_FALSE(decodeOpisRecord(r.view(), 0).CF_ZAMIEN_LEWA_PRAWA);
    r.word(18, 0x0100); // only the high byte
    EXPECT_TRUE(decodeOpisRecord(r.view(), 0).CF_ZAMIEN_LEWA_PRAWA);
}

// The description is absent only when all 30 low bytes are spaces.
TEST(Record, DescriptionPresence) {
    Record spaces;
    spaces.occupied().lowBytes(24, std::string(30, ' '));
    EXPECT_FALSE(decodeOpisRecord(spaces.view(), 0).CF_OPIS_jest);

    // The high bytes are not read: spaces in the low bytes stay "no description".
    Record highBytes = spaces;
    // Byte 2n + 1 is word n's high byte. Writing letters there changes nothing, because the high
    // bytes are not read.
    for (std::size_t j = 0; j < 30; ++j) highBytes.bytes[2 * (24 + j) + 1] = 'A';
    EXPECT_FALSE(decodeOpisRecord(highBytes.view(), 0).CF_OPIS_jest);

    Record firstNul = spaces;
    // Byte 48 is the low byte of word 24, the description's first character. A NUL there makes the
    // description present but empty.
    firstNul.bytes[48] = 0;
    const TImageData n = decodeOpisRecord(firstNul.view(), 0);
    EXPECT_TRUE(n.CF_OPIS_jest);
    EXPECT_EQ(n.dajOpisStr(), "");

    Record zeros;
    zeros.occupied();
    const TImageData z = decodeOpisRecord(zeros.view(), 0);
    EXPECT_TRUE(z.CF_OPIS_jest);
    EXPECT_EQ(z.dajOpisStr(), "");

    Record text = spaces;
    // lowBytes overwrites only the first 14 characters, so the other 16 stay spaces. The text is
    // then decoded through Windows-1250.
    text.lowBytes(24, "Liver left  \xB3\xF3");
    const TImageData t = decodeOpisRecord(text.view(), 0);
    EXPECT_TRUE(t.CF_OPIS_jest);
    EXPECT_EQ(t.dajOpisStr(CodePage::Windows1250), "Liver left  \xC5\x82\xC3\xB3" + std::string(16, ' ')); // trailing spaces stay
}

TEST(Record, RfidFromTheLowBytesOfWords64To75) {
    Record r;
    r.occupied().lowBytes(64, "123456789012");
    r.bytes[2 * 64 + 1] = 'X'; // high byte not read
    EXPECT_EQ(decodeOpisRecord(r.view(), 0).dajRfidStr(), "123456789012");
    // Byte 140 is the low byte of word 70, the RFID's seventh character, so a NUL there leaves six
    // characters.
    r.bytes[2 * 70] = 0;
    EXPECT_EQ(decodeOpisRecord(r.view(), 0).dajRfidStr(), "123456");
}

// The catalogue is read slot by slot. A slot without the marker is skipped, and each entry's ID is
// its slot number, not its place in the result.
TEST(Catalogue, OccupiedSlotsInSlotOrder) {
    Record a, empty, c;
    a.occupied().word(1, 4);
    empty.word(1, 9); // marker 0
    c.occupied().word(1, 2);
    const auto bytes = catalogueOf({a, empty, c});
    const auto entries = decodeCatalogue(bytes, 3);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].ID, 0); // position 0
    EXPECT_EQ(entries[0].CF_config_zakres, 4);
    EXPECT_EQ(entries[1].ID, 2); // position 1
    EXPECT_EQ(entries[1].CF_config_zakres, 2);
}

TEST(Catalogue, NoMarkerAtAll) {
    Record other;
    other.word(0, kOpisSlotMarker + 1);
    // The marker's two bytes in the other order are rejected, so the marker is compared in one
    // byte order only. A default record is rejected too.
    Record swapped; // the marker's bytes the wrong way round
    swapped.bytes[0] = 0x7A;
    swapped.bytes[1] = 0xB7;
    EXPECT_TRUE(decodeCatalogue(catalogueOf({other, swapped, Record{}}), 3).empty());
}

// A record is decoded only if it lies wholly within the bytes and its slot is below the count. 2 ×
// 512 + 511 bytes hold two whole records, and 511 bytes hold none. A count of zero or below yields
// nothing.
TEST(Catalogue, OnlyRecordsLyingWhollyInsideTheBytesAndTheCount) {
    Record r;
    r.occupied();
    const auto bytes = catalogueOf({r, r, r});
    EXPECT_EQ(decodeCatalogue(bytes, 2).size(), 2u);   // the count bounds it
    EXPECT_EQ(decodeCatalogue(bytes, 9).size(), 3u);   // and the bytes do
    EXPECT_EQ(decodeCatalogue(std::span(bytes).first(2 * 512 + 511), 3).size(), 2u);
    EXPECT_EQ(decodeCatalogue(std::span(bytes).first(511), 3).size(), 0u);
    EXPECT_EQ(decodeCatalogue(bytes, 0).size(), 0u);
    EXPECT_EQ(decodeCatalogue(bytes, -1).size(), 0u);
}

} // namespace
} // namespace kelvo::test
