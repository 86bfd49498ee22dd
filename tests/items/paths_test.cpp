// The platform's folders: the executable's, whether a folder is writable, the per-user state
// and config folders.
#include "TestFolders.h"
#include "base/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ProgramArguments.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvo::test {
namespace {

// The test binary's name is expected to contain "items_tests", and the executable's folder must be
// its parent path.
TEST(Paths, TheExecutableAndItsFolder) {
    const auto exe = platform::executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(exe)) << exe;
    EXPECT_NE(exe.filename().string().find("items_tests"), std::string::npos) << exe;
    EXPECT_EQ(platform::executableFolder(), exe.parent_path());
    EXPECT_TRUE(std::filesystem::is_directory(platform::executableFolder()));
}

// After a successful check, the scratch folder must still be empty, so the writable check leaves
// no file behind. A missing path, a plain file and an empty path all count as not writable.
TEST(Paths, WritableFolder) {
    ScratchFolder scratch;
    EXPECT_TRUE(platform::isFolderWritable(scratch.path));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path)); // the probe file is gone again
    EXPECT_FALSE(platform::isFolderWritable(scratch.path / "missing"));
    writeText(scratch.path / "plain-file", "x");
    EXPECT_FALSE(platform::isFolderWritable(scratch.path / "plain-file"));
    EXPECT_FALSE(platform::isFolderWritable({}));
#ifndef _WIN32
    // The effective user id 0 ignores permission bits, so there the locked folder would still be
    // writable and the expectation would fail.
    if (geteuid() != 0) { // root writes anywhere
        const auto locked = scratch.path / "locked";
        std::filesystem::create_directory(locked);
        chmod(locked.c_str(), 0555);
        EXPECT_FALSE(platform::isFolderWritable(locked));
        // Puts ordinary permissions back on the folder before the scratch folder is cleaned up.
        chmod(locked.c_str(), 0755);
    }
#endif
}

// ensureFolder creates every missing parent and returns true for a folder that already exists.
// When a parent is a plain file, it fails and fills the optional error text. An empty path fails.
TEST(Paths, EnsureFolderMakesParents) {
    ScratchFolder scratch;
    EXPECT_TRUE(platform::ensureFolder(scratch.path / "a" / "b" / "kelvo"));
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path / "a" / "b" / "kelvo"));
    EXPECT_TRUE(platform::ensureFolder(scratch.path / "a")); // already there
    writeText(scratch.path / "plain-file", "x");
    std::string error;
    EXPECT_FALSE(platform::ensureFolder(scratch.path / "plain-file" / "kelvo", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::ensureFolder({}));
}

#ifdef _WIN32
// On Windows, state goes under LOCALAPPDATA and config under APPDATA, each with a "Kelvo"
// subfolder.
TEST(Paths, PerUserFoldersOnWindows) {
    ScopedEnv local("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local");
    ScopedEnv roaming("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
    EXPECT_EQ(platform::stateFolder(), std::filesystem::path("C:\\Users\\u\\AppData\\Local\\Kelvo"));
    EXPECT_EQ(platform::configFolder(), std::filesystem::path("C:\\Users\\u\\AppData\\Roaming\\Kelvo"));
}
#else
TEST(Paths, PerUserFoldersFollowXdg) {
    {
        ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(platform::stateFolder(), std::filesystem::path("/srv/state/kelvo"));
        EXPECT_EQ(platform::configFolder(), std::filesystem::path("/srv/config/kelvo"));
    }
    {
        // With XDG_STATE_HOME unset and XDG_CONFIG_HOME relative, both folders fall back to HOME:
        // .local/state and .config.
        ScopedEnv home("HOME", "/home/someone");
        ScopedEnv state("XDG_STATE_HOME", std::nullopt);
        ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored"); // the XDG rules ignore relative paths
        EXPECT_EQ(platform::stateFolder(), std::filesystem::path("/home/someone/.local/state/kelvo"));
        EXPECT_EQ(platform::configFolder(), std::filesystem::path("/home/someone/.config/kelvo"));
    }
    // forThisProcess is expected to give the same folders as the separate functions.
    const auto folders = platform::AppFolders::forThisProcess();
    EXPECT_EQ(folders.executable, platform::executableFolder());
    EXPECT_EQ(folders.state, platform::stateFolder());
}

// The first PATH entry does not exist and must be skipped. A file that is present but lacks
// execute permission is not found, and after chmod it is found at its full path.
TEST(Paths, FindOnPath) {
    ScratchFolder scratch;
    const auto tool = scratch.path / "kelvo-test-tool";
    writeText(tool, "#!/bin/sh\n");
    ScopedEnv path("PATH", "/nonexistent:" + scratch.path.string());
    EXPECT_FALSE(platform::findOnPath("kelvo-test-tool").has_value()); // not executable yet
    chmod(tool.c_str(), 0755);
    EXPECT_EQ(platform::findOnPath("kelvo-test-tool"), tool);
    EXPECT_FALSE(platform::findOnPath("kelvo-no-such-tool").has_value());
}
#endif

// A non-ASCII name survives the trip to a path and back to UTF-8, and a folder with that name can
// be created and probed.
TEST(Paths, Utf8Paths) {
    const std::string name = "z\xC5\x82oty \xC5\xBC\xC3\xB3\xC5\x82w"; // "złoty żółw"
    EXPECT_EQ(pathToUtf8(platform::pathFromUtf8(name)), name);
    ScratchFolder scratch;
    const auto folder = scratch.path / platform::pathFromUtf8(name);
    ASSERT_TRUE(platform::ensureFolder(folder));
    EXPECT_TRUE(platform::isFolderWritable(folder));
}

// A console is written whole characters at a time: a character cut by a flush waits for its
// other bytes.
TEST(ConsoleText, WritesOnlyWholeUtf8Characters) {
    // completeUtf8Length counts up to just before a lead byte whose sequence is cut short at the
    // end. Lone continuation bytes have no lead byte, so they count as whole.
    struct Case {
        std::string text;
        std::size_t whole;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\xC3", 1},                        // é cut after its first byte
        {"a\xC3\xA9", 3},                    // é whole
        {"\xE4\xB8", 0},                     // 中 cut
        {"x\xE4\xB8\xAD", 4},                // 中 whole
        {"\xF0\x9F\x98", 0},                 // a four-byte character cut
        {"\xF0\x9F\x98\x80", 4},
        {"\x80\x80", 2},                     // stray continuation bytes go out as they are
    };
    for (const Case& c : cases) EXPECT_EQ(platform::completeUtf8Length(c.text), c.whole) << c.text.size();
}

} // namespace
} // namespace kelvo::test
