// The batch line and the POSIX script that the upload hook writes, from any RFID number and any
// settings. Beyond not crashing:
// - batch: the line is eight double-quoted values, each followed by one space; no value holds a
//   double quote, a control character or (outside the two paths) a '%'; in the paths every '%'
//   is doubled, so that the batch file reads back the path as it was; the file's bytes in the
//   ANSI code page keep that shape.
// - POSIX: the script read back with the shell's own quoting rules gives exactly the eight
//   values (cut at a NUL), and nothing of a value stands outside single quotes.
//
// Input: eight values as runs (1-byte length each), the code page byte, then the RFID field's
// 12 bytes and the target folder for the plan.
#include "FuzzInput.h"

#include "items/CodePage.h"
#include "items/UploadHook.h"

#include <array>
#include <optional>

using namespace kelvo;

namespace {

bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}
bool unsafeForValue(char c) { return c == '"' || c == '%' || isControl(c); }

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

// The bytes of a batch line, in UTF-8 or in a code page: eight "..." pieces, each followed by a
// space; returns the pieces.
std::vector<std::string> batchPieces(std::string_view line) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    for (int k = 0; k < 8; ++k) {
        FUZZ_CHECK(i < line.size() && line[i] == '"');
        const std::size_t close = line.find('"', i + 1);
        FUZZ_CHECK(close != std::string_view::npos);
        pieces.emplace_back(line.substr(i + 1, close - i - 1));
        FUZZ_CHECK(close + 1 < line.size() && line[close + 1] == ' ');
        i = close + 2;
    }
    FUZZ_CHECK(i == line.size());
    for (const std::string& piece : pieces)
        for (const char c : piece) FUZZ_CHECK(!isControl(c) && c != '"');
    return pieces;
}

// A path piece: every '%' doubled. Returns the path the batch file reads back.
std::string unescapePath(const std::string& piece) {
    std::string out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '%') {
            FUZZ_CHECK(i + 1 < piece.size() && piece[i + 1] == '%');
            ++i;
        }
        out += piece[i];
    }
    return out;
}

void checkBatchShape(std::string_view text) {
    FUZZ_CHECK(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n");
    const auto pieces = batchPieces(text.substr(0, text.size() - 2));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == 0 || i == 3) (void)unescapePath(pieces[i]);
        else FUZZ_CHECK(pieces[i].find('%') == std::string::npos);
    }
}

void checkBatch(const UploadValues& values, CodePage page) {
    const std::string line = batchLine(values);
    FUZZ_CHECK(batchFileText(values) == line + "\r\n");
    const auto pieces = batchPieces(line);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string expected = values[i];
        for (char& c : expected)
            if (c == '"' || isControl(c)) c = '_';
        if (i == 0 || i == 3) {
            FUZZ_CHECK(unescapePath(pieces[i]) == expected);
            FUZZ_CHECK(pieces[i] == batchSafePath(values[i]));
        } else {
            for (char& c : expected)
                if (c == '%') c = '_';
            FUZZ_CHECK(pieces[i] == expected);
            FUZZ_CHECK(pieces[i] == batchSafeValue(values[i]));
        }
    }
    checkBatchShape(batchFileText(values));
    checkBatchShape(encodeFromUtf8(batchFileText(values), page));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    UploadValues values;
    for (std::string& v : values) v = in.text();
    constexpr std::array kPages{CodePage::Windows1250, CodePage::Windows1252, CodePage::Iso8859_1, CodePage::Windows1250};
    const CodePage page = kPages[in.u8() & 3u];

    for (const std::string& v : values) {
        const std::string safe = batchSafeValue(v);
        FUZZ_CHECK(safe.size() == v.size());
        for (std::size_t i = 0; i < v.size(); ++i) FUZZ_CHECK(safe[i] == (unsafeForValue(v[i]) ? '_' : v[i]));
        FUZZ_CHECK(shellWords(shellQuote(v) + "\n") == std::vector<std::string>{v});
    }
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
    plan.ansi = AnsiText::forCodePage(page);
    const UploadPlan batch = planUpload(plan);
    checkBatchShape(batch.bytes);
    FUZZ_CHECK(batch.arguments.empty());
    return 0;
}
