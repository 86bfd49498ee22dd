// writeFileAtomically: temporary file in the same folder, flushed, closed, renamed over the target.
#include "base/AtomicFile.h"

#include "base/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelvo {

// Copies the path's UTF-8 form byte for byte into a std::string, because u8string() yields char8_t
// text that std::string cannot take directly; every error message below names its files this way.
std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The number written into each temporary name and read back by atomicTemporaryWriter, so a
// leftover file can be traced to the process that made it.
unsigned long currentProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

namespace {

// Accepts one to ten ASCII digits; an empty field, a longer one or any other character is refused.
bool allDigits(const std::string& s) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

} // namespace

// The reading side of atomicTemporaryName below: ".<name>.<pid>-<serial>-<random>.part", perhaps
// followed by an extension of one to eight letters or digits (".part.avi").
std::optional<unsigned long> atomicTemporaryWriter(const std::string& fileName) {
    // Worked example: ".scan.avi.1234-7-99.part.avi" loses its plain extension "avi", leaving
    // ".scan.avi.1234-7-99.part", and the tag "1234-7-99" gives 1234.
    constexpr std::string_view suffix = ".part";
    std::string name = fileName;
    // When the name already ends in ".part", its last dot is the suffix's own, so there is no
    // extension to strip.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && !name.ends_with(suffix)) {
        const std::string extension = name.substr(dot + 1);
        const bool plain =
            !extension.empty() && extension.size() <= 8 && std::all_of(extension.begin(), extension.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
        if (!plain) return std::nullopt;
        name.resize(dot);
    }
    // The shortest acceptable remainder is a dot, one character and ".part", seven characters in
    // all.
    if (name.size() < 2 + suffix.size() || name[0] != '.' || !name.ends_with(suffix)) return std::nullopt;
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const auto dot = stem.rfind('.');
    // rfind finds the dot before the tag, so dots inside the original file name such as "scan.avi"
    // stay in the stem.
    if (dot == std::string::npos || dot < 2) return std::nullopt; // "." + at least one character of the name
    const std::string tag = stem.substr(dot + 1);                 // pid-serial-random
    const auto first = tag.find('-');
    // The second hyphen is looked for only after the first; with fewer than two, the tag cannot be
    // pid-serial-random.
    const auto second = first == std::string::npos ? std::string::npos : tag.find('-', first + 1);
    if (second == std::string::npos) return std::nullopt;
    const std::string pid = tag.substr(0, first);
    // Each of the three fields must be digits alone, so a tag with a third hyphen such as
    // "1-2-3-4" fails on its last field.
    if (!allDigits(pid) || !allDigits(tag.substr(first + 1, second - first - 1)) || !allDigits(tag.substr(second + 1)))
        return std::nullopt;
    return std::stoul(pid);
}

namespace {

// Shared by all threads, and atomic so that two writers running at once each take a different
// serial.
std::atomic<unsigned> g_counter{0};

// Example: target "out/scan.png", process 4321, counter at 5 and attempt 2 give
// "out/.scan.png.4321-7-<random>.part", where the random part is masked to 20 bits.
std::filesystem::path temporaryNameFor(const std::filesystem::path& target, unsigned attempt,
                                       std::string_view extension = {}) {
    const unsigned long pid = currentProcessId();
    // One generator per thread, seeded once, so the random part needs no locking.
    thread_local std::mt19937 random{std::random_device{}()};
    const unsigned serial = g_counter.fetch_add(1) + attempt;
    std::filesystem::path name = target.filename();
    std::u8string tmp = u8".";
    tmp += name.u8string();
    const std::string suffix = "." + std::to_string(pid) + "-" + std::to_string(serial) + "-" +
                               std::to_string(random() & 0xFFFFFu) + ".part" + std::string(extension);
    tmp += std::u8string(suffix.begin(), suffix.end());
    return target.parent_path() / std::filesystem::path(tmp);
}

// Every failure here reads "cannot write <target>: <step>: <reason>".
[[noreturn]] void failWith(const std::filesystem::path& target, const std::string& step, const std::string& reason) {
    throw std::runtime_error("cannot write " + pathToUtf8(target) + ": " + step + ": " + reason);
}

#ifdef _WIN32

// FormatMessageW allocates the wide text itself; the first WideCharToMultiByte call measures the
// UTF-8 size and the second fills the string.
std::string windowsErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            text.resize(static_cast<std::size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size, nullptr, nullptr);
        }
    }
    // A buffer allocated by FORMAT_MESSAGE_ALLOCATE_BUFFER has to be released with LocalFree.
    if (buffer != nullptr) LocalFree(buffer);
    // System messages end in a period and a line break; trimming them lets the text sit inside a
    // longer sentence before the code is added.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "Windows error";
    return text + " (error " + std::to_string(code) + ")";
}

