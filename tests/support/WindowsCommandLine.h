#pragma once
// How Windows reads one line of a batch file that starts a program, written out as rules so
// that tests and the fuzzer can check a line on any system. (Under wine the tests also run the
// real cmd.exe and CommandLineToArgvW; these rules are what those do.)
//
// cmdPassesOn: what cmd.exe makes of the line before it starts the program: "%%" becomes "%";
// every other '%' would expand something (a variable, a batch argument) and is refused; each
// '"' toggles the quoted state and stays; outside quotes "^x" gives x, and a bare & | < > ( )
// would be acted on (a second command, a pipe, a redirection, a block) and is refused. CR and LF
// cannot stand in one line and are refused too.
//
// commandLineArguments: CommandLineToArgvW. The program's name ends at the next '"' when it
// starts with one, else at the first blank. In the arguments blanks separate outside quotes; 2n
// backslashes and a '"' give n backslashes and toggle the quotes; 2n+1 backslashes and a '"'
// give n backslashes and a '"'; a run of quotes counts on from the quote state, and every third
// quote of it is a character: so "" inside quotes gives a '"' and ends the quoted stretch.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::test {

inline std::optional<std::string> cmdPassesOn(std::string_view line) {
    std::string afterPercent;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' || line[i] == '\n') return std::nullopt;
        if (line[i] != '%') {
            afterPercent += line[i];
            continue;
        }
        if (i + 1 >= line.size() || line[i + 1] != '%') return std::nullopt;
        afterPercent += '%';
        ++i;
    }
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < afterPercent.size(); ++i) {
        const char c = afterPercent[i];
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '^') {
            if (++i >= afterPercent.size()) return std::nullopt; // a caret at the end joins the next line
            out += afterPercent[i];
            continue;
        } else if (!quoted && std::string_view("&|<>()").find(c) != std::string_view::npos) {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

inline std::vector<std::string> commandLineArguments(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    std::string program;
    if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') program += line[i++];
        if (i < line.size()) ++i;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n' && line[i] != '\r' &&
               line[i] != '\v' && line[i] != '\f')
            program += line[i++];
    }
    args.push_back(program);

    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size()) return args;

    std::string arg;
    int quotes = 0;
    std::size_t backslashes = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (blank(c) && quotes == 0) {
            args.push_back(arg);
            arg.clear();
            backslashes = 0;
            while (i < line.size() && blank(line[i])) ++i;
            if (i >= line.size()) return args;
            continue;
        }
        if (c == '\\') {
            arg += c;
            ++backslashes;
            ++i;
            continue;
        }
        if (c == '"') {
            if (backslashes % 2 == 0) {
                arg.erase(arg.size() - backslashes / 2);
                ++quotes;
            } else {
                arg.erase(arg.size() - backslashes / 2 - 1);
                arg += '"';
            }
            ++i;
            backslashes = 0;
            while (i < line.size() && line[i] == '"') {
                if (++quotes == 3) {
                    arg += '"';
                    quotes = 0;
                }
                ++i;
            }
            if (quotes == 2) quotes = 0;
            continue;
        }
        arg += c;
        backslashes = 0;
        ++i;
    }
    args.push_back(arg);
    return args;
}

} // namespace kelvo::test
