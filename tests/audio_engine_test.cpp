// The conversion engine, run in this process on fixture dumps: the clock,
// the box average, the order of records and frames, the end of the dump,
// the input buffer across refills, split pieces and the clipping note.
#include "audio/audioconvert.h"
#include "audio/box_average.h"
#include "audio/output_clock.h"
#include "audio/output_pieces.h"
#include "tests/support/dump_builder.h"
#include "tests/support/pcm_reference.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "common/cpu.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Context handed to the converter as output_context and given back to open_test_piece at each
// call. names grows in opening order, so names[i] is the path of piece i. The folder is only
// pointed to and must outlive the conversion.
struct piece_files {
    const temp_dir *dir;
    std::vector<std::string> names;
};

// Numbers the files by how many names are already recorded: piece0, then piece1. The name is
// stored before the open, so convert can read each file back afterwards; the stream itself belongs
// to the converter from here on.
FILE *open_test_piece(void *context)
{
    piece_files *p = (piece_files *)context;
    p->names.push_back(p->dir->file("piece" + std::to_string(p->names.size())));
    return fopen(p->names.back().c_str(), "wb");
}

// What one run left behind: the bytes of each output file in opening order, and all that reached
// standard error while it ran.
struct conversion {
    std::vector<std::string> pieces;
    std::string err;
};

// The defaults give raw PCM output at 44100 Hz in one piece, at unity gain and unfiltered; each
// test changes only what it is about. The filter is borrowed, so it must live until convert
// returns.
struct settings {
    uint32_t input = input_pcm;
    uint32_t rate = 44100;
    uint32_t format = output_raw;
    uint64_t split = UINT64_MAX;
    double gain = 1.0;
    const filter *f = nullptr;
};

// Runs the engine through real files: the dump is written out, converted, and the pieces and error
// text are read back into strings, so nothing in the result depends on the folder once this
// returns. A conversion that ends the process never gets as far as restoring standard error, which
// is why the refusal tests call audioconvert inside EXPECT_EXIT instead.
conversion convert(const std::string &dump, const settings &s = {})
{
    temp_dir dir;
    write_file(dir.file("dump"), dump);
    piece_files files{&dir, {}};
    converter_parameters p;
    p.input_file = fopen(dir.file("dump").c_str(), "rb");
    p.output_context = &files;
    p.open_output = open_test_piece;
    p.input_format = s.input;
    p.output_format = s.format;
    p.output_rate = s.rate;
    p.output_split = s.split;
    p.gain = s.gain;
    // Standard error goes to a file for the length of the conversion.
    fflush(stderr);
    // The swap is made on descriptor 2, not on the stderr stream, so the engine needs no knowledge
    // of it. The flush before keeps earlier text out of the file, and this copy is what allows the
    // old target to be put back.
    int saved = dup(2);
    FILE *err = fopen(dir.file("err").c_str(), "w+");
    dup2(fileno(err), 2);
    audioconvert(&p, s.f);
    // Must come before descriptor 2 is switched back, or text still buffered would go to the real
    // standard error and be missing from the result.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(err);
    conversion c;
    c.err = read_file(dir.file("err"));
    for (const std::string &name : files.names)
        c.pieces.push_back(read_file(name));
    return c;
}

// For dumps that should give one piece and no clipped sample: both are checked here, so callers
// compare frames only. Cases that clip have to use convert directly.
std::vector<stereo_frame> frames_of(const std::string &dump, uint32_t rate)
{
    settings s;
    s.rate = rate;
    conversion c = convert(dump, s);
    EXPECT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.err, "Note: 0 samples clipped by filtering / amplification.\n");
    return read_frames(c.pieces.at(0));
}

// The level held until the first event is taken; frames that end before any event average to
// exactly this.
const int16_t lo = -32768;

}  // namespace

