/*
 * Gives the program's arguments as UTF-8 and, on Windows, sends std::cout and std::cerr through a
 * stream buffer that writes UTF-16 to the console. The buffer gathers bytes, and
 * completeUtf8Length decides how much of them ends on a whole character, so a sequence split
 * across two writes is held back until its last byte arrives. ConsoleText swaps these buffers in
 * when it is made and, after a flush, puts the old ones back when it ends, so console output meant
 * to be converted must be written while it lives.
 */
#include "platform/ProgramArguments.h"

#ifdef _WIN32
#include "platform/SystemText.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <iostream>
#include <streambuf>
#endif

namespace kelvo::platform {

std::size_t completeUtf8Length(std::string_view text) {
    // A sequence's length shows in its first byte; look back over at most three continuation bytes.
    const std::size_t size = text.size();
    // Example: text ending in E2 82 (two bytes of a three-byte sequence): back 1 sees 82, a
    // continuation byte; back 2 sees E2, needed 3 is more than 2, so size - 2 is returned and both
    // bytes wait.
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte
        std::size_t needed = 1;
        if ((c & 0xE0) == 0xC0) needed = 2;
        else if ((c & 0xF0) == 0xE0) needed = 3;
        else if ((c & 0xF8) == 0xF0) needed = 4;
        return needed > back ? size - back : size;
    }
    return size; // only continuation bytes: malformed, written as they are
}

#ifdef _WIN32
// argc and argv are ignored. The words are split again from the UTF-16 command line, and starting
// at 1 skips the program's own name; a failed split gives an empty list.
std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; words && i < count; ++i) out.push_back(wideToUtf8(words[i]));
    if (words) LocalFree(words);
    return out;
}

namespace {

// Collects UTF-8 and writes whole characters to the console as UTF-16.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) pending_ += traits_type::to_char_type(c);
        // Whole blocks are written once 1024 bytes gather; sync, reached through flush or
        // std::endl, writes whatever is complete sooner.
        if (pending_.size() >= 1024) flushWhole();
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.size() >= 1024) flushWhole();
        return n;
    }
    int sync() override {
        flushWhole();
        return 0;
    }

private:
    void flushWhole() {
        const std::size_t whole = completeUtf8Length(pending_);
        // Only the complete characters are converted and erased; an unfinished sequence at the end
        // stays in pending_ for the next write.
        const std::wstring wide = utf8ToWide(std::string_view(pending_).substr(0, whole));
        DWORD written = 0;
        if (!wide.empty()) WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        pending_.erase(0, whole);
    }

    HANDLE console_;
    std::string pending_;
};

// GetConsoleMode fails on a file or pipe handle, so redirected output keeps the original buffer
// and its UTF-8 bytes.
bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

} // namespace

struct ConsoleText::Streams {
    std::unique_ptr<ConsoleBuffer> out, err;
    std::streambuf* oldOut = nullptr;
    std::streambuf* oldErr = nullptr;
};

ConsoleText::ConsoleText() : streams_(std::make_unique<Streams>()) {
    if (const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE); isConsole(h)) {
        // Flushed first, so text already held by the old buffer comes out before anything written
        // through the new one.
        std::cout.flush();
        streams_->out = std::make_unique<ConsoleBuffer>(h);
        streams_->oldOut = std::cout.rdbuf(streams_->out.get());
    }
    if (const HANDLE h = GetStdHandle(STD_ERROR_HANDLE); isConsole(h)) {
        std::cerr.flush();
        streams_->err = std::make_unique<ConsoleBuffer>(h);
        streams_->oldErr = std::cerr.rdbuf(streams_->err.get());
    }
}

ConsoleText::~ConsoleText() {
    if (streams_->out) {
        // The flush empties the ConsoleBuffer before the old buffer is restored and the
        // ConsoleBuffer is destroyed with streams_.
        std::cout.flush();
        std::cout.rdbuf(streams_->oldOut);
    }
    if (streams_->err) {
        std::cerr.flush();
        std::cerr.rdbuf(streams_->oldErr);
    }
}
#else
std::vector<std::string> programArguments(int argc, char** argv) {
    // With argc 0 the range is empty; otherwise argv[0], the program's name, is left out.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

struct ConsoleText::Streams {};
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;
#endif

} // namespace kelvo::platform
