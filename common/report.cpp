// Kept alone in its file: the one place where a program ends on an error.
#include "common/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void (*report_fatal_hook)() = nullptr;

void report_fatal(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    if (report_fatal_hook)
        report_fatal_hook();
    std::exit(1);
}
