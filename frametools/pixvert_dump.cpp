#include "frametools/pixvert_dump.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "common/report.h"
#include "frametools/pixvert_memory.h"

static void write_rows(dump_target &t, const uint8_t *rows, size_t row, uint32_t count)
{
    if (std::fwrite(rows, row, count, t.output) < count)
        report_fatal("Can't write frame to output file!\n");
}

// A frame already at the output size is converted and written a strip of
// rows at a time, through the start of the buffer, which stays in cache.
static void write_direct(dump_target &t, const frame *f, size_t row)
{
    const uint32_t strip = row >= 262144 ? 1 : uint32_t(262144 / row);
    for (uint32_t y = 0; y < t.H; y += strip) {
        uint32_t rows = t.H - y < strip ? t.H - y : strip;
        convert_frame(t.buffer, f->pixels() + size_t(y) * t.W, size_t(rows) * t.W);
        write_rows(t, t.buffer, row, rows);
    }
}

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
        std::fprintf(t.progress, "Destination frame %" PRId64 ": Blank.\n", t.dnum);
        check_progress(t);
        write_rows(t, t.buffer, row, t.H);
    } else {
        t.buffer_blank = false;
        const bool direct = f->width == t.W && f->height == t.H;
        if (!direct)
            resize_frame(t.resizer, t.buffer, t.W, t.H, f->pixels(), f->width, f->height,
                         t.algorithm);
        std::fprintf(t.progress, "Destination frame %" PRId64 ": Timeseq=%llu.\n", t.dnum,
                     static_cast<unsigned long long>(f->timeseq));
        check_progress(t);
        if (direct)
            write_direct(t, f, row);
        else
            write_rows(t, t.buffer, row, t.H);
    }
    t.dnum++;
}

void check_progress(const dump_target &t)
{
    if (std::ferror(t.progress))
        report_fatal(t.progress == stdout ? "Can't write progress to standard output!\n"
                                          : "Can't write progress to standard error!\n");
}

void dump_target_release(dump_target &t)
{
    std::free(t.buffer);
    t.buffer = nullptr;
    resize_state_release(t.resizer);
}
