// The one way a frame program fails: one message on standard error, then
// exit status 1. Nothing is closed or freed first.
#pragma once

[[noreturn]] void report_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Called after the message instead of ending the process, when set; it
// must not return (a fuzz target throws from it). Null in the programs.
extern void (*report_fatal_hook)();
