#include "platform/ProcessStarter.h"

#include "platform/Paths.h"

#ifdef _WIN32
#include "platform/SystemText.h"

#include <windows.h>
#include <shellapi.h>
#ifdef _MSC_VER
#pragma comment(lib, "shell32")
#endif
#else
#include "platform/PosixSpawn.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <sys/wait.h>
#endif

namespace kelvo::platform {
namespace {

#ifdef _WIN32
// One argument as CommandLineToArgvW splits it back.
std::wstring quoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

class WindowsStarter final : public ProcessStarter {
public:
    bool shellOpen(const std::filesystem::path& file) override {
        const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return reinterpret_cast<INT_PTR>(result) > 32;
    }

    bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        std::wstring commandLine = quoteArgument(program.wstring());
        for (const auto& a : arguments) commandLine += L" " + quoteArgument(utf8ToWide(a));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // No handle of this process is inherited, and a console program gets a console of its
        // own (not shown) instead of this one's: the caller's standard streams stay the caller's.
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                            CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi))
            return false;
        // Nothing waits for it: both handles go at once, so no thread or handle stays per program.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return true;
    }
};
#else
// The programs started and not yet reaped. Nobody waits for them; each later start, each
// starter's end and the program's end reap those that have ended, so that no zombie lingers and
// no thread waits for each one (200 images with a slow upload tool would be 200 threads).
class StartedPrograms {
public:
    ~StartedPrograms() { reap(); }

    void add(pid_t pid) {
        const std::lock_guard<std::mutex> lock(mutex_);
        reapLocked();
        pids_.push_back(pid);
    }
    void reap() {
        const std::lock_guard<std::mutex> lock(mutex_);
        reapLocked();
    }

private:
    void reapLocked() {
        std::erase_if(pids_, [](pid_t pid) {
            int status = 0;
            pid_t r = 0;
            while ((r = waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            return r != 0; // ended and reaped now, or no longer this process's child
        });
    }

    std::mutex mutex_;
    std::vector<pid_t> pids_;
};

StartedPrograms& startedPrograms() {
    static StartedPrograms programs;
    return programs;
}

bool spawnDetached(const std::string& path, const std::vector<std::string>& argv) {
    const std::optional<pid_t> pid = spawnDetachedFromCaller(path, argv);
    if (!pid) return false;
    startedPrograms().add(*pid);
    return true;
}

class PosixStarter final : public ProcessStarter {
public:
    // The list is made first, so that it outlives every starter, a static one too.
    PosixStarter() { (void)startedPrograms(); }
    ~PosixStarter() override { startedPrograms().reap(); }
    PosixStarter(const PosixStarter&) = delete;
    PosixStarter& operator=(const PosixStarter&) = delete;

    bool shellOpen(const std::filesystem::path& file) override {
#ifdef __APPLE__
        const auto opener = findOnPath("open");
#else
        const auto opener = findOnPath("xdg-open");
#endif
        if (!opener) return false;
        return spawnDetached(opener->string(), {opener->string(), file.string()});
    }

    bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) override {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return spawnDetached(program.string(), argv);
    }
};
#endif

} // namespace

std::unique_ptr<ProcessStarter> systemProcessStarter() {
#ifdef _WIN32
    return std::make_unique<WindowsStarter>();
#else
    return std::make_unique<PosixStarter>();
#endif
}

} // namespace kelvo::platform