// The expected value is C++ integer division, which drops the fraction on both sides of zero: -7
// over 2 gives -3, not -4. Areas one below, at and one above an exact multiple of the period are
// where a rounding error of the smallest size would change the result.
TEST(box_average, is_the_integer_quotient_truncated_toward_zero)
{
    // Quotients at and next to every integer, for short and long periods.
    std::vector<uint64_t> periods = {1, 2, 3, 7, 22675, 22676, 20833, 999999999, 1000000000};
    // A fixed seed, so each run of the test tries the same periods and areas; the multiplication
    // wraps modulo 2^64 by design of the unsigned type.
    uint64_t state = 12345;
    auto next = [&] { return state = state * 6364136223846793005u + 1442695040888963407u; };
    for (int i = 0; i < 2000; i++)
        periods.push_back(1 + next() % 1000000000);
    for (uint64_t period : periods) {
        for (int64_t q : {-32768, -32767, -2, -1, 0, 1, 2, 32766, 32767}) {
            for (int64_t off : {-1, 0, 1}) {
                int64_t area = q * (int64_t)period + off;
                // Keeps the quotient within 16 bits, the range held samples can produce. For q =
                // -32768 the offset -1 is skipped, and for q = 32767 the offset 1.
                if (area < -32768 * (int64_t)period || area > 32767 * (int64_t)period)
                    continue;
                ASSERT_EQ(box_average(area, period), (int16_t)(area / (int64_t)period))
                    << area << " / " << period;
            }
        }
        // One random area per period, from -32768 * period up to 32767 * period - 1, so its
        // quotient also fits 16 bits.
        int64_t area = (int64_t)(next() % (65535 * period)) - 32768 * (int64_t)period;
        ASSERT_EQ(box_average(area, period), (int16_t)(area / (int64_t)period))
            << area << " / " << period;
    }
}

