/*
 * Runs an external program, or the desktop's opener on a file, and blocks until it ends, giving
 * how it ended as a ProgramExit. Each platform's runner builds the command and hands the started
 * process to waitForProcess, which blocks outright or, when whileWaiting is set, waits in
 * kWaitSliceMs slices and calls it between them. On Windows the command line is rebuilt from the
 * argument list by quoteArgument and the child inherits only two handles, the null device for
 * input and the log or null device for output and error. On POSIX the start itself is left to
 * spawnDetachedFromCaller, given the argv and the output path.
 */
#include "platform/ProgramRun.h"

#include "platform/Paths.h"

#include <chrono>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/SystemText.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>
#else
#include "platform/PosixSpawn.h"

#include <cerrno>
#include <sys/wait.h>
#endif

namespace kelvo::platform {
namespace {

#ifdef _WIN32
// A process handle, closed on every way out.
class ProcessHandle {
public:
    explicit ProcessHandle(HANDLE h) : h_(h) {}
    ~ProcessHandle() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

ProgramExit waitForProcess(HANDLE process, const std::function<void()>& whileWaiting) {
    // Without a callback the wait is INFINITE; with one, each timeout calls it and waits again.
    // Any other result ends the loop and the exit code is read.
    while (WaitForSingleObject(process, whileWaiting ? DWORD{kWaitSliceMs} : INFINITE) == WAIT_TIMEOUT)
        whileWaiting();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return {ProgramExit::End::Unknown, -1};
    return {ProgramExit::End::Exited, static_cast<int>(code)};
}

// One argument as CommandLineToArgvW and the C runtime split it back.
std::wstring quoteArgument(const std::wstring& arg) {
    // Words without blanks, tabs, newlines or quotes pass as they are; an empty word still needs
    // quotes to survive as a word.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        // Backslashes are counted rather than copied, since their meaning depends on what follows:
        // before a quote each is doubled and one more escapes the quote (a"b becomes "a\"b"),
        // before any other character they stay as they are.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// CreateProcessW below inherits only handles marked inheritable, and its handle list then narrows
// inheritance to these two.
HANDLE inheritable(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return h;
}

class WindowsRunner final : public ProgramRunner {
public:
    ProgramExit shellOpenAndWait(const std::filesystem::path& file,
                                 const std::function<void()>& whileWaiting) override {
        const std::wstring name = file.wstring();
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // SEE_MASK_NOCLOSEPROCESS asks for the started process's handle; SEE_MASK_NOASYNC makes
        // the call finish before it returns.
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        info.lpVerb = L"open";
        info.lpFile = name.c_str();
        info.nShow = SW_SHOWNORMAL;
        // A refused request gives the default ProgramExit: NotStarted.
        if (!ShellExecuteExW(&info)) return {};
        // The shell can take the request without giving a process handle; there is then nothing to
        // wait for, reported as Unknown.
        if (!info.hProcess) return {ProgramExit::End::Unknown, -1};
        const ProcessHandle process(info.hProcess);
        return waitForProcess(process.get(), whileWaiting);
    }

    ProgramExit runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::optional<std::filesystem::path>& output,
                           const std::function<void()>& whileWaiting) override {
        // The program's path is also the command line's first word, its argv[0].
        std::wstring commandLine = quoteArgument(program.wstring());
        for (const auto& a : arguments)
            commandLine += L" " + quoteArgument(utf8ToWide(a));

        // The null device for input, and the log (or the null device again) for output: the
        // caller's own standard handles are never passed on.
        const ProcessHandle input(inheritable(
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)));
        const ProcessHandle log(inheritable(output
                                                ? CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
                                                : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                              nullptr, OPEN_EXISTING, 0, nullptr)));
        // Either file failing to open, such as a log in a folder that does not exist, gives
        // NotStarted.
        if (input.get() == INVALID_HANDLE_VALUE || log.get() == INVALID_HANDLE_VALUE) return {};

        // Only these two are inherited, not every inheritable handle of this process (a pipe
        // that a caller reads to its end among them).
        HANDLE inherited[] = {input.get(), log.get()};
        SIZE_T size = 0;
        (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<unsigned char> attributeBytes(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
        if (size == 0 || !InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return {};
        // Deletes the initialized list on every return below.
        struct AttributeList {
            LPPROC_THREAD_ATTRIBUTE_LIST list;
            ~AttributeList() { DeleteProcThreadAttributeList(list); }
        } const attributeList{attributes};
        if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                       nullptr, nullptr))
            return {};

        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = input.get();
        si.StartupInfo.hStdOutput = log.get();
        si.StartupInfo.hStdError = log.get();
        si.lpAttributeList = attributes;
        PROCESS_INFORMATION pi{};
        // The command line is passed as a writable buffer, as CreateProcessW requires;
        // CREATE_NEW_PROCESS_GROUP keeps a Ctrl-C meant for this program from reaching the child.
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                            CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo,
                            &pi))
            return {};
        // The thread handle is not needed; the process handle is closed by ProcessHandle after the
        // wait.
        CloseHandle(pi.hThread);
        const ProcessHandle process(pi.hProcess);
        return waitForProcess(process.get(), whileWaiting);
    }
};
#else
ProgramExit waitForProcess(pid_t pid, const std::function<void()>& whileWaiting) {
    int status = 0;
    while (true) {
        // With WNOHANG, 0 comes back while the child runs, which falls through to the callback and
        // a sleep; without a callback waitpid blocks.
        const pid_t r = waitpid(pid, &status, whileWaiting ? WNOHANG : 0);
        if (r == pid) break;
        if (r < 0) {
            // A signal that interrupts the wait does not end it; the wait is simply repeated.
            if (errno == EINTR) continue;
            return {ProgramExit::End::Unknown, -1};
        }
        whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitSliceMs));
    }
    if (WIFEXITED(status)) return {ProgramExit::End::Exited, WEXITSTATUS(status)};
    // Example: a child killed by SIGKILL (9) is reported as Exited with status 137.
    if (WIFSIGNALED(status)) return {ProgramExit::End::Exited, 128 + WTERMSIG(status)};
    return {ProgramExit::End::Unknown, -1};
}

ProgramExit spawnAndWait(const std::string& program, const std::vector<std::string>& argv,
                         const std::optional<std::filesystem::path>& output,
                         const std::function<void()>& whileWaiting) {
    const std::optional<pid_t> pid = spawnDetachedFromCaller(program, argv, output);
    // A spawn that fails gives NotStarted.
    if (!pid) return {};
    return waitForProcess(*pid, whileWaiting);
}

class PosixRunner final : public ProgramRunner {
public:
    ProgramExit shellOpenAndWait(const std::filesystem::path& file,
                                 const std::function<void()>& whileWaiting) override {
#ifdef __APPLE__
        // The opener is looked up on PATH; when none is found the result is NotStarted.
        const auto opener = findOnPath("open");
#else
        const auto opener = findOnPath("xdg-open");
#endif
        if (!opener) return {};
        return spawnAndWait(opener->string(), {opener->string(), file.string()}, std::nullopt, whileWaiting);
    }

    ProgramExit runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::optional<std::filesystem::path>& output,
                           const std::function<void()>& whileWaiting) override {
        // argv[0] is the program's path, followed by the arguments unchanged.
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return spawnAndWait(program.string(), argv, output, whileWaiting);
    }
};
#endif

} // namespace

std::unique_ptr<ProgramRunner> systemProgramRunner() {
#ifdef _WIN32
    return std::make_unique<WindowsRunner>();
#else
    return std::make_unique<PosixRunner>();
#endif
}

} // namespace kelvo::platform
