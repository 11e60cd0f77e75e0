// The built sonvert program, run on fixture dumps: its command line, its
// messages and exit status, and the bytes of every output piece.
#include "tests/support/dump_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace {

// Successful runs print this note on standard error even when no sample was clipped, so a clean
// run is compared with it and not with an empty string.
const char *const note0 = "Note: 0 samples clipped by filtering / amplification.\n";

// Everything the program prints below its usage line, compared byte for byte, so a change to the
// program's wording or spacing has to be repeated here. The usage line is not part of it because
// that line holds the path of the program.
const char *const help_text =
    "\t--input-file=<name>: Read input from <name> (mandatory)\n"
    "\t--input-format=<format>: set input format\n"
    "\t\tpcm\tInput is digital sound data (default).\n"
    "\t\tfm\tInput is FM commands.\n"
    "\t--output-file=<name>: Write output to <name> (mandatory)\n"
    "\t--output-format=<format>: set output format\n"
    "\t\traw\tWrite raw PCM data (default).\n"
    "\t\twav\tWrite WAV output.\n"
    "\t--output-rate=<rate>: set output sample rate (default is 44100)\n"
    "\t--output-split=<samples>: Split output file after approximately this \n"
    "\t\tnumber of samples is reached (default is 500M for WAV, unlimited for RAW).\n"
    "\t\tNote that there is some slop (not larger than few tens of thoursands of\n"
    "\t\tsamples). Prefixes 'k', 'M', 'G', etc may be used. Maximum allowed value is\n"
    "\t\t500M for WAV, 4E for RAW. Special value 'unlimited' stands for unlimited.\n"
    "\t--output-gain=<dB>: Amplify output by this many dB.\n"
    "\t--output-attenuation=<dB>: Attenuate output by this many dB.\n"
    "\t--output-filter=<filter-expr>: Fiter output using specified FIR/IIR filter.\n"
    "\t\tfilter-expr is sequence of coefficients, delimited with ','.\n"
    "\t\tPrefixing coefficient by '=' causes it to be a0.\n"
    "\t\tPrefixing coefficient by '/' causes it to be denumerator coefficient.\n"
    "\t\tNumerator coefficients start at a0 or whatever is needed to make the\n"
    "\t\tspecified coefficient a0 and increase in delay. Denumerator coefficients\n"
    "\t\tstart at b0 and increase in delay.\n";

// Six frames at 44100 Hz: (0, 0), then five of (1000, -1000).
std::string six_frame_dump()
{
    // At 44100 frames a second, 100000 ns are 4.41 frame steps. Rounded up to 5, plus the frame at
    // time 0, that makes 6 frames. By the same count a rate of 8000 gives 0.8 steps, so 2 frames.
    return dump_builder().pcm(0, 1000, -1000).pcm_at(100000, 1000, -1000).bytes;
}

// The expected output for six_frame_dump() once gain or filter has been applied: left and right
// are the samples after scaling. The first frame stays zero because scaling silence by a finite
// factor leaves silence.
std::vector<stereo_frame> six_frames(int16_t left, int16_t right)
{
    std::vector<stereo_frame> f(6, {left, right});
    f[0] = {0, 0};
    return f;
}

// 4411 frames at 44100 Hz, more than four blocks.
std::string long_dump()
{
    // 100000000 ns are exactly 4410 frame steps at 44100 Hz, and the frame at time 0 makes 4411.
    // With blocks of 1024 frames that is four full blocks (4096 frames) and a rest of 315, the
    // numbers the split test relies on.
    return dump_builder().pcm(0, 7, -7).pcm_at(100000000, 7, -7).bytes;
}

// Encodes the low byte first whatever the byte order of the machine: 44100 is 0xAC44 and becomes
// the bytes 44 AC 00 00.
std::string le32(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (char)(unsigned char)(v >> (8 * i));
    return s;
}

// Builds the 44-byte header of a 16-bit stereo PCM file, where a frame takes 4 bytes. The RIFF
// size counts the data plus the 36 header bytes that follow the size field. The byte rate 4 * rate
// still fits 32 bits at the highest accepted rate: 1000000000 gives 4000000000.
std::string wav_header(uint32_t rate, uint32_t frames)
{
    // The string pieces with zero bytes are given an explicit length of 4. Built from the plain
    // literal they would end at the first zero byte, and the fields after them would shift.
    return "RIFF" + le32(36 + 4 * frames) + "WAVEfmt " + le32(16) +
           std::string("\x01\x00\x02\x00", 4) + le32(rate) + le32(4 * rate) +
           std::string("\x04\x00\x10\x00", 4) + "data" + le32(4 * frames);
}

