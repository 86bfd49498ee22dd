#include "base/StaleTemporaries.h"

#include "base/AtomicFile.h"

#include <optional>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace kelvo {
namespace {

bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The writer's process id of a temporary's name, or nothing for any other name.
std::optional<unsigned long> writerOf(const std::string& name) {
    constexpr std::string_view suffix = ".part";
    if (name.size() < 2 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) return std::nullopt;
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const auto dot = stem.rfind('.');
    if (dot == std::string::npos || dot < 2) return std::nullopt; // "." + at least one character of the name
    const std::string tag = stem.substr(dot + 1);                 // pid-serial-random
    const auto first = tag.find('-');
    const auto second = first == std::string::npos ? std::string::npos : tag.find('-', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string pid = tag.substr(0, first);
    if (!allDigits(pid) || !allDigits(tag.substr(first + 1, second - first - 1)) || !allDigits(tag.substr(second + 1)))
        return std::nullopt;
    return std::stoul(pid);
}

bool running(unsigned long pid) {
#ifdef _WIN32
    if (pid == GetCurrentProcessId()) return true;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER; // refused: it may be running
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    if (pid == static_cast<unsigned long>(getpid())) return true;
    if (pid == 0 || pid > 0x7FFFFFFFul) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

} // namespace

int sweepStaleTemporaries(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const auto pid = writerOf(pathToUtf8(it->path().filename()));
        if (!pid || running(*pid)) continue;
        if (std::filesystem::remove(it->path(), fileError)) ++removed;
    }
    return removed;
}

} // namespace kelvo
