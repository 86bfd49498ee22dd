// The encoder's command: the batch line character for character, the same values as separate
// arguments elsewhere, and what happens when the encoder is missing or fails.
#include "CineTestSupport.h"

#include "cine/VideoEncoder.h"
#include "platform/Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kFixedPart =
    " -threads:v 2 -vf \"scale=0:0,setdar=4:3\" -codec:v mpeg4 -r 15.000 -b:v 1200k  -flags +aic+mv4 -trellis 1 "
    "-mbd 2 -cmp 2 -subcmp 2 -g 250 -me_range 1023 -an -y ";

TEST(EncoderCommand, TheBatchLineIsTheFormatFilledWithTheThreePaths) {
    EXPECT_EQ(ffmpegBatchLine("F", "I", "O"), "\"F\" -r 12.000 -i \"I\"" + kFixedPart + "\"O\" ");
}

TEST(EncoderCommand, WindowsBatchFileHoldsTheLineWithCrLfInTheAnsiCodePage) {
    EncoderInputs in;
    in.style = UploadStyle::WindowsBatch;
    in.encoder = "C:\\PROGRA~1\\KELVO\\ffmpeg.exe";
    in.framesFolder = "C:\\Users\\ZBIGNI~1\\BADANIA";
    in.videoFolder = "D:\\WYNIKI";
    in.ID = 4;
    in.scriptFolder = "C:\\PROGRA~1\\KELVO";
    const EncoderPlan plan = planEncoder(in);
    EXPECT_EQ(plan.bytes,
              "\"C:\\PROGRA~1\\KELVO\\ffmpeg.exe\" -r 12.000 -i \"C:\\Users\\ZBIGNI~1\\BADANIA\\tmp\\a_cine_%%d.bmp\"" +
                  kFixedPart + "\"D:\\WYNIKI\\5_cine.avi\" \r\n");
    EXPECT_EQ(plan.script.filename(), "zzz.bat");
    EXPECT_TRUE(plan.program.empty()); // the shell opens the batch file

    // A folder the short form leaves long: its letters in the ANSI code page, and a '%' that
    // survives the batch interpreter and the encoder's own pattern.
    in.framesFolder = "C:\\Badania 100% \xc5\x82";
    in.videoFolder = "C:\\Wyniki 50%";
    in.ansi = AnsiText::forCodePage(CodePage::Windows1250); // a Polish system's code page
    const EncoderPlan odd = planEncoder(in);
    EXPECT_THAT(odd.bytes, HasSubstr("-i \"C:\\Badania 100%%%% \xb3\\tmp\\a_cine_%%d.bmp\""));
    EXPECT_THAT(odd.bytes, HasSubstr("\"C:\\Wyniki 50%%\\5_cine.avi\" \r\n"));
}

#ifndef _WIN32
TEST(EncoderCommand, ElsewhereTheSameValuesAreSeparateArguments) {
    EncoderInputs in;
    in.style = UploadStyle::PosixScript;
    in.encoder = "/usr/bin/ffmpeg";
    in.framesFolder = "/home/anna/Badania 2026";
    in.videoFolder = "/home/anna/it's here";
    in.ID = 0;
    in.scriptFolder = "/opt/kelvo";
    const EncoderPlan plan = planEncoder(in);
    EXPECT_EQ(plan.program, "/usr/bin/ffmpeg");
    EXPECT_THAT(plan.arguments,
                ElementsAre("-r", "12.000", "-i", "/home/anna/Badania 2026/tmp/a_cine_%d.bmp", "-threads:v", "2", "-vf",
                            "scale=0:0,setdar=4:3", "-codec:v", "mpeg4", "-r", "15.000", "-b:v", "1200k", "-flags",
                            "+aic+mv4", "-trellis", "1", "-mbd", "2", "-cmp", "2", "-subcmp", "2", "-g", "250",
                            "-me_range", "1023", "-an", "-y", "/home/anna/it's here/1_cine.avi"));
    EXPECT_EQ(plan.script, std::filesystem::path("/opt/kelvo") / "zzz.sh");
    EXPECT_THAT(plan.bytes, HasSubstr("#!/bin/sh\n'/usr/bin/ffmpeg' '-r' '12.000' '-i' '/home/anna/Badania 2026/tmp/"
                                      "a_cine_%d.bmp' '-threads:v'"));
    EXPECT_THAT(plan.bytes, HasSubstr("'-y' '/home/anna/it'\\''s here/1_cine.avi'\n"));
}
#endif

