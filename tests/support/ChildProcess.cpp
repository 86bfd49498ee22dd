/*
 * Starts test programs with posix_spawn and collects what they leave. startProgram builds the
 * argument and environment arrays, reads standard input from /dev/null and sends output and error
 * to one descriptor. runProgram wraps it with a pipe, reads all the output, then calls
 * waitProgram, which reaps the child; stillRunning only looks, so the child is still there for a
 * later waitProgram.
 */
#include "ChildProcess.h"

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kelvo::test {

pid_t startProgram(const std::vector<std::string>& argv, int outputFd, const std::vector<std::string>& environment) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its '=', so a given "HOME=/x" replaces "HOME=..." but not "HOMEDIR=...";
        // an entry without '=' yields an empty name, which every given entry starts with.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& mine : environment)
            replaced = replaced || mine.starts_with(name);
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    pid_t pid = -1;
    // args[0] is taken as a path with no PATH search; the c_str pointers stay valid because argv
    // and env outlive the call.
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

int waitProgram(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool stillRunning(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child for waitProgram to reap; info starts zeroed so si_pid stays 0 when
    // WNOHANG finds no change.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    pid_t pid = -1;
    try {
        pid = startProgram(argv, fds[1], environment);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent's write end must be closed or read never sees end of file; the pipe is drained
    // before waiting so a child that fills it cannot block.
    close(fds[1]);
    ProgramResult result;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    result.status = waitProgram(pid);
    return result;
}

} // namespace kelvo::test
#endif