// Each fixture owns a separate folder with the input dumps, and programs run inside it, so tests
// can use short relative names and expect those same names in the messages.
struct fixture {
    // As a member it is constructed before the constructor body runs, which needs the folder to
    // exist for its writes.
    temp_dir dir;
    fixture()
    {
        write_file(dir.file("in.dump"), six_frame_dump());
        write_file(dir.file("long.dump"), long_dump());
        write_file(dir.file("empty.dump"), "");
    }
    program_result run(const std::vector<std::string> &args)
    {
        return run_program(SONVERT_PATH, args, dir.path);
    }
    // The shell command `command` in the fixture's folder, where "$0" "$@"
    // is sonvert with `args`.
    program_result shell(const std::string &command, const std::vector<std::string> &args)
    {
        // With -c, sh takes the first argument after the command as $0 and the others as $@. The
        // program path must therefore come directly after the command, and the options after it,
        // which keeps them out of the shell's own parsing.
        std::vector<std::string> all = {"-c", command, SONVERT_PATH};
        all.insert(all.end(), args.begin(), args.end());
        return run_program("/bin/sh", all, dir.path);
    }
};

}  // namespace

// The cases also fix the order of checks. A bad value is reported before a missing mandatory
// option, and the first bad option wins over a later one. The mandatory options are checked before
// the WAV split limit, which applies whichever of format and split comes first, so it has to wait
// until all options are read.
TEST(sonvert, command_line_errors)
{
    const std::string bad_rate = "Error: Bad rate '";
    // Split limits must fit 64 bits after the prefix is applied: 18446744073709552k is
    // 18446744073709552000, above the largest value 18446744073709551615, and 19E is above it too.
    // A leading zero, a fraction and a leading space are refused as well.
    const std::string bad_limit = "Error: Invalid limit '";
    // The prefixes are decimal, so 1G is 1000000000 and exceeds the limit of 500000000. The value
    // 500000001 is the first one refused, and 500000000 is accepted in the test of the valid
    // options.
    const std::string wav_limit = "Error: Maximum allowed --output-split for WAV output is 500M.\n";
    const std::string bad_filter = "Error: Invalid filter expression.\n";
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, "Error: --input-file is mandatory.\n"},
        {{"--output-file=out"}, "Error: --input-file is mandatory.\n"},
        {{"--output-format=wav", "--output-split=1G"}, "Error: --input-file is mandatory.\n"},
        {{"--input-file=in.dump"}, "Error: --output-file is mandatory.\n"},
        {{"--input-file=in.dump", "--output-format=wav", "--output-split=1G"},
         "Error: --output-file is mandatory.\n"},
        {{"--input-file=missing", "--output-file=out"}, "Error: Can't open input 'missing'.\n"},
        {{"--input-file=in.dump", "--output-file="}, "Error: Blank --output-file not allowed.\n"},
        {{"--input-format=pcm2"}, "Error: Bad input format 'pcm2'\n"},
        {{"--input-format=PCM"}, "Error: Bad input format 'PCM'\n"},
        {{"--input-format="}, "Error: Bad input format ''\n"},
        {{"--output-format=WAV"}, "Error: Bad output format 'WAV'\n"},
        {{"--output-rate=0"}, bad_rate + "0'\n"},
        {{"--output-rate=1000000001"}, bad_rate + "1000000001'\n"},
        {{"--output-rate=44100Hz"}, bad_rate + "44100Hz'\n"},
        {{"--output-rate="}, bad_rate + "'\n"},
        {{"--output-rate=-1"}, bad_rate + "-1'\n"},
        {{"--output-rate=18446744073709551616"}, bad_rate + "18446744073709551616'\n"},
        {{"--output-rate=0x100"}, bad_rate + "0x100'\n"},
        {{"--output-rate=0", "--output-format=WAV"}, bad_rate + "0'\n"},
        {{"--output-split=0"}, bad_limit + "0'\n"},
        {{"--output-split=00"}, bad_limit + "00'\n"},
        {{"--output-split=05"}, bad_limit + "05'\n"},
        {{"--output-split=1k5"}, bad_limit + "1k5'\n"},
        {{"--output-split=1.5M"}, bad_limit + "1.5M'\n"},
        {{"--output-split=1K"}, bad_limit + "1K'\n"},
        {{"--output-split=kk"}, bad_limit + "kk'\n"},
        {{"--output-split= 1"}, bad_limit + " 1'\n"},
        {{"--output-split=Unlimited"}, bad_limit + "Unlimited'\n"},
        {{"--output-split=18446744073709551616"}, bad_limit + "18446744073709551616'\n"},
        {{"--output-split=18446744073709552k"}, bad_limit + "18446744073709552k'\n"},
        {{"--output-split=19E"}, bad_limit + "19E'\n"},
        {{"--input-file=in.dump", "--output-file=out", "--output-format=wav", "--output-split=1G"},
         wav_limit},
        {{"--input-file=in.dump", "--output-file=out", "--output-split=1G", "--output-format=wav"},
         wav_limit},
        {{"--input-file=in.dump", "--output-file=out", "--output-format=wav",
          "--output-split=unlimited"},
         wav_limit},
        {{"--input-file=in.dump", "--output-file=out", "--output-format=wav",
          "--output-split=500000001"},
         wav_limit},
        {{"--output-gain=3dB"}, "Invalid number 3dB!\n"},
        {{"--output-gain=1,5"}, "Invalid number 1,5!\n"},
        {{"--output-attenuation=x"}, "Invalid number x!\n"},
        {{"--output-filter=1;2"}, bad_filter},
        {{"--output-filter=1 2"}, bad_filter},
        {{"--output-filter=/=2"}, bad_filter},
        {{"--output-filter=1,x"}, bad_filter},
        {{"--input-file=in.dump", "--output-file=out", "--output-filter=1,=/2"},
         "Error: Filter delay too large (not enough coefficients).\n"},
    };
    // One fixture can serve all cases because each of them is expected to fail without creating
    // the output. A file left by one case would make the following ones fail too.
    fixture fx;
    for (const auto &c : cases) {
        std::string line = args_line(c.args);
        program_result r = fx.run(c.args);
        EXPECT_EQ(r.status, 1) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
        // A refused command line must leave no output behind, not even an empty file. This
        // includes the cases where both file names are valid and only the split limit or the
        // filter is wrong.
        EXPECT_FALSE(file_exists(fx.dir.file("out"))) << line;
    }
}

