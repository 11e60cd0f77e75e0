// The conversion engine on arbitrary dump bytes, for "pcm" input or, built
// with FUZZ_FM, for "fm" input. The first bytes choose the settings:
//
//   byte 0      bit 0: WAV output; bits 1-2: gain (0 dB, +5 dB, -30 dB, or a
//               double of decibels from the next 8 bytes); bits 3-7: length
//               of a filter expression that follows (0: no filter)
//   4 bytes     output rate, taken modulo 10^9, plus 1
//   1 byte      split limit: 0 the default of the format, n the limit (n - 1) * 257
//   ...         the filter expression, then the dump itself
//
// Runs are kept short: the rate is lowered as far as needed to keep the
// frames within a budget, and for "fm" input the dump may span at most 10 s.
//
// The output pieces go to memory. Checked on every run: the number of
// frames the clock gives for the last record, the size of every piece, the
// final WAV headers; for "pcm" input also every sample, on the best path
// and on the plain one, against the plain conversion of the tests
// (tests/support/pcm_reference.h); for "fm" input every frame and operator
// record of the chip against its reference renderer (check mode,
// MEDIADUMP_FM=check).
#include "common/cpu.h"
#include "audio/audioconvert.h"
#include "common/report.h"
#include "audio/parse.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/pcm_reference.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

#ifdef FUZZ_FM
static const bool fm = true;
static const uint64_t frame_budget = 1 << 13;
// The chip runs at its own rate whatever the output rate: its cost follows
// the length of the dump, so that is bounded too (two advance records fit).
static const uint64_t time_budget = 10 * 1000000000ull;
#else
static const bool fm = false;
static const uint64_t frame_budget = 1 << 14;
static const uint64_t time_budget = UINT64_MAX;
#endif

static const uint64_t second_ns = 1000000000;

