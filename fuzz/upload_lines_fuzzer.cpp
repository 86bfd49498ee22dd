// The batch line and the POSIX script that the upload hook writes, from any RFID number and any
// settings. Beyond not crashing:
// - batch: the line, as cmd.exe passes it on and the tool's C runtime splits it (the rules of
//   tests/support/WindowsCommandLine.h), gives back exactly the eight values (cut at a NUL, CR
//   and LF as '_'); cmd.exe acts on nothing in it; every value starts with a double quote and
//   ends with one followed by a space; the file's bytes in a code page keep all of that.
// - POSIX: the script read back with the shell's own quoting rules gives exactly the eight
//   values (cut at a NUL), and nothing of a value stands outside single quotes.
//
// Input: eight values as runs (1-byte length each), the code page byte, then the RFID field's
// 12 bytes and the target folder for the plan.
#include "FuzzInput.h"
#include "WindowsCommandLine.h"

#include "items/CodePage.h"
#include "items/UploadHook.h"

#include <array>
#include <optional>

using namespace kelvo;

namespace {

std::string cutAtNul(const std::string& s) { return s.substr(0, s.find('\0')); }

// The words of one POSIX shell command line made of single-quoted words: nothing is taken
// unquoted except the word separators, the \' of an escaped quote and the final line end.
std::optional<std::vector<std::string>> shellWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt; // an open quote
            word.append(line.substr(i + 1, close - i - 1));
            inWord = true;
            i = close + 1;
        } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\'') {
            word += '\'';
            inWord = true;
            i += 2;
        } else if (c == ' ') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            ++i;
        } else if (c == '\n' && i + 1 == line.size()) {
            if (inWord) words.push_back(word);
            return words;
        } else {
            return std::nullopt; // a character the shell would act on, outside quotes
        }
    }
    return std::nullopt; // no line end
}

void checkScript(const std::string& script, const UploadValues& values) {
    const std::string head = "#!/bin/sh\n";
    FUZZ_CHECK(script.compare(0, head.size(), head) == 0);
    const auto words = shellWords(std::string_view(script).substr(head.size()));
    FUZZ_CHECK(words.has_value());
    FUZZ_CHECK(words->size() == values.size());
    for (std::size_t i = 0; i < values.size(); ++i) FUZZ_CHECK((*words)[i] == cutAtNul(values[i]));
}

// What the tool receives for a value: up to a NUL, CR and LF as '_'.
std::string asReceived(const std::string& value) {
    std::string out = cutAtNul(value);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = '_';
    return out;
}

// The batch file's text, in UTF-8 or in a code page: one line and CR LF; the line opens with a
// double quote and ends with a double quote and a space; cmd.exe passes it on.
std::vector<std::string> batchArguments(std::string_view text) {
    FUZZ_CHECK(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
    const std::string_view line = text.substr(0, text.size() - 2);
    FUZZ_CHECK(line.size() >= 3 && line.front() == '"' && line.substr(line.size() - 2) == "\" ");
    const auto passed = test::cmdPassesOn(line);
    FUZZ_CHECK(passed.has_value());
    return test::commandLineArguments(*passed);
}

void checkBatch(const UploadValues& values, CodePage page) {
    const std::string line = batchLine(values);
    FUZZ_CHECK(batchFileText(values) == line + "\r\n");
    const auto args = batchArguments(batchFileText(values));
    FUZZ_CHECK(args.size() == values.size());
    // The program's name is read by its own rule (up to the next quote, no escapes): a '"',
    // which no Windows path holds, arrives as '_'.
    std::string tool = asReceived(values[0]);
    for (char& c : tool)
        if (c == '"') c = '_';
    FUZZ_CHECK(args[0] == tool);
    for (std::size_t i = 1; i < values.size(); ++i) FUZZ_CHECK(args[i] == asReceived(values[i]));
    // In a code page the shape holds too; a character it lacks turns into one byte.
    const auto encoded = batchArguments(encodeFromUtf8(batchFileText(values), page));
    FUZZ_CHECK(encoded.size() == values.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    UploadValues values;
    for (std::string& v : values) v = in.text();
    constexpr std::array kPages{CodePage::Windows1250, CodePage::Windows1252, CodePage::Iso8859_1, CodePage::Windows1250};
    const CodePage page = kPages[in.u8() & 3u];

    for (const std::string& v : values) FUZZ_CHECK(shellWords(shellQuote(v) + "\n") == std::vector<std::string>{v});
    checkBatch(values, page);
    checkScript(shellScriptText(values), values);

    // The whole plan for an image whose RFID field and settings come from the input.
    TImageData image;
    const auto rfid = in.take(image.CF_RFID.size());
    std::copy(rfid.begin(), rfid.end(), image.CF_RFID.begin());
    UploadInputs plan;
    plan.programFolder = "/opt/kelvo";
    plan.settings = RfidSettings{values[0], values[1], values[2]};
    plan.bitmap = std::filesystem::path(in.restText()) / "1.bmp";
    plan.image = &image;
    plan.toolExists = true;
    plan.scannerPage = page;

    plan.style = UploadStyle::PosixScript;
    const UploadPlan posix = planUpload(plan);
    FUZZ_CHECK(posix.arguments.size() == 7);
    UploadValues fromPlan;
    fromPlan[0] = pathToUtf8(posix.program);
    for (std::size_t i = 0; i < 7; ++i) fromPlan[i + 1] = posix.arguments[i];
    checkScript(posix.bytes, fromPlan);

    plan.style = UploadStyle::WindowsBatch;
    plan.batchText = AnsiText::forCodePage(page);
    const UploadPlan batch = planUpload(plan);
    FUZZ_CHECK(batchArguments(batch.bytes).size() == values.size());
    FUZZ_CHECK(batch.arguments.empty());
    return 0;
}