// An option needs its exact spelling, its leading dashes and its equals sign; an empty argument is
// unknown as well. Even --help counts as unknown, so the help text comes on standard error with
// status 1.
TEST(sonvert, unknown_arguments_print_the_help_text)
{
    fixture fx;
    for (std::string a : {"-x", "--help", "--input-file", "input-file=in.dump", "--output-files=x",
                          "--Output-rate=1", ""}) {
        // The unknown argument stands between two valid mandatory options, so the error can only
        // come from that argument and not from a missing file name.
        program_result r = fx.run({"--input-file=in.dump", a, "--output-file=out"});
        EXPECT_EQ(r.status, 1) << a;
        EXPECT_EQ(r.err, "Error: Unknown option '" + a + "'.\nUsage: " + SONVERT_PATH +
                             " <parameters>...\n" + help_text)
            << a;
        EXPECT_FALSE(file_exists(fx.dir.file("out"))) << a;
    }
}

// Decibels are turned into a factor of 10^(dB/10), applied to the sample values and cut to whole
// numbers: 15 dB is 31.62, so 1000 becomes 31622. Repeated gains add up, while a repeated format
// replaces the one before. The hexadecimal gain 0x1.4p3 is 1.25 * 8 = 10 dB, a factor of 10.
TEST(sonvert, accepted_options_and_their_effect)
{
    const std::string six = frame_bytes(six_frames(1000, -1000));
    const std::string base_in = "--input-file=in.dump", base_out = "--output-file=out";
    // With 16 dB, 1000 becomes about 39810 and is clipped. Five frames of two samples give the
    // count of 10, as the silent first frame does not clip. With an infinite gain zero times
    // infinity is not a number, so that frame counts too and the note says 12. The filter
    // 1,/1,/-0.9 adds 0.9 times the previous output: 1000, 1900, 2710, 3439, 4095.
    struct {
        std::vector<std::string> options;
        std::string output;
        std::string err;
    } cases[] = {
        {{}, six, note0},
        {{"--input-format=pcm", "--output-format=raw", "--output-rate=44100"}, six, note0},
        {{"--output-rate= +44100"}, six, note0},
        {{"--output-format=wav"}, wav_header(44100, 6) + six, note0},
        {{"--output-format=wav", "--output-split=500000000"}, wav_header(44100, 6) + six, note0},
        {{"--output-format=wav", "--output-split="}, wav_header(44100, 6) + six, note0},
        {{"--output-format=wav", "--output-format=raw", "--output-split=unlimited"}, six, note0},
        {{"--output-split=18446744073709551615"}, six, note0},
        {{"--output-rate=8000", "--output-format=wav"},
         wav_header(8000, 2) + frame_bytes({{0, 0}, {1000, -1000}}),
         note0},
        {{"--output-rate=1"}, frame_bytes({{0, 0}, {1000, -1000}}), note0},
        // 3 + 3 - 1 dB of power: a factor of 10^0.5.
        {{"--output-gain=3", "--output-gain=3", "--output-attenuation=1"},
         frame_bytes(six_frames(3162, -3162)),
         note0},
        {{"--output-gain="}, six, note0},
        {{"--output-attenuation=10"}, frame_bytes(six_frames(100, -100)), note0},
        {{"--output-gain=0x1.4p3"}, frame_bytes(six_frames(10000, -10000)), note0},
        {{"--output-gain=15"}, frame_bytes(six_frames(31622, -31622)), note0},
        {{"--output-gain=16"},
         frame_bytes(six_frames(32767, -32768)),
         "Note: 10 samples clipped by filtering / amplification.\n"},
        {{"--output-filter=0.5,0.5"},
         frame_bytes(
             {{0, 0}, {500, -500}, {1000, -1000}, {1000, -1000}, {1000, -1000}, {1000, -1000}}),
         note0},
        {{"--output-filter=0.25,=0.5,0.25"},
         frame_bytes(
             {{0, 0}, {250, -250}, {750, -750}, {1000, -1000}, {1000, -1000}, {1000, -1000}}),
         note0},
        {{"--output-filter=/2"}, frame_bytes(six_frames(500, -500)), note0},
        {{"--output-filter=1,/1,/-0.9"},
         frame_bytes(
             {{0, 0}, {1000, -1000}, {1900, -1900}, {2710, -2710}, {3439, -3439}, {4095, -4095}}),
         note0},
        // b0 = 0: 0 / 0 is not a number, written as 0 and counted.
        {{"--output-filter=/0"},
         frame_bytes(six_frames(32767, -32768)),
         "Note: 12 samples clipped by filtering / amplification.\n"},
        {{"--output-gain=inf"},
         frame_bytes(six_frames(32767, -32768)),
         "Note: 12 samples clipped by filtering / amplification.\n"},
    };
    for (const auto &c : cases) {
        // A new folder for every case, so that the output read below, and a second piece if there
        // were one, can only come from this run.
        fixture fx;
        std::vector<std::string> args = {base_in, base_out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string line = args_line(c.options);
        program_result r = fx.run(args);
        EXPECT_EQ(r.status, 0) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(read_file(fx.dir.file("out")), c.output) << line;
        // None of these limits may split six frames, not even the blank one, because a piece is
        // only ended after a whole block.
        EXPECT_FALSE(file_exists(fx.dir.file("out.1"))) << line;
    }
}

// A dump without records still yields one silent frame at each rate tried, and the WAV header
// counts that frame. The rates 1 and 1000000000 are both accepted.
TEST(sonvert, rate_limits_and_the_empty_dump)
{
    fixture fx;
    struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{"--input-file=empty.dump"}, std::string(4, '\0')},
        {{"--input-file=empty.dump", "--output-format=wav"},
         wav_header(44100, 1) + std::string(4, '\0')},
        {{"--input-file=empty.dump", "--output-rate=1000000000", "--output-format=wav"},
         wav_header(1000000000, 1) + std::string(4, '\0')},
        {{"--input-file=empty.dump", "--output-rate=1"}, std::string(4, '\0')},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("--output-file=out");
        program_result r = fx.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, note0);
        EXPECT_EQ(read_file(fx.dir.file("out")), c.output);
    }
    // At 10^9 frames a second, 100000 ns of dump are 100001 frames.
    program_result r =
        fx.run({"--input-file=in.dump", "--output-file=out", "--output-rate=1000000000"});
    EXPECT_EQ(r.status, 0);
    // One step per nanosecond gives 100000 steps and the frame at time 0, with 4 bytes for each
    // frame.
    EXPECT_EQ(read_file(fx.dir.file("out")).size(), 4u * 100001);
}

