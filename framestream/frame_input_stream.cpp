// The reader hands zlib a frame's pixels in large requests, with the input
// in 64 KiB chunks, zlib's own check value turned off and the Adler-32 of
// each zlib stream computed by libdeflate over the inflated bytes. In the
// middle of a frame, ISA-L inflates whole deflate blocks in zlib's place
// where it cannot change the outcome (the fast decoder, below).
//
// What a damaged file gives (how many frames come out before the message)
// depends on where the reader's 1024-byte blocks and 4096-byte requests
// fall: zlib goes on taking in input after a request is full, as far as the
// block in hand reaches and until it needs room for output again, and an
// error it meets there ends the request that completed a frame. So the
// reader keeps those blocks and requests where they decide something, that
// is for the record headers and for the last 4096-byte batch of each frame,
// and works out, for the rest, in which block the decoder would have been
// when it reached that batch. Mid-frame the boundaries decide nothing: an
// error there loses the frame however the data were requested.
#include "framestream/frame_input_stream.h"

#include "common/bigendian.h"
#include "common/cpu.h"
#include "framestream/block_header.h"
#include "framestream/failure.h"
#include "framestream/frame_input_bytes.h"
#include "framestream/frame_make.h"
#include "framestream/inflate_choice.h"
#include "framestream/internal_alloc.h"
#include "framestream/isal_block.h"
#include "framestream/stream_records.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>

static const uint32_t batch_pixels = 1024;  // a request of 4096 bytes
static const uint64_t block_bytes = 1024;   // a read of the file
static const uInt bulk_step = 256 * 1024;   // output of one bulk request
static const uint64_t min_fast_margin = 32 * 1024;

// Every way reading can fail, in one place. Each failure unwinds to the
// entry point with its message in the stream's failure record.
[[noreturn]] static void fail_inflate(frame_input_stream *s)
{
    fail_zlib(s->failure, s->alloc, s->zstream, FRAME_DATA_ERROR,
              "read_inflate: Can't uncompress data: ");
}

[[noreturn]] static void fail_check(frame_input_stream *s)
{
    fail_with(s->failure, FRAME_DATA_ERROR, "read_inflate: Can't uncompress data: %s\n",
              "incorrect data check");
}

[[noreturn]] static void fail_end_of_file(frame_input_stream *s)
{
    fail_with(s->failure, FRAME_DATA_ERROR, "read_inflate: Unexpected end of input file.\n");
}

[[noreturn]] static void fail_read(frame_input_stream *s)
{
    fail_with(s->failure, FRAME_ERRNO, "read_inflate: Input file read error.\n");
}

[[noreturn]] static void unexpected_end(frame_input_stream *s)
{
    fail_with(s->failure, FRAME_DATA_ERROR, "fis_next_frame: Unexpected end of input.\n");
}

// A decoder with the library's allocation functions; zlib's own check value
// is turned off, as it is computed here, faster, over what inflate delivers.
static void start_inflate(frame_input_stream *s, frame_error &failure, const char *prefix)
{
    z_stream &z = s->zstream;
    z.zalloc = internal_alloc;
    z.zfree = internal_free;
    z.opaque = &s->alloc;
    if (inflateInit(&z) != Z_OK)
        fail_zlib(failure, s->alloc, z, FRAME_ZLIB_ERROR, prefix);
    inflateValidate(&z, 0);
}

