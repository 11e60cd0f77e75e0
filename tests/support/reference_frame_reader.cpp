#include "tests/support/reference_frame_reader.h"

#include "common/bigendian.h"
#include "common/report.h"
#include "framestream/internal_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <zlib.h>

static const uint32_t batch_pixels = 1024;

struct reference_frame_reader {
    FILE *file;
    z_stream zstream;
    uint64_t last_timeseq;
    int at_boundary;
    int at_eof;
    unsigned char inbuf[1024];
};

reference_frame_reader *reference_open(const char *filename)
{
    reference_frame_reader *s = static_cast<reference_frame_reader *>(std::calloc(1, sizeof *s));
    if (!s)
        report_fatal("fis_open: Can't allocate %zu bytes for input stream.\n", sizeof *s);
    s->file = std::fopen(filename, "rb");
    if (!s->file)
        report_fatal("fis_open: Can't open input file %s.\n", filename);
    s->zstream.zalloc = internal_alloc;
    s->zstream.zfree = internal_free;
    s->zstream.opaque = Z_NULL;
    if (inflateInit(&s->zstream) != Z_OK)
        report_fatal("fis_open: Can't initialize zlib: %s\n", zlib_text(s->zstream));
    s->zstream.next_in = Z_NULL;
    s->zstream.avail_in = 0;
    s->last_timeseq = 0;
    s->at_boundary = 1;
    s->at_eof = 0;
    return s;
}

static void reinitialize_inflate(reference_frame_reader *s)
{
    z_stream &z = s->zstream;
    Bytef *in = z.next_in;
    uInt in_left = z.avail_in;
    Bytef *out = z.next_out;
    uInt out_left = z.avail_out;
    if (inflateEnd(&z) != Z_OK)
        report_fatal("reinitialize_inflate: Can't finalize zlib: %s\n", zlib_text(z));
    z.zalloc = internal_alloc;
    z.zfree = internal_free;
    z.opaque = Z_NULL;
    if (inflateInit(&z) != Z_OK)
        report_fatal("reinitialize_inflate: Can't initialize zlib: %s\n", zlib_text(z));
    z.next_in = in;
    z.avail_in = in_left;
    z.next_out = out;
    z.avail_out = out_left;
    s->at_boundary = 1;
}

static uInt read_inflate(reference_frame_reader *s, unsigned char *destination, uInt length)
{
    z_stream &z = s->zstream;
    z.next_out = destination;
    z.avail_out = length;
    if (length == 0)
        return 0;
    for (;;) {
        int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END)
            reinitialize_inflate(s);
        else if (r != Z_OK && r != Z_BUF_ERROR)
            report_fatal("read_inflate: Can't uncompress data: %s\n", zlib_text(z));
        if (z.avail_in == 0) {
            if (s->at_eof) {
                if (s->at_boundary)
                    return length - z.avail_out;
                report_fatal("read_inflate: Unexpected end of input file.\n");
            }
            size_t got = std::fread(s->inbuf, 1, sizeof s->inbuf, s->file);
            z.next_in = s->inbuf;
            z.avail_in = (uInt)got;
            if (std::ferror(s->file))
                report_fatal("read_inflate: Input file read error.\n");
            if (std::feof(s->file)) {
                s->at_eof = 1;
                if (s->at_boundary && got == 0)
                    return length - z.avail_out;
            }
        }
        s->at_boundary = 0;
        if (z.avail_out == 0)
            return length;
    }
}

[[noreturn]] static void unexpected_end()
{
    report_fatal("fis_next_frame: Unexpected end of input.\n");
}

static frame *next_record(reference_frame_reader *s)
{
    uint64_t base = s->last_timeseq;
    unsigned char field[8];
    uint32_t delta;
    for (;;) {
        uInt got = read_inflate(s, field, 4);
        if (got == 0)
            return nullptr;
        if (got < 4)
            unexpected_end();
        delta = be32(field);
        if (delta != 0xFFFFFFFFu)
            break;
        base += 0xFFFFFFFFu;
    }
    if (read_inflate(s, field + 4, 4) < 4)
        unexpected_end();
    frame *f = frame_create(be16(field + 4), be16(field + 6));
    f->timeseq = base + delta;
    return f;
}

// Pixels pass through a 4096-byte buffer, 1024 at a time.
static frame *next(reference_frame_reader *s, bool keep_pixels)
{
    frame *f = next_record(s);
    if (!f)
        return nullptr;
    unsigned char batch[4 * batch_pixels];
    uint32_t *p = f->pixels();
    for (uint64_t left = (uint64_t)f->width * f->height; left > 0;) {
        uint32_t n = left > batch_pixels ? batch_pixels : (uint32_t)left;
        if (read_inflate(s, batch, 4 * n) < 4 * n)
            unexpected_end();
        for (uint32_t i = 0; keep_pixels && i < n; i++)
            *p++ = (uint32_t)batch[4 * i + 1] << 16 | (uint32_t)batch[4 * i + 2] << 8 | batch[4 * i + 3];
        left -= n;
    }
    s->last_timeseq = f->timeseq;
    return f;
}

frame *reference_next_frame(reference_frame_reader *s)
{
    return next(s, true);
}

frame *reference_next_header(reference_frame_reader *s)
{
    return next(s, false);
}

void reference_close(reference_frame_reader *s)
{
    inflateEnd(&s->zstream);
    std::fclose(s->file);
    std::free(s);
}
