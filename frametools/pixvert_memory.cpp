/*
 * Checks count * size for overflow before allocating, so a wrapped product never yields a short
 * block.
 */
#include "frametools/pixvert_memory.h"

#include <cstdlib>

#include "common/report.h"

size_t pixvert_size(size_t count, size_t size)
{
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
        report_fatal("Out of memory!\n");
    return bytes;
}

void *pixvert_alloc(size_t count, size_t size)
{
    size_t bytes = pixvert_size(count, size);
    // malloc(0) may return null, which would pass for a shortage.
    void *p = std::malloc(bytes ? bytes : 1);
    if (!p)
        report_fatal("Out of memory!\n");
    return p;
}
