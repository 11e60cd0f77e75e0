#include "framestream/frame.h"

#include "framestream/failure.h"
#include "framestream/frame_make.h"

#include <cstdint>
#include <cstdlib>

// The size of the block of a frame of width x height; fails where that
// cannot be a frame.
static size_t block_size(uint32_t width, uint32_t height, frame_error &failure)
{
    if (width == 0 || height == 0)
        fail_with(failure, FRAME_USAGE_ERROR, "frame_create: Width and height must be positive.\n");
    const size_t max_pixels = (SIZE_MAX - sizeof(frame)) / 4;
    if (width > max_pixels / height)
        fail_with(failure, FRAME_MEM_ERROR,
                  "frame_create: %lu*%lu pixel image overflows VM space.\n", (unsigned long)width,
                  (unsigned long)height);
    return sizeof(frame) + 4 * ((size_t)width * height);
}

static frame *frame_block(size_t size, uint32_t width, uint32_t height, frame_error &failure)
{
    // Not cleared: the pages stay untouched until pixel data fill them, so
    // a huge header in a tiny file costs no memory.
    frame *f = static_cast<frame *>(std::malloc(size));
    if (!f)
        fail_with(failure, FRAME_MEM_ERROR, "Can't allocate %zu bytes for frame.\n", size);
    f->timeseq = 0;
    f->width = width;
    f->height = height;
    return f;
}

frame *frame_make(uint32_t width, uint32_t height, frame_error &failure)
{
    return frame_block(block_size(width, height, failure), width, height, failure);
}

frame *frame_make_header(uint32_t width, uint32_t height, frame_error &failure)
{
    block_size(width, height, failure);
    return frame_block(sizeof(frame), width, height, failure);
}

frame *frame_create(uint32_t width, uint32_t height, frame_error *error)
{
    frame_error failure;
    try {
        frame *f = frame_make(width, height, failure);
        hand_over_success(FRAME_OK, error);
        return f;
    } catch (const frame_failure &) {
        hand_over(failure, error);
        return nullptr;
    }
}

void frame_release(frame *f)
{
    std::free(f);
}