// What fis_open and fis_open_fd share: the record and its decoder, then
// the file that open_file gives (or fails with), so that nothing can fail
// once the file is open. `call` names the entry point in the messages.
template <class Open>
static frame_input_stream *open_input(const char *call, frame_error *error, Open open_file)
{
    frame_error failure;
    frame_input_stream *s = nullptr;
    try {
        s = static_cast<frame_input_stream *>(std::calloc(1, sizeof *s));
        // Only fis_next_header and runs of advance records write to the
        // scratch; untouched, it costs no memory.
        if (s)
            s->scratch = static_cast<unsigned char *>(std::malloc(bulk_step));
        // Without memory for the faster decoder, zlib inflates alone.
        if (s && inflate_uses_isal())
            s->fast = static_cast<fast_decoder *>(std::malloc(sizeof *s->fast));
        if (!s || !s->scratch)
            fail_with(failure, FRAME_MEM_ERROR, "%s: Can't allocate %zu bytes for input stream.\n",
                      call, sizeof *s + bulk_step);
        char prefix[64];
        std::snprintf(prefix, sizeof prefix, "%s: Can't initialize zlib: ", call);
        start_inflate(s, failure, prefix);
        s->file = open_file(failure);
        // Chunks are read straight into the record; a buffer of the file's
        // own would only copy them once more.
        std::setvbuf(s->file, nullptr, _IONBF, 0);
    } catch (const frame_failure &) {
        if (s && s->zstream.state)
            inflateEnd(&s->zstream);
        if (s) {
            std::free(s->scratch);
            std::free(s->fast);
        }
        std::free(s);
        hand_over(failure, error);
        return nullptr;
    }
    s->zstream.next_in = s->chunk;
    s->zstream.avail_in = 0;
    s->last_timeseq = 0;
    s->at_boundary = 1;
    s->at_eof = 0;
    s->check = 1;
    s->fast_margin = min_fast_margin;
    hand_over_success(FRAME_OK, error);
    return s;
}

frame_input_stream *fis_open(const char *filename, frame_error *error)
{
    if (!filename) {
        refuse_null("fis_open", "file name", error);
        return nullptr;
    }
    return open_input("fis_open", error, [=](frame_error &failure) {
        FILE *file = std::fopen(filename, "rb");
        if (!file)
            fail_with(failure, FRAME_ERRNO, "fis_open: Can't open input file %s.\n", filename);
        return file;
    });
}

frame_input_stream *fis_open_fd(int fd, frame_error *error)
{
    return open_input("fis_open_fd", error, [=](frame_error &failure) {
        FILE *file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
        if (!file)
            fail_with(failure, FRAME_ERRNO, "fis_open_fd: Can't read from descriptor %d.\n", fd);
        return file;
    });
}

// File offsets of the decoder's next input byte and of the chunk's end.
static uint64_t position(const frame_input_stream *s)
{
    return s->chunk_offset + (uint64_t)(s->zstream.next_in - s->chunk);
}

static uint64_t chunk_end(const frame_input_stream *s)
{
    return s->chunk_offset + s->chunk_fill;
}

static unsigned char *at(frame_input_stream *s, uint64_t offset)
{
    return s->chunk + (offset - s->chunk_offset);
}

// The next chunk of the file, once the decoder has taken in all of this one.
// What the chunk holds from file offset `from` on goes to its front, the 4
// bytes before `from` to the tail, and one read of input_chunk bytes goes
// behind it; returns how many bytes that read gave.
static size_t refill_chunk(frame_input_stream *s, uint64_t from)
{
    size_t kept = (size_t)(chunk_end(s) - from);
    std::memmove(s->tail, at(s, from) - 4, 4);  // tail and chunk are one array
    std::memmove(s->chunk, at(s, from), kept);
    s->chunk_offset = from;
    size_t got = std::fread(s->chunk + kept, 1, input_chunk, s->file);
    s->chunk_fill = kept + got;
    if (got < input_chunk) {
        s->file_ended = true;
        s->read_failed = std::ferror(s->file) != 0;
    }
    return got;
}

static void load_chunk(frame_input_stream *s)
{
    refill_chunk(s, chunk_end(s));
    s->zstream.next_in = s->chunk;
    s->zstream.avail_in = 0;
}

// A zlib stream has ended: its check value against the stream's last four
// bytes, then a fresh decoder on whatever input and output room the old
// one left.
static void reinitialize_inflate(frame_input_stream *s)
{
    z_stream &z = s->zstream;
    const unsigned char *trailer = z.next_in - 4;  // may begin in the tail
    if (be32(trailer) != s->check)
        fail_check(s);
    Bytef *in = z.next_in;
    uInt in_left = z.avail_in;
    Bytef *out = z.next_out;
    uInt out_left = z.avail_out;
    if (inflateEnd(&z) != Z_OK)
        fail_zlib(s->failure, s->alloc, z, FRAME_ZLIB_ERROR,
                  "reinitialize_inflate: Can't finalize zlib: ");
    start_inflate(s, s->failure, "reinitialize_inflate: Can't initialize zlib: ");
    z.next_in = in;
    z.avail_in = in_left;
    z.next_out = out;
    z.avail_out = out_left;
    s->check = 1;
    s->at_boundary = 1;
    s->fast_margin = min_fast_margin;
}

