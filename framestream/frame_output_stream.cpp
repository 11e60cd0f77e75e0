#include "framestream/frame_output_stream.h"

#include "common/bigendian.h"
#include "framestream/internal_alloc.h"
#include "common/report.h"
#include "framestream/stream_records.h"

#include <cstdlib>

static const uint32_t stage_pixels = 256;

frame_output_stream *fos_open(const char *filename)
{
    frame_output_stream *s = static_cast<frame_output_stream *>(std::calloc(1, sizeof *s));
    if (!s)
        report_fatal("fos_open: Can't allocate %zu bytes for output stream.\n", sizeof *s);
    s->file = std::fopen(filename, "wb");
    if (!s->file)
        report_fatal("fos_open: Can't open output file %s.\n", filename);
    s->zstream.zalloc = internal_alloc;
    s->zstream.zfree = internal_free;
    s->zstream.opaque = Z_NULL;
    s->last_timeseq = 0;
    if (deflateInit(&s->zstream, 9) != Z_OK)
        report_fatal("fos_open: Can't initialize zlib: %s\n", zlib_text(s->zstream));
    s->zstream.next_out = s->outbuf;
    s->zstream.avail_out = sizeof s->outbuf;
    s->zstream.next_in = Z_NULL;
    s->zstream.avail_in = 0;
    return s;
}

static uInt outbuf_used(const frame_output_stream *s)
{
    return (uInt)sizeof s->outbuf - s->zstream.avail_out;
}

static void outbuf_reset(frame_output_stream *s)
{
    s->zstream.next_out = s->outbuf;
    s->zstream.avail_out = sizeof s->outbuf;
}

void fos_save_frame(frame_output_stream *s, const frame *f)
{
    const uint64_t t = f->timeseq;
    if (t < s->last_timeseq)
        report_fatal("fos_save_frame: Timecodes jump backwards: %llu < %llu.\n",
                     (unsigned long long)t, (unsigned long long)s->last_timeseq);

    z_stream &z = s->zstream;
    unsigned char stage[4 * stage_pixels];
    const uint32_t *next_pixel = f->pixels();
    uint64_t pixels_left = (uint64_t)f->width * f->height;
    bool time_staged = false, size_staged = false;

    for (;;) {
        if (pixels_left == 0 && z.avail_in == 0 && size_staged)
            break;
        if (z.avail_out == 0) {
            if (std::fwrite(s->outbuf, 1, sizeof s->outbuf, s->file) != sizeof s->outbuf)
                report_fatal("fos_close: Error flushing output stream.\n");
            outbuf_reset(s);
        }
        if (z.avail_in != 0) {
            if (deflate(&z, Z_NO_FLUSH) != Z_OK)
                report_fatal("fos_save_frame: Can't compress data: %s\n", zlib_text(z));
            continue;
        }
        uInt staged;
        if (t - s->last_timeseq >= advance_field) {
            put_be32(stage, advance_field);
            s->last_timeseq += advance_field;
            staged = 4;
        } else if (!time_staged) {
            put_be32(stage, (uint32_t)(t - s->last_timeseq));
            s->last_timeseq = t;
            time_staged = true;
            staged = 4;
        } else if (!size_staged) {
            put_be16(stage, (uint16_t)f->width);
            put_be16(stage + 2, (uint16_t)f->height);
            size_staged = true;
            staged = 4;
        } else {
            uint32_t n = pixels_left > stage_pixels ? stage_pixels : (uint32_t)pixels_left;
            for (uint32_t i = 0; i < n; i++)
                put_be32(stage + 4 * i, next_pixel[i] & 0x00FFFFFF);
            next_pixel += n;
            pixels_left -= n;
            staged = 4 * n;
        }
        z.next_in = stage;
        z.avail_in = staged;
    }
    z.next_in = Z_NULL;

    // What the encoder has produced so far goes to the file now.
    if (outbuf_used(s) != 0) {
        if (std::fwrite(s->outbuf, 1, outbuf_used(s), s->file) != outbuf_used(s))
            report_fatal("fos_save_frame: Error flushing tail of frame.\n");
        outbuf_reset(s);
    }
}

void fos_close(frame_output_stream *s)
{
    z_stream &z = s->zstream;
    int r = deflate(&z, Z_FINISH);
    for (;;) {
        uInt used = outbuf_used(s);
        if (std::fwrite(s->outbuf, 1, used, s->file) != used)
            report_fatal("fos_save_frame: Error flushing tail of stream.\n");
        outbuf_reset(s);
        if (r != Z_OK)
            break;
        r = deflate(&z, Z_FINISH);
        if (r != Z_OK && outbuf_used(s) == 0)
            break;
    }
    // A stream that did not end, or a file that did not close, is not a
    // complete frame stream: never return as if it were.
    if (r != Z_STREAM_END)
        report_fatal("Error flushing tail\n");
    deflateEnd(&z);
    if (std::fclose(s->file) != 0)
        report_fatal("fos_close: Can't close output file.\n");
    std::free(s);
}
