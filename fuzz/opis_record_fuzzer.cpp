// Catalogue replies into entries: decodeCatalogue over any bytes and any record count, every
// entry's texts and measurement geometry, and the code pages the character fields go through.
//
// Input: p_ilosc (4 bytes), one measurement's coordinates (4 x 4 bytes, any 32-bit values), then
// the catalogue's bytes.
#include "FuzzInput.h"

#include "items/CodePage.h"
#include "items/OpisRecord.h"
#include "items/TImageData.h"

#include <array>
#include <cctype>

using namespace kelvo;

namespace {

// Every entry's texts and every checked byte range go through each of these three pages.
constexpr std::array kPages{CodePage::Windows1250, CodePage::Windows1252, CodePage::Iso8859_1};

// Compares every decoded field and every measurement's coordinates, so that an entry from
// decodeCatalogue can be matched against a direct decode of its record.
bool sameEntry(const TImageData& a, const TImageData& b) {
    bool same = a.ID == b.ID && a.CF_config_zakres == b.CF_config_zakres && a.CF_config_gain1 == b.CF_config_gain1 &&
                a.CF_config_gain2 == b.CF_config_gain2 && a.CF_config_focus == b.CF_config_focus &&
                a.CF_config_CZESTOTLIWOSC == b.CF_config_CZESTOTLIWOSC && a.CF_config_YY == b.CF_config_YY &&
                a.CF_config_MM == b.CF_config_MM && a.CF_config_DD == b.CF_config_DD && a.CF_config_HH == b.CF_config_HH &&
                a.CF_config_MIN == b.CF_config_MIN && a.CF_config_SEC == b.CF_config_SEC &&
                a.CF_CONFIG_ZOOM == b.CF_CONFIG_ZOOM && a.CF_RFID == b.CF_RFID && a.CF_OPIS_jest == b.CF_OPIS_jest &&
                a.CF_OPIS == b.CF_OPIS && a.CF_ZAMIEN_LEWA_PRAWA == b.CF_ZAMIEN_LEWA_PRAWA && a.MEASURE_TRYB == b.MEASURE_TRYB;
    for (std::size_t k = 0; k < a.g_Dane_wymiarowania.size(); ++k) {
        const Tpomiar& p = a.g_Dane_wymiarowania[k];
        const Tpomiar& q = b.g_Dane_wymiarowania[k];
        same = same && p.x1 == q.x1 && p.y1 == q.y1 && p.x2 == q.x2 && p.y2 == q.y2;
    }
    return same;
}

// "DD.MM.YYYY HH:MM:SS": what every decoded record gives, its fields being 16-bit words.
bool isTimeText(const std::string& t) {
    if (t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char want = i == 2 || i == 5 ? '.' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
        if (want == '0' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != want) return false;
    }
    const int month = std::stoi(t.substr(3, 2)), day = std::stoi(t.substr(0, 2)), year = std::stoi(t.substr(6, 4));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 2000 && year <= 2100 &&
           std::stoi(t.substr(11, 2)) <= 23 && std::stoi(t.substr(14, 2)) <= 59 && std::stoi(t.substr(17, 2)) <= 59;
}

// floor(sqrt(dx^2 + dy^2)) + 1, or 0 for one point, held at the 32-bit maximum.
void checkLength(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    __extension__ using u128 = unsigned __int128;
    const std::int32_t r = dlugoscPomiaru(x1, y1, x2, y2);
    const u128 dx = static_cast<u128>(x2 > x1 ? std::int64_t{x2} - x1 : std::int64_t{x1} - x2);
    const u128 dy = static_cast<u128>(y2 > y1 ? std::int64_t{y2} - y1 : std::int64_t{y1} - y2);
    const u128 e = dx * dx + dy * dy;
    if (e == 0) {
        FUZZ_CHECK(r == 0);
        return;
    }
    FUZZ_CHECK(r >= 1);
    const u128 s = static_cast<u128>(r - 1);
    FUZZ_CHECK(s * s <= e);
    if (r != 0x7FFFFFFF) FUZZ_CHECK((s + 1) * (s + 1) > e);
}

// Every decoded entry must meet these checks, whatever its bytes. The scale bound 250 * 100 / 256
// is about 97.66.
void checkEntry(const TImageData& d) {
    FUZZ_CHECK(isTimeText(dajCzasStr(d)));
    FUZZ_CHECK(d.dajDataStr().size() == 10);
    FUZZ_CHECK(!d.dajZakresStr().empty() && d.dajZakresMilimetr() > 0);
    FUZZ_CHECK(d.dajCzestotliwoscMHz().size() == 1);
    FUZZ_CHECK(d.zoomDlaSkali() != 0);
    const double scale = d.KELVO_pomiar_l_wsp_ile_mm_pixel();
    FUZZ_CHECK(scale >= 0 && scale <= 250.0 * 100 / 256);
    // The depth call runs for each measurement's y1, but its result is not checked.
    for (const Tpomiar& p : d.g_Dane_wymiarowania) {
        (void)d.KELVO_pomiar_l_policz_glebokosc(p.y1);
        FUZZ_CHECK(d.dlugoscPomiaruMm(p) >= 0);
        const PomiarNaObrazie at = d.pomiarNaObrazie(p);
        FUZZ_CHECK(at.X1 == 2 * p.x1 && at.X2 == 2 * p.x2); // 16-bit words: nothing is held
        checkLength(p.x1, p.y1, p.x2, p.y2);
    }
    for (const CodePage page : kPages) {
        const std::string rfid = d.dajRfidStr(page);
        const std::string opis = d.dajOpisStr(page);
        FUZZ_CHECK(isValidUtf8(rfid) && isValidUtf8(opis));
        FUZZ_CHECK(rfid.find('\0') == std::string::npos && opis.find('\0') == std::string::npos);
    }
}

// Each byte decodes to valid UTF-8 and encodes back to itself, unless the code page leaves it
// undefined (then U+FFFD, which encodes as the replacement).
void checkCodePages(std::span<const std::uint8_t> bytes) {
    for (const CodePage page : kPages) {
        const std::string utf8 = decodeToUtf8(bytes, page);
        FUZZ_CHECK(isValidUtf8(utf8));
        FUZZ_CHECK(textToUtf8(utf8, page) == utf8);
        const std::string back = encodeFromUtf8(utf8, page, '?');
        FUZZ_CHECK(back.size() == bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool defined = codePointOf(bytes[i], page) != 0xFFFD;
            FUZZ_CHECK(static_cast<std::uint8_t>(back[i]) == (defined ? bytes[i] : std::uint8_t{'?'}));
        }
        // The raw bytes, taken as text that may not be UTF-8, must still convert to valid UTF-8.
        const std::string_view asText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        FUZZ_CHECK(isValidUtf8(textToUtf8(asText, page)));
    }
}

} // namespace

