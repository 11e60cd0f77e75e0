// Kept alone in its file: the one place where sonvert exits on an error, so
// that a build which must survive errors (a fuzz target) can replace it.
#include "audio/die.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void (*die_hook)() = nullptr;

void die(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    if (die_hook)
        die_hook();
    std::exit(1);
}
