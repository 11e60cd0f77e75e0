// Every error of sonvert ends here: one message on standard error, exit status 1.
#pragma once

[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Called after the message instead of ending the process, when set; it
// must not return (a fuzz target throws from it). Null in the programs.
extern void (*die_hook)();
