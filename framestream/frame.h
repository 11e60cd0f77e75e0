// The frame record: one decoded picture and its time stamp, in one heap
// block. Pixels are 0x00RRGGBB, row by row, directly behind the fixed fields.
#pragma once
#include <cstdint>

struct frame {
    uint64_t timeseq;  // nanoseconds
    uint32_t width;    // at least 1
    uint32_t height;   // at least 1
    uint32_t *pixels() { return reinterpret_cast<uint32_t *>(this + 1); }
    const uint32_t *pixels() const { return reinterpret_cast<const uint32_t *>(this + 1); }
};
static_assert(sizeof(frame) == 16, "pixels follow the 16 bytes of fixed fields");

// A new frame owned by the caller: timeseq 0, pixels not cleared.
// Never returns null; every failure ends the process.
frame *frame_create(uint32_t width, uint32_t height);

void frame_release(frame *f);