// A piece ends after the first block that takes it above the limit, not at the limit itself. With
// 1024 a single block is not yet above it, so pieces have 2048 frames, while 1023 gives 1024. The
// prefix k means 1000: 2048 is above 2000, so 2k ends after two blocks. A blank limit ends a piece
// after every block.
TEST(sonvert, split_pieces_and_their_names)
{
    struct {
        std::vector<std::string> options;
        // The expected number of frames in each piece, in order; its length is also the expected
        // number of pieces.
        std::vector<uint32_t> frames;
        bool wav;
    } cases[] = {
        {{"--output-split="}, {1024, 1024, 1024, 1024, 315}, false},
        {{"--output-split=1023", "--output-format=wav"}, {1024, 1024, 1024, 1024, 315}, true},
        {{"--output-split=1024"}, {2048, 2048, 315}, false},
        {{"--output-format=wav", "--output-split=2k"}, {2048, 2048, 315}, true},
        {{"--output-split=4k"}, {4096, 315}, false},
        {{"--output-split=5k"}, {4411}, false},
    };
    // The whole output without headers. The first frame is overwritten with four zero bytes, since
    // the output starts with silence before the first sample is heard.
    const std::string all =
        frame_bytes(std::vector<stereo_frame>(4411, {7, -7})).replace(0, 4, 4, '\0');
    for (const auto &c : cases) {
        fixture fx;
        std::vector<std::string> args = {"--input-file=long.dump", "--output-file=out.wav"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        program_result r = fx.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, note0);
        // Byte offset in the expected output where the next piece begins. It moves on by frame
        // data only, because the headers are not part of that string.
        size_t at = 0;
        for (size_t i = 0; i < c.frames.size(); i++) {
            // The first piece has the plain name and later ones get a number after the full name,
            // extension included: out.wav, out.wav.1, out.wav.2.
            std::string name = i == 0 ? "out.wav" : "out.wav." + std::to_string(i);
            std::string want = all.substr(at, 4 * c.frames[i]);
            at += 4 * c.frames[i];
            // Every piece is a complete WAV file whose header counts its own frames, not those of
            // the whole run.
            if (c.wav)
                want = wav_header(44100, c.frames[i]) + want;
            EXPECT_EQ(read_file(fx.dir.file(name)), want) << name;
        }
        // Checks the table of cases itself: the frames listed for the pieces must add up to 4411,
        // or part of the output would go uncompared.
        EXPECT_EQ(at, all.size());
        // The number after the last expected piece must not exist, which catches an extra,
        // possibly empty, piece at the end.
        EXPECT_FALSE(file_exists(fx.dir.file("out.wav." + std::to_string(c.frames.size()))));
    }
}