#else

// Same shape as the Windows text: the C library's message followed by the errno number.
std::string errnoText(int code) {
    return std::string(std::strerror(code)) + " (errno " + std::to_string(code) + ")";
}

#endif

} // namespace

// Attempt 0, with the extension placed after ".part" (".x.1-2-3.part.avi"), a form
// atomicTemporaryWriter still recognises.
std::filesystem::path atomicTemporaryName(const std::filesystem::path& target, std::string_view extension) {
    return temporaryNameFor(target, 0, extension);
}

// Convenience overload that waits on real time.
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    RealClock clock;
    writeFileAtomically(target, bytes, clock);
}

// Convenience overload that waits on real time.
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& target) {
    RealClock clock;
    replaceFile(source, target, clock);
}

#ifdef _WIN32

namespace {

// A replace refused while another program holds the old file open without FILE_SHARE_DELETE.
bool refusedWhileHeld(DWORD error) {
    // These three errors are taken to be temporary and are retried; any other error is reported at
    // once.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// MoveFileExW, tried again while another program holds the target (for up to kReplaceRetryLimit,
// the pauses doubling from 10 ms to 250 ms). Nothing when it went; otherwise the failure's text,
// after the target's name.
std::optional<std::string> replaceWithRetry(const std::filesystem::path& source, const std::filesystem::path& target,
                                            Clock& clock) {
    // Pauses run 10, 20, 40, 80, 160 ms, then 250 ms each, and each pause is cut to the time left,
    // so the total wait stays within kReplaceRetryLimit.
    const Millis start = clock.now();
    Millis pause{10};
    for (;;) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return std::nullopt;
        const DWORD error = GetLastError();
        // Read after the failure, so that ERROR_ACCESS_DENIED can be told apart from a target that
        // waiting will not change.
        const DWORD attributes = GetFileAttributesW(target.c_str());
        // If the target does not exist, its attributes are invalid and an access refusal falls
        // through to the retry path.
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
            // Refusals that waiting does not mend.
            if (attributes & FILE_ATTRIBUTE_DIRECTORY)
                return "a folder of that name is in the way, so the file cannot be put there (" +
                       windowsErrorText(error) + ")";
            if (attributes & FILE_ATTRIBUTE_READONLY)
                return "the file is marked read-only, so it cannot be replaced; the earlier file is unchanged (" +
                       windowsErrorText(error) + ")";
        }
        if (!refusedWhileHeld(error))
            return "replacing it with the temporary file " + pathToUtf8(source) + ": " + windowsErrorText(error);
        const Millis waited = clock.now() - start;
        if (waited >= kReplaceRetryLimit) {
            // Whole seconds from the limit in milliseconds; a limit of 5000 ms prints "5".
            const std::string seconds = std::to_string(kReplaceRetryLimit.count() / 1000);
            // An access refusal might be a missing permission rather than a held file, so its
            // message names both causes.
            if (error == ERROR_ACCESS_DENIED)
                return "Windows refused to replace it for " + seconds +
                       " seconds: the file is open in another program (an antivirus scanner, a picture viewer or a "
                       "thumbnail maker, for example), or this user may not change it. The earlier file is "
                       "unchanged; close that program and try again (" +
                       windowsErrorText(error) + ")";
            return "the file is open in another program (an antivirus scanner, a picture viewer or a thumbnail "
                   "maker, for example), which still held it after " +
                   seconds +
                   " seconds, so it was not replaced. The earlier file is unchanged; close that program and try "
                   "again (" +
                   windowsErrorText(error) + ")";
        }
        clock.sleepFor(std::min(pause, kReplaceRetryLimit - waited));
        pause = std::min(pause * 2, Millis{250});
    }
}

} // namespace

