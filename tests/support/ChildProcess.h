#pragma once
// Programs that the tests start as a user starts them from a shell (POSIX): the kelvo tool
// itself and the stand-ins around it, each a process of its own, with its standard streams where
// the test wants them.
#ifndef _WIN32
#include <string>
#include <sys/types.h>
#include <vector>

namespace kelvo::test {

// Starts argv[0] (a path) with `argv`, this process's environment with `environment` ("NAME=value")
// added or replacing, standard input from /dev/null, and standard output and error both into
// `outputFd`. Throws when it cannot be started.
pid_t startProgram(const std::vector<std::string>& argv, int outputFd,
                   const std::vector<std::string>& environment = {});

// Waits for the program's end: its exit status, or 128 + the signal that ended it.
int waitProgram(pid_t pid);

// Whether the program still runs (it has not ended; it is not reaped by this).
bool stillRunning(pid_t pid);

struct ProgramResult {
    int status = -1;
    std::string output; // standard output and error, as they came
};

// Starts the program with its output into a pipe, reads the pipe to its end, and waits for it.
ProgramResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

} // namespace kelvo::test
#endif