TEST(sonvert, a_read_error_is_not_the_end_of_the_dump)
{
    fixture fx;
    // A folder can be opened for reading, but reading from it fails. That failure must not pass
    // for an empty dump, which would succeed with one silent frame.
    program_result r = fx.run({"--input-file=.", "--output-file=out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Can't read input file.\n");
}

TEST(sonvert, no_piece_may_be_the_input)
{
    fixture fx;
    const std::string dump = read_file(fx.dir.file("in.dump"));
    // The second spelling names the same file, so comparing the two names as text would not be
    // enough to catch it.
    for (std::string name : {"in.dump", "./in.dump"}) {
        program_result r = fx.run({"--input-file=in.dump", "--output-file=" + name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Output '" + name + "' is the input file.\n");
        // The dump must be unchanged, so the check has to come before the output is opened in a
        // way that empties it.
        EXPECT_EQ(read_file(fx.dir.file("in.dump")), dump);
    }

    // The input is the second piece: the first is written, the input kept.
    write_file(fx.dir.file("out.1"), long_dump());
    // The blank limit ends the first piece after 1024 frames, and the second piece would then be
    // named out.1, the input itself. The check therefore has to be made for each piece and not
    // only at the start.
    program_result r = fx.run({"--input-file=out.1", "--output-file=out", "--output-split="});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Output 'out.1' is the input file.\n");
    EXPECT_EQ(read_file(fx.dir.file("out.1")), long_dump());
    // The first piece is kept in full: 1024 frames of 4 bytes.
    EXPECT_EQ(read_file(fx.dir.file("out")).size(), 4096u);
}

TEST(sonvert, piece_names_that_do_not_fit_are_refused)
{
    fixture fx;
    // A name of 8192 characters is refused with a message of its own instead of being shortened,
    // which could write to some other file.
    program_result r = fx.run({"--input-file=in.dump", "--output-file=" + std::string(8192, 'a')});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Output file name too long.\n");

    // This name is short enough, but its folder does not exist, so the failure comes from opening
    // the output.
    r = fx.run({"--input-file=in.dump", "--output-file=nodir/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Can't open output 'nodir/out'.\n");
}

// Every write to /dev/full fails for lack of space, but buffered output shows this only when the
// buffer is flushed. A small raw output gets as far as the close, which reports it. The 352804
// bytes from big.dump overflow the buffer, so a write reports it first. The message of the close
// has no newline at its end.
TEST(sonvert, write_errors_end_with_status_1)
{
    fixture fx;
    // 88201 frames: more than the stream buffer holds.
    write_file(fx.dir.file("big.dump"), dump_builder().pcm(0, 1, 1).pcm_at(2000000000, 1, 1).bytes);
    struct {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--input-file=in.dump"}, "Error: Can't close output file."},
        {{"--input-file=in.dump", "--output-format=wav"}, "Error: Can't write to output file.\n"},
        {{"--input-file=long.dump", "--output-split="}, "Error: Can't close output file."},
        {{"--input-file=big.dump"}, "Error: Can't write to output file.\n"},
        {{"--input-file=big.dump", "--output-format=wav"}, "Error: Can't write to output file.\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.options;
        args.push_back("--output-file=/dev/full");
        program_result r = fx.run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, c.err) << args[0];
    }
}

// "-" as the input reads standard input, from a file or a pipe: the same
// bytes as the file by name. A file named "-" is "./-".
TEST(sonvert, standard_input_as_the_input)
{
    fixture fx;
    // The run by name supplies the reference for all the others, so the test stops here if it
    // fails.
    ASSERT_EQ(fx.run({"--input-file=long.dump", "--output-file=by_name"}).status, 0);
    const std::string expected = read_file(fx.dir.file("by_name"));
    ASSERT_EQ(expected.size(), 4u * 4411);
    for (std::string command :
         {"exec \"$0\" \"$@\" <long.dump", "cat long.dump | exec \"$0\" \"$@\"",
          "cp long.dump ./- && exec \"$0\" --input-file=./- \"$@\" </dev/null"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {"--output-file=out"};
        // The third command names its input itself and is recognised by that text; adding the
        // option here would give it two inputs. Its standard input is /dev/null, so reading that
        // in place of the file would produce one frame and not 4411.
        if (command.find("./-") == std::string::npos)
            args.insert(args.begin(), "--input-file=-");
        program_result r = fx.shell(command, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, note0);
        // Compared as a truth value, so a failure does not print thousands of binary bytes.
        EXPECT_TRUE(read_file(fx.dir.file("out")) == expected);
        // Removed so that the next command cannot pass on the output of this one.
        std::remove(fx.dir.file("out").c_str());
    }
    // Standard input that is the output file itself is refused like a name.
    write_file(fx.dir.file("out"), long_dump());
    // The shell opens the file before the program starts, so the input has no name to compare. The
    // match has to be found from the open file itself.
    program_result r = fx.shell("exec \"$0\" \"$@\" <out", {"--input-file=-", "--output-file=out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Output 'out' is the input file.\n");
    EXPECT_EQ(read_file(fx.dir.file("out")), long_dump());
}

// A standard output opened for appending seeks but writes at its end: the
// WAV header is left provisional, with the warning of a pipe, and the file
// holds what it held, the provisional header and exactly the frames.
TEST(sonvert, wav_appended_to_standard_output)
{
    fixture fx;
    const std::string kept = "earlier bytes\n";
    write_file(fx.dir.file("app.wav"), kept);
    program_result r =
        fx.shell("exec \"$0\" \"$@\" >>app.wav",
                 {"--input-file=long.dump", "--output-file=-", "--output-format=wav"});
    EXPECT_EQ(r.status, 0);
    // The warning has no newline, so the note follows it on the same line.
    EXPECT_EQ(r.err, std::string("Warning: Can't seek output to fix wave header.") + note0);
    std::string provisional = wav_header(44100, 0);
    // Offsets 4 and 40 are the RIFF size and the data size, the two fields that depend on the
    // length. They hold all ones until the end of the run, when a seekable output gets the real
    // values.
    provisional.replace(4, 4, "\xFF\xFF\xFF\xFF").replace(40, 4, "\xFF\xFF\xFF\xFF");
    const std::string frames =
        frame_bytes(std::vector<stereo_frame>(4411, {7, -7})).replace(0, 4, 4, '\0');
    // The earlier bytes come first and unchanged: a header corrected by seeking back would have
    // landed after the frames, since appended writes go to the end.
    EXPECT_TRUE(read_file(fx.dir.file("app.wav")) == kept + provisional + frames);

    // Raw output appends the frames alone, without a word.
    write_file(fx.dir.file("app.raw"), kept);
    r = fx.shell("exec \"$0\" \"$@\" >>app.raw", {"--input-file=long.dump", "--output-file=-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, note0);
    EXPECT_TRUE(read_file(fx.dir.file("app.raw")) == kept + frames);
}

// A file size limit caps a run whose time stamps ask for more (an advance
// record is 4294967295 ns): the piece is cut at the limit, by SIGXFSZ, or,
// with that signal ignored, by the failed write and its message.
TEST(sonvert, a_file_size_limit_cuts_the_piece)
{
    // Three advance records span about 12.9 s, which at 44100 Hz would be some 568000 frames or
    // 2.3 million bytes, far above the limit set below.
    fixture fx;
    write_file(fx.dir.file("advance.dump"), dump_builder().advance().advance().advance().bytes);
    const std::vector<std::string> args = {"--input-file=advance.dump", "--output-file=out.wav",
                                           "--output-format=wav"};
    // ulimit -f counts 512-byte blocks in a POSIX sh.
    program_result r = fx.shell("ulimit -f 8 && exec \"$0\" \"$@\"", args);
    EXPECT_EQ(r.status, 128 + SIGXFSZ);
    // The signal ends the program at once, so it prints neither an error nor the note on clipped
    // samples.
    EXPECT_EQ(r.err, "");
    std::string provisional = wav_header(44100, 0);
    provisional.replace(4, 4, "\xFF\xFF\xFF\xFF").replace(40, 4, "\xFF\xFF\xFF\xFF");
    std::string cut = read_file(fx.dir.file("out.wav"));
    EXPECT_EQ(cut.size(), 4096u);
    // The run never reached the point where the sizes are filled in, so the header on disk is
    // still the provisional one.
    EXPECT_EQ(cut.substr(0, 44), provisional);

    // An ignored signal stays ignored across exec. The write beyond the limit then returns an
    // error, and the program can report it and exit with status 1.
    r = fx.shell("trap '' XFSZ && ulimit -f 8 && exec \"$0\" \"$@\"", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Can't write to output file.\n");
    EXPECT_EQ(read_file(fx.dir.file("out.wav")).size(), 4096u);
}

// Standard output as the output must be open for writing: closed, the
// input would take its descriptor; open for reading only, every write
// would fail. Both are refused before anything is read. An output by name
// does not need it.
TEST(sonvert, standard_output_closed_or_read_only)
{
    fixture fx;
    const std::vector<std::string> args = {"--input-file=in.dump", "--output-file=-"};
    struct {
        std::string redirect, err;
    } cases[] = {
        {">&-", "Error: Standard output is closed.\n"},
        {"1</dev/null", "Error: Standard output is not open for writing.\n"},
    };
    for (const auto &c : cases) {
        program_result r = fx.shell("exec \"$0\" \"$@\" " + c.redirect, args);
        EXPECT_EQ(r.status, 1) << c.redirect;
        EXPECT_EQ(r.err, c.err) << c.redirect;
        // The same redirection with a named output must succeed, which shows that the refusal
        // depends on the output chosen and not on the state of standard output alone.
        r = fx.shell("exec \"$0\" \"$@\" " + c.redirect,
                     {"--input-file=in.dump", "--output-file=out"});
        EXPECT_EQ(r.status, 0) << c.redirect;
        // The content is checked as well as the status: with descriptor 1 closed, a file opened by
        // the program could take that number, and stray output would then end up in it.
        EXPECT_EQ(read_file(fx.dir.file("out")), frame_bytes(six_frames(1000, -1000)))
            << c.redirect;
    }
}
