#include "frametools/pixvert_memory.h"

#include <cstdlib>

#include "frametools/pixvert_fail.h"

size_t pixvert_size(size_t count, size_t size)
{
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
        pixvert_fail("Out of memory!\n");
    return bytes;
}

void *pixvert_alloc(size_t count, size_t size)
{
    size_t bytes = pixvert_size(count, size);
    void *p = std::malloc(bytes ? bytes : 1);
    if (!p)
        pixvert_fail("Out of memory!\n");
    return p;
}