// One call of inflate on the input and room set up; true where a zlib
// stream ended in it.
static bool run_inflate(frame_input_stream *s, int flush = Z_NO_FLUSH)
{
    z_stream &z = s->zstream;
    unsigned char *out = z.next_out;
    int r = inflate(&z, flush);
    s->check = libdeflate_adler32(s->check, out, (size_t)(z.next_out - out));
    if (r == Z_STREAM_END) {
        reinitialize_inflate(s);
        return true;
    }
    if (r != Z_OK && r != Z_BUF_ERROR)
        fail_inflate(s);
    return false;
}

// ---- Requests as the 1024-byte blocks and 4096-byte requests make them.

// The block with index j in hand, as a read of 1024 bytes at its start
// would have left it.
static void hold_block(frame_input_stream *s, uint64_t j)
{
    uint64_t end = block_bytes * (j + 1);
    s->at_eof = s->file_ended && end > chunk_end(s);
    s->block_end = s->at_eof ? chunk_end(s) : end;
}

// Reads the next block, once the one in hand is used up; returns its size.
static size_t read_block(frame_input_stream *s)
{
    uint64_t from = s->block_end;
    if (from == chunk_end(s) && !s->file_ended)
        load_chunk(s);
    uint64_t left = chunk_end(s) - from;
    size_t got = left < block_bytes ? (size_t)left : (size_t)block_bytes;
    if (got < block_bytes) {
        if (s->read_failed)
            fail_read(s);
        s->at_eof = 1;
    }
    s->zstream.next_in = at(s, from);
    s->zstream.avail_in = (uInt)got;
    s->block_end = from + got;
    return got;
}

// What follows each inflate call of a request: the next block is read when
// the one in hand is used up, even when the request is complete (that order
// decides what a file cut short reports). True where the request ends
// there because the frame data have ended cleanly.
static bool after_inflate(frame_input_stream *s)
{
    if (s->zstream.avail_in == 0) {
        if (s->at_eof) {
            if (s->at_boundary)
                return true;
            fail_end_of_file(s);
        }
        size_t got = read_block(s);
        if (s->at_eof && s->at_boundary && got == 0)
            return true;
    }
    s->at_boundary = 0;
    return false;
}

// Delivers the next `length` bytes of frame data; fewer only where the frame
// data end cleanly.
static uInt block_request(frame_input_stream *s, unsigned char *destination, uInt length)
{
    z_stream &z = s->zstream;
    z.next_out = destination;
    z.avail_out = length;
    if (length == 0)
        return 0;
    for (;;) {
        run_inflate(s);
        if (after_inflate(s))
            return length - z.avail_out;
        if (z.avail_out == 0)
            return length;
    }
}

// ---- Requests in the middle of a frame: input as far as the chunk goes.

// Gives the decoder the rest of the chunk, reading the next one when this
// is used up; false at the end of the file.
static bool more_input(frame_input_stream *s)
{
    if (position(s) == chunk_end(s)) {
        if (s->file_ended)
            return false;
        load_chunk(s);
        if (s->chunk_fill == 0)
            return false;
    }
    s->zstream.avail_in = (uInt)(chunk_end(s) - position(s));
    s->at_boundary = 0;
    return true;
}

// The file ended in the middle of a record.
[[noreturn]] static void end_inside_record(frame_input_stream *s)
{
    if (s->read_failed)
        fail_read(s);
    if (s->at_boundary)
        unexpected_end(s);
    fail_end_of_file(s);
}

// The file bit where the next deflate block begins, where zlib has stopped
// in front of one whose first byte is still in the chunk.
static bool zlib_at_block(const frame_input_stream *s, uint64_t &bit)
{
    int type = s->zstream.data_type;  // bits held, 64: in the last block, 128: at a block
    if ((type & 192) != 128)
        return false;
    bit = position(s) * 8 - (uint64_t)(type & 63);
    return bit / 8 >= s->chunk_offset;
}

