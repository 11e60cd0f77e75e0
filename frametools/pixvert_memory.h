// Blocks whose size comes from the input: a size that does not fit the
// address space, or a failed allocation, ends the process with
// "Out of memory!\n".
#pragma once
#include <cstddef>

void *pixvert_alloc(size_t count, size_t size);

// count * size, or the "Out of memory!\n" end when that does not fit.
size_t pixvert_size(size_t count, size_t size);
