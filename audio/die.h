// Every error of sonvert ends here: one message on standard error, exit status 1.
#pragma once

[[noreturn]] void die(const char *format, ...) __attribute__((format(printf, 1, 2)));