// Delivers `length` bytes, or, `at_blocks`, fewer where zlib has stopped in
// front of a block that the fast decoder may take; returns how many.
static uInt bulk_request(frame_input_stream *s, unsigned char *destination, uInt length,
                         bool at_blocks = false)
{
    z_stream &z = s->zstream;
    z.next_out = destination;
    z.avail_out = length;
    uint64_t bit;
    while (z.avail_out > 0) {
        if (z.avail_in == 0 && !more_input(s))
            end_inside_record(s);
        if (run_inflate(s, at_blocks ? Z_BLOCK : Z_NO_FLUSH) && z.avail_in > 0)
            s->at_boundary = 0;
        if (at_blocks && zlib_at_block(s, bit))
            break;
    }
    return length - z.avail_out;
}

// Delivers the one byte at `destination` with input given a byte at a
// time; returns the file offset behind the last byte that it needed.
static uint64_t deliver_byte(frame_input_stream *s, unsigned char *destination)
{
    z_stream &z = s->zstream;
    z.next_out = destination;
    z.avail_out = 1;
    z.avail_in = 0;
    run_inflate(s);  // what the decoder holds may do
    while (z.avail_out > 0) {
        if (!more_input(s))
            end_inside_record(s);
        z.avail_in = 1;
        run_inflate(s);
    }
    z.avail_in = 0;
    return position(s);
}

// The pixels a request of 4 bytes a pixel left in place, turned from their
// stored form 00 RR GG BB into values 0x00RRGGBB; the byte b0 is dropped.
// A plain loop that the compiler vectorises; where the processor has AVX2,
// the copy built for it does 8 pixels a shuffle.
__attribute__((always_inline)) static inline void convert_loop(uint32_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++) {
        if constexpr (std::endian::native == std::endian::little)
            p[i] = __builtin_bswap32(p[i]) & 0x00FFFFFF;
        else
            p[i] = p[i] & 0x00FFFFFF;
    }
}

#if SUITE_X86_PATHS
__attribute__((target("avx2"))) static void convert_avx2(uint32_t *p, uint64_t n)
{
    convert_loop(p, n);
}
#endif

static void convert_in_place(uint32_t *p, uint64_t n)
{
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2)) {
        convert_avx2(p, n);
        return;
    }
#endif
    convert_loop(p, n);
}

// The same pixels turned instead into the bytes red, green, blue, 0 that
// pixvert writes: each word moved by one byte, which drops b0.
__attribute__((always_inline)) static inline void bytes_loop(uint32_t *p, uint64_t n)
{
    for (uint64_t i = 0; i < n; i++) {
        if constexpr (std::endian::native == std::endian::little)
            p[i] = p[i] >> 8;
        else
            p[i] = p[i] << 8;
    }
}

#if SUITE_X86_PATHS
__attribute__((target("avx2"))) static void bytes_avx2(uint32_t *p, uint64_t n)
{
    bytes_loop(p, n);
}
#endif

static void bytes_in_place(uint32_t *p, uint64_t n)
{
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2)) {
        bytes_avx2(p, n);
        return;
    }
#endif
    bytes_loop(p, n);
}

// Where a frame's pixel bytes go: into the frame, converted as they come,
// or through the scratch buffer and dropped.
struct pixel_sink {
    uint32_t *pixels;  // null for the scratch
    unsigned char *scratch;
    uint64_t converted;  // pixels converted so far
    void (*convert)(uint32_t *, uint64_t) = convert_in_place;

    unsigned char *at(uint64_t byte) const
    {
        return pixels ? reinterpret_cast<unsigned char *>(pixels) + byte : scratch;
    }
    void arrived(uint64_t bytes)
    {
        if (pixels && bytes / 4 > converted) {
            convert(pixels + converted, bytes / 4 - converted);
            converted = bytes / 4;
        }
    }
};

// ---- The fast decoder in the middle of a frame.
//
// ISA-L inflates two to three times as fast as zlib, but it takes code sets
// that zlib refuses, reaches behind the start of a stream's output and
// holds output back at the end of the input, so it must never decide what
// a damaged file gives. It runs whole blocks only, each behind a header
// that block_header_sound has passed, where the stream has made 32 KiB of
// output already: in such a block no error is possible, and both decoders
// make the same bytes and end on the same bit. Whatever else it meets (a
// header in doubt, an error, an input or a room that ends inside the block)
// is undone to the start of the block, and zlib takes over from there with
// the same history, so that it meets the damage exactly as it would have.
// It runs only in the bulk of a frame, where the boundaries of the reads and
// requests decide nothing, and not in a block that might reach the frame's
// last batch.

