// Card folders: a simulated scanner kept as plain files, so that a support engineer can replay
// what a customer's scanner holds. The format is told in docs/simulator-card.md; keep the two in
// step.
#include "simulator/Card.h"

#include "base/IniFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvo::sim {
namespace fs = std::filesystem;
namespace {

// The names that loadCardFolder reads and writeCardFolder writes. scanner.ini may be absent when
// loading, and a missing catalogue loads as an empty one.
constexpr std::string_view kIni = "scanner.ini";
constexpr std::string_view kImageCatalogue = "image_opisy.bin";
constexpr std::string_view kCineCatalogue = "cine_opisy.bin";
constexpr std::string_view kCf = "cf.bin";
// It bounds the slot numbers that rawName accepts and the slots that writeSlots writes.
constexpr unsigned kMaxSlot = 65535; // the download commands carry a 16-bit slot number

// Every load or write error goes through here, so each CardError text begins with the file's path,
// as in "/x/card/cf.bin: cannot be read".
[[noreturn]] void fail(const fs::path& file, const std::string& problem) {
    throw CardError(file.string() + ": " + problem);
}

// Section and key names are compared in lower case. The cast to unsigned char keeps std::tolower
// defined for bytes above 127.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Drops leading and trailing whitespace, as std::isspace sees it, without copying; the result is a
// view into the same text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// IniFile reads values but cannot list keys; this lists the section and key names of the text by
// the same rules (BOM, ';' and '#' comments, names without regard to case), so that a misspelt
// key or section is an error rather than a fault silently switched off.
struct IniKey {
    // section is empty for a key that comes before any header. line counts from 1 and is only used
    // in error texts.
    std::string section, key;
    unsigned line = 0;
};

// Walks the text one line at a time, counting lines from 1. Each section header is appended to
// `sections` with its line, and each key is returned with the section it sits in. Comment lines
// and lines without '=' are skipped. A key before the first header keeps an empty section, which
// readIni rejects.
std::vector<IniKey> listKeys(std::string_view text, std::vector<std::pair<std::string, unsigned>>& sections) {
    std::vector<IniKey> keys;
    std::string section;
    bool inSection = false;
    unsigned lineNo = 0;
    // A UTF-8 byte-order mark at the very start is skipped, so it does not stick to the first
    // name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        ++lineNo;
        const auto eol = text.find('\n');
        const std::string_view line = trim(text.substr(0, eol));
        // The last line may lack a newline; it then takes the rest of the text and the loop ends.
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A header missing its ']' takes the rest of the line as its name, so "[faults" gives
            // "faults". The line was trimmed already, so a '\r' from a Windows line end is gone.
            section = lower(trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            inSection = true;
            sections.emplace_back(section, lineNo);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string k = lower(trim(line.substr(0, eq)));
        if (k.empty()) continue;
        // Keys are kept in the order they appear, duplicates included; readIni only checks their
        // names.
        keys.push_back(IniKey{inSection ? section : std::string(), std::move(k), lineNo});
    }
    return keys;
}

// These are the only names allowed in [scanner] and [faults]. A key read in readIni or readFaults
// must also be listed here, or every card that uses it fails to load.
constexpr std::string_view kScannerKeys[] = {"magic_number", "svn_version", "probe",     "lh",
                                             "version_svn",  "field_of_view", "image_max", "cine_max"};
constexpr std::string_view kFaultKeys[] = {"silent",         "short_reply", "stale_sectors", "drains_ignored",
                                           "link_lost_after_blocks", "out_stalled", "bytes_per_second", "latency_ms",
                                           "silent_replies", "cut_replies", "unplugged_at_ms", "plugged_back_after_ms"};

// True when `name` equals one of the listed names. The lists are lower case, as listKeys makes the
// keys.
template <std::size_t N>
bool known(const std::string_view (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Parses a decimal number, or a hexadecimal one with a 0x or 0X prefix. The whole trimmed text
// must be consumed: "12" and "0x1A" pass, while "12a", "", "0x", "+5" and values beyond long long
// fail with the text quoted.
long long parseWhole(const fs::path& file, std::string_view what, std::string_view text) {
    text = trim(text);
    long long v = 0;
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size())
        fail(file, std::string(what) + ": \"" + std::string(text) + "\" is not a whole number");
    return v;
}

// Both bounds are inclusive. The value comes back unchanged, so calls can nest around parseWhole.
long long inRange(const fs::path& file, std::string_view what, long long v, long long lo, long long hi) {
    if (v < lo || v > hi)
        fail(file, std::string(what) + " = " + std::to_string(v) + " is out of range (" + std::to_string(lo) + " to " +
                       std::to_string(hi) + ")");
    return v;
}

// A key's whole number, through IniFile (which names the key when the value is not a number).
std::optional<long long> number(const IniFile& ini, const fs::path& file, std::string_view section,
                                std::string_view key, long long lo, long long hi) {
    // A key that is absent or set to nothing leaves the field at its default, so "latency_ms ="
    // keeps 1 ms.
    const auto text = ini.get(section, key);
    if (!text || text->empty()) return std::nullopt;
    long long v = 0;
    try {
        // An std::invalid_argument from getInt becomes a CardError that names the file.
        v = ini.getInt(section, key, 0);
    } catch (const std::invalid_argument& e) {
        fail(file, e.what());
    }
    // The label reads like "[faults] latency_ms", so a range error says which key it was.
    return inRange(file, "[" + std::string(section) + "] " + std::string(key), v, lo, hi);
}

// Splits on commas, trims each item and drops empty ones: "3, ,9," gives "3" and "9", and an empty
// text gives no items.
std::vector<std::string_view> splitList(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = trim(text.substr(0, comma));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

std::uint8_t commandCode(const fs::path& file, std::string_view key, std::string_view text) {
    const std::string what = "[faults] " + std::string(key) + " command";
    // A command code is one byte: "0x18" gives 24, while "256" fails as out of range.
    return static_cast<std::uint8_t>(inRange(file, what, parseWhole(file, what, text), 0, 255));
}

// Replies are counted from 1 after each switch-on.
unsigned replyNumber(const fs::path& file, std::string_view key, std::string_view text) {
    const std::string what = "[faults] " + std::string(key) + " reply number";
    // Reply number 0 is refused because counting starts at 1. The upper bound keeps the number
    // within 32 bits.
    return static_cast<unsigned>(inRange(file, what, parseWhole(file, what, text), 1, 4000000000LL));
}

// A list of "<what>:<bytes>" pairs: the replies of those commands (or of those numbers) end
// after that many bytes.
template <typename Key>
std::map<Key, std::size_t> byteCuts(const IniFile& ini, const fs::path& file, std::string_view key, std::string_view what,
                                    Key (*parseKey)(const fs::path&, std::string_view, std::string_view)) {
    // Each item is split at its first colon. The left part goes through parseKey and the right
    // part is a byte count from 0 to kCineBytes. A repeated key keeps its last count, so "4:100,
    // 4:50" maps 4 to 50. An absent key gives an empty map.
    std::map<Key, std::size_t> cuts;
    const auto text = ini.get("faults", key);
    if (!text) return cuts;
    const std::string bytesWhat = "[faults] " + std::string(key) + " bytes";
    for (std::string_view item : splitList(*text)) {
        const auto colon = item.find(':');
        if (colon == std::string_view::npos)
            fail(file, "[faults] " + std::string(key) + ": \"" + std::string(item) + "\" is not " + std::string(what) + ":bytes");
        const Key k = parseKey(file, key, item.substr(0, colon));
        const long long bytes = parseWhole(file, bytesWhat, item.substr(colon + 1));
        cuts[k] = static_cast<std::size_t>(inRange(file, bytesWhat, bytes, 0, static_cast<long long>(kCineBytes)));
    }
    return cuts;
}

// Any key absent from [faults] keeps the ScannerFaults default, such as 2 stale sectors or 1 ms
// latency. Lists are checked item by item, so one bad item fails the whole load.
ScannerFaults readFaults(const IniFile& ini, const fs::path& file) {
    ScannerFaults f;
    if (const auto silent = ini.get("faults", "silent"))
        for (std::string_view item : splitList(*silent)) f.silentCommands.insert(commandCode(file, "silent", item));
    f.shortReplies = byteCuts<std::uint8_t>(ini, file, "short_reply", "code", commandCode);
    if (auto v = number(ini, file, "faults", "stale_sectors", 0, 65535)) f.staleSectors = static_cast<unsigned>(*v);
    if (auto v = number(ini, file, "faults", "drains_ignored", 0, 1000000)) f.drainsIgnored = static_cast<unsigned>(*v);
    if (auto v = number(ini, file, "faults", "link_lost_after_blocks", 0, 4000000000LL))
        f.linkLostAfterBlocks = static_cast<unsigned>(*v);
    if (auto v = number(ini, file, "faults", "unplugged_at_ms", 0, 4000000000LL)) f.unpluggedAt = Millis{*v};
    if (auto v = number(ini, file, "faults", "plugged_back_after_ms", 0, 4000000000LL)) f.pluggedBackAfter = Millis{*v};
    // Only 0 or 1 is accepted.
    if (auto v = number(ini, file, "faults", "out_stalled", 0, 1)) f.outEndpointStalled = *v != 0;
    // The rate is parsed as a whole number, so a file holds whole bytes per second; 0 means
    // delivery at once.
    if (auto v = number(ini, file, "faults", "bytes_per_second", 0, 1000000000000LL))
        f.bytesPerSecond = static_cast<double>(*v);
    if (auto v = number(ini, file, "faults", "latency_ms", 0, 3600000)) f.latency = Millis{*v};
    if (const auto silent = ini.get("faults", "silent_replies"))
        for (std::string_view item : splitList(*silent))
            f.silentReplies.insert(replyNumber(file, "silent_replies", item));
    f.cutReplies = byteCuts<unsigned>(ini, file, "cut_replies", "number", replyNumber);
    return f;
}

// Reads the whole file first and checks every section and key name before IniFile parses the
// values. An unknown section, an unknown key or a key outside a section therefore fails with its
// line number before any value is read.
void readIni(Card& card, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, "cannot be read");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    std::vector<std::pair<std::string, unsigned>> sections;
    for (const IniKey& k : listKeys(text, sections)) {
        const std::string where = "line " + std::to_string(k.line) + ": ";
        if (k.section.empty()) fail(file, where + "key \"" + k.key + "\" outside a section");
        if (k.section == "scanner" && !known(kScannerKeys, k.key))
            fail(file, where + "unknown key \"" + k.key + "\" in [scanner]");
        if (k.section == "faults" && !known(kFaultKeys, k.key))
            fail(file, where + "unknown key \"" + k.key + "\" in [faults]");
    }
    // Sections are checked after keys. Keys in an unknown section pass the key loop and are caught
    // here, and so is an empty unknown section.
    for (const auto& [name, line] : sections)
        if (name != "scanner" && name != "faults")
            fail(file, "line " + std::to_string(line) + ": unknown section [" + name + "]");

    const IniFile ini = IniFile::parse(text);
    ScannerIdentity& id = card.identity;
    // Each identity field is a 16-bit word from 0 to 65535. An absent key keeps the
    // ScannerIdentity default.
    auto word = [&](std::string_view k, std::uint16_t& field) {
        if (auto v = number(ini, file, "scanner", k, 0, 65535)) field = static_cast<std::uint16_t>(*v);
    };
    word("magic_number", id.magic_number);
    word("svn_version", id.svn_version);
    word("probe", id.probe);
    word("lh", id.lh);
    word("version_svn", id.version_svn);
    word("field_of_view", id.field_of_view);
    // These override the count that the catalogue's size implies; see imageCount and cineCount.
    if (auto v = number(ini, file, "scanner", "image_max", 0, 65535)) card.imageMax = static_cast<unsigned>(*v);
    if (auto v = number(ini, file, "scanner", "cine_max", 0, 65535)) card.cineMax = static_cast<unsigned>(*v);
    card.faults = readFaults(ini, file);
}

// A missing file is an empty catalogue, not an error. A present file must hold whole 512-byte
// records: 1024 bytes is two records, and 1000 bytes fails.
std::vector<std::uint8_t> readCatalogue(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return {};
    const auto size = fs::file_size(file, ec);
    if (ec) fail(file, "cannot be read (" + ec.message() + ")");
    if (size % kSector != 0)
        fail(file, "is " + std::to_string(size) + " bytes long, not a whole number of 512-byte records");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())))
        fail(file, "cannot be read");
    return data;
}

