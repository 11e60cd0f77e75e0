#include "framestream/frame.h"

#include "framestream/internal_alloc.h"
#include "common/report.h"

#include <cstdint>
#include <cstdlib>

frame *frame_create(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        report_fatal("frame_create: Width and height must be positive.\n");
    const size_t max_pixels = (SIZE_MAX - sizeof(frame)) / 4;
    if (width > max_pixels / height)
        report_fatal("frame_create: %lu*%lu pixel image overflows VM space.\n",
                     (unsigned long)width, (unsigned long)height);
    size_t size = sizeof(frame) + 4 * ((size_t)width * height);
    // Not cleared: the pages stay untouched until pixel data fill them, so
    // a huge header in a tiny file costs no memory.
    frame *f = static_cast<frame *>(std::malloc(size));
    if (!f)
        report_fatal("Can't allocate %zu bytes for frame.\n", size);
    f->timeseq = 0;
    f->width = width;
    f->height = height;
    return f;
}

void frame_release(frame *f)
{
    std::free(f);
}

voidpf internal_alloc(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > SIZE_MAX / size)
        report_fatal("internal_alloc: %lu*%lu bytes overflows VM space.\n",
                     (unsigned long)items, (unsigned long)size);
    void *block = std::calloc(items, size);
    if (!block)
        report_fatal("internal_alloc: Can't allocate %zu bytes.\n", (size_t)items * size);
    return block;
}

void internal_free(voidpf, voidpf block)
{
    std::free(block);
}
