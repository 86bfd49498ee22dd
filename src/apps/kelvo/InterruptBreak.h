#pragma once
// Ctrl-C acts as "Break" while a run is in progress: the first one sets the break flag of the
// running transfer object (the run stops within a moment, after the image whose reply is
// arriving, and ends the transmission) and says so on stderr. A second Ctrl-C, and SIGTERM (on
// Windows Ctrl-Break and closing the console), end the run at once: the transfer object's
// a_stop_now lets the reply in hand go, the run's end steps send the end of the transmission,
// and the program exits; should the run not have returned within one second, the process ends
// there (exit status 130, 143 after SIGTERM). With no run in progress they end the program at
// once. SIGINT, SIGTERM and SIGALRM on POSIX, the console control handler on Windows.
// Installed for the object's life; one at a time.
#include "workflow/RunningTransfer.h"

namespace kelvo::cli {

inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

class InterruptBreak {
public:
    // `running` must outlive every run (a static object): a late handler may still reach it.
    explicit InterruptBreak(RunningTransfer& running);
    ~InterruptBreak();
    InterruptBreak(const InterruptBreak&) = delete;
    InterruptBreak& operator=(const InterruptBreak&) = delete;

    // How many interrupts came while installed.
    static int interrupts();
    // The exit status of a run that an interrupt ended: 130, or 143 once SIGTERM came.
    static int exitStatus();
};

} // namespace kelvo::cli