TEST(EncoderRun, AMissingEncoderStartsNothingAndSaysWhere) {
    ScratchFolder program, target;
    RecordingRunner runner;
    EncoderSettings settings;
    settings.programFolders = platform::AppFolders{program.path, program.path, program.path};
    settings.searchPath = false;
    settings.runner = &runner;
    TImageData cine;
    cine.ID = 2;
    const EncoderRun run = uruchomFFmpeg(target.path, target.path, cine, settings);
    EXPECT_EQ(run.outcome, EncoderRun::Outcome::Missing);
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_TRUE(std::filesystem::is_empty(program.path)); // no batch file or script either
    const std::string problem = encoderProblem(run, cine);
    EXPECT_THAT(problem, HasSubstr("No video can be made: the encoder"));
    EXPECT_THAT(problem, HasSubstr(pathToUtf8(program.path)));
}

#ifndef _WIN32
// A stand-in encoder next to the program: it records its argv entries one per line, then fails
// as ffmpeg does on a bad input.
TEST(EncoderRun, AFailingEncoderIsReportedWithItsStatusAndLastLine) {
    ScratchFolder program, target;
    const auto folder = target.path / "it's a \"folder\"";
    std::filesystem::create_directories(folder / "tmp");
    const auto fake = program.path / "ffmpeg";
    {
        std::ofstream(fake)
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/argv\"\n"
               "echo 'frame=    0 fps=0.0 q=0.0' >&2\n"
               "echo 'a_cine_%d.bmp: No such file or directory' >&2\nexit 3\n";
    }
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    EncoderSettings settings;
    settings.programFolders = platform::AppFolders{program.path, program.path, program.path};
    TImageData cine;
    const EncoderRun run = uruchomFFmpeg(folder, folder, cine, settings);
    EXPECT_EQ(run.outcome, EncoderRun::Outcome::Failed);
    EXPECT_EQ(run.exit.status, 3);
    EXPECT_EQ(run.log, folder / "tmp" / "ffmpeg_1.log");
    EXPECT_EQ(encoderProblem(run, cine),
              "No video for cine 1: the encoder ended with exit status 3; its output is in \"" + pathToUtf8(run.log) +
                  "\", ending: a_cine_%d.bmp: No such file or directory.");
    // Each value reached the encoder whole, quotes and blanks included.
    std::vector<std::string> argv;
    std::istringstream lines(readText(program.path / "argv"));
    for (std::string line; std::getline(lines, line);)
        argv.push_back(line);
    EXPECT_EQ(argv, ffmpegArguments(pathToUtf8(folder / "tmp" / "a_cine_%d.bmp"), pathToUtf8(run.written)));
    EXPECT_EQ(run.written.parent_path(), folder); // the video's folder, under a temporary name
    EXPECT_FALSE(std::filesystem::exists(run.written));
    // The script beside the program says the same, for the record.
    EXPECT_EQ(readText(program.path / "zzz.sh"), run.plan.bytes);
}
#endif

