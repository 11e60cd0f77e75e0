// pixvert's fatal reports: one message on standard error, then exit status 1.
#pragma once

[[noreturn]] __attribute__((format(printf, 1, 2))) void pixvert_fail(const char *format, ...);