// The coordinate check runs on every input, before and apart from the catalogue.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    const std::int32_t p_ilosc = in.i32();
    std::array<std::int32_t, 4> c{};
    for (auto& v : c) v = in.i32();
    checkLength(c[0], c[1], c[2], c[3]);
    const auto bytes = in.rest();

    const std::vector<TImageData> entries = decodeCatalogue(bytes, p_ilosc);
    const std::size_t whole = bytes.size() / kOpisRecordBytes;
    // Records examined are the fewer of whole records and p_ilosc, or none when p_ilosc <= 0. With
    // 1300 bytes and p_ilosc 5, 1300 / 512 gives 2 whole records, and the last 276 bytes are
    // ignored.
    const std::size_t count = p_ilosc > 0 ? std::min<std::size_t>(whole, static_cast<std::size_t>(p_ilosc)) : 0;
    std::size_t occupied = 0;
    // Occupied slots must match the entries in order; free slots are skipped without using up an
    // entry, and each entry carries its slot index as ID.
    for (std::size_t i = 0; i < count; ++i) {
        const TOpis_512B record(bytes.data() + i * kOpisRecordBytes, kOpisRecordBytes);
        if (!opisSlotZajety(record)) continue;
        FUZZ_CHECK(occupied < entries.size());
        FUZZ_CHECK(sameEntry(entries[occupied], decodeOpisRecord(record, static_cast<std::int32_t>(i))));
        ++occupied;
    }
    // Together with the loop, this rules out extra entries that no occupied slot produced.
    FUZZ_CHECK(occupied == entries.size());
    for (const TImageData& entry : entries) checkEntry(entry);

    // Every 512 bytes decode, occupied or not.
    if (whole > 0) checkEntry(decodeOpisRecord(TOpis_512B(bytes.data(), kOpisRecordBytes), p_ilosc));
    // The code-page checks run on at most the first 1024 bytes.
    checkCodePages(bytes.subspan(0, std::min<std::size_t>(bytes.size(), 1024)));
    return 0;
}