// Moves the chunk from file offset `from` on to its front and reads more
// behind it; false where nothing more can come or the kept part is too long.
static bool keep_chunk(frame_input_stream *s, uint64_t from)
{
    if (s->file_ended || chunk_end(s) - from > input_chunk)
        return false;
    return refill_chunk(s, from) > 0;
}

// Where a block of the fast decoder writes: `done` bytes of the sink are
// out, and it must stop before byte `end`.
struct fast_room {
    pixel_sink &sink;
    uint64_t done, end;
    size_t scratch_at;  // into the scratch, blocks go on from here
};

// Where the next block's output goes, in a row, and how much room it has
// there. Into a frame, as far as the room goes. Into the scratch, behind
// the blocks before, so that the history stays in front of it; once too
// little is left, the history moves to the scratch's start.
static unsigned char *block_place(frame_input_stream *s, fast_room &room, uint64_t &cap)
{
    uint64_t left = room.end - room.done;
    if (room.sink.pixels) {
        cap = left;
        return room.sink.at(room.done);
    }
    fast_decoder &f = *s->fast;
    if (bulk_step - room.scratch_at < s->fast_margin) {
        room.scratch_at = 0;
        if (f.history != f.windows[0] && f.history != f.windows[1]) {
            std::memmove(s->scratch, f.history, history_bytes);
            f.history = s->scratch;
            room.scratch_at = history_bytes;
        }
    }
    cap = std::min<uint64_t>(left, bulk_step - room.scratch_at);
    return s->scratch + room.scratch_at;
}

// A block the fast decoder could not end, for a reason other than its room
// (an error, input longer than the chunk holds, a cut): zlib inflates the
// rest of the zlib stream.
static bool fast_gives_up(frame_input_stream *s)
{
    s->fast_margin = UINT64_MAX;
    return false;
}

// Runs the block that starts at file bit `bit` into the room; true where it
// ended in the room, with `bit` moved to the next block and `room.done` and
// the check value on. False leaves both as they were.
static bool fast_block(frame_input_stream *s, fast_room &room, uint64_t &bit)
{
    fast_decoder &f = *s->fast;
    inflate_state &d = f.state;
    uint64_t first = bit / 8;
    isal_start_block(d, f.history, at(s, first), (unsigned)(bit % 8));
    d.avail_in = (uint32_t)(chunk_end(s) - first - 1);
    uint64_t cap;
    unsigned char *row = block_place(s, room, cap);
    uint32_t check = s->check;
    uint64_t made = 0;
    while (!isal_block_ended(d)) {
        if (made == cap) {
            // The block reaches too far: later ones get more room.
            s->fast_margin = std::max(s->fast_margin, 2 * made);
            return false;
        }
        if (d.avail_in == 0) {
            uint64_t next = chunk_end(s);
            if (!keep_chunk(s, first))
                return fast_gives_up(s);
            d.next_in = at(s, next);
            d.avail_in = (uint32_t)(chunk_end(s) - next);
        }
        unsigned char *out = row + made;
        d.next_out = out;
        d.avail_out = (uint32_t)std::min<uint64_t>(cap - made, uint64_t(1) << 30);
        uint32_t in_before = d.avail_in;
        int r = isal_inflate(&d);
        size_t n = (size_t)(d.next_out - out);
        check = libdeflate_adler32(check, out, n);
        made += n;
        if (r != ISAL_DECOMP_OK || (n == 0 && d.avail_in == in_before && !isal_block_ended(d)))
            return fast_gives_up(s);  // an error, or no way on
    }
    if (!isal_holds_no_input(d))
        return fast_gives_up(s);
    uint64_t in_end = s->chunk_offset + (uint64_t)(d.next_in - s->chunk);
    bit = in_end * 8 - isal_unused_bits(d);
    s->check = check;
    s->fast_made += made;
    if (made >= history_bytes) {
        f.history = row + made - history_bytes;
    } else {  // less than the history came out: the rest in a copy
        unsigned char *spare = f.history == f.windows[0] ? f.windows[1] : f.windows[0];
        std::memmove(spare, f.history + made, history_bytes - made);
        std::memcpy(spare + history_bytes - made, row, made);
        f.history = spare;
    }
    room.done += made;
    room.scratch_at += room.sink.pixels ? 0 : made;
    s->fast_margin = std::max(min_fast_margin, made + made / 16);
    return true;
}