// Each frame is the average of the held signal since the frame before, and the output ends with
// the first frame that is not before the last event. In the third case 1000 is held for 11337 ns
// and 3000 for 11338 ns, an area of 45351000; over 22675 ns that is 2000 after truncation. The
// next period is 22676 ns with 0 for its last nanosecond, giving 2999.
TEST(audioconvert, clock_box_average_and_record_order)
{
    struct {
        const char *name;
        std::string dump;
        uint32_t rate;
        // Frame 0 has no time before it and is (0, 0) in every case. With the event at 100000 ns,
        // frame 5 covers 90702 to 113378 ns: 9298 ns at -32768 and 13378 ns at 32767 make 5895 on
        // the left.
        std::vector<stereo_frame> frames;
    } cases[] = {
        {"empty dump", "", 44100, {{0, 0}}},
        {"one record at 0", dump_builder().pcm(0, 1000, -1000).bytes, 44100, {{0, 0}}},
        {"frame 1 at 22675 ns",
         dump_builder().pcm(0, 1000, -1000).pcm_at(11337, 3000, -3000).pcm_at(45350, 0, 0).bytes,
         44100,
         {{0, 0}, {2000, -2000}, {2999, -2999}}},
        {"negative averages truncate toward zero",
         dump_builder().pcm(0, -1, 1).pcm(1, -2, 2).bytes,
         500000000,
         {{0, 0}, {-1, 1}}},
        {"-32768 before the first event",
         dump_builder().pcm_at(100000, 32767, 0).bytes,
         44100,
         {{0, 0}, {lo, lo}, {lo, lo}, {lo, lo}, {lo, lo}, {5895, -13436}}},
        {"rate 1, a record at a frame's time is taken before it",
         dump_builder().pcm_at(2500000000, 1000, 1000).pcm_at(3000000000, 2000, 2000).bytes,
         1,
         {{0, 0}, {lo, lo}, {lo, lo}, {-15884, -15884}}},
        {"advance record, then delta 5",
         dump_builder().advance().pcm(5, 1000, 0).bytes,
         1,
         {{0, 0}, {lo, lo}, {lo, lo}, {lo, lo}, {lo, lo}, {-8960, -9665}}},
        {"the bytes 00 00 56 22 12 34 FF 00",
         std::string("\x00\x00\x56\x22\x12\x34\xFF\x00", 8),
         44100,
         {{0, 0}, {-31736, -31871}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frames_of(c.dump, c.rate), c.frames) << c.name;
}

// What decides is the number of bytes left, not the kind of record. An advance record is 4 bytes
// long, so alone at the end it is dropped and adds no time, while with 4 more bytes behind it the
// 8 are enough and it is taken.
TEST(audioconvert, the_dump_ends_where_fewer_than_8_bytes_are_left)
{
    const std::vector<stereo_frame> one = {{0, 0}};
    // An advance record moves time on by 4294967295 ns; at rate 1 the first frame not before that
    // is frame 5, so six frames come out although no event was read.
    const std::vector<stereo_frame> six = {{0, 0},   {lo, lo}, {lo, lo},
                                           {lo, lo}, {lo, lo}, {lo, lo}};
    struct {
        const char *name;
        dump_builder dump;
        std::vector<stereo_frame> frames;
    } cases[] = {
        {"7 bytes", dump_builder().truncated(7, 0, 1, 2), one},
        {"a record cut after its delta", dump_builder().pcm(0, 5, 5).truncated(4, 3000000000, 1, 2),
         one},
        {"a last advance record", dump_builder().pcm(0, 5, 5).advance(), one},
        {"an advance record with 4 bytes behind it", dump_builder().advance().truncated(4, 0, 1, 2),
         six},
        {"an advance record and an event",
         dump_builder().pcm(0, 5, 5).advance().pcm(0, 5, 5),
         {{0, 0}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(frames_of(c.dump.bytes, 1), c.frames) << c.name;
}

// The 2000 pairs take 24000 bytes, so the buffer is refilled more than once, and since 8192 is no
// multiple of 12 the refills cut the pairs at different places.
TEST(audioconvert, records_across_many_buffer_refills)
{
    // Pairs of 12 bytes (an advance record and an event) fall on every
    // alignment of the 8192-byte buffer; each pair spans exactly 5 s.
    dump_builder d;
    std::vector<stereo_frame> expected = {{0, 0}};
    int16_t held = lo;
    for (int j = 1; j <= 2000; j++) {
        // The advance record's 4294967295 ns and this delta of 705032705 ns add up to 5 s, so
        // event j falls exactly on frame 5j.
        d.advance().pcm(5000000000u - 4294967295u, (int16_t)(j * 37), (int16_t)-j);
        // The five frames up to and including the event's own time still carry the previous pair's
        // values, as an event at a frame's time has lasted 0 ns when that frame is made. The right
        // sample before pair j is -(j - 1).
        for (int k = 0; k < 5; k++)
            expected.push_back({held, j == 1 ? lo : (int16_t)(1 - j)});
        // The same narrowing as in the record: j * 37 passes 32767 from j = 886 on, and both sides
        // must wrap alike.
        held = (int16_t)(j * 37);
    }
    // Seven stray bytes at the end must add neither a frame nor a change to the last one.
    d.truncated(7, 1, 2, 3);
    EXPECT_EQ(frames_of(d.bytes, 1), expected);
}

namespace {

// One record a millisecond: at rate 1000 frame k holds the value of record k - 1.
std::string millisecond_dump(int records)
{
    // The first record is at time 0, so n records end at n - 1 ms and give n frames at rate 1000.
    // The left sample fits 16 bits up to record 4828 and wraps after it, so only shorter dumps can
    // be predicted without a cast.
    dump_builder d;
    for (int i = 0; i < records; i++)
        d.pcm(i == 0 ? 0 : 1000000, (int16_t)(i * 13 - 30000), (int16_t)(i % 100));
    return d.bytes;
}

}  // namespace

// The limit is looked at between blocks of 1024 frames, and a new piece starts once the current
// one holds more frames than the limit. A limit of 1023 is passed after one block; 1024 is not, so
// the piece goes on to 2048. With 4096 the fifth block still joins the first piece, and the dump
// ends there at 5000.
TEST(audioconvert, pieces_for_split_limits)
{
    const std::string dump = millisecond_dump(5000);
    settings whole;
    whole.rate = 1000;
    // The unsplit run is the yardstick: splitting may only cut this byte sequence, not change it.
    const std::string all = convert(dump, whole).pieces.at(0);
    ASSERT_EQ(all.size(), 5000u * 4);

    struct {
        uint64_t split;
        std::vector<size_t> frames;
    } cases[] = {
        {0, {1024, 1024, 1024, 1024, 904}},
        {1023, {1024, 1024, 1024, 1024, 904}},
        {1024, {2048, 2048, 904}},
        {4095, {4096, 904}},
        {4096, {5000}},
        {UINT64_MAX, {5000}},
    };
    for (const auto &c : cases) {
        settings s = whole;
        s.split = c.split;
        conversion raw = convert(dump, s);
        s.format = output_wav;
        conversion wav = convert(dump, s);
        ASSERT_EQ(raw.pieces.size(), c.frames.size()) << c.split;
        ASSERT_EQ(wav.pieces.size(), c.frames.size()) << c.split;
        std::string joined;
        for (size_t i = 0; i < c.frames.size(); i++) {
            EXPECT_EQ(raw.pieces[i].size(), 4 * c.frames[i]) << c.split;
            joined += raw.pieces[i];
            // Each WAV piece: its own final header, then the same frames.
            unsigned char h[44];
            // The header expected is the one for this piece's own frame count, not for the whole
            // output or for a count unknown at opening time.
            fill_wav_header(h, 1000, c.frames[i]);
            // The length 44 is passed because the header contains zero bytes, where a string built
            // from the pointer alone would stop.
            EXPECT_EQ(wav.pieces[i], std::string((const char *)h, 44) + raw.pieces[i]) << c.split;
        }
        // Equal sizes alone would not show a frame lost, repeated or swapped at a cut.
        EXPECT_EQ(joined, all) << c.split;
    }
}

// Each output depends on the one before it through the feedback coefficient, so a filter restarted
// at a cut would give other bytes from the first frame of the second piece on. Comparing the error
// text as well shows that clips are summed over the pieces into one note.
TEST(audioconvert, filter_state_carries_across_pieces_and_clips_are_noted)
{
    const std::string dump = millisecond_dump(3000);
    filter f;
    f.numerator = {1};
    f.denominator = {1, -0.5};
    settings s;
    s.rate = 1000;
    s.f = &f;
    s.gain = 2.0;
    conversion whole = convert(dump, s);
    s.split = 0;
    conversion split = convert(dump, s);
    ASSERT_EQ(split.pieces.size(), 3u);
    EXPECT_EQ(split.pieces[0] + split.pieces[1] + split.pieces[2], whole.pieces.at(0));
    EXPECT_EQ(split.err, whole.err);

    // The same frames, worked out here: y[n] = x[n] + 0.5 y[n - 1], times 2.
    std::vector<stereo_frame> frames = read_frames(whole.pieces.at(0));
    ASSERT_EQ(frames.size(), 3000u);
    // The filter's memory holds the value before gain and clipping. Feeding back the clipped value
    // would give a different signal after each clip.
    double y[2] = {0, 0};
    uint64_t clipped = 0;
    for (size_t k = 0; k < frames.size(); k++) {
        int x[2] = {0, 0};
        // At rate 1000 frame k averages over exactly the millisecond in which record k - 1 is
        // held. No cast is needed: record 2999 is the last and gives 8987.
        if (k > 0)
            x[0] = (int)(k - 1) * 13 - 30000, x[1] = (int)(k - 1) % 100;
        for (int ch = 0; ch < 2; ch++) {
            y[ch] = x[ch] - -0.5 * y[ch];
            double r = 2 * y[ch];
            // The limits are applied before the cast, since converting a double outside the 16-bit
            // range is undefined; within it the cast truncates toward zero. Frame 1 shows a clip
            // at once: x = -30000, y = -30000, r = -60000, output -32768.
            int16_t want = r > 32767 ? 32767 : r < -32768 ? -32768 : (int16_t)r;
            // Clips are counted per channel, so a frame with both sides out of range adds two.
            clipped += r > 32767 || r < -32768;
            EXPECT_EQ(ch ? frames[k].right : frames[k].left, want) << k << " " << ch;
        }
    }
    EXPECT_GT(clipped, 0u);
    EXPECT_EQ(whole.err, "Note: " + std::to_string(clipped) +
                             " samples clipped by filtering / amplification.\n");
}

// Aborting ends the process by a signal rather than with exit code 1, so a call to this makes the
// EXPECT_EXIT below fail.
FILE *no_piece_expected(void *)
{
    std::abort();
}

// The delay of 1 does not fit a numerator of one coefficient. No input file is set, and the
// pattern is anchored at both ends, so this error must be the only text printed.
TEST(audioconvert, refuses_a_delay_beyond_the_numerator_before_opening_anything)
{
    filter f;
    f.numerator = {1};
    f.delay = 1;
    converter_parameters p;
    p.open_output = no_piece_expected;
    EXPECT_EXIT(audioconvert(&p, &f), testing::ExitedWithCode(1),
                "^Error: Filter delay too large \\(not enough coefficients\\).\n$");
}

namespace {

// Opens the first piece in the temporary folder named by the context, then fails.
FILE *first_piece_only(void *context)
{
    // Counts over the life of the process, so this opener serves one conversion per process; the
    // conversion using it runs in the child made by EXPECT_EXIT.
    static int calls = 0;
    if (calls++ > 0)
        return nullptr;
    return fopen(((std::string *)context)->c_str(), "wb");
}

}  // namespace

// With a split limit of 0 the 1500 frames need a second piece after the first block of 1024, and
// that is the open that fails. The conversion runs in a child process, but its first file is at a
// path the test can read afterwards.
TEST(audioconvert, a_piece_that_cannot_be_opened_ends_the_run)
{
    temp_dir dir;
    write_file(dir.file("dump"), millisecond_dump(1500));
    std::string first = dir.file("piece0");
    EXPECT_EXIT(
        {
            converter_parameters p;
            p.input_file = fopen(dir.file("dump").c_str(), "rb");
            p.open_output = first_piece_only;
            p.output_context = &first;
            p.output_rate = 1000;
            p.output_split = 0;
            audioconvert(&p, nullptr);
        },
        testing::ExitedWithCode(1), "^Error: Can't open output file.\n$");
    // The piece finished before stays as it is: 1024 frames, the first (0, 0).
    std::string piece = read_file(first);
    // 1024 frames of 4 bytes: the whole first piece must have reached the file before the error
    // ended the run.
    ASSERT_EQ(piece.size(), 4096u);
    EXPECT_EQ(read_frames(piece).at(0), (stereo_frame{0, 0}));
    EXPECT_EQ(read_frames(piece).at(1), (stereo_frame{-30000, 0}));
}

namespace {

// The reference conversion of a dump (tests/support/pcm_reference.h), as frames.
struct reference {
    std::vector<stereo_frame> frames;
    uint64_t clipped = 0;
};

// Computes the expected frames and clip count apart from the engine under test. The samples come
// interleaved, left then right, and are paired up here to compare with read_frames.
reference reference_conversion(const std::string &dump, uint32_t rate, double gain, const filter *f)
{
    pcm_reference_settings s;
    s.rate = rate;
    s.gain = gain;
    s.f = f;
    pcm_reference_result r =
        pcm_reference(reinterpret_cast<const unsigned char *>(dump.data()), dump.size(), s);
    reference out;
    for (size_t i = 0; i + 1 < r.samples.size(); i += 2)
        out.frames.push_back({r.samples[i], r.samples[i + 1]});
    out.clipped = r.clipped;
    return out;
}

// Records every `step` ns on average (a recorder's clock: the exact
// instants of a rate of 10^9 / step), with deltas disturbed as `disturb`
// says, and samples from a small generator that reach both ends of the
// range.
struct recorder {
    // Each dump starts its own generator from this seed, so a case has the same bytes in every
    // run.
    uint64_t state = 7;
    uint32_t next()
    {
        // Takes the upper 31 bits, because the low bits of such a generator repeat after short
        // periods.
        return (uint32_t)((state = state * 6364136223846793005u + 1442695040888963407u) >> 33);
    }
    int16_t sample()
    {
        // About one sample in 17 is an end of the range, with the lowest bit choosing which; the
        // others are any 16-bit value.
        uint32_t r = next();
        return r % 17 == 0 ? (r & 1 ? 32767 : -32768) : (int16_t)(r & 0xFFFF);
    }
};

std::string recorded_dump(uint32_t records, double step,
                          uint32_t (*disturb)(uint32_t delta, uint32_t i, recorder &g),
                          bool with_advances = false)
{
    dump_builder d;
    recorder g;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < records; i++) {
        // Each instant is computed from the record number, not by adding up steps, so truncation
        // to whole nanoseconds does not build up.
        uint64_t at = (uint64_t)((double)i * step);
        // The delta passed in is always between undisturbed instants. A nanosecond added to one
        // delta therefore delays all later records until another delta takes it back.
        uint32_t delta = disturb((uint32_t)(at - previous), i, g);
        previous = at;
        // For 20000 records this happens at 2500, 7500, 12500 and 17500. The disturbed delta is
        // thrown away there and 1234 ns follow the advance record instead.
        if (with_advances && i % 5000 == 2500) {
            // An advance record, and the rest of a long gap after it.
            d.advance();
            delta = 1234;
        }
        d.pcm(delta, g.sample(), g.sample());
    }
    return d.bytes;
}

uint32_t as_is(uint32_t delta, uint32_t, recorder &)
{
    return delta;
}

// The deltas of a 48 kHz recorder on the exact nanosecond clock (20833,
// 20833, 20834): the same frame places every 480 records at 44.1 kHz.
uint32_t exact_48k(uint32_t i)
{
    // Differences of truncated instants, so three deltas add up to exactly 62500 ns and the clock
    // does not drift. The product is widened to 64 bits because it passes 32 bits at record 5, and
    // record 0 is set apart because i - 1 would wrap.
    return i == 0 ? 0
                  : (uint32_t)((uint64_t)i * 1000000000 / 48000 -
                               (uint64_t)(i - 1) * 1000000000 / 48000);
}

}  // namespace

TEST(audioconvert, runs_of_sample_records_and_every_way_out_of_them)
{
    // Runs are taken at once while every delta is at most the frame period's
    // whole part (22675 ns at 44100): each case cuts them in its own way,
    // and every output must be the record-at-a-time one.
    struct {
        const char *name;
        std::string dump;
        uint32_t rate;
    } cases[] = {
        {"a 48 kHz recorder, across seconds, blocks and refills",
         recorded_dump(100000, 1e9 / 48000, as_is), 44100},
        {"deltas at the whole period and one above it", recorded_dump(20000, 22675.5, as_is),
         44100},
        {"records at the frames' times, some a nanosecond late: two frames in one gap",
         recorded_dump(
             20000, 1e9 / 44100,
             [](uint32_t d, uint32_t i, recorder &) { return d + (i % 7 == 3) - (i % 7 == 4); }),
         44100},
        {"a run cut by a long gap",
         recorded_dump(
             20000, 1e9 / 48000,
             [](uint32_t d, uint32_t i, recorder &) { return i % 300 == 299 ? 500000u : d; }),
         44100},
        {"runs cut by advance records", recorded_dump(20000, 1e9 / 48000, as_is, true), 8000},
        {"records at the same time within runs",
         recorded_dump(20000, 1e9 / 48000,
                       [](uint32_t d, uint32_t, recorder &g) { return g.next() % 5 == 0 ? 0 : d; }),
         44100},
        {"deltas anywhere from 0 to the period",
         recorded_dump(20000, 1e9 / 48000,
                       [](uint32_t, uint32_t, recorder &g) { return g.next() % 22676; }),
         44100},
        {"the dump ends in the middle of a run",
         recorded_dump(3001, 1e9 / 48000, as_is) + std::string("\x00\x00\x51\x61\x12", 5), 44100},
        {"more frames than records", recorded_dump(20000, 1e9 / 48000, as_is), 96000},
        {"as many frames as records", recorded_dump(20000, 1e9 / 48000, as_is), 48000},
        {"the highest rate taken in runs", recorded_dump(20000, 1900.3, as_is), 524288},
        {"the lowest rate not taken in runs", recorded_dump(20000, 1900.3, as_is), 524289},
        {"rate 3, periods of a third of a second", recorded_dump(2000, 333333333.0 / 2, as_is), 3},
        {"rate 1, periods of a second", recorded_dump(600, 1e9 / 2.5, as_is), 1},
        // Sources whose deltas repeat: runs that meet the same frame
        // places again and again, and every way out of them.
        {"a 48 kHz recorder on the exact clock",
         recorded_dump(100000, 1e9 / 48000,
                       [](uint32_t, uint32_t i, recorder &) { return exact_48k(i); }),
         44100},
        {"the same at 32 kHz, frames every 31250 ns",
         recorded_dump(50000, 1e9 / 48000,
                       [](uint32_t, uint32_t i, recorder &) { return exact_48k(i); }),
         32000},
        {"the same at 22.05 kHz",
         recorded_dump(50000, 1e9 / 48000,
                       [](uint32_t, uint32_t i, recorder &) { return exact_48k(i); }),
         22050},
        {"a 50 kHz recorder, one delta", recorded_dump(50000, 20000.0, as_is), 44100},
        {"the exact clock with one record a nanosecond late",
         recorded_dump(50000, 1e9 / 48000,
                       [](uint32_t, uint32_t i, recorder &) {
                           // Record 5 of each 997 is a nanosecond late and the next one is on time
                           // again, so two deltas differ while the phase afterwards is the old
                           // one.
                           return exact_48k(i) + (i % 997 == 5) - (i % 997 == 6);
                       }),
         44100},
        {"the exact clock shifted for good, once and again",
         recorded_dump(50000, 1e9 / 48000,
                       [](uint32_t, uint32_t i, recorder &) {
                           // These nanoseconds are not taken back: from record 20000 on the times
                           // are 1 ns later, from 35000 on 4 ns, so the places known from before
                           // no longer fit.
                           return exact_48k(i) + (i == 20000) + 3 * (i == 35000);
                       }),
         44100},
        {"the exact clock cut by advance records",
         recorded_dump(
             50000, 1e9 / 48000, [](uint32_t, uint32_t i, recorder &) { return exact_48k(i); },
             true),
         44100},
        {"the exact clock, the dump ending in the middle of a run",
         recorded_dump(3001, 1e9 / 48000,
                       [](uint32_t, uint32_t i, recorder &) { return exact_48k(i); }) +
             std::string("\x00\x00\x51\x61\x12", 5),
         44100},
    };
    // Each through no filter at unity gain, at 5 dB, and through a 3-tap
    // FIR filter at 5 dB.
    filter fir;
    // The taps add up to 1, so the filter leaves a steady level as it is; what clips comes from
    // the gain or the samples' extremes.
    fir.numerator = {0.25, 0.5, 0.25};
    const struct {
        double gain;
        const filter *f;
    } stages[] = {{1.0, nullptr}, {3.1622776601683795, nullptr}, {3.1622776601683795, &fir}};
    for (const auto &c : cases) {
        for (const auto &stage : stages) {
            // Worked out once per stage and used for both processor levels, so each is held to the
            // reference and not merely to the other.
            reference want = reference_conversion(c.dump, c.rate, stage.gain, stage.f);
            const std::string note = "Note: " + std::to_string(want.clipped) +
                                     " samples clipped by filtering / amplification.\n";
            for (cpu_level level : {cpu_level::plain, cpu_level::avx2}) {
                cpu_level before = cpu_limit(level);
                settings s;
                s.rate = c.rate;
                s.gain = stage.gain;
                s.f = stage.f;
                conversion got = convert(c.dump, s);
                // Restored before the first ASSERT, which leaves the test at once on failure and
                // would otherwise pass the limit on to later tests.
                cpu_limit(before);
                ASSERT_EQ(got.pieces.size(), 1u) << c.name;
                EXPECT_EQ(read_frames(got.pieces[0]), want.frames)
                    << c.name << ", gain " << stage.gain << ", filter " << !!stage.f << ", level "
                    << (int)level;
                EXPECT_EQ(got.err, note) << c.name << ", gain " << stage.gain;
            }
        }
    }
}

TEST(audioconvert, fm_volume_and_command_records_between_frames_on_every_path)
{
    // A loud tone on channel 0, then volume changes and commands the chip
    // ignores at uneven times, each taken between two frames; from the
    // last volume change on (volume 0) every frame is 0.
    dump_builder d;
    // The same five registers are written at offsets 0 and 3 first and the channel's own after
    // them, 0xB0 last, so the settings are in place when the tone starts.
    for (unsigned o : {0u, 3u})
        d.reg(0, 0x20 + o, 0x21)
            .reg(0, 0x40 + o, 0)
            .reg(0, 0x60 + o, 0xF0)
            .reg(0, 0x80 + o, 0)
            .reg(0, 0xE0 + o, 0);
    d.reg(0, 0xC0, 0x30).reg(0, 0xA0, 0x41).reg(0, 0xB0, 0x32);
    // The deltas run from 700000 to 772806 ns, about 31 to 34 frames, and are no fixed multiple of
    // the period, so the records fall at varying distances from the frames. Each third one is a
    // volume change, with the left rising while the right falls.
    for (uint32_t i = 0; i < 60; i++) {
        if (i % 3 == 0)
            d.volume(700000 + i * 1234, (uint16_t)(i * 37 % 2048),
                     (uint16_t)(2047 - i * 29 % 2048));
        else
            d.fm(700000 + i * 1234, i % 2 ? 0x0201 : 0x1000, 0x55);
    }
    d.volume(100000, 0, 0);
    // The time of the volume 0 record just added, taken before the next record moves the builder's
    // time on.
    const uint64_t silent_from = d.time;
    // A command that changes nothing to hear but keeps the output going for 20 ms more, some 880
    // frames in which the silence can be checked.
    d.fm(20000000, 0x0201, 0);
    filter half;
    half.numerator = {0.5, 0.5};
    struct {
        double gain;
        const filter *f;
    } stages[] = {{1.0, nullptr}, {6.309573444801933, nullptr}, {6.309573444801933, &half}};
    for (const auto &stage : stages) {
        std::string first_err;
        std::vector<stereo_frame> first;
        // The plain path has to come first: it fills first and first_err, which the AVX2 pass is
        // compared with.
        for (cpu_level level : {cpu_level::plain, cpu_level::avx2}) {
            cpu_level before = cpu_limit(level);
            settings s;
            s.input = input_fm;
            s.gain = stage.gain;
            s.f = stage.f;
            conversion c = convert(d.bytes, s);
            cpu_limit(before);
            ASSERT_EQ(c.pieces.size(), 1u);
            std::vector<stereo_frame> frames = read_frames(c.pieces[0]);
            if (level == cpu_level::plain) {
                first = frames;
                first_err = c.err;
                // Makes sure there are enough frames for the checks below to mean something.
                ASSERT_GT(frames.size(), 2000u);
                // The division is rounded up to the first frame not before the volume change. One
                // frame is added because the two-tap filter still mixes in the frame before it.
                size_t silent = (size_t)((silent_from * 44100 + 999999999) / 1000000000) + 1;
                for (size_t k = silent; k < frames.size(); k++)
                    ASSERT_EQ(frames[k], (stereo_frame{0, 0})) << k;
                // Without a loud part, the silence check and the comparison of the two paths would
                // also pass on output that is 0 throughout.
                bool loud = false;
                for (size_t k = 0; k < silent; k++)
                    loud = loud || frames[k].left > 10000 || frames[k].right > 10000;
                EXPECT_TRUE(loud) << stage.gain;
            } else {
                EXPECT_EQ(frames, first) << stage.gain;
                EXPECT_EQ(c.err, first_err);
            }
        }
        // Volumes up to 8 make the tone clip: the clips counted are the same on both paths.
        EXPECT_EQ(first_err.find("Note: 0 samples clipped"), std::string::npos) << first_err;
    }
}