// Reads up to `size` bytes of a file and pads them with `fill` to `size`; nothing when the file
// is missing or unreadable (a provider must not throw: it runs inside the scanner).
std::optional<std::vector<std::uint8_t>> readPadded(const fs::path& file, std::size_t size, std::uint8_t fill) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> data(size, fill);
    // Reading past the end of a short file sets failbit, but gcount still tells how many bytes
    // came.
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(in.gcount());
    // Every byte after the ones actually read is set to fill. A 100-byte image file gives 100 file
    // bytes and 130,972 bytes of fill.
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(got), data.end(), fill);
    return data;
}

// image_<slot>.raw and cine_<slot>.raw: <slot> decimal without leading zeros.
struct RawName {
    // cine tells which prefix matched. slot is set only for a valid number.
    bool cine = false;
    std::optional<unsigned> slot; // nothing: the name looks like a raw file but its number is bad
};

// Gives nothing for names that are not raw files at all. For image_*.raw and cine_*.raw it gives a
// RawName whose slot is set only for a plain decimal from 0 to 65535: "image_0.raw" and
// "image_12.raw" qualify, while "image_007.raw", "image_.raw", "image_x.raw", "image_-1.raw" and
// "image_70000.raw" get no slot.
std::optional<RawName> rawName(const std::string& name) {
    std::string_view n = name;
    RawName r;
    if (n.starts_with("image_")) n.remove_prefix(6);
    else if (n.starts_with("cine_")) {
        n.remove_prefix(5);
        r.cine = true;
    } else return std::nullopt;
    if (!n.ends_with(".raw")) return std::nullopt;
    n.remove_suffix(4);
    unsigned v = 0;
    // from_chars into an unsigned refuses a sign and reports numbers beyond unsigned as an error;
    // the kMaxSlot test catches the rest.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
    if (!n.empty() && ec == std::errc{} && end == n.data() + n.size() && (n == "0" || n.front() != '0') && v <= kMaxSlot)
        r.slot = v;
    return r;
}

