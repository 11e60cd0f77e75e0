#include "common/interrupt.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

static volatile std::sig_atomic_t pending_signal = 0;

extern "C" void note_signal(int signal_number)
{
    pending_signal = signal_number;
}

void interrupt_watch()
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old_action;
        if (sigaction(signal_number, nullptr, &old_action) != 0 || old_action.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = note_signal;
        sigemptyset(&action.sa_mask);
        // The handler runs once: the default action is back for a second
        // signal. Interrupted system calls go on as if nothing had come.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(signal_number, &action, nullptr);
    }
}

bool interrupt_pending()
{
    return pending_signal != 0;
}

void interrupt_die()
{
    const int signal_number = pending_signal;
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(signal_number);
    // Not reached: the default action of all three signals ends the process.
    std::_Exit(128 + signal_number);
}