namespace {

// One output piece in memory, written through a cookie stream.
struct piece {
    std::string bytes;
    size_t position = 0;
    bool closed = false;
};

std::deque<piece> pieces;

ssize_t piece_write(void *cookie, const char *data, size_t size)
{
    piece &p = *static_cast<piece *>(cookie);
    if (p.bytes.size() < p.position + size)
        p.bytes.resize(p.position + size);
    std::memcpy(&p.bytes[p.position], data, size);
    p.position += size;
    return (ssize_t)size;
}

int piece_seek(void *cookie, off64_t *offset, int whence)
{
    piece &p = *static_cast<piece *>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? (off64_t)p.position
                                        : (off64_t)p.bytes.size();
    if (base + *offset < 0)
        return -1;
    p.position = size_t(base + *offset);
    *offset = (off64_t)p.position;
    return 0;
}

int piece_close(void *cookie)
{
    static_cast<piece *>(cookie)->closed = true;
    return 0;
}

FILE *open_piece(void *)
{
    pieces.emplace_back();
    cookie_io_functions_t io = {nullptr, piece_write, piece_seek, piece_close};
    return fopencookie(&pieces.back(), "wb", io);
}

// The time of output frame k.
FUZZ_REFERENCE uint64_t frame_time(uint64_t k, uint32_t rate)
{
    return k / rate * second_ns + k % rate * second_ns / rate;
}

// The time of the last record the engine takes: a record is read while at
// least 8 bytes of the file are left.
FUZZ_REFERENCE uint64_t last_record_time(const uint8_t *dump, size_t size)
{
    uint64_t t = 0;
    for (size_t o = 0; size - o >= 8 && o < size;) {
        uint32_t delta =
            uint32_t(dump[o]) << 24 | dump[o + 1] << 16 | dump[o + 2] << 8 | dump[o + 3];
        t += delta;
        o += delta == 0xFFFFFFFF ? 4 : 8;
    }
    return t;
}

// The first frame number whose time is at or after t.
FUZZ_REFERENCE uint64_t first_frame_at(uint64_t t, uint32_t rate)
{
    uint64_t lo = 0, hi = (uint64_t)((unsigned __int128)t * rate / second_ns) + 2;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (frame_time(mid, rate) >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The frames of all pieces, each piece's header left out.
std::string joined_frames(size_t header)
{
    std::string all;
    for (const piece &pc : pieces)
        all.append(pc.bytes, header, std::string::npos);
    return all;
}

// The samples of `all` against the reference's.
void check_pcm(const std::string &all, const std::vector<int16_t> &expected, const char *path)
{
    FUZZ_CHECK(all.size() == 2 * expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        int16_t got = int16_t(uint8_t(all[2 * i]) | uint8_t(all[2 * i + 1]) << 8);
        if (got != expected[i]) {
            char what[160];
            std::snprintf(what, sizeof what, "%s path, frame %llu channel %d: %d, expected %d",
                          path, (unsigned long long)(i / 2), int(i % 2), got, expected[i]);
            fuzz_fail(__FILE__, __LINE__, what);
        }
    }
}

uint32_t le32(const std::string &s, size_t at)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data()) + at;
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    report_fatal_hook = fuzz_throw;
#ifdef FUZZ_FM
    // Every conversion's chip renders in check mode: the accelerator and
    // the reference frame by frame, a difference reported and the run
    // ended with exit status 1.
    setenv("MEDIADUMP_FM", "check", 1);
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in{data, size};
    const uint8_t flags = in.u8();
    const bool wav = flags & 1;
    double decibels = 0.0;
    switch (flags >> 1 & 3) {
    case 1:
        decibels = 5.0;
        break;
    case 2:
        decibels = -30.0;
        break;
    case 3: {
        uint64_t bits = in.u32();
        bits = bits << 32 | in.u32();
        std::memcpy(&decibels, &bits, sizeof decibels);
        break;
    }
    }
    uint32_t rate = in.u32() % 1000000000 + 1;
    const uint8_t split_choice = in.u8();
    uint64_t split =
        split_choice == 0 ? (wav ? 500000000 : UINT64_MAX) : (split_choice - 1) * 257ull;
    size_t filter_length = flags >> 3;
    if (filter_length > in.size)
        filter_length = in.size;
    std::string expression(reinterpret_cast<const char *>(in.data), filter_length);
    in.data += filter_length;
    in.size -= filter_length;
    const uint8_t *dump = in.data;
    const size_t dump_size = in.size;

    filter f;
    if (filter_length > 0) {
        try {
            parse_filter(f, expression.c_str());
        } catch (const fuzz_error &) {
            return 0;
        }
    }

    // Keep the run short: lower the rate until the frames fit the budget.
    const uint64_t last = last_record_time(dump, dump_size);
    if (last > time_budget)
        return 0;
    if (first_frame_at(last, rate) + 1 > frame_budget) {
        uint64_t lower = (uint64_t)((unsigned __int128)(frame_budget - 2) * second_ns / last);
        rate = lower == 0 ? 1 : uint32_t(lower);
        if (first_frame_at(last, rate) + 1 > frame_budget)
            return 0;
    }
    const uint64_t frames = first_frame_at(last, rate) + 1;

    converter_parameters p;
    p.open_output = open_piece;
    p.input_format = fm ? input_fm : input_pcm;
    p.output_format = wav ? output_wav : output_raw;
    p.output_rate = rate;
    p.output_split = split;
    p.gain = std::pow(10.0, decibels / 10.0);
    // The dump as the input stream; an empty dump is a stream at its end.
    auto open_input = [&] {
        static const unsigned char nothing = 0;
        p.input_file = fmemopen(const_cast<uint8_t *>(dump_size ? dump : &nothing),
                                dump_size ? dump_size : 1, "rb");
        if (!p.input_file)
            std::abort();
        if (dump_size == 0)
            std::fgetc(p.input_file);
    };
    open_input();

    pieces.clear();
    bool failed = false;
    try {
        audioconvert(&p, filter_length > 0 ? &f : nullptr);
    } catch (const fuzz_error &) {
        failed = true;
    }
    if (failed) {
        // Only a filter whose a0 lies beyond its numerator is refused, and
        // before anything is opened.
        FUZZ_CHECK(pieces.empty());
        FUZZ_CHECK(f.delay >= (f.numerator.empty() ? 1 : f.numerator.size()));
        std::fclose(p.input_file);
        return 0;
    }

    // The pieces: all finished; all but the last hold the first multiple
    // of 1024 above the limit, the last at least one frame.
    const size_t header = wav ? 44 : 0;
    const unsigned __int128 full = 1024 * ((unsigned __int128)(split / 1024) + 1);
    std::string all;
    FUZZ_CHECK(!pieces.empty());
    for (size_t i = 0; i < pieces.size(); i++) {
        const piece &pc = pieces[i];
        FUZZ_CHECK(pc.closed);
        FUZZ_CHECK(pc.bytes.size() >= header + 4 && (pc.bytes.size() - header) % 4 == 0);
        const uint64_t n = (pc.bytes.size() - header) / 4;
        FUZZ_CHECK(i + 1 == pieces.size() ? n <= full : n == full);
        if (wav) {
            FUZZ_CHECK(pc.bytes.compare(0, 4, "RIFF") == 0);
            FUZZ_CHECK(le32(pc.bytes, 4) == 36 + 4 * n);
            FUZZ_CHECK(le32(pc.bytes, 24) == rate);
            FUZZ_CHECK(le32(pc.bytes, 40) == 4 * n);
        }
        all.append(pc.bytes, header, std::string::npos);
    }
    FUZZ_CHECK(all.size() == 4 * frames);

    if (!fm) {
        // Every sample against the reference, on the path taken above and
        // on the plain path.
        pcm_reference_settings settings;
        settings.rate = rate;
        settings.gain = p.gain;
        settings.f = filter_length > 0 ? &f : nullptr;
        const std::vector<int16_t> expected = pcm_reference(dump, dump_size, settings).samples;
        FUZZ_CHECK(expected.size() == 2 * frames);
        check_pcm(all, expected, "best");
        const cpu_level best = cpu_limit(cpu_level::plain);
        open_input();
        pieces.clear();
        audioconvert(&p, settings.f);
        cpu_limit(best);
        check_pcm(joined_frames(header), expected, "plain");
    }
    pieces.clear();
    return 0;
}
