#include "InterruptBreak.h"

#include <atomic>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace kelvo::cli {
namespace {

// Read by the handlers: lock-free atomics only, nothing else.
std::atomic<RunningTransfer*> g_running{nullptr};
std::atomic<int> g_interrupts{0};
std::atomic<int> g_exitStatus{kExitInterrupted};

// A fixed text to stderr, as a handler may write it (no stream, no allocation).
template <std::size_t N> void say(const char (&text)[N]) {
#ifdef _WIN32
    DWORD written = 0;
    (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(N - 1), &written, nullptr);
#else
    (void)!write(2, text, N - 1);
#endif
}

[[noreturn]] void exitNow(int status) {
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(status));
#else
    _exit(status);
#endif
}

// End the run at once; false when no run is in progress.
bool endRun(int status) {
    g_exitStatus.store(status);
    RunningTransfer* running = g_running.load();
    if (!running || !running->requestEnd()) return false;
    say("kelvo: ending the transmission\n");
    return true;
}

void onInterrupt() {
    if (g_interrupts.fetch_add(1) >= 1) {
        if (!endRun(kExitInterrupted)) exitNow(kExitInterrupted);
#ifndef _WIN32
        alarm(1); // the bound: SIGALRM ends the process should the run still be going
#endif
        return;
    }
    RunningTransfer* running = g_running.load();
    if (running && running->requestBreak())
        say("\nkelvo: stopping; Ctrl-C again ends the transmission at once\n");
}

#ifdef _WIN32
BOOL WINAPI consoleHandler(DWORD type) {
    if (type == CTRL_C_EVENT && g_interrupts.load() == 0) {
        onInterrupt();
        return TRUE;
    }
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    g_interrupts.fetch_add(1);
    const int status = type == CTRL_C_EVENT ? kExitInterrupted : kExitTerminated;
    if (!endRun(status)) exitNow(status);
    // This handler runs on a thread of its own: it is the bound.
    Sleep(1000);
    exitNow(status);
}
#else
struct sigaction g_previousInt {}, g_previousTerm {}, g_previousAlarm {};
extern "C" void sigintHandler(int) { onInterrupt(); }
extern "C" void sigtermHandler(int) {
    if (!endRun(kExitTerminated)) _exit(kExitTerminated);
    alarm(1);
}
extern "C" void sigalrmHandler(int) { _exit(g_exitStatus.load()); }
#endif

} // namespace

InterruptBreak::InterruptBreak(RunningTransfer& running) {
    RunningTransfer* none = nullptr;
    if (!g_running.compare_exchange_strong(none, &running)) throw std::logic_error("Ctrl-C is already handled");
    g_interrupts.store(0);
    g_exitStatus.store(kExitInterrupted);
#ifdef _WIN32
    SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    auto install = [](int signal, void (*handler)(int), struct sigaction& previous) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // the waits go on; the run looks at the flags
        sigaction(signal, &action, &previous);
    };
    install(SIGINT, sigintHandler, g_previousInt);
    install(SIGTERM, sigtermHandler, g_previousTerm);
    install(SIGALRM, sigalrmHandler, g_previousAlarm);
#endif
}

InterruptBreak::~InterruptBreak() {
#ifdef _WIN32
    SetConsoleCtrlHandler(consoleHandler, FALSE);
#else
    sigaction(SIGINT, &g_previousInt, nullptr);
    sigaction(SIGTERM, &g_previousTerm, nullptr);
    alarm(0); // the run has returned: no bound left to enforce
    sigaction(SIGALRM, &g_previousAlarm, nullptr);
#endif
    g_running.store(nullptr);
}

int InterruptBreak::interrupts() { return g_interrupts.load(); }

int InterruptBreak::exitStatus() { return g_exitStatus.load(); }

} // namespace kelvo::cli