// Throws with the same "cannot write <target>:" opening that failWith uses.
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& target, Clock& clock) {
    if (const auto failure = replaceWithRetry(source, target, clock))
        throw std::runtime_error("cannot write " + pathToUtf8(target) + ": " + *failure);
}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, Clock& clock) {
    // A path such as "folder/" has no file name to build a temporary name from.
    if (target.filename().empty()) failWith(target, "choosing the file", "the name has no file name part");
    std::filesystem::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD openError = 0;
    // Up to 16 names are tried, but only an existing file leads to the next one; CREATE_NEW never
    // opens a file that is already there.
    for (unsigned attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = temporaryNameFor(target, attempt);
        // Share mode 0 keeps other programs from opening the temporary file while it is being
        // written.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        openError = GetLastError();
        if (file == INVALID_HANDLE_VALUE && openError != ERROR_FILE_EXISTS && openError != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE)
        failWith(target, "creating the temporary file " + pathToUtf8(temporary), windowsErrorText(openError));

    // Closes the handle if still open, deletes the temporary file, then throws, so a failed write
    // leaves only the target as it was.
    auto abandon = [&](const std::string& step, DWORD code) {
        const std::string reason = windowsErrorText(code);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileW(temporary.c_str());
        failWith(target, step, reason);
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        // WriteFile takes a DWORD length, so large spans are written at most 1 GiB at a time.
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - written, 1u << 30);
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, static_cast<DWORD>(chunk), &done, nullptr)) {
            const DWORD error = GetLastError();
            abandon("writing the temporary file " + pathToUtf8(temporary), error);
        }
        // A write that reports success with zero bytes would otherwise loop forever.
        if (done == 0) abandon("writing the temporary file " + pathToUtf8(temporary), ERROR_WRITE_FAULT);
        written += done;
    }
    if (!FlushFileBuffers(file)) {
        const DWORD error = GetLastError();
        abandon("flushing the temporary file " + pathToUtf8(temporary), error);
    }
    const HANDLE closing = file;
    // Cleared before CloseHandle, so abandon does not close the same handle a second time when the
    // close fails.
    file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(closing)) {
        const DWORD error = GetLastError();
        abandon("closing the temporary file " + pathToUtf8(temporary), error);
    }
    // The temporary file is removed on failure; the target keeps its earlier contents.
    if (const auto failure = replaceWithRetry(temporary, target, clock)) {
        DeleteFileW(temporary.c_str());
        throw std::runtime_error("cannot write " + pathToUtf8(target) + ": " + *failure);
    }
}

#else

// A rename is not refused for a file that another program holds open: nothing to wait for.
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& target, Clock&) {
    // rename replaces an existing target in one step.
    if (::rename(source.c_str(), target.c_str()) != 0) {
        const int error = errno;
        failWith(target, "renaming " + pathToUtf8(source) + " over it", errnoText(error));
    }
}

void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, Clock&) {
    if (target.filename().empty()) failWith(target, "choosing the file", "the name has no file name part");

    // A replaced file keeps its permission bits.
    mode_t mode = 0666;
    bool keepMode = false;
    struct stat old {};
    // Only a regular file passes its permission bits on, including the setuid, setgid and sticky
    // bits that 07777 keeps; for anything else the umask decides the mode.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        keepMode = true;
    }

    std::filesystem::path temporary;
    int fd = -1;
    int openError = 0;
    // O_EXCL makes open fail on an existing name, so only EEXIST leads to the next attempt.
    for (unsigned attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = temporaryNameFor(target, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        openError = errno;
        if (fd < 0 && openError != EEXIST) break;
    }
    if (fd < 0) failWith(target, "creating the temporary file " + pathToUtf8(temporary), errnoText(openError));

    auto abandon = [&](const std::string& step, int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        failWith(target, step, errnoText(code));
    };

    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may store fewer bytes than asked for; the loop continues from the new offset.
        const ssize_t done = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (done < 0) {
            const int error = errno;
            // A write interrupted by a signal is simply tried again.
            if (error == EINTR) continue;
            abandon("writing the temporary file " + pathToUtf8(temporary), error);
        }
        if (done == 0) abandon("writing the temporary file " + pathToUtf8(temporary), EIO);
        written += static_cast<std::size_t>(done);
    }
    // Applied before fsync so that the mode is flushed together with the data.
    if (keepMode && ::fchmod(fd, mode) != 0) {
        const int error = errno;
        abandon("setting the permissions of " + pathToUtf8(temporary), error);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        abandon("flushing the temporary file " + pathToUtf8(temporary), error);
    }
    const int closing = fd;
    // Cleared before close, so abandon does not close the descriptor a second time when the close
    // fails.
    fd = -1;
    if (::close(closing) != 0) {
        const int error = errno;
        abandon("closing the temporary file " + pathToUtf8(temporary), error);
    }
    // A failed rename leaves the target untouched, and abandon unlinks the temporary file.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        abandon("renaming the temporary file " + pathToUtf8(temporary) + " over it", error);
    }

    // Make the rename itself durable; the new file is complete either way, so a failure to sync
    // the folder (some file systems refuse it) is not an error.
    const std::filesystem::path folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    // Opens the parent folder, or "." for a bare name, so the new directory entry can be synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

#endif

} // namespace kelvo
