#include "platform/RunFolderLock.h"

#include "base/AtomicFile.h" // currentProcessId, pathToUtf8
#include "platform/Paths.h"

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvo::platform {
namespace {

namespace fs = std::filesystem;

// The folders claimed by runs of this process.
std::mutex g_claimedMutex;
std::set<std::string>& claimedFolders() {
    static std::set<std::string> folders;
    return folders;
}

std::string folderKey(const fs::path& folder) {
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) full = folder;
    std::string key = pathToUtf8(full.lexically_normal());
    while (key.size() > 1 && (key.back() == '/' || key.back() == '\\'))
        key.pop_back();
#ifdef _WIN32
    for (char& c : key) // NTFS names compare without regard to case
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
    return key;
}

std::optional<unsigned long> pidFromText(const char* text, std::size_t size) {
    unsigned long pid = 0;
    std::size_t digits = 0;
    for (; digits < size && text[digits] >= '0' && text[digits] <= '9' && digits < 10; ++digits)
        pid = pid * 10 + static_cast<unsigned long>(text[digits] - '0');
    if (digits == 0 || pid == 0) return std::nullopt;
    return pid;
}

std::string pidText() {
    return std::to_string(currentProcessId()) + "\n";
}

} // namespace

RunFolderLock::RunFolderLock(const fs::path& folder) : folder_(folder) {
    if (folder_.empty()) {
        outcome_ = Outcome::Claimed; // nothing to claim (a listing writes no file)
        return;
    }
    key_ = folderKey(folder_);
    {
        const std::lock_guard<std::mutex> lock(g_claimedMutex);
        if (!claimedFolders().insert(key_).second) {
            outcome_ = Outcome::Busy;
            holder_ = currentProcessId();
            key_.clear(); // not this object's to remove
            return;
        }
    }
    claim();
    if (!claimed()) {
        const std::lock_guard<std::mutex> lock(g_claimedMutex);
        claimedFolders().erase(key_);
        key_.clear();
    }
}

RunFolderLock::~RunFolderLock() {
    if (!claimed()) return;
    release();
    if (key_.empty()) return;
    const std::lock_guard<std::mutex> lock(g_claimedMutex);
    claimedFolders().erase(key_);
}

#ifdef _WIN32

namespace {

// The system's words for an error, without the full stop and line end it ends them with.
std::string systemText(DWORD error) {
    std::string text = std::system_category().message(static_cast<int>(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::optional<unsigned long> readHolder(const fs::path& file) {
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    char text[32] = {};
    DWORD got = 0;
    const BOOL ok = ReadFile(h, text, sizeof text - 1, &got, nullptr);
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return pidFromText(text, got);
}

} // namespace

void RunFolderLock::claim() {
    const fs::path file = folder_ / kRunLockName;
    // A lock file whose run has just ended may still be on its way out (deleted when its last
    // handle closes); opening it then is refused as "access denied", like a folder that may not
    // be written. A few short tries tell the two apart.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // No sharing but reading (the next run reads the id), deleted when closed: on every end
        // of this process, a kill included, the system closes it and the folder is free again.
        const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                     OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const std::string text = pidText();
            DWORD written = 0;
            (void)WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            (void)SetEndOfFile(h);
            handle_ = h;
            outcome_ = Outcome::Claimed;
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            outcome_ = Outcome::Busy;
            holder_ = readHolder(file);
            return;
        }
        if (error == ERROR_WRITE_PROTECT) {
            outcome_ = Outcome::ReadOnly;
            reason_ = systemText(error);
            return;
        }
        if (error == ERROR_ACCESS_DENIED) {
            if (!isFolderWritable(folder_)) {
                outcome_ = Outcome::NotPermitted;
                reason_ = systemText(error);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        outcome_ = Outcome::Failed;
        reason_ = error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? std::string("it does not exist")
                                                                                 : systemText(error);
        return;
    }
    outcome_ = Outcome::Busy; // held and let go over and over: another run is at work there
}

void RunFolderLock::release() noexcept {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_)); // deletes the lock file
    handle_ = nullptr;
}

#else

namespace {

bool sameFile(int fd, const fs::path& file) {
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::stat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

} // namespace

void RunFolderLock::claim() {
    const fs::path file = folder_ / kRunLockName;
    for (int attempt = 0; attempt < 20; ++attempt) {
        bool readOnlyOpen = false;
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        int error = errno;
        if (fd < 0 && error == EACCES) {
            // Perhaps only the file is not this user's: a killed run of another user left it.
            fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            readOnlyOpen = fd >= 0;
        }
        if (fd < 0) {
            outcome_ = error == EROFS                        ? Outcome::ReadOnly
                       : (error == EACCES || error == EPERM) ? Outcome::NotPermitted
                                                             : Outcome::Failed;
            reason_ = error == ENOENT ? std::string("it does not exist") : std::strerror(error);
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno;
            if (error == EWOULDBLOCK || error == EINTR) {
                char text[32] = {};
                const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
                ::close(fd);
                outcome_ = Outcome::Busy;
                if (got > 0) holder_ = pidFromText(text, static_cast<std::size_t>(got));
                return;
            }
            // A file system without locks (ENOLCK, EOPNOTSUPP): the in-process list still holds,
            // and the run is not refused for a lock it cannot have.
        }
        if (!sameFile(fd, file)) {
            ::close(fd); // its run removed it between our open and our lock: take the new one
            continue;
        }
        if (readOnlyOpen) {
            // Ours now, but not writable for us: made anew as this user's.
            const bool removed = ::unlink(file.c_str()) == 0;
            error = errno;
            ::close(fd);
            if (removed) continue;
            outcome_ = error == EROFS ? Outcome::ReadOnly : Outcome::NotPermitted;
            reason_ = std::strerror(error);
            return;
        }
        (void)::fchmod(fd, 0666); // any user's next run may take it over
        const std::string text = pidText();
        if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
        fd_ = fd;
        outcome_ = Outcome::Claimed;
        return;
    }
    outcome_ = Outcome::Busy; // made and removed over and over: other runs are at work there
}

void RunFolderLock::release() noexcept {
    if (fd_ < 0) return;
    // Removed while still locked: a run waiting on this file sees it is gone and makes a new one.
    if (sameFile(fd_, folder_ / kRunLockName)) (void)::unlink((folder_ / kRunLockName).c_str());
    ::close(fd_);
    fd_ = -1;
}

#endif

std::string runFolderRefusal(const RunFolderLock& lock) {
    const std::string folder = "\"" + pathToUtf8(lock.folder()) + "\"";
    const std::string nothing = " Nothing was saved; choose another folder.";
    switch (lock.outcome()) {
    case RunFolderLock::Outcome::Claimed: return {};
    case RunFolderLock::Outcome::Busy: {
        std::string who = "Another run";
        if (lock.holder() == currentProcessId())
            who = "Another run of this program";
        else if (lock.holder())
            who = "Another run (process " + std::to_string(*lock.holder()) + ")";
        return who + " is already writing into the folder " + folder +
               ". Wait until it has finished, or choose another folder.";
    }
    case RunFolderLock::Outcome::ReadOnly:
        return "The folder " + folder + " is read-only: its disk or share cannot be written to (" + lock.reason() +
               ")." + nothing;
    case RunFolderLock::Outcome::NotPermitted:
        return "The folder " + folder + " is read-only for you: you have no permission to save files in it (" +
               lock.reason() + ")." + nothing;
    case RunFolderLock::Outcome::Failed:
        return "The folder " + folder + " cannot be used: " + lock.reason() + "." + nothing;
    }
    return {};
}

} // namespace kelvo::platform
