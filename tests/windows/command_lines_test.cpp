// Command lines on Windows, through the real programs under wine: kelvo.exe started with a
// UTF-16 command line (CreateProcessW) writes into a folder named beyond the ANSI code page; the
// upload hook's batch file, opened by the shell as the program opens it, runs cmd.exe, which
// starts a stand-in tool that writes down the arguments it was given (CommandLineToArgvW): they
// must be the values as the settings and the scanner hold them.
#include "base/AtomicFile.h"
#include "items/UploadHook.h"
#include "platform/ProcessStarter.h"
#include "platform/SystemText.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;

// A path of the build (a Unix path) as wine names it.
fs::path builtFile(const char* unixPath) {
    std::wstring name = L"Z:" + platform::utf8ToWide(unixPath);
    for (wchar_t& c : name)
        if (c == L'/') c = L'\\';
    return fs::path(name);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

struct Scratch {
    explicit Scratch(const std::wstring& name)
        : path(fs::temp_directory_path() / (name + L"-" + std::to_wstring(GetCurrentProcessId()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Runs a command line with standard output and error into `log`; its exit status.
DWORD runProgram(const fs::path& program, std::wstring commandLine, const fs::path& log, DWORD waitMs) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1000;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &si, &pi);
    CloseHandle(out);
    if (!started) return 1001;
    CloseHandle(pi.hThread);
    DWORD code = 1002;
    if (WaitForSingleObject(pi.hProcess, waitMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 1003);
    CloseHandle(pi.hProcess);
    return code;
}

// kelvo.exe reads its command line as UTF-16: a folder whose name the ANSI code page cannot
// hold (ł, 中文) is made and written into, and its name is printed whole.
TEST(KelvoExe, ImagesGoIntoAFolderNamedBeyondTheAnsiCodePage) {
    const Scratch scratch(L"kelvo-exe");
    const fs::path folder = scratch.path / L"wyniki \u00e9 \u0142 \u00f3 \u4e2d\u6587"; // made by kelvo
    const fs::path trace = scratch.path / L"\u015blad \u4e2d.log";
    const fs::path kelvo = builtFile(KELVO_EXE);
    const std::wstring line = L"\"" + kelvo.wstring() + L"\" images --simulate -o \"" + folder.wstring() +
                              L"\" --trace \"" + trace.wstring() + L"\"";
    const fs::path log = scratch.path / "out.txt";
    EXPECT_EQ(runProgram(kelvo, line, log, 180000), 0u) << readAll(log);

    std::vector<std::string> bitmaps;
    for (const auto& entry : fs::directory_iterator(folder)) bitmaps.push_back(pathToUtf8(entry.path().filename()));
    std::sort(bitmaps.begin(), bitmaps.end());
    EXPECT_THAT(bitmaps, ElementsAreArray({"1.bmp", "2.bmp", "4.bmp", "5.bmp", "6.bmp", "7.bmp", "8.bmp"}));
    EXPECT_GT(fs::file_size(trace), 0u);
    // Not a console: the text stays UTF-8.
    EXPECT_NE(readAll(log).find("Wrote 7 images to \"" + pathToUtf8(folder) + "\""), std::string::npos) << readAll(log);
}

// ---- the upload batch line through cmd.exe ---------------------------------------------------

// Values that cmd.exe or the C runtime would act on. The letters beyond ASCII are in every OEM
// code page the batch file may be written in here (437, 850, 852).
const std::vector<std::string> kHostileValues = {
    "%", "%PATH%", "Kfo%47#%", "%1 %* %~dp0", "\"", "\\\"", "trailing\\", "two\\\\", "\\\\\"x\"\\\\", "&", "^",
    "|", "<", ">", "!", "( )", "a b  c", " lead", "\"&calc\"", "a\"b&c", "x\\\"y & z", "^\"&", "\"\"",
    "a\"\"b c", "\xC3\xA9 \xC3\xB3 \xC3\xBC", "",
};

std::vector<std::string> nulSeparated(const std::string& text) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The record once it is there and can be read (it is never empty: one NUL per argument).
std::optional<std::string> waitForRecord(const fs::path& file, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        if (fs::exists(file))
            if (std::string text = readAll(file); !text.empty()) return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

TEST(UploadBatch, EveryValueReachesTheToolThroughCmdExe) {
    const Scratch scratch(L"kelvo-upload");
    // A program folder and a target folder that cmd.exe would trip over if they were not written
    // for it; %NAME% names no variable, so the shell still starts the batch file there.
    const fs::path program = scratch.path / L"prog 100% (x86) & ^ \u00e9";
    const fs::path out = scratch.path / L"out %NAME% & ^ \u00f3";
    fs::create_directories(program);
    fs::create_directories(out);
    const fs::path tool = program / "KVEP_API_cmd.exe";
    fs::copy_file(builtFile(ARGV_RECORDER_EXE), tool);
    const fs::path record = tool.wstring() + L".out";

    auto starter = platform::systemProcessStarter();
    std::vector<std::string> messages;
    UploadHost host;
    host.folders = {program, {}, {}};
    host.starter = starter.get();
    host.showMessage = [&](const std::string& m) { messages.push_back(m); };
    host.style = UploadStyle::WindowsBatch;

    // Wine's cmd.exe keeps a doubled caret in a stretch that a lone \" leaves outside quotes (it
    // passes "a"^^"b" on as it is, where the cmd.exe of Windows reads "a"^"b"). A value with a
    // caret therefore goes where no value before it has left cmd.exe outside quotes: first on
    // the line (the user), with company without carets. The rules of
    // tests/support/WindowsCommandLine.h check every combination without wine.
    auto hasCaret = [](const std::string& v) { return v.find('^') != std::string::npos; };
    auto isAscii = [](const std::string& v) {
        return std::none_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    for (std::size_t k = 0; k < kHostileValues.size(); ++k) {
        const std::string& user = kHostileValues[k];
        const std::string& next = kHostileValues[(k + 1) % kHostileValues.size()];
        const std::string password = hasCaret(next) ? "pw %1 & <> | ()" : next;
        // The settings file in UTF-8; the enclosing quotes keep blanks at either end.
        writeAll(program / "RFID.ini", "[dane]\r\nuser=\"" + user + "\"\r\npassword=\"" + password + "\"\r\n");
        TImageData image;
        image.CF_config_zakres = 4;
        image.CF_config_CZESTOTLIWOSC = 6;
        image.CF_config_YY = 14;
        image.CF_config_MM = 3;
        image.CF_config_DD = 7;
        // The scanner's bytes: read through the ANSI code page, then written in the OEM one, where
        // a letter of the one need not be in the other; ASCII for the table.
        std::string rfid = kHostileValues[(k + 2) % kHostileValues.size()].substr(0, 12);
        if (!isAscii(rfid) || hasCaret(rfid)) rfid = "E2%1&\" |<";
        std::copy(rfid.begin(), rfid.end(), image.CF_RFID.begin());

        fs::remove(record);
        // A batch file of its own for each: cmd.exe may still hold the one before.
        const fs::path bitmap = out / (std::to_string(k + 1) + ".bmp");
        const fs::path batch = out / (std::to_string(k + 1) + ".bat");
        uploadRFID(bitmap, image, host);
        const auto got = waitForRecord(record, std::chrono::seconds(60));
        ASSERT_TRUE(got.has_value()) << "the tool did not start for user " << user << ":\n" << readAll(batch);
        const std::vector<std::string> expected{pathToUtf8(tool), user,        password, pathToUtf8(bitmap),
                                                image.dajRfidStr(), "2014-03-07", "5",      "100"};
        EXPECT_THAT(nulSeparated(*got), ElementsAreArray(expected)) << readAll(batch);
    }
    EXPECT_TRUE(messages.empty()); // the tool was there every time
}

} // namespace
} // namespace kelvo::test
