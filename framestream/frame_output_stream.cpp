#include "framestream/frame_output_stream.h"

#include "common/bigendian.h"
#include "framestream/failure.h"
#include "framestream/internal_alloc.h"
#include "framestream/stream_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static const uint32_t stage_pixels = 256;
static const uint32_t max_side = 65535;  // 16 bits in a frame record

// What fos_open and fos_open_fd share: the record and its encoder, then
// the file that open_file gives (or fails with), so that nothing can fail
// once the file is open. `call` names the entry point in the messages.
template <class Open>
static frame_output_stream *open_output(const char *call, frame_error *error, Open open_file)
{
    frame_error failure;
    frame_output_stream *s = nullptr;
    try {
        s = static_cast<frame_output_stream *>(std::calloc(1, sizeof *s));
        if (!s)
            fail_with(failure, FRAME_MEM_ERROR, "%s: Can't allocate %zu bytes for output stream.\n",
                      call, sizeof *s);
        s->zstream.zalloc = internal_alloc;
        s->zstream.zfree = internal_free;
        s->zstream.opaque = &s->alloc;
        s->last_timeseq = 0;
        if (deflateInit(&s->zstream, 9) != Z_OK) {
            char prefix[64];
            std::snprintf(prefix, sizeof prefix, "%s: Can't initialize zlib: ", call);
            fail_zlib(failure, s->alloc, s->zstream, FRAME_ZLIB_ERROR, prefix);
        }
        s->file = open_file(failure);
    } catch (const frame_failure &) {
        if (s && s->zstream.state)
            deflateEnd(&s->zstream);
        std::free(s);
        hand_over(failure, error);
        return nullptr;
    }
    s->zstream.next_out = s->outbuf;
    s->zstream.avail_out = sizeof s->outbuf;
    s->zstream.next_in = Z_NULL;
    s->zstream.avail_in = 0;
    hand_over_success(FRAME_OK, error);
    return s;
}

frame_output_stream *fos_open(const char *filename, frame_error *error)
{
    if (!filename) {
        refuse_null("fos_open", "file name", error);
        return nullptr;
    }
    return open_output("fos_open", error, [=](frame_error &failure) {
        FILE *file = std::fopen(filename, "wb");
        if (!file)
            fail_with(failure, FRAME_ERRNO, "fos_open: Can't open output file %s.\n", filename);
        return file;
    });
}

frame_output_stream *fos_open_fd(int fd, frame_error *error)
{
    return open_output("fos_open_fd", error, [=](frame_error &failure) {
        FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!file)
            fail_with(failure, FRAME_ERRNO, "fos_open_fd: Can't write to descriptor %d.\n", fd);
        return file;
    });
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

// A frame that cannot follow: the call is refused before anything reaches
// the encoder, and the stream goes on as it was.
static bool refused(const frame_output_stream *s, const frame *f, frame_error &refusal)
{
    if (f->timeseq < s->last_timeseq) {
        set_failure(refusal, FRAME_USAGE_ERROR,
                    "fos_save_frame: Timecodes jump backwards: %llu < %llu.\n",
                    (unsigned long long)f->timeseq, (unsigned long long)s->last_timeseq);
        return true;
    }
    // A size the record cannot hold would make a file that no reader
    // takes back.
    if (f->width == 0 || f->height == 0 || f->width > max_side || f->height > max_side) {
        set_failure(refusal, FRAME_USAGE_ERROR,
                    "fos_save_frame: Frame size %lu*%lu is not 1 to 65535 each way.\n",
                    (unsigned long)f->width, (unsigned long)f->height);
        return true;
    }
    return false;
}

static void save_frame(frame_output_stream *s, const frame *f)
{
    const uint64_t t = f->timeseq;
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
                fail_with(s->failure, FRAME_ERRNO, "fos_close: Error flushing output stream.\n");
            outbuf_reset(s);
        }
        if (z.avail_in != 0) {
            if (deflate(&z, Z_NO_FLUSH) != Z_OK)
                fail_zlib(s->failure, s->alloc, z, FRAME_ZLIB_ERROR,
                          "fos_save_frame: Can't compress data: ");
            continue;
        }
        uInt staged;
        if (t - s->last_timeseq >= advance_field) {
            // As many advance records as the stage holds at once: a time
            // stamp like a wall clock's comes behind hundreds of millions
            // of them. The encoder makes the same bytes of them however
            // they are handed over.
            uint64_t n = (t - s->last_timeseq) / advance_field;
            if (n > stage_pixels)
                n = stage_pixels;
            std::memset(stage, 0xFF, 4 * n);
            s->last_timeseq += n * advance_field;
            staged = (uInt)(4 * n);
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
            fail_with(s->failure, FRAME_ERRNO, "fos_save_frame: Error flushing tail of frame.\n");
        outbuf_reset(s);
    }
}

int fos_save_frame(frame_output_stream *s, const frame *f, frame_error *error)
{
    if (!s)
        return refuse_null("fos_save_frame", "stream", error);
    if (!f)
        return refuse_null("fos_save_frame", "frame", error);
    if (s->failure.code < 0)
        return hand_over(s->failure, error);
    frame_error refusal;
    if (refused(s, f, refusal))
        return hand_over(refusal, error);
    try {
        save_frame(s, f);
    } catch (const frame_failure &) {
        // The stage points into this call's frame: the encoder must not
        // look at it again.
        s->zstream.next_in = Z_NULL;
        s->zstream.avail_in = 0;
        return hand_over(s->failure, error);
    }
    hand_over_success(FRAME_OK, error);
    return FRAME_OK;
}

static void finish(frame_output_stream *s)
{
    z_stream &z = s->zstream;
    int r = deflate(&z, Z_FINISH);
    for (;;) {
        uInt used = outbuf_used(s);
        if (std::fwrite(s->outbuf, 1, used, s->file) != used)
            fail_with(s->failure, FRAME_ERRNO, "fos_save_frame: Error flushing tail of stream.\n");
        outbuf_reset(s);
        if (r != Z_OK)
            break;
        r = deflate(&z, Z_FINISH);
        if (r != Z_OK && outbuf_used(s) == 0)
            break;
    }
    // A stream that did not end is not a complete frame stream: never
    // return as if it were.
    if (r != Z_STREAM_END)
        fail_with(s->failure, FRAME_ZLIB_ERROR, "Error flushing tail\n");
}

int fos_close(frame_output_stream *s, frame_error *error)
{
    if (!s)
        return refuse_null("fos_close", "stream", error);
    // A stream that failed before is not finished: its file stays as
    // incomplete as the failure left it.
    if (s->failure.code >= 0) {
        try {
            finish(s);
        } catch (const frame_failure &) {
        }
    }
    deflateEnd(&s->zstream);
    // Closed in any case; a close that fails loses what the buffer held.
    if (std::fclose(s->file) != 0 && s->failure.code >= 0)
        set_failure(s->failure, FRAME_ERRNO, "fos_close: Can't close output file.\n");
    int code = FRAME_OK;
    if (s->failure.code < 0)
        code = hand_over(s->failure, error);
    else
        hand_over_success(FRAME_OK, error);
    std::free(s);
    return code;
}
