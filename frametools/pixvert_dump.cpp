/*
 * Turns source frames into output bytes: a frame already of the output's size is written straight
 * from its pixels, another is resized into one shared buffer, and a null frame goes out as zeros
 * from that same buffer. Running dump_prepare first brings size, memory and resizer failures
 * forward; dump_frame still makes the buffer itself when it is missing.
 */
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

// The block that blank and resized frames are made in, made once.
static void keep_buffer(dump_target &t, size_t bytes)
{
    if (t.buffer)
        return;
    t.buffer = static_cast<uint8_t *>(pixvert_alloc(bytes, 1));
    t.buffer_blank = false;
}

void dump_prepare(dump_target &t, const frame *first, bool blanks)
{
    // Computed even when no buffer is needed, so an overflowing size ends the run here; 1920 x
    // 1080 gives 7680 bytes a row, 8294400 in all.
    const size_t bytes = pixvert_size(pixvert_size(t.W, 4), t.H);
    const bool resized = first && (first->width != t.W || first->height != t.H);
    if (blanks || resized)
        keep_buffer(t, bytes);
    if (resized)
        resize_prepare(t.resizer, t.W, t.H, first->width, first->height, t.algorithm);
}

void dump_frame(dump_target &t, const frame *f)
{
    const size_t row = pixvert_size(t.W, 4);
    const size_t bytes = pixvert_size(row, t.H);
    const bool direct = f && f->width == t.W && f->height == t.H;
    if (!direct)
        keep_buffer(t, bytes);
    if (!f) {
        // Consecutive blanks clear the buffer only once.
        if (!t.buffer_blank)
            std::memset(t.buffer, 0, bytes);
        t.buffer_blank = true;
        std::fprintf(t.progress, "Destination frame %" PRId64 ": Blank.\n", t.dnum);
        check_progress(t);
        write_rows(t, t.buffer, row, t.H);
    } else {
        if (!direct) {
            // Resizing overwrites the zeros, so the next blank has to clear the buffer again.
            t.buffer_blank = false;
            resize_frame(t.resizer, t.buffer, t.W, t.H, f->pixels(), f->width, f->height,
                         t.algorithm);
        }
        std::fprintf(t.progress, "Destination frame %" PRId64 ": Timeseq=%llu.\n", t.dnum,
                     static_cast<unsigned long long>(f->timeseq));
        // Lines may sit in stdio's buffer, so a failed write can show up here some frames late.
        check_progress(t);
        if (direct)
            write_rows(t, reinterpret_cast<const uint8_t *>(f->pixels()), row, t.H);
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
