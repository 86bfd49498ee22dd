// One run per target folder: the claim of another run of this process and of another process,
// the claim a killed process left, and what the user is told.
#include "TestFolders.h"
#include "base/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/RunFolderLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace kelvo::test {
namespace {

using platform::RunFolderLock;
using ::testing::HasSubstr;

// The helper program of FolderLockHolder.cpp, holding `folder` from another process until it is
// killed as a run can be killed (SIGKILL, TerminateProcess).
class Holder {
public:
    explicit Holder(const std::filesystem::path& folder) {
        const std::filesystem::path program = platform::executableFolder() / (std::string("folder_lock_holder") +
#ifdef _WIN32
                                                                              ".exe"
#else
                                                                              ""
#endif
                                                                             );
#ifdef _WIN32
        std::wstring line = L"\"" + program.wstring() + L"\" \"" + folder.wstring() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return;
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
        pid = pi.dwProcessId;
#else
        const std::string p = program.string(), f = folder.string();
        char* argv[] = {const_cast<char*>(p.c_str()), const_cast<char*>(f.c_str()), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, p.c_str(), nullptr, nullptr, argv, environ) != 0) return;
        pid = static_cast<unsigned long>(child);
#endif
        for (int i = 0; i < 1000 && !std::filesystem::exists(folder / "held"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Holder() {
        kill();
    }
    void kill() {
        if (pid == 0) return;
#ifdef _WIN32
        TerminateProcess(process_, 9);
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
#else
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        int status = 0;
        waitpid(static_cast<pid_t>(pid), &status, 0);
#endif
        pid = 0;
    }
    unsigned long pid = 0;

private:
#ifdef _WIN32
    HANDLE process_ = nullptr;
#endif
};

// The process id in a lock file, read as another run reads it (on Windows while it is held).
unsigned long idInLockFile(const std::filesystem::path& folder) {
    const auto file = folder / platform::kRunLockName;
#ifdef _WIN32
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    char text[32] = {};
    DWORD got = 0;
    ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    return std::strtoul(text, nullptr, 10);
#else
    std::ifstream in(file);
    unsigned long id = 0;
    in >> id;
    return id;
#endif
}

TEST(RunFolderLock, OneRunOfThisProcessAtATime) {
    ScratchFolder folder;
    std::optional<RunFolderLock> first;
    first.emplace(folder.path);
    ASSERT_TRUE(first->claimed());
    {
        const RunFolderLock second(folder.path / "." / ""); // the same folder, written otherwise
        EXPECT_EQ(second.outcome(), RunFolderLock::Outcome::Busy);
        EXPECT_EQ(second.holder(), currentProcessId());
        EXPECT_THAT(platform::runFolderRefusal(second),
                    HasSubstr("Another run of this program is already writing into the folder \""));
    }
    EXPECT_TRUE(first->claimed()); // a refused claim takes nothing from the one that holds it
    first.reset();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "the lock file is left";
    EXPECT_TRUE(RunFolderLock(folder.path).claimed());
}

TEST(RunFolderLock, AnotherProcessHoldsItUntilItIsKilled) {
    ScratchFolder folder;
    Holder other(folder.path);
    ASSERT_NE(other.pid, 0u);
    ASSERT_TRUE(std::filesystem::exists(folder.path / "held"));
    {
        const RunFolderLock refused(folder.path);
        EXPECT_EQ(refused.outcome(), RunFolderLock::Outcome::Busy);
        EXPECT_EQ(refused.holder(), other.pid);
        EXPECT_EQ(platform::runFolderRefusal(refused),
                  "Another run (process " + std::to_string(other.pid) + ") is already writing into the folder \"" +
                      pathToUtf8(folder.path) + "\". Wait until it has finished, or choose another folder.");
    }
    other.kill(); // what it left is taken over
    const RunFolderLock after(folder.path);
    EXPECT_TRUE(after.claimed());
}

// A lock file whose process is gone (its id is that of no running process, or of one that runs
// but holds no lock: ids are reused) does not stand in the way.
TEST(RunFolderLock, ALockFileLeftBehindIsTakenOver) {
    ScratchFolder folder;
    for (const unsigned long pid : {2147483000ul, static_cast<unsigned long>(currentProcessId() + 1)}) {
        std::ofstream(folder.path / platform::kRunLockName) << pid << '\n';
        const RunFolderLock lock(folder.path);
        EXPECT_TRUE(lock.claimed()) << pid;
        EXPECT_EQ(idInLockFile(folder.path), currentProcessId());
    }
}

TEST(RunFolderLock, AMissingFolderIsSaidSo) {
    ScratchFolder folder;
    const RunFolderLock lock(folder.path / "gone");
    EXPECT_EQ(lock.outcome(), RunFolderLock::Outcome::Failed);
    EXPECT_EQ(platform::runFolderRefusal(lock), "The folder \"" + pathToUtf8(folder.path / "gone") +
                                                    "\" cannot be used: it does not exist. Nothing was saved; "
                                                    "choose another folder.");
    EXPECT_TRUE(RunFolderLock({}).claimed()); // no folder: nothing to claim
}

} // namespace
} // namespace kelvo::test
