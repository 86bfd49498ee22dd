// the depth-range and frequency tables with their fall-backs, the scale, depth and
// length of a measurement, zoom 0, where a measurement lies on the picture, the field texts.
#include "items/TImageData.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo::test {
namespace {

// Sets only the range code and the zoom on an otherwise default item, so each test below varies
// just these two inputs to the range, scale and depth functions.
TImageData withRange(std::int32_t zakres, std::int32_t zoom = 100) {
    TImageData d;
    d.CF_config_zakres = zakres;
    d.CF_CONFIG_ZOOM = zoom;
    return d;
}

// Code n indexes row n. Code 0 is 250 mm with data offset 15, and code 9 is 40 mm with offset 47.
// The offsets do not follow the millimetres steadily (70 mm has 48, but 60 mm has 42), so every
// row is checked rather than a formula.
TEST(DepthRange, TableOfTheTenCodes) {
    struct Row {
        std::int32_t mm;
        const char* text;
        std::int32_t offset;
    } rows[] = {{250, "250", 15}, {200, "200", 15}, {150, "150", 19}, {120, "120", 26}, {100, "100", 32},
                {80, "80", 38},   {70, "70", 48},   {60, "60", 42},   {50, "50", 44},   {40, "40", 47}};
    for (std::int32_t code = 0; code < 10; ++code) {
        const TImageData d = withRange(code);
        EXPECT_EQ(d.dajZakresMilimetr(), rows[code].mm) << code;
        EXPECT_EQ(d.dajZakresStr(), rows[code].text) << code;
        EXPECT_EQ(d.dajPrzesuniecjeDanychDlaZakres(), rows[code].offset) << code;
    }
}

// Every code outside 0 to 9 falls back to row 4: 100 mm, text "100", offset 32. This covers 65535,
// which a 16-bit word can hold, as well as negatives and both 32-bit extremes.
TEST(DepthRange, CodesOutsideTheTableActLikeCodeFour) {
    for (std::int32_t code : {10, 11, 65535, -1, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()}) {
        const TImageData d = withRange(code);
        EXPECT_EQ(d.dajZakresMilimetr(), 100) << code;
        EXPECT_EQ(d.dajZakresStr(), "100") << code;
        EXPECT_EQ(d.dajPrzesuniecjeDanychDlaZakres(), 32) << code;
    }
}

// Codes 0 to 7 give two texts. The picture text keeps one decimal. The upload text is the whole
// number of megahertz for codes 0 to 4 (7.5 becomes "7"), but "5" for codes 5 to 7. Codes outside
// the table give an empty picture text and "5" for upload.
TEST(Frequency, BothFormsAndTheirFallBacks) {
    const char* picture[] = {"4.0", "5.0", "6.0", "7.5", "9.0", "10.0", "12.0", "15.0"};
    const char* upload[] = {"4", "5", "6", "7", "9", "5", "5", "5"};
    for (std::int32_t code = 0; code < 8; ++code) {
        TImageData d;
        d.CF_config_CZESTOTLIWOSC = code;
        EXPECT_EQ(d.dajCzestotliwoscStr(), picture[code]) << code;
        EXPECT_EQ(d.dajCzestotliwoscMHz(), upload[code]) << code;
    }
    for (std::int32_t code : {8, 100, 65535, -1}) {
        TImageData d;
        d.CF_config_CZESTOTLIWOSC = code;
        EXPECT_EQ(d.dajCzestotliwoscStr(), "") << code;
        EXPECT_EQ(d.dajCzestotliwoscMHz(), "5") << code;
    }
    TImageData d;
    d.CF_config_CZESTOTLIWOSC = 3; // the documented examples
    EXPECT_EQ(d.dajCzestotliwoscStr(), "7.5");
    EXPECT_EQ(d.dajCzestotliwoscMHz(), "7");
    d.CF_config_CZESTOTLIWOSC = 6;
    EXPECT_EQ(d.dajCzestotliwoscStr(), "12.0");
    EXPECT_EQ(d.dajCzestotliwoscMHz(), "5");
}

// The expected values fit q / 256 mm per pixel, where q = millimetres × 100 / zoom in integer
// arithmetic. For example, 250 × 100 / 150 = 166 and 166 / 256 = 0.6484375, while 25000 / 300 = 83
// and 83 / 256 = 0.32421875.
TEST(Scale, ThePartsExamples) {
    EXPECT_DOUBLE_EQ(withRange(4, 100).KELVO_pomiar_l_wsp_ile_mm_pixel(), 0.390625);
    // Range 0 (250 mm) at zoom 150: q = 166, 166 / 256.
    EXPECT_DOUBLE_EQ(withRange(0, 150).KELVO_pomiar_l_wsp_ile_mm_pixel(), 0.6484375);
    // 250 mm at zoom 300: q = 83 (truncated before the division by 256), not 250 / 3 / 256.
    EXPECT_DOUBLE_EQ(withRange(0, 300).KELVO_pomiar_l_wsp_ile_mm_pixel(), 0.32421875);
    // At zoom 100 the scale is the range over 256.
    for (std::int32_t code = 0; code < 10; ++code) {
        const TImageData d = withRange(code, 100);
        EXPECT_DOUBLE_EQ(d.KELVO_pomiar_l_wsp_ile_mm_pixel(), d.dajZakresMilimetr() / 256.0) << code;
    }
}

// zoomDlaSkali reports 100 for a stored zoom of 0. Scale and depth then match zoom 100 for all ten
// codes and for code 10, which uses the fall-back row.
TEST(Scale, ZoomZeroIsTakenAsUnmagnified) {
    // Our choice for the open case: zoom 0 means 100, so no division by zero, and the
    // measurements of such an item are shown at the range's own scale.
    for (std::int32_t code = 0; code < 11; ++code) {
        const TImageData zero = withRange(code, 0);
        const TImageData hundred = withRange(code, 100);
        EXPECT_EQ(zero.zoomDlaSkali(), 100);
        EXPECT_DOUBLE_EQ(zero.KELVO_pomiar_l_wsp_ile_mm_pixel(), hundred.KELVO_pomiar_l_wsp_ile_mm_pixel()) << code;
        EXPECT_EQ(zero.KELVO_pomiar_l_policz_glebokosc(304), hundred.KELVO_pomiar_l_policz_glebokosc(304)) << code;
    }
    const TImageData zero = withRange(4, 0);
    EXPECT_EQ(zero.KELVO_pomiar_l_policz_glebokosc(304), 100);
    // The measurement spans 3 by 4 units, so its length is 6 units, and 6 × 0.390625 = 2.34 gives
    // 2 mm.
    EXPECT_EQ(zero.dlugoscPomiaruMm(Tpomiar{60, 10, 64, 13}), 2); // 6 units x 0.390625
}

// Zoom 1 makes q = 25000, about 97.66 mm per pixel. At zoom 65535, q truncates to 0, so every
// length is 0 mm. A negative zoom gives a negative scale.
TEST(Scale, ExtremeZoomsStayDefined) {
    EXPECT_DOUBLE_EQ(withRange(0, 1).KELVO_pomiar_l_wsp_ile_mm_pixel(), 25000 / 256.0);
    EXPECT_DOUBLE_EQ(withRange(0, 65535).KELVO_pomiar_l_wsp_ile_mm_pixel(), 0.0); // 25000 / 65535 = 0
    EXPECT_DOUBLE_EQ(withRange(0, -100).KELVO_pomiar_l_wsp_ile_mm_pixel(), -250 / 256.0);
    // At about 97.66 mm per pixel, a row near either 32-bit limit would multiply past that limit.
    // The depth stays at the limit instead.
    const TImageData big = withRange(0, 1);
    EXPECT_EQ(big.KELVO_pomiar_l_policz_glebokosc(std::numeric_limits<std::int32_t>::max()),
              std::numeric_limits<std::int32_t>::max()); // held, not overflowed
    EXPECT_EQ(big.KELVO_pomiar_l_policz_glebokosc(std::numeric_limits<std::int32_t>::min()),
              std::numeric_limits<std::int32_t>::min());
}

// The expected depths follow floor((row − 48) × 0.390625). Row 304 gives 256 × 0.390625 = 100, and
// row 0 gives −18.75, floored to −19.
TEST(Depth, ThePartsExamples) {
    const TImageData d = withRange(4, 100); // 100 mm, zoom 100
    EXPECT_EQ(d.KELVO_pomiar_l_policz_glebokosc(48), 0);
    EXPECT_EQ(d.KELVO_pomiar_l_policz_glebokosc(47), -1); // toward minus infinity
    EXPECT_EQ(d.KELVO_pomiar_l_policz_glebokosc(304), 100);
    EXPECT_EQ(d.KELVO_pomiar_l_policz_glebokosc(49), 0);  // 0.390625
    EXPECT_EQ(d.KELVO_pomiar_l_policz_glebokosc(51), 1);  // 1.171875
    EXPECT_EQ(d.KELVO_pomiar_l_policz_glebokosc(0), -19); // -18.75
}

// The length is the smallest whole r with r² greater than dx² + dy², or 0 for a single point. For
// dx 3 and dy 4, the sum is exactly 25, so r is 6. For dx 1 and dy 1, the sum is 2, so r is 2.
TEST(Length, ThePartsExamples) {
    EXPECT_EQ(dlugoscPomiaru(10, 60, 13, 64), 6); // dx 3, dy 4: 6, not 5
    EXPECT_EQ(dlugoscPomiaru(0, 0, 5, 0), 6);
    EXPECT_EQ(dlugoscPomiaru(0, 0, 1, 1), 2);
    EXPECT_EQ(dlugoscPomiaru(5, 5, 5, 5), 0);
    EXPECT_EQ(dlugoscPomiaru(13, 64, 10, 60), 6); // order does not matter
}

// The reference loop counts up in 64-bit from max(dx, dy) while r² ≤ dx² + dy². Its squares cannot
// overflow for 32-bit inputs.
TEST(Length, AgreesWithThePartsLoop) {
    auto partsLoop = [](std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
        const std::int64_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1), e = dx * dx + dy * dy;
        if (e == 0) return std::int64_t{0};
        std::int64_t r = std::max(dx, dy);
        while (r * r <= e) ++r;
        return r;
    };
    for (std::int32_t dx = 0; dx < 70; ++dx)
        for (std::int32_t dy = 0; dy < 70; ++dy)
            ASSERT_EQ(dlugoscPomiaru(100, 200, 100 + dx, 200 - dy), partsLoop(100, 200, 100 + dx, 200 - dy)) << dx << " " << dy;
    // 46340 and 46341 straddle the largest square root that fits a signed 32-bit square, and 65535
    // is the largest word a record holds.
    for (std::int32_t d : {65535, 65534, 46340, 46341, 40000})
        EXPECT_EQ(dlugoscPomiaru(0, 0, d, d), partsLoop(0, 0, d, d)) << d;
    // Beyond any record's values: no overflow, the 32-bit maximum at most.
    EXPECT_EQ(dlugoscPomiaru(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()),
              std::numeric_limits<std::int32_t>::max());
    // 10⁹ squared is an exact square, so the result is one more than the distance.
    EXPECT_EQ(dlugoscPomiaru(0, 0, 1000000000, 0), 1000000001);
}