// zlib in front of the block at file bit `bit`, with the fast decoder's
// history: a fresh zlib stream whose header asks for that history as its
// dictionary, the block's first bits given ahead of its bytes.
static void zlib_resume(frame_input_stream *s, uint64_t bit)
{
    z_stream &z = s->zstream;
    const unsigned char *window = s->fast->history;
    unsigned char head[6] = {0x78, 0x20};  // 32 KiB window, a dictionary
    head[1] += (unsigned char)(31 - (0x78 * 256 + 0x20) % 31);
    uint32_t id = libdeflate_adler32(1, window, history_bytes);
    for (int i = 0; i < 4; i++)
        head[2 + i] = (unsigned char)(id >> (24 - 8 * i));
    unsigned char none;
    z.next_in = head;
    z.avail_in = sizeof head;
    z.next_out = &none;
    z.avail_out = 1;
    unsigned skip = (unsigned)(bit % 8);
    const unsigned char *first = at(s, bit / 8);
    if (inflateReset(&z) != Z_OK || inflate(&z, Z_NO_FLUSH) != Z_NEED_DICT ||
        inflateSetDictionary(&z, window, history_bytes) != Z_OK ||
        (skip && inflatePrime(&z, (int)(8 - skip), *first >> skip) != Z_OK))
        fail_zlib(s->failure, s->alloc, z, FRAME_ZLIB_ERROR,
                  "read_inflate: Can't uncompress data: ");
    z.next_in = const_cast<unsigned char *>(first) + (skip ? 1 : 0);
    z.avail_in = 0;
    s->fast_resumed = bit;  // the fast decoder does not try this block again
}

// Where zlib has stopped in front of a block: the fast decoder runs as many
// blocks as it can into the room; returns how many bytes came out.
static uint64_t fast_blocks(frame_input_stream *s, fast_room room)
{
    z_stream &z = s->zstream;
    uint64_t bit, start = room.done;
    uInt got = history_bytes;
    s->fast->history = s->fast->windows[0];
    if (!zlib_at_block(s, bit) || bit == s->fast_resumed ||
        inflateGetDictionary(&z, s->fast->windows[0], &got) != Z_OK || got != history_bytes)
        return 0;  // less history than deflate can reach: zlib's
    uint64_t resume = position(s);
    while (room.end - room.done >= s->fast_margin &&
           block_header_sound(at(s, bit / 8), chunk_end(s) - bit / 8, bit % 8) &&
           fast_block(s, room, bit)) {
        // The pixels are turned in place, so the history they may hold
        // stays as it came out until zlib has taken it over.
        if (room.done > history_bytes)
            room.sink.arrived(room.done - history_bytes);
    }
    if (room.done > start) {
        zlib_resume(s, bit);
    } else {
        // Nothing ran; zlib goes on where it stood, in a chunk that may
        // have moved.
        z.next_in = at(s, resume);
        z.avail_in = 0;
    }
    return room.done - start;
}

// The next `r0` bytes (at least 1) inflated in bulk into the sink; then the
// decoder is put where the 1024-byte blocks would have had it when a
// request for the byte behind them began.
static void bulk_to(frame_input_stream *s, pixel_sink &sink, uint64_t r0)
{
    for (uint64_t done = 0; done < r0 - 1;) {
        uint64_t left = r0 - 1 - done;
        uInt n = (uInt)(left < bulk_step ? left : bulk_step);
        // The scratch takes blocks up to its size less the history.
        bool fast = s->fast && left >= s->fast_margin &&
                    (sink.pixels || s->fast_margin <= bulk_step - history_bytes);
        done += bulk_request(s, sink.at(done), n, fast);
        if (fast && done < r0 - 1)
            done += fast_blocks(s, fast_room{sink, done, r0 - 1, 0});
        sink.arrived(done);
    }
    // The inflate call that completed the request before is the one that
    // took in the last byte it needed, or, where that request was met from
    // a match decoded before, the one that took in that match: its input
    // ended with the block holding that byte. What that call went on to
    // take in without room for output is taken in here by the next call
    // instead, with the same input, and nothing shows in between: no
    // record is complete either way.
    uint64_t needed = deliver_byte(s, sink.at(r0 - 1));
    hold_block(s, (needed - 1) / block_bytes);
    s->zstream.avail_in = (uInt)(s->block_end - needed);
    after_inflate(s);
}

