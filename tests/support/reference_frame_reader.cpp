#include "tests/support/reference_frame_reader.h"

#include "common/bigendian.h"
#include "common/cpu.h"
#include "framestream/failure.h"
#include "framestream/frame_make.h"
#include "framestream/internal_alloc.h"
#include "framestream/stream_records.h"

#include <cstdio>
#include <zlib.h>

#include <bit>
#include <cstdlib>

static const uint32_t batch_pixels = 1024;

struct reference_frame_reader {
    FILE *file;
    z_stream zstream;       // pending input is the unconsumed part of inbuf
    uint64_t last_timeseq;  // time stamp of the last frame returned
    int at_boundary;        // no input taken in since a zlib stream ended
    int at_eof;             // a read has met the end of the file
    unsigned char inbuf[1024];
    alloc_note alloc;     // zlib's opaque value: a request internal_alloc refused
    frame *partial;       // the frame being read, freed if the read fails
    frame_error failure;  // code 0 until a read fails; then why, for every later call
};

reference_frame_reader *reference_open(const char *filename, frame_error *error)
{
    frame_error failure;
    reference_frame_reader *s = nullptr;
    try {
        s = static_cast<reference_frame_reader *>(std::calloc(1, sizeof *s));
        if (!s)
            fail_with(failure, FRAME_MEM_ERROR,
                      "fis_open: Can't allocate %zu bytes for input stream.\n", sizeof *s);
        s->file = std::fopen(filename, "rb");
        if (!s->file)
            fail_with(failure, FRAME_ERRNO, "fis_open: Can't open input file %s.\n", filename);
        s->zstream.zalloc = internal_alloc;
        s->zstream.zfree = internal_free;
        s->zstream.opaque = &s->alloc;
        if (inflateInit(&s->zstream) != Z_OK)
            fail_zlib(failure, s->alloc, s->zstream, FRAME_ZLIB_ERROR,
                      "fis_open: Can't initialize zlib: ");
    } catch (const frame_failure &) {
        if (s && s->file)
            std::fclose(s->file);
        std::free(s);
        hand_over(failure, error);
        return nullptr;
    }
    s->zstream.next_in = Z_NULL;
    s->zstream.avail_in = 0;
    s->last_timeseq = 0;
    s->at_boundary = 1;
    s->at_eof = 0;
    hand_over_success(FRAME_OK, error);
    return s;
}

// A zlib stream has ended: start a fresh decoder on whatever input and
// output room the old one left.
static void reinitialize_inflate(reference_frame_reader *s)
{
    z_stream &z = s->zstream;
    Bytef *in = z.next_in;
    uInt in_left = z.avail_in;
    Bytef *out = z.next_out;
    uInt out_left = z.avail_out;
    if (inflateEnd(&z) != Z_OK)
        fail_zlib(s->failure, s->alloc, z, FRAME_ZLIB_ERROR,
                  "reinitialize_inflate: Can't finalize zlib: ");
    z.zalloc = internal_alloc;
    z.zfree = internal_free;
    z.opaque = &s->alloc;
    if (inflateInit(&z) != Z_OK)
        fail_zlib(s->failure, s->alloc, z, FRAME_ZLIB_ERROR,
                  "reinitialize_inflate: Can't initialize zlib: ");
    z.next_in = in;
    z.avail_in = in_left;
    z.next_out = out;
    z.avail_out = out_left;
    s->at_boundary = 1;
}