#ifndef _WIN32
// An earlier good video stays as it was, and nothing of the failed attempt is left beside it,
// whatever the encoder does short of writing a whole video and ending well.
TEST(EncoderRun, AVideoIsReplacedOnlyByAWholeVideo) {
    const std::vector<std::uint8_t> whole = minimalAvi(3);
    std::vector<std::uint8_t> cut = whole;
    cut.resize(whole.size() - 20); // the index and the end of the last frame missing
    std::vector<std::uint8_t> unfinished = whole;
    unfinished[4] = unfinished[5] = unfinished[6] = unfinished[7] = 0xFF; // sizes never written back
    std::vector<std::uint8_t> noFrames = minimalAvi(0);

    struct Case {
        const char* what;
        std::string script; // after "#!/bin/sh\n", with $out the file the encoder is told to write
        bool made;
    } cases[] = {
        {"a whole video, status 0", "cat \"$dir/whole.avi\" > \"$out\"\n", true},
        {"a failure after part of it", "head -c 100 \"$dir/whole.avi\" > \"$out\"\nexit 1\n", false},
        {"killed in the middle", "head -c 100 \"$dir/whole.avi\" > \"$out\"\nkill -9 $$\n", false},
        {"garbage, status 0", "echo 'not a video at all' > \"$out\"\n", false},
        {"nothing written, status 0", "", false},
        {"an empty file, status 0", ": > \"$out\"\n", false},
        {"a cut video, status 0", "cat \"$dir/cut.avi\" > \"$out\"\n", false},
        {"a video whose sizes were never written back, status 0", "cat \"$dir/unfinished.avi\" > \"$out\"\n", false},
        {"a video without a frame, status 0", "cat \"$dir/noframes.avi\" > \"$out\"\n", false},
    };
    for (const auto& c : cases) {
        ScratchFolder program, target;
        std::filesystem::create_directories(target.path / "tmp");
        writeBytes(program.path / "whole.avi", whole);
        writeBytes(program.path / "cut.avi", cut);
        writeBytes(program.path / "unfinished.avi", unfinished);
        writeBytes(program.path / "noframes.avi", noFrames);
        const auto fake = program.path / "ffmpeg";
        std::ofstream(fake) << "#!/bin/sh\ndir=\"$(dirname \"$0\")\"\nfor out in \"$@\"; do :; done\n" << c.script;
        std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
        const std::vector<std::uint8_t> earlier = minimalAvi(7);
        const auto video = target.path / "1_cine.avi";
        writeBytes(video, earlier);

        EncoderSettings settings;
        settings.programFolders = platform::AppFolders{program.path, program.path, program.path};
        TImageData cine;
        const EncoderRun run = uruchomFFmpeg(target.path, target.path, cine, settings);
        EXPECT_EQ(run.outcome == EncoderRun::Outcome::Made, c.made) << c.what;
        EXPECT_EQ(readBytes(video), c.made ? whole : earlier) << c.what;
        std::vector<std::string> names;
        for (const auto& f : std::filesystem::directory_iterator(target.path))
            names.push_back(f.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_THAT(names, ElementsAre("1_cine.avi", "tmp")) << c.what << ": the encoder's file is left";
        // The encoder never writes the video's own name.
        EXPECT_NE(run.plan.arguments.back(), pathToUtf8(video)) << c.what;
        if (!c.made) {
            EXPECT_THAT(encoderProblem(run, cine), HasSubstr("No video for cine 1: ")) << c.what;
        }
    }
}
#endif

#ifdef _WIN32
std::string shortForm(const std::filesystem::path& p) {
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetShortPathNameW(p.c_str(), buffer, MAX_PATH);
    std::string text;
    for (DWORD i = 0; i < n; ++i)
        text += static_cast<char>(buffer[i]); // the test's paths are ASCII
    return text;
}

// The system's runner on Windows: the program writes into the log it is given (only the null
// device and that log are passed to it, no other handle of this process), and its status is
// waited for.
TEST(SystemRunner, RunsAProgramIntoItsLogAndWaitsForItsStatus) {
    ScratchFolder scratch;
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const auto log = scratch.path / "out.log";
    const platform::ProgramExit exit = platform::systemProgramRunner()->runAndWait(
        std::filesystem::path(system) / "cmd.exe", {"/c", "echo written& exit 7"}, log, {});
    EXPECT_EQ(exit.end, platform::ProgramExit::End::Exited);
    EXPECT_EQ(exit.status, 7);
    EXPECT_THAT(readText(log), HasSubstr("written"));
}

// On this machine: zzz.bat next to the program, with the short forms of its paths, opened by the
// shell.
TEST(EncoderRun, TheBatchLineCarriesThisMachinesShortPaths) {
    ScratchFolder program, target;
    const auto folder = target.path / "Kelvo cines of the long folder";
    std::filesystem::create_directories(folder / "tmp");
    writeBytes(program.path / "ffmpeg.exe", {0x4D, 0x5A});
    RecordingRunner runner;
    EncoderSettings settings;
    settings.programFolders = platform::AppFolders{program.path, program.path, program.path};
    settings.runner = &runner;
    settings.ansi = AnsiText::forCodePage(CodePage::Windows1250);
    TImageData cine;
    const EncoderRun run = uruchomFFmpeg(folder, folder, cine, settings);

    // The encoder writes a temporary name in the video's folder, which becomes 1_cine.avi only
    // when it holds a whole video.
    EXPECT_EQ(run.written.parent_path(), folder);
    const std::string expected =
        ffmpegBatchLine(shortForm(program.path / "ffmpeg.exe"), shortForm(folder) + "\\tmp\\a_cine_%%d.bmp",
                        shortForm(folder) + "\\" + run.written.filename().string()) +
        "\r\n";
    EXPECT_EQ(shortForm(folder).find(' '), std::string::npos);
    EXPECT_EQ(readText(program.path / "zzz.bat"), expected);
    ASSERT_EQ(runner.runs.size(), 1u);
    EXPECT_EQ(runner.runs[0].program, pathToUtf8(program.path / "zzz.bat"));
    // The stand-in "ran" and ended well, but no video came of it.
    EXPECT_EQ(run.outcome, EncoderRun::Outcome::Failed);
    EXPECT_THAT(encoderProblem(run, cine), HasSubstr("the encoder ended without writing"));

    // One that wrote a whole video under the name it was given: it replaces the earlier one.
    writeBytes(folder / "1_cine.avi", {'o', 'l', 'd'});
    runner.makeVideo = true;
    const EncoderRun made = uruchomFFmpeg(folder, folder, cine, settings);
    EXPECT_EQ(made.outcome, EncoderRun::Outcome::Made);
    EXPECT_EQ(readBytes(folder / "1_cine.avi"), minimalAvi(2));
    EXPECT_FALSE(std::filesystem::exists(made.written));
}
#endif

} // namespace
} // namespace kelvo::test
