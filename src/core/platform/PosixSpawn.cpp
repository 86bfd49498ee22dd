/*
 * Starts a program through posix_spawn with standard input from /dev/null, output and error to a
 * log file or /dev/null, no inherited descriptors above 2, a process group of its own and default
 * signal handling. FileActions and SpawnAttributes own the spawn objects and destroy them only
 * when init succeeded; they cannot be copied, so each is destroyed once. closeTheRest picks each
 * platform's way of closing the remaining descriptors. The child runs the file actions in the
 * order they were added: opening 0 and 1, then duplicating 1 onto 2, then the closes.
 */
#include "platform/PosixSpawn.h"

#ifndef _WIN32
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

// The child gets this process's environment through environ.
extern char** environ;

namespace kelvo::platform {
namespace {

class FileActions {
public:
    // ok_ records whether init succeeded, so the destructor never destroys an object that was
    // never set up.
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

// Every descriptor from 3 on is closed in the child: a library of this process may have opened
// one without close-on-exec (a pipe that a caller reads to its end among them).
bool closeTheRest(FileActions& actions, SpawnAttributes& attributes, short& flags) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    (void)attributes, (void)flags;
    // glibc 2.34 and later can close everything from 3 up with one file action.
    return posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) == 0;
#elif defined(__APPLE__)
    (void)actions, (void)attributes;
    // On macOS this flag closes in the child every descriptor that no file action names.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    return true;
#else
    (void)attributes, (void)flags;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // The list is read when the spawn is set up. A file name that is not a number gives 0 from
        // atoi, which fd > 2 skips, and an unreadable folder adds no closes.
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) (void)posix_spawn_file_actions_addclose(actions.get(), fd);
    }
    return true;
#endif
}

} // namespace

std::optional<pid_t> spawnDetachedFromCaller(const std::string& program, const std::vector<std::string>& argv,
                                             const std::optional<std::filesystem::path>& output) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& s : argv)
        args.push_back(const_cast<char*>(s.c_str()));
    args.push_back(nullptr);

    FileActions actions;
    SpawnAttributes attributes;
    if (!actions.ok() || !attributes.ok()) return std::nullopt;
    const std::string log = output ? output->string() : std::string("/dev/null");
    // Mode 0666 is reduced by the umask, and O_TRUNC replaces an older log.
    if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0666) != 0 ||
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO) != 0)
        return std::nullopt;

    // SETPGROUP with group 0 makes the child lead a new process group; SETSIGMASK installs the
    // empty mask set below.
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (!closeTheRest(actions, attributes, flags)) return std::nullopt;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // These signals return to their default action in the child, even when this process ignores or
    // handles them.
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&defaults, signal);
    if (posix_spawnattr_setflags(attributes.get(), flags) != 0 || posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        posix_spawnattr_setsigmask(attributes.get(), &none) != 0 ||
        posix_spawnattr_setsigdefault(attributes.get(), &defaults) != 0)
        return std::nullopt;

    pid_t pid = 0;
    // posix_spawn takes program as a path and does not search PATH; any nonzero result gives
    // nothing.
    if (posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), args.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

} // namespace kelvo::platform
#endif
