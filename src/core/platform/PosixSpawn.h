#pragma once
// How every other program is started on POSIX (the upload tool, the encoder, the desktop's
// opener): detached from this program's standard streams and open files, so that nothing the
// caller waits on stays open in it (`kelvo images | tee log` ends when kelvo does, however long an
// upload tool runs), and with the signals as a fresh program has them.
#ifndef _WIN32
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvo::platform {

// posix_spawn of `program` with `argv` (argv[0] included; no shell interprets a value): standard
// input from the null device; standard output and error into `output` (a file, replaced) or the
// null device; no other descriptor of this process, not even one opened without close-on-exec;
// default signal handling and an empty signal mask; in a process group of its own, so that a
// Ctrl-C meant for this program's run does not cut it short. Its pid, or nothing when it could
// not be started (a program that cannot be executed included).
std::optional<pid_t> spawnDetachedFromCaller(const std::string& program, const std::vector<std::string>& argv,
                                             const std::optional<std::filesystem::path>& output = std::nullopt);

} // namespace kelvo::platform
#endif
