/*
 * Formats straight to standard error; std::exit then flushes the open stdio streams.
 */
#include "frametools/pixvert_fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void pixvert_fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(1);
}