// The reverse of rawName for valid slots: the cine of slot 12 gives folder/cine_12.raw.
fs::path rawPath(const fs::path& folder, bool cine, unsigned slot) {
    return folder / ((cine ? "cine_" : "image_") + std::to_string(slot) + ".raw");
}

// The stream is closed before the final check, so a failure while flushing buffered bytes is
// reported too.
void writeFile(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) fail(file, "cannot be created");
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) fail(file, "cannot be written");
}

// "3, 9" of a set of numbers; "4:100, 13:65536" of numbers with their byte counts.
template <typename Number>
std::string list(const std::set<Number>& numbers) {
    std::string s;
    for (auto n : numbers) s += (s.empty() ? "" : ", ") + std::to_string(n);
    return s;
}

// Writes the pairs in key order as "key:bytes", the form byteCuts parses back.
template <typename Number>
std::string list(const std::map<Number, std::size_t>& pairs) {
    std::string s;
    for (auto [k, n] : pairs) s += (s.empty() ? "" : ", ") + std::to_string(k) + ":" + std::to_string(n);
    return s;
}

// With 17 significant digits, a whole-number rate such as 32e6 prints as "32000000" rather than
// "3.2e+07", which parseWhole can read back.
std::string decimal(double v) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
}

} // namespace

// Inside the 64 MiB storage, the first four bytes of each 64 KiB block hold the block number,
// least significant byte first. The other bytes mix their offset in the block with the block
// number. Every byte past the storage is 0xFF. For example, offset 0x30000 starts block 3 with 03
// 00 00 00, and offset 0x30010 has at = 16, giving (16 ^ 0 ^ 3) = 19.
void patternCf(std::uint64_t offset, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint64_t p = offset + i;
        if (p >= kCfBytes) {
            out[i] = 0xFF;
            continue;
        }
        const auto block = static_cast<std::uint32_t>(p >> 16);
        const auto at = static_cast<std::uint32_t>(p & 0xFFFF);
        out[i] = at < 4 ? static_cast<std::uint8_t>(block >> (8 * at))
                        : static_cast<std::uint8_t>((at ^ (at >> 8) ^ block) & 0xFF);
    }
}