// The `bytes` pixel bytes of a frame. All but the last batch go in bulk;
// then the last batch's request runs as it always has. Its inflate call,
// the one that completes the frame, decides whether an error just behind
// the frame's end comes before or after the frame.
static void read_pixels(frame_input_stream *s, pixel_sink &sink, uint64_t bytes)
{
    uint64_t last = bytes % (4 * batch_pixels) ? bytes % (4 * batch_pixels) : 4 * batch_pixels;
    uint64_t r0 = bytes - last;  // where the last request begins
    if (r0 > 0)
        bulk_to(s, sink, r0);
    if (block_request(s, sink.at(r0), (uInt)last) < last)
        unexpected_end(s);
    sink.arrived(bytes);
}

// ---- Runs of advance records.
//
// A frame stamped like a wall clock comes behind hundreds of millions of
// advance records, which 4-byte requests would take one at a time. Behind
// an advance record the reader inflates instead in pieces into the scratch,
// from what the chunk in hand holds, the state of the decoder saved before
// each. A piece of nothing but advance records is kept, and the decoder put
// where the blocks would have had it; the first piece that holds anything
// else, or ends the chunk, a zlib stream or the data, is inflated again
// from the saved state, as far as the whole advance records it showed, and
// the records behind are requested as always.

static const uInt first_piece = 1024;  // grows 4 times a piece up to bulk_step

// Whether the piece of `room` bytes inflated into the scratch, with input as
// far as the chunk goes, came out whole and held nothing but advance
// records; its last byte given input a byte at a time, so that the decoder
// stops where that byte needed it to. `out` is how many bytes came out.
static bool advance_piece(frame_input_stream *s, uInt room, uInt &out)
{
    z_stream &z = s->zstream;
    z.next_out = s->scratch;
    z.avail_out = room - 1;
    z.avail_in = (uInt)(chunk_end(s) - position(s));
    int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_OK && z.avail_out == 0) {
        z.avail_out = 1;
        z.avail_in = 0;
        r = inflate(&z, Z_NO_FLUSH);
        while (z.avail_out > 0 && (r == Z_OK || r == Z_BUF_ERROR) && position(s) < chunk_end(s)) {
            z.avail_in = 1;
            r = inflate(&z, Z_NO_FLUSH);
        }
        z.avail_in = 0;
    }
    out = (uInt)(z.next_out - s->scratch);
    if (out < room || (r != Z_OK && r != Z_BUF_ERROR))
        return false;
    for (uInt i = 0; i < room; i++)
        if (s->scratch[i] != 0xFF)
            return false;
    return true;
}

// The decoder and what goes with it, as saved before a piece.
struct saved_place {
    uint32_t check;
    int at_boundary, at_eof;
    uint64_t block_end;
    Bytef *next_in;
    uInt avail_in;
};

