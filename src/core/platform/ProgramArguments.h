#pragma once
// The command line as UTF-8 words, and standard output and error that show UTF-8 in a Windows
// console. On Windows main()'s argv is in the ANSI code page: a folder named with é, ł or 中文
// arrives as '?' there. The words are taken from the UTF-16 command line instead
// (GetCommandLineW, CommandLineToArgvW); elsewhere argv is used as it is.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::platform {

// The program's arguments, without its own name.
std::vector<std::string> programArguments(int argc, char** argv);

// The length of the longest start of `text` that does not end inside a UTF-8 sequence: what can
// be written now, the rest waits for the bytes that complete it.
std::size_t completeUtf8Length(std::string_view text);

// While it lives, std::cout and std::cerr write to a Windows console as UTF-16 (WriteConsoleW),
// so that the console shows the program's UTF-8 text whatever its code page. A stream that goes
// to a file or a pipe keeps its UTF-8 bytes. Does nothing elsewhere.
class ConsoleText {
public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

private:
    struct Streams;
    std::unique_ptr<Streams> streams_;
};

} // namespace kelvo::platform