// Reads scanner.ini and both catalogues now, and checks every raw file's name and size. Pictures,
// loops and CF bytes are left to providers that read the files each time they are called. The
// folder is made absolute so that the providers keep working if the current directory changes
// later.
Card loadCardFolder(const fs::path& where) {
    std::error_code ec;
    if (!fs::is_directory(where, ec)) fail(where, "is not a folder");
    const fs::path folder = fs::absolute(where, ec);

    Card card;
    const fs::path ini = folder / kIni;
    // Without scanner.ini the identity and faults keep their defaults.
    if (fs::exists(ini, ec)) readIni(card, ini);
    card.imageCatalogue = readCatalogue(folder / kImageCatalogue);
    card.cineCatalogue = readCatalogue(folder / kCineCatalogue);

    // Sizes and names are checked now; the bytes are read when the scanner is asked for them.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        const auto raw = rawName(name);
        // Files that are not raw files are ignored.
        if (!raw) continue;
        if (!raw->slot)
            fail(e.path(), std::string("is not a raw file name: the slot must be a decimal number from 0 to 65535 "
                                       "without leading zeros (") +
                               (raw->cine ? "cine" : "image") + "_0.raw, " + (raw->cine ? "cine" : "image") + "_12.raw)");
        const std::size_t limit = raw->cine ? kCineBytes : kImageBytes;
        const auto size = e.file_size(ec);
        if (ec) fail(e.path(), "cannot be read (" + ec.message() + ")");
        // A shorter file is allowed; readPadded pads it with zeros when it is served.
        if (size > limit)
            fail(e.path(), "is " + std::to_string(size) + " bytes long, more than the " + std::to_string(limit) +
                               " bytes of " + (raw->cine ? "a cine" : "an image"));
    }
    // If listing fails, the loop sees no entries; the error is reported here.
    if (ec) fail(folder, "cannot be listed (" + ec.message() + ")");

    // The providers capture the folder by value. A slot without a file gives nothing, and the
    // scanner then queues no reply for its download.
    card.image = [folder](unsigned slot) { return readPadded(rawPath(folder, false, slot), kImageBytes, 0); };
    card.cine = [folder](unsigned slot) { return readPadded(rawPath(folder, true, slot), kCineBytes, 0); };

    const fs::path cf = folder / kCf;
    if (fs::exists(cf, ec)) {
        const auto size = fs::file_size(cf, ec);
        if (ec) fail(cf, "cannot be read (" + ec.message() + ")");
        if (size > kCfBytes)
            fail(cf, "is " + std::to_string(size) + " bytes long, more than the " + std::to_string(kCfBytes) +
                         " bytes of the CF storage");
        // Reads the file on every call. Bytes past the file's end, and any offset at or past 64
        // MiB, read as 0xFF: a 1 MiB cf.bin read at 0xF0000 for 128 KiB gives 64 KiB from the
        // file, then 64 KiB of 0xFF.
        card.cf = [cf](std::uint64_t offset, std::span<std::uint8_t> out) {
            std::fill(out.begin(), out.end(), std::uint8_t{0xFF}); // erased flash beyond the file
            std::ifstream in(cf, std::ios::binary);
            if (!in || offset >= kCfBytes) return;
            in.seekg(static_cast<std::streamoff>(offset));
            if (in) in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
            // gcount is 0 when the seek failed, so the whole span stays 0xFF.
            const auto got = in.gcount() > 0 ? static_cast<std::size_t>(in.gcount()) : 0;
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::uint8_t{0xFF});
        };
    } else {
        // Without cf.bin, the storage is the generated pattern.
        card.cf = [](std::uint64_t offset, std::span<std::uint8_t> out) { patternCf(offset, out); };
    }
    return card;
}

