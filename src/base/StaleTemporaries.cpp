/*
 * Deletes, from one folder, each temporary whose name carries the id of a process known to have
 * ended; any doubt about a process counts as running, and a file's error only skips that file.
 */
#include "base/StaleTemporaries.h"

#include "base/AtomicFile.h"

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

bool running(unsigned long pid) {
    if (pid == currentProcessId()) return true;
#ifdef _WIN32
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Any failure other than an invalid id, such as access being denied, leaves the process
    // possibly alive.
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER; // refused: it may be running
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
#else
    // kill with signal 0 only checks; ids outside pid_t's positive range are no process, and an
    // error other than ESRCH, such as EPERM, still means it exists.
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
        const auto pid = atomicTemporaryWriter(pathToUtf8(it->path().filename()));
        if (!pid || running(*pid)) continue;
        if (std::filesystem::remove(it->path(), fileError)) ++removed;
    }
    return removed;
}

} // namespace kelvo
