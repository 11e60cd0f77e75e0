// The one way a frame program fails: one message on standard error, then
// exit status 1. Nothing is closed or freed first.
#pragma once

[[noreturn]] void report_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
