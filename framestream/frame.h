// The frame record: one decoded picture and its time stamp, in one heap
// block. Pixels are 0x00RRGGBB, row by row, directly behind the fixed fields.
#pragma once
#include <stdint.h>

#include "frame_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct frame {
    uint64_t timeseq;  // nanoseconds
    uint32_t width;    // at least 1
    uint32_t height;   // at least 1
#ifdef __cplusplus
    uint32_t *pixels()
    {
        return reinterpret_cast<uint32_t *>(this + 1);
    }
    const uint32_t *pixels() const
    {
        return reinterpret_cast<const uint32_t *>(this + 1);
    }
#endif
} frame;

#ifdef __cplusplus
static_assert(sizeof(frame) == 16, "pixels follow the 16 bytes of fixed fields");
#else
_Static_assert(sizeof(frame) == 16, "pixels follow the 16 bytes of fixed fields");
#endif

// The pixels of a frame, for callers in C.
static inline uint32_t *frame_pixels(frame *f)
{
    return (uint32_t *)(f + 1);
}

// A new frame owned by the caller: timeseq 0, pixels not cleared. Null when
// it cannot be made (a width or height of 0, no memory), with the reason in
// *error; error may be null.
FRAMESTREAM_API frame *frame_create(uint32_t width, uint32_t height, frame_error *error);

// Frees a frame that frame_create or the reader handed out; null is allowed
// and does nothing. A released frame must not be used again.
FRAMESTREAM_API void frame_release(frame *f);

// The version of the library the program runs with, as text such as
// "1.0.0", never null: FRAMESTREAM_VERSION (frame_version.h) of the
// library that was built.
FRAMESTREAM_API const char *framestream_version(void);

#ifdef __cplusplus
}
#endif
