// The one way a program of this suite fails: one message on standard
// error, then exit status 1. Nothing is closed or freed first.
#pragma once

[[noreturn]] void report_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Called after the message instead of ending the process, when set; it
// must not return. A fuzz target sets it to unwind back to its entry, so it
// is never called from inside a callback that zlib makes (the allocation
// functions return null instead, and the caller reports). Null in the
// programs.
extern void (*report_fatal_hook)();
