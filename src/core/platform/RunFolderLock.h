#pragma once
// One run per target folder at a time. Two runs writing into one folder (two windows, two kelvo
// processes, or two runs of one process) overwrite each other's frame bitmaps and raw cines and
// make videos of mixed loops, so a run claims its folder for as long as it writes into it, and a
// second run is refused at once, before it touches its scanner.
//
// The claim is the lock file ".kelvo-run.lock" in the folder, holding the claiming process's id
// for the message, and locked with the system's own file locking: Linux and macOS flock() on the
// open file; Windows opens it without sharing and deletes it when it is closed. The system lets go
// of such a lock when the process ends, however it ends, so a lock file that a killed run left is
// simply taken over: no process id is trusted alone (ids are reused). Within one process the
// claimed folders are also listed, since some network file systems lock per process.
//
// Making the lock file is the run's first write into the folder: a folder that refuses it is
// reported there, in words (read-only, no permission), before anything is downloaded.
#include <filesystem>
#include <optional>
#include <string>

namespace kelvo::platform {

inline constexpr const char* kRunLockName = ".kelvo-run.lock";

class RunFolderLock {
public:
    enum class Outcome {
        Claimed,      // this run holds the folder (also: an empty folder name, nothing to claim)
        Busy,         // another live run holds it; holder() names its process when it can be read
        ReadOnly,     // nothing can be created in it: a read-only disk, medium or share
        NotPermitted, // this user may not create files in it
        Failed,       // the lock file could not be made for another reason; reason() says it
    };

    // Tries once, never waits (but for a few milliseconds while a run that just ended lets go).
    explicit RunFolderLock(const std::filesystem::path& folder);
    // Lets go: the lock file is removed.
    ~RunFolderLock();
    RunFolderLock(const RunFolderLock&) = delete;
    RunFolderLock& operator=(const RunFolderLock&) = delete;

    Outcome outcome() const { return outcome_; }
    bool claimed() const { return outcome_ == Outcome::Claimed; }
    const std::filesystem::path& folder() const { return folder_; }
    // Busy: the process id written in the lock file, when it could be read.
    std::optional<unsigned long> holder() const { return holder_; }
    // The system's own words for ReadOnly, NotPermitted and Failed.
    const std::string& reason() const { return reason_; }

private:
    void claim();
    void release() noexcept;

    std::filesystem::path folder_;
    std::string key_; // the folder as the in-process list holds it
    Outcome outcome_ = Outcome::Failed;
    std::optional<unsigned long> holder_;
    std::string reason_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// What the user is told when a run cannot claim its folder; empty when it was claimed.
std::string runFolderRefusal(const RunFolderLock& lock);

} // namespace kelvo::platform
