// "RFID.ini" as anyone may write it: IniFile::parse and readRfidSettings over any bytes.
//
// Input: the code page of the ANSI fallback (1 byte), then the file's bytes.
#include "FuzzInput.h"

#include "base/IniFile.h"
#include "items/CodePage.h"
#include "items/UploadHook.h"

#include <array>
#include <cctype>
#include <stdexcept>

using namespace kelvo;

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// What readRfidSettings must make of one key: the default when it is missing, else valid UTF-8
// that is the raw value itself when that is valid UTF-8 without surrounding quotes.
void checkSetting(const IniFile& ini, const char* key, const std::string& value, const std::string& fallback) {
    FUZZ_CHECK(isValidUtf8(value));
    const std::optional<std::string> raw = ini.get(kRfidIniSection, key);
    if (!raw) {
        FUZZ_CHECK(value == fallback);
        return;
    }
    // Keys and sections compare without regard to case.
    FUZZ_CHECK(ini.get(upper(kRfidIniSection), upper(key)) == raw);
    const bool quoted = raw->size() >= 2 && (raw->front() == '"' || raw->front() == '\'') && raw->back() == raw->front();
    if (!quoted && isValidUtf8(*raw)) FUZZ_CHECK(value == *raw);
    if (quoted && isValidUtf8(*raw)) FUZZ_CHECK(value == raw->substr(1, raw->size() - 2));
    // A value as parse gives it is trimmed and holds no line end.
    FUZZ_CHECK(raw->find('\n') == std::string::npos);
    FUZZ_CHECK(raw->empty() || (!std::isspace(static_cast<unsigned char>(raw->front())) &&
                                !std::isspace(static_cast<unsigned char>(raw->back()))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    constexpr std::array kPages{CodePage::Windows1250, CodePage::Windows1252, CodePage::Iso8859_1, CodePage::Windows1250};
    const CodePage page = kPages[in.u8() & 3u];
    const std::string text = in.restText();

    const IniFile ini = IniFile::parse(text);
    const RfidSettings defaults;
    const RfidSettings s = readRfidSettings(ini, AnsiText::forCodePage(page));
    checkSetting(ini, "exe", s.exe, defaults.exe);
    checkSetting(ini, "user", s.user, defaults.user);
    checkSetting(ini, "password", s.password, defaults.password);
    // The same without an ANSI converter: the built-in fallback decodes.
    const RfidSettings plain = readRfidSettings(ini, AnsiText{});
    FUZZ_CHECK(isValidUtf8(plain.exe) && isValidUtf8(plain.user) && isValidUtf8(plain.password));

    // Numbers: a value or the fallback, or std::invalid_argument for a value that is not one.
    for (const char* key : {"exe", "user", "password", "port"}) {
        try {
            (void)ini.getInt(kRfidIniSection, key, 7);
        } catch (const std::invalid_argument&) {
            FUZZ_CHECK(ini.get(kRfidIniSection, key).has_value());
        }
    }
    if (ini.get(kRfidIniSection, "exe")) FUZZ_CHECK(ini.hasSection(kRfidIniSection));

    return 0;
}