// A coordinate of zero marks an absent measurement. A measurement of zero length, such as 5, 5, 5,
// 5, still counts as present.
TEST(Measurement, PresentOnlyWithAllFourCoordinatesNonZero) {
    EXPECT_TRUE((Tpomiar{5, 5, 5, 5}.jest()));
    EXPECT_FALSE((Tpomiar{60, 0, 64, 13}.jest())); // x1 = 0
    EXPECT_FALSE((Tpomiar{0, 10, 64, 13}.jest()));
    EXPECT_FALSE((Tpomiar{60, 10, 0, 13}.jest()));
    EXPECT_FALSE((Tpomiar{60, 10, 64, 0}.jest()));
}

TEST(Measurement, LengthInMillimetresAndPlaceOnThePicture) {
    const TImageData d = withRange(4, 100);
    const Tpomiar p{60, 10, 64, 13}; // y1, x1, y2, x2
    EXPECT_EQ(d.dlugoscPomiaruMm(p), 2); // floor(6 x 0.390625)
    // The picture column is 2x and the row is 2y minus twice the range's offset. With code 4
    // (offset 32), y1 60 becomes 120 − 64 = 56. With code 6 (offset 48), it becomes 120 − 96.
    const PomiarNaObrazie on = d.pomiarNaObrazie(p); // column 2x, row 2y - 2 x 32
    EXPECT_EQ(on.X1, 20);
    EXPECT_EQ(on.Y1, 56);
    EXPECT_EQ(on.X2, 26);
    EXPECT_EQ(on.Y2, 64);
    const TImageData r6 = withRange(6, 100); // offset 48
    EXPECT_EQ(r6.pomiarNaObrazie(p).Y1, 120 - 96);
}