// Called behind an advance record; returns how many more advance records
// it stepped over.
static uint64_t skip_advances(frame_input_stream *s)
{
    z_stream &z = s->zstream;
    uint64_t skipped = 0;
    for (uInt room = first_piece;; room = room < bulk_step / 4 ? room * 4 : bulk_step) {
        if (position(s) == chunk_end(s))
            return skipped;
        if (inflateCopy(&s->saved, &z) != Z_OK) {
            // Without memory for the copy the run goes a record at a time;
            // the refused request is no failure of the reading.
            s->alloc = alloc_note{};
            return skipped;
        }
        saved_place place{s->check, s->at_boundary, s->at_eof, s->block_end, z.next_in, z.avail_in};
        uInt out;
        if (advance_piece(s, room, out)) {
            inflateEnd(&s->saved);
            s->check = libdeflate_adler32(s->check, s->scratch, room);
            s->at_boundary = 0;
            skipped += room / 4;
            hold_block(s, (position(s) - 1) / block_bytes);
            z.avail_in = (uInt)(s->block_end - position(s));
            after_inflate(s);
            continue;
        }
        uInt whole = 0;  // whole advance records that came out
        while (whole + 4 <= out && be32(s->scratch + whole) == advance_field)
            whole += 4;
        inflateEnd(&z);
        int copied = inflateCopy(&z, &s->saved);
        inflateEnd(&s->saved);
        if (copied != Z_OK)
            fail_zlib(s->failure, s->alloc, z, FRAME_ZLIB_ERROR,
                      "read_inflate: Can't uncompress data: ");
        s->check = place.check;
        s->at_boundary = place.at_boundary;
        s->at_eof = place.at_eof;
        s->block_end = place.block_end;
        z.next_in = place.next_in;
        z.avail_in = place.avail_in;
        if (whole > 0) {
            pixel_sink sink{nullptr, s->scratch, 0};
            bulk_to(s, sink, whole);
            skipped += whole / 4;
        }
        return skipped;
    }
}

// ---- Records.

// Steps over advance records and reads the fixed part of the next frame
// record; null at the clean end of the frame data. The frame has room for
// its pixels only `with_pixels`.
static frame *next_record(frame_input_stream *s, bool with_pixels)
{
    uint64_t base = s->last_timeseq;
    unsigned char field[8];
    uint32_t delta;
    for (;;) {
        uInt got = block_request(s, field, 4);
        if (got == 0)
            return nullptr;
        if (got < 4)
            unexpected_end(s);
        delta = be32(field);
        if (delta != advance_field)
            break;
        base += advance_field * (1 + skip_advances(s));
    }
    if (block_request(s, field + 4, 4) < 4)
        unexpected_end(s);
    uint32_t width = be16(field + 4), height = be16(field + 6);
    frame *f = with_pixels ? frame_make(width, height, s->failure)
                           : frame_make_header(width, height, s->failure);
    s->partial = f;
    f->timeseq = base + delta;
    return f;
}

// A frame of bytes_width x bytes_height gets its pixels as bytes; 0 x 0:
// none does.
static frame *next_frame(frame_input_stream *s, uint32_t bytes_width, uint32_t bytes_height)
{
    frame *f = next_record(s, true);
    if (!f)
        return nullptr;
    // Inflated straight into the frame and converted there, step by step:
    // no page of the frame is touched before its data have arrived.
    pixel_sink sink{f->pixels(), nullptr, 0};
    if (f->width == bytes_width && f->height == bytes_height)
        sink.convert = bytes_in_place;
    read_pixels(s, sink, 4 * (uint64_t)f->width * f->height);
    s->last_timeseq = f->timeseq;
    return f;
}

static frame *next_header(frame_input_stream *s)
{
    frame *f = next_record(s, false);
    if (!f)
        return nullptr;
    pixel_sink sink{nullptr, s->scratch, 0};
    read_pixels(s, sink, 4 * (uint64_t)f->width * f->height);
    s->last_timeseq = f->timeseq;
    return f;
}

// The entry points of reading: a read that fails leaves the stream failed
// for good and nothing for the caller to free.
template <class Read>
static frame *read_one(const char *call, frame_input_stream *s, frame_error *error, Read read)
{
    if (!s) {
        refuse_null(call, "stream", error);
        return nullptr;
    }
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

frame *fis_next_frame(frame_input_stream *s, frame_error *error)
{
    return read_one("fis_next_frame", s, error,
                    [](frame_input_stream *t) { return next_frame(t, 0, 0); });
}

frame *fis_next_frame_bytes(frame_input_stream *s, frame_error *error, uint32_t width,
                            uint32_t height)
{
    return read_one("fis_next_frame", s, error,
                    [=](frame_input_stream *t) { return next_frame(t, width, height); });
}

frame *fis_next_header(frame_input_stream *s, frame_error *error)
{
    return read_one("fis_next_header", s, error, next_header);
}

void fis_close(frame_input_stream *s)
{
    if (!s)
        return;
    inflateEnd(&s->zstream);
    std::fclose(s->file);
    std::free(s->scratch);
    std::free(s->fast);
    std::free(s);
}