// Creates the folder if needed, removes old raw files and cf.bin, then writes scanner.ini, both
// catalogues, and a raw file for each record marked in use whose provider gives data. cf.bin is
// never written, so a written card loads back with patternCf as its CF storage.
void writeCardFolder(const Card& card, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) fail(folder, "cannot be created as a folder");

    // A card that the folder held before is replaced: files of the format that this card does
    // not have would otherwise come back with it.
    std::vector<fs::path> old;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (rawName(e.path().filename().string()) || e.path().filename() == kCf) old.push_back(e.path());
    for (const fs::path& p : old)
        if (!fs::remove(p, ec) && ec) fail(p, "cannot be removed (" + ec.message() + ")");

    const ScannerIdentity& id = card.identity;
    const ScannerFaults& f = card.faults;
    // Faults equal to the defaults are left out, so the file lists only what differs; the identity
    // words are always written.
    const ScannerFaults defaults;
    std::ostringstream ini;
    ini << "; A simulated Kelvo scanner. The format: docs/simulator-card.md\n"
        << "[scanner]\n"
        << "magic_number = " << id.magic_number << "\n"
        << "svn_version = " << id.svn_version << "\n"
        << "probe = " << id.probe << "\n"
        << "lh = " << id.lh << "\n"
        << "version_svn = " << id.version_svn << "\n"
        << "field_of_view = " << id.field_of_view << "\n";
    if (card.imageMax) ini << "image_max = " << *card.imageMax << "\n";
    if (card.cineMax) ini << "cine_max = " << *card.cineMax << "\n";
    ini << "\n[faults]\n";
    if (!f.silentCommands.empty()) ini << "silent = " << list(f.silentCommands) << "\n";
    if (!f.shortReplies.empty()) ini << "short_reply = " << list(f.shortReplies) << "\n";
    if (f.staleSectors != defaults.staleSectors) ini << "stale_sectors = " << f.staleSectors << "\n";
    if (f.drainsIgnored != defaults.drainsIgnored) ini << "drains_ignored = " << f.drainsIgnored << "\n";
    if (f.linkLostAfterBlocks) ini << "link_lost_after_blocks = " << *f.linkLostAfterBlocks << "\n";
    if (f.unpluggedAt) ini << "unplugged_at_ms = " << f.unpluggedAt->count() << "\n";
    if (f.pluggedBackAfter) ini << "plugged_back_after_ms = " << f.pluggedBackAfter->count() << "\n";
    if (f.outEndpointStalled) ini << "out_stalled = 1\n";
    // The doubles are compared exactly, so any change from 32e6 is written.
    if (f.bytesPerSecond != defaults.bytesPerSecond) ini << "bytes_per_second = " << decimal(f.bytesPerSecond) << "\n";
    if (f.latency != defaults.latency) ini << "latency_ms = " << f.latency.count() << "\n";
    if (!f.silentReplies.empty()) ini << "silent_replies = " << list(f.silentReplies) << "\n";
    if (!f.cutReplies.empty()) ini << "cut_replies = " << list(f.cutReplies) << "\n";
    const std::string iniText = ini.str();
    writeFile(folder / kIni, reinterpret_cast<const std::uint8_t*>(iniText.data()), iniText.size());

    writeFile(folder / kImageCatalogue, card.imageCatalogue.data(), card.imageCatalogue.size());
    writeFile(folder / kCineCatalogue, card.cineCatalogue.data(), card.cineCatalogue.size());

    // A record is in use when its first little-endian word equals kSlotMarker. A record's index is
    // its slot number, up to 65535. Data longer than an image or a cine is cut to that size so
    // that the folder loads back. Shorter data is written as it is and padded when loaded.
    auto writeSlots = [&](const std::vector<std::uint8_t>& catalogue, bool cine) {
        const auto& provider = cine ? card.cine : card.image;
        if (!provider) return;
        const std::size_t limit = cine ? kCineBytes : kImageBytes;
        for (std::size_t slot = 0; slot < catalogue.size() / kSector && slot <= kMaxSlot; ++slot) {
            const std::uint8_t* record = &catalogue[slot * kSector];
            if ((record[0] | (record[1] << 8)) != kSlotMarker) continue;
            const auto data = provider(static_cast<unsigned>(slot));
            // A slot whose provider gives nothing gets no file, so it loads back as a slot that
            // never answers.
            if (!data) continue;
            writeFile(rawPath(folder, cine, static_cast<unsigned>(slot)), data->data(), std::min(data->size(), limit));
        }
    };
    writeSlots(card.imageCatalogue, false);
    writeSlots(card.cineCatalogue, true);
}

} // namespace kelvo::sim