TEST(FieldTexts, UpToTheFirstNulThroughTheCodePage) {
    TImageData d;
    const std::string rfid = "AB12 \xA3\xB3 ";
    std::copy(rfid.begin(), rfid.end(), d.CF_RFID.begin());
    // The bytes A3 and B3 decode per code page: Ł and ł in Windows-1250, £ and ³ in Windows-1252.
    EXPECT_EQ(d.dajRfidStr(CodePage::Windows1250), "AB12 \xC5\x81\xC5\x82 "); // Łł, trailing space kept
    EXPECT_EQ(d.dajRfidStr(CodePage::Windows1252), "AB12 \xC2\xA3\xC2\xB3 ");
    // A NUL at index 3 ends the text, so only "AB1" is returned.
    d.CF_RFID[3] = 0;
    EXPECT_EQ(d.dajRfidStr(), "AB1");
    // With no NUL, the whole 12-byte array is the text, and the same holds for the 30-byte
    // description.
    d.CF_RFID.fill('9'); // no NUL at all: all 12 characters
    EXPECT_EQ(d.dajRfidStr(), std::string(12, '9'));
    d.CF_OPIS.fill(0);
    EXPECT_EQ(d.dajOpisStr(), "");
    d.CF_OPIS.fill('x');
    EXPECT_EQ(d.dajOpisStr(), std::string(30, 'x'));
}

} // namespace
} // namespace kelvo::test
