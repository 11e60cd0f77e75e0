#include "framestream/report.h"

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
    // The only place a frame program ends on an error.
    std::exit(1);
}
