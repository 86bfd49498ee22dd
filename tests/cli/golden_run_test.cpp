// Whole runs of the built-in card, held against recordings: the wire log of an image run and a
// cine run, event for event, and every file each run writes, byte for byte. A change of layout
// or pace must leave both as they are; a change that means to alter them re-records them with
// KELVO_RECORD_GOLDEN=1 and shows the difference in review.
#include "CineTestSupport.h"
#include "CommandLine.h"
#include "Commands.h"
#include "base/AtomicFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::cli {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(KELVO_TEST_SOURCE_DIR) / "golden";

struct Scratch {
    // The process id keeps two runs of the suite at once (ctest -j, a sanitizer build) apart.
    explicit Scratch(const std::string& name)
        : path(fs::temp_directory_path() / ("kelvo-golden-" + std::to_string(currentProcessId()) + "-" + name)) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// 64-bit FNV-1a: enough to tell two files apart in a recording that lives in the source tree.
std::string fingerprint(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::ostringstream s;
    s << std::hex << h;
    return s.str();
}

// The trace without its times: "<event> <endpoint> <bytes> [<hex>]" per line.
std::string eventsOf(const fs::path& trace) {
    std::istringstream in(readAll(trace));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        out += (space == std::string::npos ? line : line.substr(space + 1)) + '\n';
    }
    return out;
}

// Every file below `root` (the scratch paths inside them written as placeholders): its
// relative name, size and fingerprint, one line each, in name order.
std::string filesOf(const fs::path& root, const std::map<std::string, std::string>& placeholders) {
    std::map<std::string, std::string> lines;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string bytes = readAll(e.path());
        for (const auto& [from, to] : placeholders) replaceAll(bytes, from, to);
        // A temporary's name carries the writing process's id: the same run names it alike.
        if (e.path().extension() != ".bmp" && e.path().extension() != ".bin" && e.path().extension() != ".avi")
            bytes = std::regex_replace(bytes, std::regex(R"(\.[0-9]+-[0-9]+-[0-9]+\.part)"), ".<TEMPORARY>.part");
        const std::string name = e.path().lexically_relative(root).generic_string();
        lines[name] = name + ' ' + std::to_string(bytes.size()) + ' ' + fingerprint(bytes) + '\n';
    }
    std::string out;
    for (const auto& [name, line] : lines) out += line;
    return out;
}

void holdAgainstRecording(const std::string& name, const std::string& actual) {
    const fs::path file = kGolden / name;
    if (std::getenv("KELVO_RECORD_GOLDEN")) {
        std::ofstream(file, std::ios::binary) << actual;
        return;
    }
    ASSERT_TRUE(fs::exists(file)) << file << " is missing: record it with KELVO_RECORD_GOLDEN=1";
    EXPECT_EQ(actual, readAll(file)) << "differs from " << file;
}

struct GoldenRun {
    Scratch program, out, trace;
    explicit GoldenRun(const std::string& name) : program(name + "-program"), out(name + "-out"), trace(name + "-trace") {}

    void run(const std::vector<std::string>& args, int (*command)(const Options&, std::ostream&, std::ostream&)) {
        Options options = parseCommandLine(args);
        options.virtualTime = true;
        options.programFolder = program.path;
        options.trace = trace.path / "wire.log";
        std::ostringstream o, e;
        ASSERT_EQ(command(options, o, e), kExitOk) << e.str();
    }
    std::map<std::string, std::string> placeholders() const {
        return {{program.path.string(), "<PROGRAM>"}, {out.path.string(), "<OUT>"}};
    }
};

TEST(GoldenRun, ImageRunOfTheBuiltInCardWithTheUploadHook) {
    GoldenRun g("images");
    std::ofstream(g.program.path / "RFID.ini") << "[dane]\nexe=upload-tool\nuser=vet\npassword=Kfo47#\n";
    const fs::path tool = g.program.path / "upload-tool";
    std::ofstream(tool) << "#!/bin/sh\nexit 0\n";
    fs::permissions(tool, fs::perms::owner_all);
    g.run({"--simulate", "images", "-o", g.out.path.string()}, runImages);
    holdAgainstRecording("image_run.wire", eventsOf(g.trace.path / "wire.log"));
    holdAgainstRecording("image_run.files", filesOf(g.out.path, g.placeholders()));
    holdAgainstRecording("image_run.program-files", filesOf(g.program.path, g.placeholders()));
}

TEST(GoldenRun, CineRunOfTheBuiltInCard) {
    GoldenRun g("cines");
    // The encoder writes a small whole video, and its arguments but the last (the temporary it
    // writes) beside the program, so that what it was asked to do is part of the recording
    // while the video stays independent of the encoder's version.
    const fs::path encoder = g.program.path / "ffmpeg";
    test::writeBytes(g.program.path / "small.avi", test::minimalAvi(2));
    std::ofstream(encoder) << "#!/bin/sh\nhere=$(dirname \"$0\")\nfor last in \"$@\"; do :; done\n"
                              "cp \"$here/small.avi\" \"$last\"\n"
                              "while [ $# -gt 1 ]; do printf '%s\\n' \"$1\"; shift; done >> \"$here/encoder-calls.txt\"\n";
    fs::permissions(encoder, fs::perms::owner_all);
    g.run({"--simulate", "cines", "-o", g.out.path.string()}, runCines);
    holdAgainstRecording("cine_run.wire", eventsOf(g.trace.path / "wire.log"));
    holdAgainstRecording("cine_run.files", filesOf(g.out.path, g.placeholders()));
    holdAgainstRecording("cine_run.program-files", filesOf(g.program.path, g.placeholders()));
}

} // namespace
} // namespace kelvo::cli
