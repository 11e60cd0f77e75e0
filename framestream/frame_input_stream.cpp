#include "framestream/frame_input_stream.h"

#include "common/bigendian.h"
#include "common/cpu.h"
#include "framestream/internal_alloc.h"
#include "common/report.h"
#include "framestream/stream_records.h"

#include <bit>
#include <cstdlib>

static const uint32_t batch_pixels = 1024;

frame_input_stream *fis_open(const char *filename)
{
    frame_input_stream *s = static_cast<frame_input_stream *>(std::calloc(1, sizeof *s));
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

// A zlib stream has ended: start a fresh decoder on whatever input and
// output room the old one left.
static void reinitialize_inflate(frame_input_stream *s)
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

// Delivers the next `length` bytes of frame data; fewer only where the frame
// data end cleanly, that is where the file ends right behind a zlib stream.
static uInt read_inflate(frame_input_stream *s, unsigned char *destination, uInt length)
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

        // The next block is read even when this request is complete; that
        // order decides what a file cut short reports.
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

// Steps over advance records and reads the fixed part of the next frame
// record; null at the clean end of the frame data.
static frame *next_record(frame_input_stream *s)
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
        if (delta != advance_field)
            break;
        base += advance_field;
    }
    if (read_inflate(s, field + 4, 4) < 4)
        unexpected_end();
    frame *f = frame_create(be16(field + 4), be16(field + 6));
    f->timeseq = base + delta;
    return f;
}

// The pixels a request of 4 bytes a pixel left in place, turned from their
// stored form 00 RR GG BB into values 0x00RRGGBB; the byte b0 is dropped.
// A plain loop that the compiler vectorises; where the processor has AVX2,
// the copy built for it does 8 pixels a shuffle.
__attribute__((always_inline)) static inline void convert_loop(uint32_t *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++) {
        if constexpr (std::endian::native == std::endian::little)
            p[i] = __builtin_bswap32(p[i]) & 0x00FFFFFF;
        else
            p[i] = p[i] & 0x00FFFFFF;
    }
}

#if SUITE_X86_PATHS
__attribute__((target("avx2"))) static void convert_avx2(uint32_t *p, uint32_t n)
{
    convert_loop(p, n);
}
#endif

static void convert_in_place(uint32_t *p, uint32_t n)
{
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2)) {
        convert_avx2(p, n);
        return;
    }
#endif
    convert_loop(p, n);
}

frame *fis_next_frame(frame_input_stream *s)
{
    frame *f = next_record(s);
    if (!f)
        return nullptr;
    // Inflated straight into the frame and converted there, batch by batch:
    // no page of the frame is touched before its data have arrived.
    uint32_t *p = f->pixels();
    for (uint64_t left = (uint64_t)f->width * f->height; left > 0;) {
        uint32_t n = left > batch_pixels ? batch_pixels : (uint32_t)left;
        if (read_inflate(s, reinterpret_cast<unsigned char *>(p), 4 * n) < 4 * n)
            unexpected_end();
        convert_in_place(p, n);
        p += n;
        left -= n;
    }
    s->last_timeseq = f->timeseq;
    return f;
}

frame *fis_next_header(frame_input_stream *s)
{
    frame *f = next_record(s);
    if (!f)
        return nullptr;
    unsigned char scratch[4 * batch_pixels];
    for (uint64_t left = (uint64_t)f->width * f->height; left > 0;) {
        uint32_t n = left > batch_pixels ? batch_pixels : (uint32_t)left;
        if (read_inflate(s, scratch, 4 * n) < 4 * n)
            unexpected_end();
        left -= n;
    }
    s->last_timeseq = f->timeseq;
    return f;
}

void fis_close(frame_input_stream *s)
{
    inflateEnd(&s->zstream);
    std::fclose(s->file);
    std::free(s);
}
