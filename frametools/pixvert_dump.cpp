#include "frametools/pixvert_dump.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "framestream/report.h"
#include "frametools/pixvert_memory.h"

void dump_frame(dump_target &t, const frame *f)
{
    const size_t row = pixvert_size(t.W, 4);
    const size_t bytes = pixvert_size(row, t.H);
    if (!t.buffer) {
        t.buffer = static_cast<uint8_t *>(pixvert_alloc(bytes, 1));
        t.buffer_blank = false;
    }
    if (!f) {
        if (!t.buffer_blank)
            std::memset(t.buffer, 0, bytes);
        t.buffer_blank = true;
        std::printf("Destination frame %" PRId64 ": Blank.\n", t.dnum);
    } else {
        if (f->width == t.W && f->height == t.H)
            convert_frame(t.buffer, f->pixels(), size_t(t.W) * t.H);
        else
            resize_frame(t.resizer, t.buffer, t.W, t.H, f->pixels(), f->width, f->height,
                         t.algorithm);
        t.buffer_blank = false;
        std::printf("Destination frame %" PRId64 ": Timeseq=%llu.\n", t.dnum,
                    static_cast<unsigned long long>(f->timeseq));
    }
    if (std::fwrite(t.buffer, row, t.H, t.output) < t.H)
        report_fatal("Can't write frame to output file!\n");
    t.dnum++;
}

void dump_target_release(dump_target &t)
{
    std::free(t.buffer);
    t.buffer = nullptr;
    resize_state_release(t.resizer);
}
