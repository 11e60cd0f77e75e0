// Interrupts (SIGINT, SIGTERM, SIGHUP) end a run between two steps, never in
// the middle of one: the handler only notes the signal, the main loops ask
// interrupt_pending() at their step boundaries, bring their output to a
// consistent state, and then call interrupt_die(), so that the process ends
// by the same signal and the shell sees the usual status.
//
// Blocked reads and writes are restarted after the handler, so no file
// operation fails because of a signal. A second signal of the same kind
// ends the process at once, for a run that waits on a pipe that never moves.
#pragma once

// Installs the handler for the three signals; a signal that is ignored when
// the program starts (nohup, a background job) stays ignored.
void interrupt_watch();

// A signal has come and the run should end at the next step boundary.
bool interrupt_pending();

// Ends the process by the signal that came: its default action is restored
// and the signal raised again. Only for a pending interrupt.
[[noreturn]] void interrupt_die();