// Delivers the next `length` bytes of frame data; fewer only where the frame
// data end cleanly, that is where the file ends right behind a zlib stream.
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
            fail_zlib(s->failure, s->alloc, z, FRAME_DATA_ERROR,
                      "read_inflate: Can't uncompress data: ");

        // The next block is read even when this request is complete; that
        // order decides what a file cut short reports.
        if (z.avail_in == 0) {
            if (s->at_eof) {
                if (s->at_boundary)
                    return length - z.avail_out;
                fail_with(s->failure, FRAME_DATA_ERROR,
                          "read_inflate: Unexpected end of input file.\n");
            }
            size_t got = std::fread(s->inbuf, 1, sizeof s->inbuf, s->file);
            z.next_in = s->inbuf;
            z.avail_in = (uInt)got;
            if (std::ferror(s->file))
                fail_with(s->failure, FRAME_ERRNO, "read_inflate: Input file read error.\n");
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

[[noreturn]] static void unexpected_end(reference_frame_reader *s)
{
    fail_with(s->failure, FRAME_DATA_ERROR, "fis_next_frame: Unexpected end of input.\n");
}

// Steps over advance records and reads the fixed part of the next frame
// record; null at the clean end of the frame data. Without `with_pixels`
// the frame holds its header alone, as the library's listings do.
static frame *next_record(reference_frame_reader *s, bool with_pixels)
{
    uint64_t base = s->last_timeseq;
    unsigned char field[8];
    uint32_t delta;
    for (;;) {
        uInt got = read_inflate(s, field, 4);
        if (got == 0)
            return nullptr;
        if (got < 4)
            unexpected_end(s);
        delta = be32(field);
        if (delta != advance_field)
            break;
        base += advance_field;
    }
    if (read_inflate(s, field + 4, 4) < 4)
        unexpected_end(s);
    uint32_t width = be16(field + 4), height = be16(field + 6);
    frame *f = with_pixels ? frame_make(width, height, s->failure)
                           : frame_make_header(width, height, s->failure);
    s->partial = f;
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

static frame *next_frame(reference_frame_reader *s)
{
    frame *f = next_record(s, true);
    if (!f)
        return nullptr;
    // Inflated straight into the frame and converted there, batch by batch:
    // no page of the frame is touched before its data have arrived.
    uint32_t *p = f->pixels();
    for (uint64_t left = (uint64_t)f->width * f->height; left > 0;) {
        uint32_t n = left > batch_pixels ? batch_pixels : (uint32_t)left;
        if (read_inflate(s, reinterpret_cast<unsigned char *>(p), 4 * n) < 4 * n)
            unexpected_end(s);
        convert_in_place(p, n);
        p += n;
        left -= n;
    }
    s->last_timeseq = f->timeseq;
    return f;
}

static frame *next_header(reference_frame_reader *s)
{
    frame *f = next_record(s, false);
    if (!f)
        return nullptr;
    unsigned char scratch[4 * batch_pixels];
    for (uint64_t left = (uint64_t)f->width * f->height; left > 0;) {
        uint32_t n = left > batch_pixels ? batch_pixels : (uint32_t)left;
        if (read_inflate(s, scratch, 4 * n) < 4 * n)
            unexpected_end(s);
        left -= n;
    }
    s->last_timeseq = f->timeseq;
    return f;
}

// The entry points of reading: a read that fails leaves the stream failed
// for good and nothing for the caller to free.
static frame *read_one(reference_frame_reader *s, frame_error *error,
                       frame *(*read)(reference_frame_reader *))
{
    if (s->failure.code < 0) {
        hand_over(s->failure, error);
        return nullptr;
    }
    frame *f;
    try {
        f = read(s);
    } catch (const frame_failure &) {
        frame_release(s->partial);
        s->partial = nullptr;
        // The caller asked for nothing but the next frame: what the reader
        // refuses, such as a size of 0, is damage in the file.
        if (s->failure.code == FRAME_USAGE_ERROR)
            s->failure.code = FRAME_DATA_ERROR;
        hand_over(s->failure, error);
        return nullptr;
    }
    s->partial = nullptr;
    hand_over_success(f ? FRAME_OK : FRAME_END, error);
    return f;
}

frame *reference_next_frame(reference_frame_reader *s, frame_error *error)
{
    return read_one(s, error, next_frame);
}

frame *reference_next_header(reference_frame_reader *s, frame_error *error)
{
    return read_one(s, error, next_header);
}

void reference_close(reference_frame_reader *s)
{
    if (!s)
        return;
    inflateEnd(&s->zstream);
    std::fclose(s->file);
    std::free(s);
}
